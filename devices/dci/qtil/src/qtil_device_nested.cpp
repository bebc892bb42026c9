// The nested enumeration of a Qtil device: it reads the device's events, follows the
// headset a dongle relays (appearing, rebooting, returning, leaving) as a nested device
// of its own, remembers headsets the application refused, and ends with the device.

#include <algorithm>

#include "dci/common/enum_names.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/io/device_io_broker.h"
#include "dci/qtil/qtil_component_device.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_pelnar_generated.h"

namespace ulvor::dci {

namespace {

using namespace std::chrono_literals;
using action_e = NestedEnumeratorInterface::action_e;

constexpr int nested_poll_limit = 10;
constexpr auto event_wait = 1000ms;
constexpr auto idle_action_wait = 1000ms;
constexpr auto run_action_wait = 500ms;
constexpr auto nested_component_timeout = 30000ms;
constexpr auto component_device_timeout = 5000ms;
constexpr auto plain_component_timeout = 1000ms;
constexpr std::size_t max_nested_index = 15;

std::string text_of(const IQtilPelnarParser::words40_t& units) {
    return wstring_from_utf16(units.data(), units.size());
}

}  // namespace

result_e QtilDevice::wait_for_run_action() {
    const auto action = get_nested_enumerator()->get_next_action(run_action_wait);
    if (action == action_e::run_action) {
        return result_e::Success;
    }
    if (action == action_e::pause_action) {
        event_reader_active_.store(false);
    }
    GlobalLogger::info("QtilDevice::wait_for_run_action: [{}] received signal to stop/pause", get_product_name());
    return result_e::IoTimedOut;
}

result_e QtilDevice::query_nested_device_hw_id(IQtilPelnarParser& parser, hardware_id_t& hw) {
    const auto name = get_product_name();
    const auto fatal = [](result_e r) { return r == result_e::IoTimedOut || r == result_e::DeviceRemoved; };
    std::uint16_t vid = 0;
    if (const auto r = parser.get_vendor_id(vid); r != result_e::Success) {
        GlobalLogger::debug("QtilDevice::query_nested_device_hw_id: [{}] failed to get vid number, error: {}", name, r);
        vid = ulvor_vendor_id;
    }
    std::uint16_t pid = 0;
    if (const auto r = parser.get_product_id(pid); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::query_nested_device_hw_id: [{}] failed to get product id number, error: {}",
                            name, r);
        if (fatal(r)) {
            return r;
        }
        pid = 0;
    }
    IQtilPelnarParser::words40_t units{};
    std::string product;
    if (const auto r = parser.get_product_string(units); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::query_nested_device_hw_id: [{}] failed to get product string, error: {}", name,
                            r);
        if (fatal(r)) {
            return r;
        }
    } else {
        product = text_of(units);
    }
    std::string manufacturer;
    units = {};
    if (const auto r = parser.get_manufacturer_string(units); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::query_nested_device_hw_id: [{}] failed to get manufacturer, error: {}", name,
                            r);
        if (fatal(r)) {
            return r;
        }
    } else {
        manufacturer = text_of(units);
    }
    GlobalLogger::info("QtilDevice::query_nested_device_hw_id: PID: {:#06x}", pid);
    GlobalLogger::info("QtilDevice::query_nested_device_hw_id: Product string: '{}'", product);
    GlobalLogger::info("QtilDevice::query_nested_device_hw_id: Manufacturer: '{}'", manufacturer);
    if (pid == 0 && product.empty()) {
        GlobalLogger::error(
            "QtilDevice::query_nested_device_hw_id: nested device didn't provide sufficient information to enumerate");
        return result_e::DeviceIsInaccessible;
    }
    hw = hardware_id_t{};
    hw.vendor_id = vid;
    hw.product_id = pid;
    hw.vendor_name = manufacturer;
    hw.product_name = product;
    fill_missing_hardware_id(hw);
    GlobalLogger::info("QtilDevice::query_nested_device_hw_id: (fixed) PID: {:#06x}", hw.product_id);
    GlobalLogger::info("QtilDevice::query_nested_device_hw_id: (fixed) Manufacturer: '{}'", hw.vendor_name);
    return result_e::Success;
}

result_e QtilDevice::create_nested_device(int index, std::shared_ptr<CDevice>& nested) {
    const auto address = qtil_nested_address(address_, index);
    if (!address) {
        return result_e::InvalidParameter;
    }
    auto parser = std::make_unique<QtilPelnarParser>(
        std::make_unique<QtilPelnarparserGenerated>(std::make_unique<QtilDatagramIO>(get_io_broker(), *address)));
    hardware_id_t hw;
    if (const auto r = query_nested_device_hw_id(*parser, hw); r != result_e::Success) {
        return r;
    }
    const auto filtered = apply_device_filter(hw);
    if (filtered == result_e::Success) {
        auto device = std::make_shared<QtilDevice>(
            get_enumerator(), weak_from_this(),
            std::make_unique<QtilPelnarparserGenerated>(std::make_unique<QtilDatagramIO>(get_io_broker(), *address)),
            *address, internal_device_details_t(hw), update_timing_);
        nested = device;
        std::lock_guard lock(fwu_mutex_);
        nested_ = device;
        return result_e::Success;
    }
    bdaddr_t headset{};
    if (const auto r = get_pelnarparser_interface().get_connected_device_bd_address(headset); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::create_nested_device: Unable to retrieve connected device BD address, res={}",
                            r);
        return filtered;
    }
    const auto text = format_bd_address(headset);
    if (std::find(rejected_devices_.begin(), rejected_devices_.end(), headset) == rejected_devices_.end()) {
        if (rejected_devices_.size() >= rejected_devices_limit) {
            GlobalLogger::warning(
                "QtilDevice::create_nested_device: Removing \"{}\" from rejected device list due to list being full",
                format_bd_address(rejected_devices_.front()));
            rejected_devices_.pop_front();
        }
        rejected_devices_.push_back(headset);
        GlobalLogger::info(
            "QtilDevice::create_nested_device: Device did not pass application filter, added \"{}\" to rejected "
            "device list",
            text);
    } else {
        GlobalLogger::warning("QtilDevice::create_nested_device: Device \"{}\" did not pass application filter but "
                              "was already in the rejected list",
                              text);
    }
    return filtered;
}

void QtilDevice::update_nested_device(std::shared_ptr<CDevice>& nested, bool& expect_return, int& poll_state,
                                      nested_event_state_e& event_state) {
    const auto name = get_product_name();
    auto& parser = get_pelnarparser_interface();
    std::uint16_t mask = 0;
    if (const auto r = parser.get_sub_devices_connected(mask); r != result_e::Success) {
        GlobalLogger::error(
            "QtilDevice::update_nested_device: [{}] command failed, status: {}, stopping nested enumeration", name, r);
        return;
    }
    if (mask == 0 && nested) {
        if (event_state != nested_event_state_e::RunStarted && event_state != nested_event_state_e::SubDevicesRemoved) {
            GlobalLogger::warning("QtilDevice::update_nested_device: unexpected event while removing device, event: {}",
                                  static_cast<int>(event_state));
        }
        if (!nested->is_reboot_requested()) {
            GlobalLogger::info("QtilDevice::update_nested_device: [{}] subdevices no longer connected, signal removal",
                               name);
            if (auto q = std::dynamic_pointer_cast<QtilDevice>(nested)) {
                q->set_parser_available(false);
            }
            remove_nested_device(nested);
            poll_state = 0;
            nested.reset();
            nested_change_pending_.store(false);
        } else if (!expect_return) {
            GlobalLogger::info(
                "QtilDevice::update_nested_device: [{}] nested device is rebooting, wait for it to return", name);
            poll_state = 0;
            expect_return = true;
        } else {
            GlobalLogger::error("QtilDevice::update_nested_device: remove device event is processed already");
        }
        return;
    }
    if (mask == 0) {
        if (event_state == nested_event_state_e::RunStarted) {
            event_state = nested_event_state_e::NoChange;
        }
        return;
    }
    if (nested && expect_return) {
        if (event_state != nested_event_state_e::SubDevicesAdded) {
            GlobalLogger::warning(
                "QtilDevice::update_nested_device: unexpected event while detecting a returned bt device, event: {}",
                static_cast<int>(event_state));
        }
        GlobalLogger::info("QtilDevice::update_nested_device: [{}] nested device was expected, and has now returned; "
                           "re-query nested ids",
                           name);
        expect_return = false;
        if (const auto r = wait_for_run_action(); r != result_e::Success) {
            GlobalLogger::debug("QtilDevice::update_nested_device: Did not receive 'Run' action from nested "
                                "enumeration state machine! Error: {}",
                                r);
            return;
        }
        auto device = std::dynamic_pointer_cast<QtilDevice>(nested);
        if (!device) {
            return;
        }
        hardware_id_t hw;
        if (device->query_nested_device_hw_id(device->get_pelnarparser_raw(), hw) != result_e::Success) {
            return;
        }
        GlobalLogger::info("QtilDevice::update_nested_device: [{}] detected '{}', pid: {:#06x}", name, hw.product_name,
                           hw.product_id);
        const auto stored = device->get_bd_address();
        bdaddr_t fresh{};
        if (const auto r = device->query_bd_address(fresh); r != result_e::Success) {
            GlobalLogger::error(
                "QtilDevice::update_nested_device: could not confirm it is the same device, bd address query failed "
                "({})",
                r);
            return;
        }
        if (fresh == stored) {
            device->initialize_io();
            device->device_returned(hw);
            poll_state = 0;
        } else {
            GlobalLogger::warning(
                "QtilDevice::update_nested_device: new device has addr '{}', while previous one has '{}', different "
                "device?",
                format_bd_address(fresh), format_bd_address(stored));
        }
        return;
    }
    if (nested) {
        return;
    }
    if (event_state != nested_event_state_e::RunStarted && event_state != nested_event_state_e::SubDevicesAdded) {
        GlobalLogger::warning("unexpected event while adding a new device, event: {}", static_cast<int>(event_state));
    }
    if (const auto r = wait_for_run_action(); r != result_e::Success) {
        GlobalLogger::debug("QtilDevice::update_nested_device: Did not receive 'Run' action from nested enumeration "
                            "state machine! Error: {}",
                            r);
        return;
    }
    bdaddr_t headset{};
    if (const auto r = parser.get_connected_device_bd_address(headset); r != result_e::Success) {
        GlobalLogger::critical(
            "QtilDevice::update_nested_device: [{}] unable to retrieve connected device BD address, res={}", name, r);
        std::array<std::uint8_t, 32> serial{};
        if (const auto s = parser.serial_get(serial); s != result_e::Success) {
            GlobalLogger::critical("QtilDevice::update_nested_device: failed to get serial number, error: {}", s);
        }
        return;
    }
    if (std::find(rejected_devices_.begin(), rejected_devices_.end(), headset) != rejected_devices_.end()) {
        GlobalLogger::debug(
            "QtilDevice::update_nested_device: [{}] rejected subdevices \"{}\" based on previous application filtering",
            name, format_bd_address(headset));
        return;
    }
    GlobalLogger::info("QtilDevice::update_nested_device: [{}] found [new] subdevices, mask: {:#06x}", name, mask);
    // A run follows one nested device: the lowest bit whose endpoint can be addressed makes
    // it; the other bits are logged and left alone.
    bool made = false;
    for (std::size_t i = 0; i <= max_nested_index; ++i) {
        if ((mask & (1u << i)) == 0) {
            continue;
        }
        if (made) {
            GlobalLogger::warning(
                "QtilDevice::update_nested_device: [{}] sub-device {} is also connected; only one nested device is "
                "followed, it is left alone",
                name, i);
            continue;
        }
        if (!qtil_nested_address(address_, static_cast<int>(i))) {
            continue;  // logged by the address rule
        }
        poll_state = 0;
        if (create_nested_device(static_cast<int>(i), nested) != result_e::Success) {
            return;
        }
        made = true;
        if (nested) {
            add_nested_device(nested);
            set_components_definitive();
        }
    }
}

void QtilDevice::set_battery_events() {
    if (!supports_settings()) {
        return;
    }
    auto settings = create_settings_interface();
    if (settings->is_feature_supported(device_feature_e::BatteryStatus) != result_e::Success) {
        return;
    }
    settings.reset();
    const auto r = get_pelnarparser_interface().set_battery_events(1);
    if (r != result_e::Success && r != result_e::CommandUnknown && r != result_e::CommandNotSupported) {
        GlobalLogger::warning("QtilDevice::set_battery_events: failed to {} battery events, error {}", "enabled", r);
    }
}

void QtilDevice::nested_cleanup(std::shared_ptr<CDevice>& nested, bool report_definitive) {
    if (nested) {
        if (auto q = std::dynamic_pointer_cast<QtilDevice>(nested)) {
            q->set_parser_available(false);
        }
        GlobalLogger::info(
            "QtilDevice:enumerate_nested_devices: remove subdevices of [{}], because enum task is terminating",
            get_product_name());
        remove_nested_device(nested);
        nested.reset();
    }
    while (!components_.empty()) {
        remove_component_device(components_.front()->component_info().index, components_);
    }
    if (report_definitive) {
        set_components_definitive();
    }
}

void QtilDevice::enumerate_nested_devices() {
    std::shared_ptr<CDevice> nested;
    if (const auto r = is_device_accessible(); r != result_e::Success) {
        GlobalLogger::info(
            "QtilDevice:enumerate_nested_devices: device is inaccessible ({}), don't run nested enumeration", r);
        nested_cleanup(nested, true);
        return;
    }
    try {
        auto& parser = get_pelnarparser_interface();
        auto events = parser.subscribe_events();
        // A control call or the stop ends the wait for the device's next event at once.
        struct wake_up_guard_t {
            NestedEnumeratorInterface* enumerator;
            ~wake_up_guard_t() { enumerator->set_wake_up({}); }
        } wake_up_guard{get_nested_enumerator()};
        get_nested_enumerator()->set_wake_up([queue = std::weak_ptr<broker_queue_t>(events)] {
            if (auto live = queue.lock()) {
                live->push(result_e::Success);
            }
        });
        const auto name = get_product_name();
        const auto pid = get_product_id();
        std::uint16_t mask = 0;
        const bool supports_nested =
            is_nested_capable(pid) && parser.get_sub_devices_connected(mask) == result_e::Success;
        GlobalLogger::info("QtilDevice::enumerate_nested_devices: {} supports nested devices = {}", name,
                           supports_nested ? "true" : "false");
        std::vector<std::uint16_t> active, inactive;
        const bool supports_components =
            is_component_capable(pid) && parser.get_all_sub_components_list(active, inactive) == result_e::Success;
        GlobalLogger::info("QtilDevice::enumerate_nested_devices: {} supports nested device components = {}", name,
                           supports_components ? "true" : "false");
        if (supports_nested) {
            set_definite_component_timeout(nested_component_timeout);
            parser.device_event_control(1);
        } else if (supports_components || get_device_state() == device_state_e::LimitedFunctionality) {
            set_definite_component_timeout(component_device_timeout);
        } else {
            set_definite_component_timeout(plain_component_timeout);
        }
        set_battery_events();

        bool expect_return = false;
        int poll_state = 1;
        auto event_state = nested_event_state_e::NoChange;
        int poll_count = 0;
        for (;;) {
            auto timeout = idle_action_wait;
            if (event_reader_active_.load()) {
                std::optional<broker_item_t> item;
                try {
                    item = events->pop(event_wait);
                } catch (const dci_exception& e) {
                    GlobalLogger::critical(
                        "QtilDevice::enumerate_nested_devices: Received invalid qtil event from device '{}': {}", name,
                        e.message());
                }
                if (item && std::holds_alternative<packet_t>(*item)) {
                    const auto& bytes = std::get<packet_t>(*item);
                    const QtilReceivedPacket packet(BufferView(bytes.data(), bytes.size()));
                    const BufferView payload = packet.get_payload();
                    // An event whose payload ends inside its fields is dropped; the
                    // device's later events are still read.
                    std::optional<qtil_event_t> event;
                    try {
                        event = decode_qtil_event(payload.data(), payload.size());
                    } catch (const dci_exception& e) {
                        GlobalLogger::critical(
                            "QtilDevice::enumerate_nested_devices: Received invalid qtil event from device '{}': {}",
                            name, e.message());
                    }
                    if (event) {
                        handle_event(*event, event_state, supports_components);
                    }
                }
                timeout = 0ms;
            }
            const int action = get_nested_enumerator()->get_next_action(timeout);
            if (action == action_e::terminate_action) {
                GlobalLogger::info("QtilDevice::enumerate_nested_devices: [{}] received signal to stop", name);
                events.reset();
                nested_cleanup(nested, false);
                return;
            }
            if (action == action_e::stay_paused_action) {
                if (event_state != nested_event_state_e::NoChange) {
                    GlobalLogger::debug(
                        "QtilDevice::enumerate_nested_devices: Ignoring nested device change because we're Idle");
                    event_state = nested_event_state_e::NoChange;
                }
                continue;
            }
            if (action == action_e::pause_action) {
                event_reader_active_.store(false);
                continue;
            }
            if (action == action_e::run_action && !event_reader_active_.load()) {
                GlobalLogger::debug("QtilDevice::enumerate_nested_devices: Creating event reader because we're in Run "
                                    "state and we don't have one");
                if (supports_components) {
                    update_device_components();
                }
                event_state = nested_event_state_e::RunStarted;
                event_reader_active_.store(true);
            }
            if (event_state == nested_event_state_e::NoChange && nested_change_pending_.load()) {
                event_state = nested_event_state_e::SubDevicesRemoved;
            }
            if (supports_nested && event_state != nested_event_state_e::NoChange) {
                try {
                    update_nested_device(nested, expect_return, poll_state, event_state);
                } catch (const dci_exception& e) {
                    GlobalLogger::error(
                        "QtilDevice::enumerate_nested_devices: Exception during update of nested device, error: {}",
                        e.message());
                }
                if (poll_state == 0) {
                    event_state = nested_event_state_e::NoChange;
                    nested_change_pending_.store(false);
                    poll_count = 0;
                } else if (++poll_count > nested_poll_limit) {
                    GlobalLogger::error("QtilDevice::enumerate_nested_devices: Polling reached maximum limit with "
                                        "subdevice status {}",
                                        static_cast<int>(event_state));
                    poll_count = 0;
                    event_state = nested_event_state_e::NoChange;
                }
            }
        }
    } catch (...) {
        nested_cleanup(nested, false);
        throw;
    }
}

}  // namespace ulvor::dci
