#include "dci/enumeration/bluez_socket_enumerator.h"

#include <optional>
#include <string_view>

#include "dci/common/logger.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bt_identity.h"
#include "dci/io/rfcomm_device_io.h"
#include "platform/bluetooth/bluez_devices.h"
#include "platform/bluetooth/hci_radios.h"

namespace ulvor::dci {

namespace {

// A connected headset, reached through its RFCOMM service.
class BluezSocketInterface : public CBluetoothInterface, public raw_interface_t, public enumerator_interface_t {
public:
    BluezSocketInterface(hardware_id_t id, bd_address_t address, std::string name, std::string radio)
        : CBluetoothInterface(socket_device, std::move(id), address, std::move(name), make_bt_interface_id(0, address)),
          enumerator_id_("wsbt:" + radio) {}

    std::unique_ptr<RawDeviceIO> create_raw_io() override {
        return std::make_unique<bluez::RfcommDeviceIO>(get_bd_address());
    }
    std::string get_enumerator_id() override { return enumerator_id_; }

private:
    std::string enumerator_id_;
};

std::vector<bt_device_t> list_from_bluez() {
    std::map<std::string, std::string> radio_addresses;
    for (const auto& radio : platform::bluetooth::list_hci_radios()) {
        radio_addresses["/org/bluez/" + radio.device] = radio.address;
    }
    std::vector<bt_device_t> out;
    for (const auto& d : platform::bluetooth::list_bluez_devices()) {
        const auto radio = radio_addresses.find(d.adapter);
        out.push_back({d.address, d.name, d.modalias, radio != radio_addresses.end() ? radio->second : d.adapter,
                       d.connected});
    }
    return out;
}

// Kept among a radio's reported ids for a connected device that was not reported (no
// identity, or not a supported model), so it is looked at once per connection rather than
// on every look; its going away reports nothing.
constexpr std::string_view ignored_mark = "ignored:";

bool is_ignored_mark(const std::string& id) { return id.starts_with(ignored_mark); }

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

BluezSocketEnumerator::BluezSocketEnumerator() : BluezSocketEnumerator(list_from_bluez) {}

BluezSocketEnumerator::BluezSocketEnumerator(lister_t lister, std::chrono::milliseconds period)
    : SdkCommonEnumerator("wsbt"), lister_(std::move(lister)), period_(period) {}

BluezSocketEnumerator::~BluezSocketEnumerator() { stop_thread(); }

void BluezSocketEnumerator::start_enum() {
    reported_.clear();
    looking_ = schedule([this] { look(); }, period_);
}

void BluezSocketEnumerator::stop_enum() {
    looking_.cancel();
    reported_.clear();
}

void BluezSocketEnumerator::enumerate() {
    reported_.clear();
    look();
}

void BluezSocketEnumerator::look() {
    std::map<std::string, std::set<std::string>> now;
    for (const auto& device : lister_()) {
        bd_address_t address{};
        const std::string radio = lower(device.radio_address);
        const std::string name = bounded_bt_name(device.name);
        if (!device.connected || !parse_bd_address(device.address, address)) {
            continue;
        }
        const std::string id = make_bt_interface_id(0, address);
        const std::string ignored = std::string(ignored_mark) + id;
        auto& reported = reported_[radio];
        if (reported.count(id) != 0 || reported.count(ignored) != 0) {
            now[radio].insert(reported.count(id) != 0 ? id : ignored);
            continue;
        }
        GlobalLogger::info("WSBluetoothEnumerator::on_bt_device_connected: device '{}' [{}], radio address [{}]", name,
                           format_bd_address(address), radio);
        auto hardware_id = identify(address, name);
        if (!hardware_id) {
            reported.insert(ignored);
            now[radio].insert(ignored);
            continue;
        }
        hardware_id->usages.push_back({0xFFFF, 0x0001});
        reported.insert(id);
        now[radio].insert(id);
        report_added(std::make_unique<BluezSocketInterface>(*hardware_id, address, name, radio));
    }
    for (auto it = reported_.begin(); it != reported_.end();) {
        const auto& [radio, ids] = *it;
        const auto still = now.find(radio);
        if (still == now.end()) {
            GlobalLogger::info("WSBluetoothEnumerator::on_radio_disabled: radio '{}' notifications unregistered", radio);
            report_enumerator_removed("wsbt:" + radio);
            it = reported_.erase(it);
            continue;
        }
        for (auto id = it->second.begin(); id != it->second.end();) {
            if (still->second.count(*id) == 0 && is_ignored_mark(*id)) {
                id = it->second.erase(id);
            } else if (still->second.count(*id) == 0) {
                GlobalLogger::info("WSBluetoothEnumerator::on_bt_device_disconnected: device [{}]", *id);
                report_removed(*id);
                id = it->second.erase(id);
            } else {
                ++id;
            }
        }
        ++it;
    }
}

}  // namespace ulvor::dci
