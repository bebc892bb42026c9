// The units behind a Trennic base: their list, their detection, the enumeration loop that
// reads the base's events, and the events themselves.

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dci/common/deferred_call.h"
#include "dci/common/dect_devices.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_dongle_device.h"
#include "dci/trennic/trennic_headset_device.h"
#include "dci/trennic/trennic_settings.h"
#include "dci/trennic/trennic_usb_host.h"
#include "dci/trennic/trennic_versions.h"

namespace ulvor::dci {

namespace {

using change_t = nested_device_change_t;
using kind_e = nested_device_change_t::kind_e;

bool is_zero(const dect_address_t& address) {
    return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

std::string dashed(const dect_address_t& address) { return fmt::format("{:02x}", fmt::join(address, "-")); }

device_status_e status_of_activity(std::uint16_t activity) {
    switch (activity) {
    case 0: return device_status_e::Idle;
    case 1: return device_status_e::InACall;
    case 2: return device_status_e::PlayingMusic;
    case 3: return device_status_e::Busy;
    default: return device_status_e::Unknown;
    }
}

std::uint16_t number(ITrennicPelnarparser::slave_e slave) { return static_cast<std::uint16_t>(slave); }

}  // namespace

void TrennicBaseStationDevice::pause_for(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

bool TrennicBaseStationDevice::has_nested_devices() {
    std::lock_guard lock(nested_mutex);
    return !nested_devices.empty();
}

std::shared_ptr<TrennicHeadsetDevice> TrennicBaseStationDevice::find_master_headset() {
    const auto headsets = get_nested_devices<TrennicHeadsetDevice>();
    if (headsets.size() > 1) {
        GlobalLogger::warning("TrennicBaseStationDevice::find_nested_device: more than one device found");
    }
    return headsets.empty() ? nullptr : headsets.front();
}

std::shared_ptr<TrennicDeviceCommon> TrennicBaseStationDevice::find_nested_device(std::uint16_t address) {
    const auto first_of = [](auto devices) -> std::shared_ptr<TrennicDeviceCommon> {
        if (devices.size() > 1) {
            GlobalLogger::warning("TrennicBaseStationDevice::find_nested_device: more than one device found");
        }
        return devices.empty() ? nullptr : devices.front();
    };
    if (address == number(slave_e::dongle)) {
        return first_of(get_nested_devices<TrennicDongleDevice>());
    }
    if (address == number(slave_e::bt_headset)) {
        return first_of(get_nested_devices<TrennicBtHeadsetDevice>());
    }
    if (is_dect_headset_address(address)) {
        for (const auto& headset : get_nested_devices<TrennicHeadsetDevice>()) {
            if (number(headset->get_slave()) == address) {
                return headset;
            }
        }
        return nullptr;
    }
    GlobalLogger::error("TrennicBaseStationDevice::find_nested_device: requested to find nested device for slave {:#04x} "
                        "which is not a possible nested device",
                        address);
    return nullptr;
}

std::size_t TrennicBaseStationDevice::remove_trennic_nested_device(const std::shared_ptr<TrennicDeviceCommon>& device) {
    std::size_t removed = 0;
    for (auto it = nested_devices.begin(); it != nested_devices.end();) {
        const auto listed = it->lock();
        if (!listed) {
            GlobalLogger::error(
                "TrennicBaseStationDevice::remove_trennic_nested_device: Unexpected orphaned device was removed");
        }
        if (!listed || listed == device) {
            it = nested_devices.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void TrennicBaseStationDevice::remove_nested_devices() {
    for (const auto& device : get_nested_devices()) {
        remove_nested_device(device->shared_from_this());
    }
    std::lock_guard lock(nested_mutex);
    nested_devices.clear();
}

void TrennicBaseStationDevice::enable_subdevice_events(bool enable) {
    for_each_nested_device<TrennicDeviceCommon>([enable](TrennicDeviceCommon& device) { device.enable_events(enable); });
}

nested_device_change_t TrennicBaseStationDevice::make_removed_change(std::uint16_t address) {
    auto device = find_nested_device(address);
    if (!device) {
        return {};
    }
    return {kind_e::Removed, std::move(device)};
}

std::vector<nested_device_change_t> TrennicBaseStationDevice::detect_nested_device_changes(
    trennic_nested_devices_changed_e code) {
    std::vector<change_t> changes;
    if (code == trennic_nested_devices_changed_e::All || code == trennic_nested_devices_changed_e::DectHeadsets) {
        changes.push_back(detect_dect_headset());
    }
    if (code == trennic_nested_devices_changed_e::All || code == trennic_nested_devices_changed_e::UsbHost) {
        for (auto& change : detect_usb_host_devices()) {
            changes.push_back(std::move(change));
        }
    }
    return changes;
}

std::vector<nested_device_change_t> TrennicBaseStationDevice::detect_usb_host_devices() {
    change_t dongle_change = detect_dongle();
    std::shared_ptr<TrennicDongleDevice> dongle;
    if (dongle_change.kind == kind_e::Added) {
        dongle = std::dynamic_pointer_cast<TrennicDongleDevice>(dongle_change.device);
    } else if (dongle_change.kind == kind_e::NoChange) {
        dongle = std::dynamic_pointer_cast<TrennicDongleDevice>(find_nested_device(number(slave_e::dongle)));
    }
    change_t headset_change = detect_bt_headset(dongle);
    return {std::move(dongle_change), std::move(headset_change)};
}

nested_device_change_t TrennicBaseStationDevice::detect_dect_headset() {
    const auto parser = get_pelnarparser_interface();
    const std::uint16_t master = number(slave_e::master_headset);
    std::uint16_t devices = 0;
    if (parser->Service_GetSubDevicesConnected(devices, slave_e::base) != result_e::Success || (devices & 0x0001) == 0) {
        return make_removed_change(master);
    }
    if (const auto existing = std::dynamic_pointer_cast<TrennicHeadsetDevice>(find_nested_device(master))) {
        dect_address_t now{};
        const result_e r = existing->get_dect_address_from_protocol(now);
        const dect_address_t stored = existing->get_dect_address();
        if (r == result_e::Success && !is_zero(now)) {
            if (now == stored) {
                GlobalLogger::debug("TrennicBaseStationDevice::detect_dect_headset: Master headset is still the same device");
                return {};
            }
            GlobalLogger::info("TrennicBaseStationDevice::detect_dect_headset: Previous master had address '{}', new "
                               "master has address '{}', removing",
                               dashed(stored), dashed(now));
            return make_removed_change(master);
        }
        if (!is_zero(stored)) {
            GlobalLogger::warning("TrennicBaseStationDevice::detect_dect_headset: failed to query address for master "
                                  "headset, assuming removed. Result: {}",
                                  r);
            return make_removed_change(master);
        }
        GlobalLogger::warning("TrennicBaseStationDevice::detect_dect_headset: failed to query address for master "
                              "headset, but current master has no address either, assuming same. Result: {}",
                              r);
        return {};
    }
    FirmwareVersion version;
    if (get_firmware_version_from_protocol(*parser, slave_e::master_headset, version) != result_e::Success) {
        return make_removed_change(master);
    }
    hardware_id_t id;
    id.vendor_id = get_hardware_id().vendor_id;
    id.product_name = get_nested_device_product_string(*parser, slave_e::master_headset);
    id.product_id = partial_name_to_pid(id.product_name);
    id.vendor_name = trennic_default_vendor;
    auto headset = std::make_shared<TrennicHeadsetDevice>(get_enumerator(), weak_from_this(), id, version,
                                                          slave_e::master_headset);
    headset->enable_events(true);
    return {kind_e::Added, std::move(headset)};
}

nested_device_change_t TrennicBaseStationDevice::detect_dongle() {
    const auto parser = get_pelnarparser_interface();
    const std::uint16_t address = number(slave_e::dongle);
    if (!is_dongle_connected(*parser)) {
        return make_removed_change(address);
    }
    if (find_nested_device(address)) {
        return {};
    }
    hardware_id_t id;
    std::uint8_t run_mode = 0;
    if (query_usb_host_vid_pid(id, run_mode) != result_e::Success) {
        return make_removed_change(address);
    }
    id.vendor_name = get_trennic_dongle_string_descriptor(*parser, 1);
    id.product_name = get_trennic_dongle_string_descriptor(*parser, 2);
    id.serial_number = get_trennic_dongle_string_descriptor(*parser, 3);
    if (id.vendor_name.empty()) {
        id.vendor_name = trennic_default_vendor;
    }
    if (is_recovery_product_id(id.product_id)) {
        return detect_jastel_dongle(id);
    }
    return detect_jastel_dongle_in_normal_mode(id);
}

nested_device_change_t TrennicBaseStationDevice::detect_jastel_dongle_in_normal_mode(const hardware_id_t& id) {
    const auto parser = get_pelnarparser_interface();
    const std::string product = get_nested_device_product_string(*parser, slave_e::dongle);
    if (!product.empty() && product != id.product_name) {
        GlobalLogger::critical("TrennicBaseStationDevice::detect_jastel_dongle_in_normal_mode: USB product string '{}' "
                               "and pelnarparser product string '{}' don't match",
                               id.product_name, product);
    }
    if (apply_device_filter(id) != result_e::Success) {
        return make_removed_change(number(slave_e::dongle));
    }
    return {kind_e::Added, std::make_shared<TrennicDongleDevice>(get_enumerator(), weak_from_this(), parser, id,
                                                                 slave_e::dongle, false)};
}

nested_device_change_t TrennicBaseStationDevice::detect_jastel_dongle(const hardware_id_t& id) {
    if (apply_device_filter(id) != result_e::Success) {
        GlobalLogger::debug("TrennicBaseStationDevice::detect_jastel_dongle: Filter rejected recovery dongle (vid={:#x}, "
                            "pid={:#x}, vend={}, prod={}, ser={})",
                            id.vendor_id, id.product_id, id.vendor_name, id.product_name,
                            mask_serial_number(id.serial_number));
        return make_removed_change(number(slave_e::dongle));
    }
    return {kind_e::Added, std::make_shared<TrennicDongleDevice>(get_enumerator(), weak_from_this(),
                                                                 get_pelnarparser_interface(), id, slave_e::dongle,
                                                                 true)};
}

nested_device_change_t TrennicBaseStationDevice::detect_bt_headset(const std::shared_ptr<TrennicDongleDevice>& dongle) {
    if (skip_bt_headset_detection) {
        return {};
    }
    const std::uint16_t address = number(slave_e::bt_headset);
    if (!dongle) {
        return make_removed_change(address);
    }
    const auto parser = get_pelnarparser_interface();
    if (!is_dongle_connected(*parser)) {
        GlobalLogger::error("TrennicBaseStationDevice::detect_bt_headset: Expected the dongle to be present when we're "
                            "passed a dongle device");
        return make_removed_change(address);
    }
    std::uint16_t devices = 0;
    if (const result_e r = parser->Service_GetSubDevicesConnected(devices, slave_e::dongle); r != result_e::Success) {
        GlobalLogger::error(
            "TrennicBaseStationDevice::detect_bt_headset: Error determining subdevices connected to dongle (result={})",
            r);
        return make_removed_change(address);
    }
    if ((devices & 0x0001) == 0) {
        GlobalLogger::trace("TrennicBaseStationDevice::detect_bt_headset: No BT headsets reported by "
                            "GetSubDevicesConnection on dongle (devices={:#x})",
                            devices);
        return make_removed_change(address);
    }
    if (find_nested_device(address)) {
        return {};
    }
    hardware_id_t id;
    if (const result_e r = query_bt_headset_hw_id(id); r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice::detect_bt_headset: failed to fetch hw id, result = {}", r);
        return make_removed_change(address);
    }
    const result_e filter = apply_device_filter(id);
    GlobalLogger::info("TrennicBaseStationDevice::detect_bt_headset: VID={:#06x}, PID={:#06x}, device filter result={}",
                       id.vendor_id, id.product_id, filter);
    if (id.product_id != 0 && filter != result_e::Success) {
        return make_removed_change(address);
    }
    return {kind_e::Added,
            std::make_shared<TrennicBtHeadsetDevice>(get_enumerator(), dongle, id, slave_e::bt_headset)};
}

void TrennicBaseStationDevice::apply_nested_device_changes(trennic_nested_devices_changed_e code) {
    bool applied = false;
    for (const auto& change : detect_nested_device_changes(code)) {
        if (!change.device) {
            continue;
        }
        if (change.kind == kind_e::Added) {
            add_nested_device(change.device);
            std::lock_guard lock(nested_mutex);
            nested_devices.push_back(change.device);
            applied = true;
        } else if (change.kind == kind_e::Removed) {
            remove_nested_device(change.device);
            std::lock_guard lock(nested_mutex);
            remove_trennic_nested_device(change.device);
            applied = true;
        }
    }
    if (applied) {
        report_components();
    }
}

void TrennicBaseStationDevice::enumerate_nested_devices() {
    GlobalLogger::info("TrennicBaseStationDevice::enumerate_nested_devices()");
    if (!is_pelnarparser_available()) {
        GlobalLogger::info("TrennicBaseStationDevice::enumerate_nested_devices: pelnarparser is not available, nested "
                           "enumeration will be disabled");
        set_components_definitive();
        return;
    }
    deferred_call cleanup([this] {
        GlobalLogger::info("TrennicBaseStationDevice:enumerate_nested_devices: remove subdevices of [{}], because enum "
                           "task is terminating",
                           get_product_name());
        remove_nested_devices();
    });
    set_definite_component_timeout(trennic_definite_component_timeout);
    run_dynamic_enumeration();
}

void TrennicBaseStationDevice::run_dynamic_enumeration() {
    std::unique_ptr<TrennicEventReader> reader;
    NestedEnumeratorInterface* nested = get_nested_enumerator();
    while (true) {
        trennic_nested_devices_changed_e change = trennic_nested_devices_changed_e::None;
        int action = NestedEnumeratorInterface::terminate_action;
        if (reader) {
            try {
                if (const auto event = reader->read_event(trennic_event_read_timeout)) {
                    change = handle_event(*event);
                }
            } catch (const dci_exception& e) {
                GlobalLogger::critical("TrennicBaseStationDevice::run_dynamic_enumeration: Received invalid trennic "
                                       "event from device '{}': {}",
                                       get_product_name(), e.what());
            }
            action = nested->get_next_action(std::chrono::milliseconds(0));
        } else {
            action = nested->get_next_action(trennic_event_read_timeout);
        }
        switch (action) {
        case NestedEnumeratorInterface::terminate_action:
            GlobalLogger::info("TrennicBaseStationDevice::run_dynamic_enumeration: [{}] received signal to stop",
                               get_product_name());
            return;
        case NestedEnumeratorInterface::run_action:
            if (!is_pelnarparser_available()) {
                GlobalLogger::info("TrennicBaseStationDevice::run_dynamic_enumeration: [{}] should not enumerate, since "
                                   "pelnarparser is no longer available, stopping",
                                   get_product_name());
                return;
            }
            if (reader) {
                if (change != trennic_nested_devices_changed_e::None) {
                    apply_nested_device_changes(change);
                }
            } else {
                GlobalLogger::debug("TrennicBaseStationDevice::run_dynamic_enumeration: Getting event reader because "
                                    "we're in Run state and we don't have one");
                enable_events(true);
                enable_subdevice_events(true);
                reader = std::make_unique<TrennicEventReader>(get_pelnarparser_interface()->subscribe_events());
                GlobalLogger::info("TrennicBaseStationDevice::run_dynamic_enumeration: re-checking TRENNIC mode");
                detect_safe_mode();
                apply_nested_device_changes(trennic_nested_devices_changed_e::All);
            }
            break;
        case NestedEnumeratorInterface::stay_paused_action:
            if (change != trennic_nested_devices_changed_e::None) {
                GlobalLogger::debug("TrennicBaseStationDevice::run_dynamic_enumeration: Ignoring nested device change "
                                    "because we're Idle");
            }
            break;
        case NestedEnumeratorInterface::pause_action:
            enable_events(false);
            enable_subdevice_events(false);
            reader.reset();
            break;
        default:
            break;
        }
    }
}

trennic_nested_devices_changed_e TrennicBaseStationDevice::handle_event(const trennic_event_t& event) {
    using namespace trennic_events;
    using changed_e = trennic_nested_devices_changed_e;
    using notification_e = DeviceListener::device_notification_e;
    const auto recheck = [this] {
        std::weak_ptr<CDevice> weak = weak_from_this();
        task_queue().post([weak] {
            if (const auto device = std::dynamic_pointer_cast<TrennicBaseStationDevice>(weak.lock())) {
                device->detect_safe_mode();
            }
        });
    };
    return std::visit(
        [&](const auto& e) -> changed_e {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Service_Events_SubDevicesChanged_t>) {
                GlobalLogger::debug("TrennicBaseStationDevice::handle_event: Got a SubDevicesChanged event (devices={})",
                                    e.devices);
                pause_for(get_subdevice_change_delay());
                GlobalLogger::info(
                    "TrennicBaseStationDevice::handle_event: Device list changed, adding re-check TRENNIC mode task");
                recheck();
                return changed_e::All;
            } else if constexpr (std::is_same_v<T, Device_DevicePdlModeChangeIndication_t>) {
                if (const auto dongle = find_nested_device(number(slave_e::dongle))) {
                    device_setting_t setting;
                    setting.feature = device_feature_e::UsageMode;
                    setting.value = e.mode != 0 ? feature_value_e::UsageModeShared : feature_value_e::UsageModePersonal;
                    dongle->send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{setting}));
                } else {
                    GlobalLogger::error("Expected dongle to be present when receiving DongleConfigurationChanged event");
                }
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Device_ConnectionEvents_ConfigurationChanged_t>) {
                handle_configuration_changed(e);
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_Device_Events_TransferRequest_t>) {
                GlobalLogger::debug("TrennicBaseStationDevice::handle_event: Got a TransferRequest event");
                send_event_to_enumerator(enumerator_event_t(notification_e::CallTransfer));
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_Device_Events_FwIncompatible_t>) {
                GlobalLogger::debug("TrennicBaseStationDevice::handle_event: Got a FirmwareIncompatible event, adding "
                                    "re-check TRENNIC mode task");
                recheck();
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_Battery_Events_ChargingChanged_t>) {
                if (update_trennic_headset_battery_status() != result_e::Success) {
                    GlobalLogger::info("TrennicBaseStationDevice::handle_event:(charging changed) Re-enumerating DECT "
                                       "headsets due to error retrieving battery status");
                    return changed_e::DectHeadsets;
                }
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_Usb_Host_Events_UsbConnectionNotification_t>) {
                GlobalLogger::info("TrennicBaseStationDevice::handle_event: Got a UsbConnectionNotification event, "
                                   "status=={}, vid={:#x}, pid={:#x}",
                                   e.status, e.vendor_id, e.product_id);
                pause_for(get_subdevice_change_delay());
                return changed_e::UsbHost;
            } else if constexpr (std::is_same_v<T, Trennic_Usb_Device_HID_Events_UsageChanged_t>) {
                const bool muted = e.usage == 2;
                GlobalLogger::info(
                    "TrennicBaseStationDevice::handle_event: Got HidUsageChangedNotification. Mute flag = {}", muted);
                if (!last_mic_mute || *last_mic_mute != muted) {
                    send_event_to_enumerator(enumerator_event_t(notification_e::MicMuteStateChanged));
                }
                last_mic_mute = muted;
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_CallControl_Events_TrennicState_t>) {
                GlobalLogger::debug("TrennicBaseStationDevice::handle_event: Got a CallControlTrennicState event");
                send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceStatusChanged,
                                                            status_of_activity(e.state)));
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_Monitor_Events_SysManCfgChanged_t>) {
                device_setting_t setting = handle_sysmancfgchanged_event(e.value);
                setting.feature = device_feature_e::BoomArmPlacement;
                update_trennic_headset_configuration({setting});
                return changed_e::None;
            } else if constexpr (std::is_same_v<T, Trennic_Monitor_Events_BatteryPercentageChanged_t>) {
                if (update_trennic_headset_battery_status() != result_e::Success) {
                    GlobalLogger::info("TrennicBaseStationDevice::handle_event:(percentage changed) Re-enumerating DECT "
                                       "headsets due to error retrieving battery status");
                    return changed_e::DectHeadsets;
                }
                return changed_e::None;
            } else {
                static_assert(std::is_same_v<T, Trennic_Proxy_TalkWhileMuted_t>);
                GlobalLogger::debug("TrennicBaseStationDevice::handle_event: Got a TalkWhileMuted event, Talking: {}",
                                    e.talking == 1 ? "yes" : "no");
                if (e.talking == 1) {
                    send_event_to_enumerator(enumerator_event_t(notification_e::TalkWhileMuted));
                }
                return changed_e::None;
            }
        },
        event);
}

void TrennicBaseStationDevice::post_audio_event(const enumerator_event_t& event) {
    if (const auto headset = find_master_headset()) {
        headset->post_audio_event(event);
        return;
    }
    GlobalLogger::debug("TrennicBaseStationDevice::post_audio_event: audio event received, but no master headset present "
                        "to process the event");
}

void TrennicBaseStationDevice::update_trennic_headset_configuration(const std::list<device_setting_t>& settings) {
    for (const auto& headset : get_nested_devices<TrennicHeadsetDevice>()) {
        headset->send_event_to_enumerator(enumerator_event_t(settings));
    }
}

result_e TrennicBaseStationDevice::update_trennic_headset_battery_status() {
    result_e last_failure = result_e::Success;
    for (const auto& headset : get_nested_devices<TrennicHeadsetDevice>()) {
        if (!headset->battery_events_supported()) {
            continue;
        }
        auto settings = headset->create_settings_interface();
        device_setting_t battery;
        battery.feature = device_feature_e::BatteryStatus;
        const result_e r = settings ? settings->get_setting(battery) : result_e::FeatureUnsupported;
        if (r == result_e::Success) {
            headset->send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{battery}));
        } else {
            GlobalLogger::error("Couldn't get the new battery status for headset [{}] with slave {:#04x}: result {}",
                                headset->get_product_name(), number(headset->get_slave()), r);
            last_failure = r;
        }
    }
    return last_failure;
}

bool TrennicBaseStationDevice::is_dongle_connected(ITrennicPelnarparser& parser) {
    return trennic_usb_host::is_dongle_connected(parser);
}

result_e TrennicBaseStationDevice::query_usb_host_vid_pid(hardware_id_t& id, std::uint8_t& run_mode) {
    run_mode = 2;
    std::uint8_t status = 1;
    const result_e r = get_pelnarparser_interface()->Trennic_Usb_Host_VidPid(id.vendor_id, id.product_id, status,
                                                                             run_mode, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice::query_usb_host_vid_pid: Error: {} occured while querying USB IDs", r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error("TrennicBaseStationDevice::query_usb_host_vid_pid: Device responded with an error "
                            "status(status=={})",
                            status);
        return result_e::CommandFailed;
    }
    GlobalLogger::info("TrennicBaseStationDevice::query_usb_host_vid_pid: VID={:#x}, PID={:#x}", id.vendor_id,
                       id.product_id);
    if (is_trennic_usb_host_device(id.vendor_id, id.product_id)) {
        return result_e::Success;
    }
    GlobalLogger::error("TrennicBaseStationDevice::query_usb_host_vid_pid: Unrecognized USB device connected to Trennic "
                        "base (vid=={:#x}, pid=={:#x})",
                        id.vendor_id, id.product_id);
    return result_e::DeviceUnsupported;
}

std::string TrennicBaseStationDevice::get_trennic_dongle_string_descriptor(ITrennicPelnarparser& parser,
                                                                           std::uint8_t type) {
    std::string text;
    std::uint8_t status = 1;
    for (int attempt = 1; attempt <= trennic_string_descriptor_attempts; ++attempt) {
        status = 1;
        std::uint8_t length = 0;
        text.clear();
        const result_e r = parser.Trennic_Usb_Host_GetStringDescriptor(type, 0, status, length, text, slave_e::host);
        if (r != result_e::Success) {
            GlobalLogger::error("TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: "
                                "Trennic_Usb_Host_GetStringDescriptor [type {}] failed with error {}",
                                type, r);
            return {};
        }
        if (status != 1 || attempt == trennic_string_descriptor_attempts) {
            break;
        }
        GlobalLogger::debug("TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: "
                            "Trennic_Usb_Host_GetStringDescriptor [type {}] returned status ERR, the TRENNIC USB stack is "
                            "probably busy, retrying...",
                            type);
        pause_for(trennic_string_descriptor_retry_delay);
    }
    if (status == 0) {
        if (text.empty()) {
            GlobalLogger::warning("TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: "
                                  "Trennic_Usb_Host_GetStringDescriptor [type {}] returned an empty string",
                                  type);
        }
    } else if (status == 1) {
        GlobalLogger::warning("TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: "
                              "Trennic_Usb_Host_GetStringDescriptor [type {}] returned status ERR after several retries",
                              type);
        text.clear();
    } else if (status == 2) {
        GlobalLogger::debug("TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: "
                            "Trennic_Usb_Host_GetStringDescriptor [type {}] returned status NO_DEVICE",
                            type);
        text.clear();
    } else {
        GlobalLogger::critical("TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: "
                               "Trennic_Usb_Host_GetStringDescriptor [type {}] returned unknown status code ({})",
                               type, status);
        text.clear();
    }
    GlobalLogger::debug(
        "TrennicBaseStationDevice::get_trennic_dongle_string_descriptor: Retrieved string descriptor [type {}]: '{}'",
        type, type == 3 ? mask_serial_number(text) : text);
    return text;
}

std::string TrennicBaseStationDevice::get_nested_device_product_string(ITrennicPelnarparser& parser, slave_e address) {
    std::string text;
    const result_e r = parser.USB_GetProductString(text, address);
    if (r == result_e::Success && !text.empty()) {
        return text;
    }
    if (r == result_e::Success || r == result_e::CommandUnexpectedPacket) {
        GlobalLogger::debug("TrennicBaseStationDevice::get_nested_device_product_string: retrieved empty USB product "
                            "string for slave {:#04x}. Fall back to product ID.",
                            number(address));
    } else {
        GlobalLogger::info("TrennicBaseStationDevice::get_nested_device_product_string: failed to get USB product string "
                           "for slave {:#04x}: error {}. Fall back to product ID.",
                           number(address), r);
    }
    std::string id;
    const result_e p = parser.Service_GetProductId(id, address);
    if (p == result_e::Success || p == result_e::CommandUnexpectedPacket) {
        if (id.empty()) {
            GlobalLogger::debug("TrennicBaseStationDevice::get_nested_device_product_string: Service_GetProductId "
                                "retrieved empty product ID for slave {:#04x}",
                                number(address));
        }
        return id;
    }
    GlobalLogger::info("TrennicBaseStationDevice::get_nested_device_product_string: Service_GetProductId for slave "
                       "{:#04x} failed with result {}",
                       number(address), p);
    return {};
}

result_e TrennicBaseStationDevice::query_report_size_for_usb_device(std::uint8_t report_id, std::uint8_t report_tag,
                                                                    const usage_t& usage, int& size) {
    std::uint8_t out_id = 0;
    std::uint8_t out_tag = 0;
    std::uint8_t bits = 0;
    std::uint8_t status = 1;
    const result_e r = get_pelnarparser_interface()->Trennic_Usb_Host_GetHIDReportInformation(
        report_id, report_tag, usage.usage_page, usage.usage, out_id, out_tag, bits, status, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice::query_report_size_for_usb_device: Failed to fetch the HID reports "
                            "information. Result = {}",
                            r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error("TrennicBaseStationDevice::query_report_size_for_usb_device: Device returned failure status "
                            "= {}",
                            status);
        return result_e::CommandFailed;
    }
    size = bits != 0 ? bits + 1 : 0;
    return result_e::Success;
}

result_e TrennicBaseStationDevice::query_bt_headset_hw_id(hardware_id_t& id) {
    const auto parser = get_pelnarparser_interface();
    const FirmwareVersion base = details().firmware_version();
    if (base.is_valid() && base.family() == trennic_bt_headset_hw_id_fw.family() && trennic_bt_headset_hw_id_fw <= base) {
        if (const result_e r = parser->Service_GetProductIdNumber(id.product_id, slave_e::bt_headset);
            r != result_e::Success) {
            GlobalLogger::error("TrennicBaseStationDevice::query_bt_headset_hw_id: failed to fetch PID, result = {}", r);
        }
        if (const result_e r = parser->Service_GetVendorIdNumber(id.vendor_id, slave_e::bt_headset);
            r != result_e::Success) {
            GlobalLogger::error("TrennicBaseStationDevice::query_bt_headset_hw_id: failed to fetch VID, result = {}", r);
            id.vendor_id = 0x1395;
        }
        if (const result_e r = parser->USB_GetManufacturerString(id.vendor_name, slave_e::bt_headset);
            r != result_e::Success) {
            GlobalLogger::error(
                "TrennicBaseStationDevice::query_bt_headset_hw_id: failed to fetch Manufacturer String, result = {}", r);
        }
    } else {
        id.vendor_id = 0x1395;
    }
    id.product_name = get_nested_device_product_string(*parser, slave_e::bt_headset);
    if (id.product_id != 0 || !id.product_name.empty()) {
        fill_missing_hardware_id(id);
        return result_e::Success;
    }
    GlobalLogger::error("TrennicBaseStationDevice::query_bt_headset_hw_id: bluetooth headset device didn't provide "
                        "sufficient information to enumerate");
    return result_e::DeviceIsInaccessible;
}

}  // namespace ulvor::dci
