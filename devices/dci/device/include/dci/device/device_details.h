#pragma once
// A device's identity record (listeners receive its public copy, device_details_t). The record
// keeps its derived values (effective serial, device id, address text) consistent with
// its sources under its own mutex; every operation may be called from any thread. The
// validator is called under that mutex and must not call back into the record.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/device_details.h"
#include "dci/common/firmware_version.h"
#include "dci/common/hardware_id.h"
#include "dci/common/text.h"

namespace ulvor::dci {

using serial_validator_t = std::function<bool(const std::string&)>;

class internal_device_details_t {
public:
    internal_device_details_t() = default;
    explicit internal_device_details_t(const hardware_id_t& id);
    internal_device_details_t(const internal_device_details_t& other);
    internal_device_details_t& operator=(const internal_device_details_t& other);

    void update_serial_locked(const serial_validator_t& validator);
    void update_hardware_id(const hardware_id_t& id, const serial_validator_t& validator);
    void set_protocol_serial(const std::string& serial, const serial_validator_t& validator);
    void set_bd_address(const bd_address_t& address);
    void set_dect_address(const dect_address_t& address);
    void set_display_name(const std::string& name);
    void set_firmware_version(const FirmwareVersion& version);
    void set_components(std::vector<component_t> components);
    // Kept only when exactly 36 characters long.
    void set_product_guid(const std::string& guid);

    device_details_t get_public_details() const;

    hardware_id_t hardware_id() const;
    bd_address_t bd_address() const;
    dect_address_t dect_address() const;
    std::string device_id() const;
    std::string effective_serial() const;
    std::string address_text() const;
    std::vector<component_t> components() const;
    FirmwareVersion firmware_version() const;

private:
    void set_hardware_id(const hardware_id_t& id);
    void update_serial(const serial_validator_t& validator);
    void update_device_id();
    void update_address_text();

    hardware_id_t hardware_id_;
    bool hardware_serial_valid_ = false;
    std::string protocol_serial_;
    bool protocol_serial_valid_ = false;
    bd_address_t bd_address_{};
    dect_address_t dect_address_{};
    FirmwareVersion firmware_version_;
    // Carried with the record; no operation gives it a meaning.
    std::string extra_;
    std::optional<std::string> display_name_;
    std::optional<std::string> product_guid_;
    std::string sanitized_serial_;
    bool sanitized_serial_valid_ = false;
    std::string device_id_;
    std::string effective_serial_;
    std::string address_text_;
    std::vector<component_t> components_;
    mutable std::mutex mutex_;
};

}  // namespace ulvor::dci
