#include "dci/enumeration/bluez_socket_enumerator.h"

#include <optional>
#include <set>

#include "dci/common/logger.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bt_identity.h"
#include "dci/io/rfcomm_device_io.h"
#include "platform/bluetooth/bluez_devices.h"
#include "platform/bluetooth/bluez_watch.h"
#include "platform/bluetooth/hci_radios.h"

namespace ulvor::dci {

namespace {

// A connected headset, reached through its RFCOMM service.
class BluezSocketInterface : public CBluetoothInterface,
                             public raw_interface_t,
                             public bt_radio_interface_t,
                             public enumerator_interface_t {
public:
    BluezSocketInterface(hardware_id_t id, bd_address_t address, std::string name, bd_address_t radio,
                         std::string enumerator_id, BluezSocketEnumerator::framing_t framing)
        : CBluetoothInterface(socket_device, std::move(id), address, std::move(name), make_bt_interface_id(0, address)),
          radio_(radio),
          enumerator_id_(std::move(enumerator_id)),
          framing_(std::move(framing)) {}

    std::unique_ptr<RawDeviceIO> create_raw_io() override {
        auto stream = std::make_unique<bluez::RfcommDeviceIO>(get_bd_address());
        if (!framing_) {
            return stream;
        }
        return framing_(std::move(stream));
    }
    bd_address_t get_radio_bdaddr() override { return radio_; }
    std::string get_enumerator_id() override { return enumerator_id_; }

private:
    bd_address_t radio_;
    std::string enumerator_id_;
    BluezSocketEnumerator::framing_t framing_;
};

// The radios are the kernel's HCI devices, present whether powered or not, as a radio
// stays present while it is switched off; a device belongs to the radio of its BlueZ
// adapter object.
bt_snapshot_t list_from_bluez() {
    bt_snapshot_t snapshot;
    std::map<std::string, std::string> radio_addresses;
    for (const auto& radio : platform::bluetooth::list_hci_radios()) {
        radio_addresses["/org/bluez/" + radio.device] = radio.address;
        snapshot.radios.push_back(radio.address);
    }
    const auto devices = platform::bluetooth::read_bluez_devices();
    if (!devices) {
        snapshot.devices_read = false;
        return snapshot;
    }
    for (const auto& d : *devices) {
        const auto radio = radio_addresses.find(d.adapter);
        snapshot.devices.push_back({d.address, d.name, d.modalias,
                                    radio != radio_addresses.end() ? radio->second : d.adapter, d.connected,
                                    d.address_type, d.advertising_flags});
    }
    return snapshot;
}

// BlueZ's signals on the system bus; without the bus nothing is followed after the first
// look, which the log says.
std::shared_ptr<void> watch_bluez(std::function<void()> changed) {
    auto watch = std::make_shared<platform::bluetooth::BluezWatch>(std::move(changed));
    if (!watch->following()) {
        GlobalLogger::warning("WSBluetoothEnumerator::start_enum: cannot follow BlueZ on the system bus; Bluetooth "
                              "devices that connect later are not seen");
    }
    return watch;
}

// The "BR/EDR Not Supported" bit of the Flags an LE device advertises.
constexpr std::uint8_t br_edr_not_supported = 0x04;

// Only classic (BR/EDR) devices serve the RFCOMM link these records open, so a device that
// is reached over low energy alone is not looked at: no identity lookup, no SDP query.
// Two things tell such a device for certain: a random address, which BR/EDR never uses,
// and its own advertising flags saying it has no BR/EDR. A device with a public address
// and no advertising flags may be either, and is looked at like a classic one.
bool is_low_energy_only(const bt_device_t& device) {
    return device.address_type == "random" ||
           (device.advertising_flags && (*device.advertising_flags & br_edr_not_supported) != 0);
}

// The device's identity, or nothing with the reason logged.
std::optional<hardware_id_t> identify(const bd_address_t& address, const std::string& name) {
    try {
        const auto instance = current_bt_identity_system()->find_device_instance(address);
        if (!instance) {
            GlobalLogger::error("on_bt_device_connected: failed to retrieve device instance for device '{}' [{}]", name,
                                format_bd_address(address));
            return std::nullopt;
        }
        auto hardware_id = query_hardware_id_for_bt_device(*instance, address, name);
        if (!hardware_id) {
            GlobalLogger::error(
                "WSBluetoothEnumerator::on_bt_device_connected: Failed to get hardware_id for device '{}' [{}] - "
                "ignoring the device, error: {}",
                name, format_bd_address(address), hardware_id.error());
            return std::nullopt;
        }
        return *hardware_id;
    } catch (const std::exception& e) {
        // A malformed property of one device must not end discovery of the others.
        GlobalLogger::error(
            "WSBluetoothEnumerator::on_bt_device_connected: Failed to get hardware_id for device '{}' [{}] - "
            "ignoring the device, error: {}",
            name, format_bd_address(address), e.what());
        return std::nullopt;
    }
}

std::string lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

BluezSocketEnumerator::BluezSocketEnumerator(framing_t framing)
    : BluezSocketEnumerator(list_from_bluez, watch_bluez, std::move(framing)) {}

BluezSocketEnumerator::BluezSocketEnumerator(lister_t lister, watcher_t watcher, framing_t framing)
    : SdkCommonEnumerator("wsbt"),
      lister_(std::move(lister)),
      watcher_(std::move(watcher)),
      framing_(std::move(framing)) {}

BluezSocketEnumerator::~BluezSocketEnumerator() {
    stop_thread();
    watch_.reset();
}

void BluezSocketEnumerator::start_enum() {
    radios_.clear();
    // Following first, so that a change during the first look brings another.
    watch_ = watcher_([this] { ask_look(); });
    look();
}

void BluezSocketEnumerator::stop_enum() {
    watch_.reset();
    radios_.clear();
}

void BluezSocketEnumerator::ask_look() {
    if (!look_asked_.exchange(true)) {
        post([this] {
            look_asked_ = false;
            look();
        });
    }
}

void BluezSocketEnumerator::enumerate() {
    GlobalLogger::warning("WSBluetoothEnumerator::enumerate: Static enumeration should not be used for bluetooth "
                          "interfaces");
}

void BluezSocketEnumerator::look() {
    const bt_snapshot_t snapshot = lister_();
    std::set<std::string> present;
    for (const auto& radio : snapshot.radios) {
        present.insert(lower(radio));
    }

    // A radio that is gone takes its devices with it.
    for (auto it = radios_.begin(); it != radios_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        report_enumerator_removed("wsbt:" + it->first);
        GlobalLogger::info("WSBluetoothEnumerator::on_radio_disabled: radio '{}' notifications unregistered",
                           it->first);
        it = radios_.erase(it);
    }

    if (!snapshot.devices_read) {
        return;
    }

    // The classic devices connected now to a present radio, by radio and interface id.
    std::map<std::string, std::map<std::string, const bt_device_t*>> connected;
    for (const auto& device : snapshot.devices) {
        const std::string radio = lower(device.radio_address);
        bd_address_t address{};
        if (!device.connected || present.count(radio) == 0 || is_low_energy_only(device) ||
            !parse_bd_address(device.address, address)) {
            continue;
        }
        connected[radio].emplace(make_bt_interface_id(0, address), &device);
    }

    // Devices gone from a radio that stays are disconnections; they go first, so that a
    // device that moved to another radio ends up reported on the new one.
    for (auto& [radio, seen] : radios_) {
        const auto& now = connected[radio];
        for (auto it = seen.begin(); it != seen.end();) {
            if (now.count(it->first) != 0) {
                ++it;
                continue;
            }
            GlobalLogger::info("WSBluetoothEnumerator::on_bt_device_disconnected: device '{}' [{}]", it->second.name,
                               format_bd_address(it->second.address));
            if (it->second.reported) {
                report_removed(it->first);
            }
            it = seen.erase(it);
        }
    }

    for (const auto& radio : present) {
        auto& seen = radios_[radio];
        bd_address_t radio_address{};
        parse_bd_address(radio, radio_address);
        for (const auto& [id, device] : connected[radio]) {
            if (seen.count(id) != 0) {
                continue;
            }
            seen_t entry;
            parse_bd_address(device->address, entry.address);
            entry.name = bounded_bt_name(device->name);
            GlobalLogger::info("WSBluetoothEnumerator::on_bt_device_connected: device '{}' [{}], radio address [{}]",
                               entry.name, format_bd_address(entry.address), radio);
            auto hardware_id = identify(entry.address, entry.name);
            entry.reported = hardware_id.has_value();
            seen.emplace(id, entry);
            if (hardware_id) {
                hardware_id->usages.push_back({0xFFFF, 0x0001});
                report_added(std::make_unique<BluezSocketInterface>(std::move(*hardware_id), entry.address, entry.name,
                                                                    radio_address, "wsbt:" + radio, framing_));
            }
        }
    }
}

}  // namespace ulvor::dci
