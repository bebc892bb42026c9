#pragma once
// The discovery source of classic Bluetooth headsets reached over RFCOMM on Linux: the
// devices BlueZ has connected to one of the PC's radios, each reported with its identity
// from its Device ID record, followed by a periodic look at BlueZ's device list while
// started; a radio that goes away takes all its devices with it. Looks run on "wsbt_enum".

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dci/enumeration/sdk_common_enumerator.h"

namespace ulvor::dci {

// One Bluetooth device as BlueZ reports it.
struct bt_device_t {
    std::string address;
    std::string name;
    std::string modalias;
    std::string radio_address;
    bool connected = false;
};

class BluezSocketEnumerator : public SdkCommonEnumerator {
public:
    using lister_t = std::function<std::vector<bt_device_t>()>;

    // How often BlueZ's device list is read while started.
    static constexpr std::chrono::milliseconds look_period{1000};

    // BlueZ's devices over the system bus.
    BluezSocketEnumerator();
    // Devices from `lister` (scripted in tests), looked at every `period`.
    explicit BluezSocketEnumerator(lister_t lister, std::chrono::milliseconds period = look_period);
    ~BluezSocketEnumerator() override;

    void start_enum() override;
    void stop_enum() override;
    void enumerate() override;

private:
    // One look at the device list: reports what connected and what went away.
    void look();

    lister_t lister_;
    std::chrono::milliseconds period_;
    TaskHandle looking_;
    // Reported interface ids by radio address; used on the source's thread only.
    std::map<std::string, std::set<std::string>> reported_;
};

}  // namespace ulvor::dci
