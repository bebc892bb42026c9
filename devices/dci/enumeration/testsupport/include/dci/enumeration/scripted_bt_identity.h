#pragma once
// Scripted forms of the Bluetooth identity system for tests: device objects whose
// properties a test sets, scripted SDP answers, and pauses that are counted.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dci/enumeration/bt_identity.h"

namespace ulvor::dci {

// A device object whose properties a test sets; a property can fail a number of reads.
// Any thread.
class ScriptedBtDeviceInstance : public bt_device_instance_t {
public:
    explicit ScriptedBtDeviceInstance(std::string path = "/org/bluez/hci0/dev_scripted") : path_(std::move(path)) {}

    void set_property(const std::string& name, std::string value);
    // The next `times` reads of `name` give `code`.
    void fail_property(const std::string& name, int code, int times);
    int reads(const std::string& name) const;

    int read_property(const std::string& name, std::string& value) override;
    std::string path() const override { return path_; }

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::map<std::string, std::string> properties_;
    std::map<std::string, std::pair<int, int>> failures_;
    std::map<std::string, int> reads_;
};

// SDP answers a test scripts: a begin result, the records, an end result. Any thread.
class ScriptedBtSdp : public bt_sdp_t {
public:
    void set_begin_result(int code);
    void set_records(std::vector<bt_sdp_record_t> records);
    void set_end_result(int code);
    int begun() const;
    int ended() const;

    int begin_lookup(const bd_address_t& address, std::uint16_t service_class,
                     std::unique_ptr<bt_service_lookup_t>& lookup) override;

private:
    friend class ScriptedLookup;
    mutable std::mutex mutex_;
    int begin_result_ = 0;
    int end_result_ = 0;
    std::vector<bt_sdp_record_t> records_;
    int begun_ = 0;
    int ended_ = 0;
};

// Device objects by address, scripted SDP, and pauses that are counted, not waited.
class ScriptedBtIdentitySystem : public bt_identity_system_t {
public:
    std::shared_ptr<ScriptedBtDeviceInstance> add_device(const bd_address_t& address);
    ScriptedBtSdp& scripted_sdp() { return sdp_; }
    std::vector<std::chrono::milliseconds> sleeps() const;

    std::shared_ptr<bt_device_instance_t> find_device_instance(const bd_address_t& address) override;
    bt_sdp_t& sdp() override { return sdp_; }
    void sleep(std::chrono::milliseconds delay) override;

private:
    mutable std::mutex mutex_;
    std::map<bd_address_t, std::shared_ptr<ScriptedBtDeviceInstance>> devices_;
    std::vector<std::chrono::milliseconds> sleeps_;
    ScriptedBtSdp sdp_;
};

}  // namespace ulvor::dci
