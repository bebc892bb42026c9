#pragma once
// The discovery source of classic Bluetooth headsets reached over RFCOMM on Linux: the
// devices BlueZ has connected to one of the PC's radios, each reported with its identity
// from its Device ID record. It looks at the radios and BlueZ's device list when it starts
// and again whenever BlueZ signals a change that can matter (an adapter or a device coming
// or going, a device connecting or disconnecting, BlueZ starting or stopping); between
// them it does not wake. A device gone from a radio that is still there is a
// disconnection; a radio that goes away takes all its devices with it. Low-energy-only
// devices are left alone. There is no one-shot listing: devices are only followed. Looks
// run on "wsbt_enum", one at a time; signals during a look bring one more look after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/text.h"
#include "dci/enumeration/sdk_common_enumerator.h"

namespace ulvor::dci {

// One Bluetooth device as BlueZ reports it.
struct bt_device_t {
    std::string address;
    std::string name;
    std::string modalias;
    std::string radio_address;
    bool connected = false;
    // "public" or "random".
    std::string address_type;
    // The Flags byte of the device's LE advertisements, when BlueZ shows it.
    std::optional<std::uint8_t> advertising_flags;
};

// What one look finds: the addresses of the PC's radios and the devices BlueZ knows.
struct bt_snapshot_t {
    std::vector<std::string> radios;
    std::vector<bt_device_t> devices;
    // False when the device list could not be read this time: the devices seen stay as
    // they were, rather than all leaving and coming back at the next look.
    bool devices_read = true;
};

class BluezSocketEnumerator : public SdkCommonEnumerator {
public:
    using lister_t = std::function<bt_snapshot_t()>;
    // How a headset's datagrams are framed on its RFCOMM stream (the family that speaks
    // over it supplies it); without one the stream is the device's I/O as it is.
    using framing_t = std::function<std::unique_ptr<RawDeviceIO>(std::unique_ptr<RawDeviceIO> stream)>;
    // Starts following the changes: calls `changed` (from any thread) for each, until the
    // handle it returns is released; releasing it waits for a call that runs.
    using watcher_t = std::function<std::shared_ptr<void>(std::function<void()> changed)>;

    // The kernel's HCI radios and BlueZ's devices over the system bus, followed through
    // BlueZ's signals.
    explicit BluezSocketEnumerator(framing_t framing = {});
    // Radios and devices from `lister`, changes from `watcher` (both scripted in tests).
    BluezSocketEnumerator(lister_t lister, watcher_t watcher, framing_t framing = {});
    ~BluezSocketEnumerator() override;

    void start_enum() override;
    void stop_enum() override;
    // Logs that Bluetooth devices are only followed and reports nothing.
    void enumerate() override;

private:
    // A device looked at on a radio. One that was not reported (no identity, or not a
    // supported model) is kept too, so it is looked at once per connection rather than on
    // every look; its going away reports nothing.
    struct seen_t {
        bd_address_t address{};
        std::string name;
        bool reported = false;
    };

    // One look at the radios and the device list: reports what connected and what went away.
    void look();
    // From the watcher's thread: a look after any that runs now, unless one is waiting already.
    void ask_look();

    lister_t lister_;
    watcher_t watcher_;
    framing_t framing_;
    std::shared_ptr<void> watch_;
    // Set while a look is asked for and has not begun; cleared as it begins, so that a
    // change signalled during a look brings another.
    std::atomic<bool> look_asked_{false};
    // The radios present at the last look (lower-case addresses), each with the devices seen
    // on it by interface id; used on the source's thread only.
    std::map<std::string, std::map<std::string, seen_t>> radios_;
};

}  // namespace ulvor::dci
