#include "dci/trennic/trennic_base_station_device.h"

#include <list>
#include <vector>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_settings.h"
#include "dci/trennic/trennic_firmware_updater.h"
#include "dci/trennic/trennic_versions.h"

namespace ulvor::dci {

namespace {

const char* availability_text(pelnarparser_availability_e a) {
    switch (a) {
    case pelnarparser_availability_e::Available: return "Available";
    case pelnarparser_availability_e::Unavailable: return "Unavailable";
    default: return "Unknown";
    }
}

const char* mode_text(base_mode_e m) {
    switch (m) {
    case base_mode_e::SafeMode: return "SafeMode";
    case base_mode_e::Normal: return "Normal";
    default: return "Unknown";
    }
}

// One configuration key of the base: its feature, its value bytes and the line for a byte
// it does not know.
struct configuration_key_t {
    std::uint8_t id;
    device_feature_e feature;
    std::vector<std::pair<std::uint8_t, feature_value_e>> values;
    const char* unknown_value;
};

const std::vector<configuration_key_t>& configuration_keys() {
    using v = feature_value_e;
    static const std::vector<configuration_key_t> keys{
        {0x20, device_feature_e::DeskPhoneMode,
         {{0, v::ManualOrHeadsetLifter}, {2, v::DHSGMode}, {4, v::OptiPointMode}, {5, v::PanasonicMode}, {7, v::MSHMode},
          {8, v::AutoLink}},
         "TrennicBaseStationDevice::handle_configuration_changed: Desk phone mode configuration event sent unknown "
         "value {}"},
        {0x21, device_feature_e::RadioRange,
         {{0, v::RadioRangeLongRange}, {1, v::RadioRangeMediumRange}, {2, v::RadioRangeShortRange}},
         "TrennicBaseStationDevice::handle_configuration_changed: Radio range configuration event sent unknown value {}"},
        {0x22, device_feature_e::CallAnswering,
         {{0, v::ManualHook}, {1, v::FastLink}, {2, v::AutoHook}},
         "trennic_event_t::try_parse_device_module: Call answering configuration event sent unknown value {}"},
        {0x23, device_feature_e::AudioQuality,
         {{0, v::SuperWideband}, {1, v::Wideband}, {2, v::Narrowband}, {3, v::WidebandHighDensity}},
         "TrennicBaseStationDevice::handle_configuration_changed: Audio quality configuration event sent unknown value "
         "{}"},
        {0x24, device_feature_e::AudioLimiter,
         {{0, v::AudioLimiterDisabled}, {1, v::AudioLimiterEU}, {2, v::AudioLimiterAU}},
         "TrennicBaseStationDevice::handle_configuration_changed: Audio limiter configuration event sent unknown value "
         "{}"},
        {0x25, device_feature_e::RingtoneVolume,
         {{0, v::RingtoneHigh}, {1, v::RingtoneLow}, {2, v::RingtoneOff}, {3, v::RingtoneVeryLow}, {4, v::RingtoneMedium}},
         "TrennicBaseStationDevice::handle_configuration_changed: Ring tone volume configuration event sent unknown "
         "value {}"},
        {0x26, device_feature_e::Ringtone,
         {{0, v::RingtoneRingtone1}, {1, v::RingtoneRingtone2}, {2, v::RingtoneRingtone3}},
         "TrennicBaseStationDevice::handle_configuration_changed: Ring tone configuration event sent unknown value {}"},
    };
    return keys;
}

}  // namespace

device_setting_t TrennicBaseStationDevice::configuration_setting(std::uint8_t parameter_id, std::uint8_t value) {
    device_setting_t setting;
    setting.value = feature_value_e::Undefined;
    for (const auto& key : configuration_keys()) {
        if (key.id != parameter_id) {
            continue;
        }
        setting.feature = key.feature;
        for (const auto& [byte, mapped] : key.values) {
            if (byte == value) {
                setting.value = mapped;
                return setting;
            }
        }
        GlobalLogger::error(fmt::runtime(key.unknown_value), value);
        return setting;
    }
    GlobalLogger::error("Unexpect configuration parameter received from device {}!", parameter_id);
    return setting;
}

void TrennicBaseStationDevice::handle_configuration_changed(
    const trennic_events::Device_ConnectionEvents_ConfigurationChanged_t& event) {
    send_event_to_enumerator(
        enumerator_event_t(std::list<device_setting_t>{configuration_setting(event.parameter_id(), event.value())}));
}

TrennicBaseStationDevice::TrennicBaseStationDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                   const internal_device_details_t& details,
                                                   bool skip_bt_headset_detection,
                                                   std::chrono::milliseconds response_timeout,
                                                   std::chrono::milliseconds rtx_timeout)
    : TrennicDeviceCommon(std::move(enumerator), details, slave_e::base),
      rtx_io(std::make_shared<RtxDatagramIo>(get_io_broker(), rtx_timeout)),
      datagram_io(std::make_shared<TrennicDatagramIO>(get_io_broker())),
      rtx_protocol(std::make_shared<RtxProtocol<protocol::Trennic>>(rtx_io)),
      pelnarparser(std::make_shared<TrennicPelnarparser>(datagram_io, trennic_base_report_id, response_timeout)),
      skip_bt_headset_detection(skip_bt_headset_detection) {}

TrennicBaseStationDevice::~TrennicBaseStationDevice() = default;

void TrennicBaseStationDevice::ensure_io() {
    const auto broker = get_io_broker();
    if (!broker->has_io()) {
        broker->add_io(create_protocol_io());
    }
}

void TrennicBaseStationDevice::initialize_io() {
    std::lock_guard lock(device_mutex);
    ensure_io();
    if (pelnarparser_availability != pelnarparser_availability_e::Unknown) {
        GlobalLogger::info("TrennicBaseStationDevice::initialize_io: skip querying pelnarparser availability which is {}",
                           availability_text(pelnarparser_availability));
        return;
    }
    std::uint8_t boot_mode = 0;
    const result_e refreshed = pelnarparser->refresh_protocol_version(slave_e::host);
    bool failed = false;
    if (refreshed == result_e::Success) {
        failed = query_boot_mode(*pelnarparser, boot_mode) != result_e::Success;
    } else if (refreshed == result_e::IoTimedOut || refreshed == result_e::IoSyncTimeOut) {
        GlobalLogger::warning(
            "TrennicBaseStationDevice: refresh of TRENNIC protocol version timed out, assuming device is in service "
            "mode");
        boot_mode = 3;
    } else {
        GlobalLogger::error("TrennicBaseStationDevice: refresh of TRENNIC protocol version failed with error {}",
                            refreshed);
        failed = true;
    }
    if (failed) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            "Failed to query base station state, marked device inaccessible");
    }
    device_state_e state = device_state_e::Unknown;
    switch (boot_mode) {
    case 1:
        pelnarparser_availability = pelnarparser_availability_e::Available;
        base_mode = base_mode_e::Normal;
        state = device_state_e::Normal;
        break;
    case 2:
    case 3:
        pelnarparser_availability = pelnarparser_availability_e::Unavailable;
        base_mode = base_mode_e::Normal;
        state = device_state_e::Recovery;
        break;
    case 4:
        pelnarparser_availability = pelnarparser_availability_e::Available;
        base_mode = base_mode_e::SafeMode;
        state = device_state_e::Recovery;
        break;
    case 5:
        pelnarparser_availability = pelnarparser_availability_e::Available;
        base_mode = base_mode_e::Normal;
        state = device_state_e::Recovery;
        break;
    default:
        break;
    }
    if (get_device_state() != device_state_e::Maintenance) {
        set_state(state);
    }
}

result_e TrennicBaseStationDevice::query_boot_mode(ITrennicPelnarparser& parser, std::uint8_t& mode) {
    std::uint8_t value = 0;
    std::uint8_t status = 0;
    const result_e r = parser.Trennic_Boot_GetCurrentMode(value, status, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice: Trennic_Boot_GetCurrentMode failed with error {}", r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error("TrennicBaseStationDevice: Trennic_Boot_GetCurrentMode failed with status {}", status);
        return result_e::CommandFailed;
    }
    GlobalLogger::info("TrennicBaseStationDevice: Trennic_Boot_GetCurrentMode is {}", value);
    mode = value;
    return result_e::Success;
}

void TrennicBaseStationDevice::detect_safe_mode() {
    std::uint8_t boot_mode = 0;
    if (query_boot_mode(*get_pelnarparser_interface(), boot_mode) != result_e::Success) {
        return;
    }
    std::optional<device_state_e> state;
    {
        std::lock_guard lock(device_mutex);
        if (base_mode == base_mode_e::Normal && boot_mode == 4) {
            GlobalLogger::info("TrennicBaseStationDevice::detect_safe_mode: device entered safe mode, in recovery");
            base_mode = base_mode_e::SafeMode;
            state = device_state_e::Recovery;
        } else if (base_mode == base_mode_e::SafeMode && boot_mode == 1) {
            GlobalLogger::info("TrennicBaseStationDevice::detect_safe_mode: device left safe mode, back to normal");
            base_mode = base_mode_e::Normal;
            state = device_state_e::Normal;
        } else {
            GlobalLogger::info(
                "TrennicBaseStationDevice::detect_safe_mode: no action taken, safe mode: {}, current mode: {}",
                boot_mode, mode_text(base_mode));
        }
    }
    if (state) {
        set_state(*state);
        send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged, *state));
    }
}

std::shared_ptr<ITrennicPelnarparser> TrennicBaseStationDevice::get_pelnarparser_interface() {
    std::lock_guard lock(device_mutex);
    if (pelnarparser_availability != pelnarparser_availability_e::Available) {
        throw dci_exception(result_e::DeviceIsInaccessible, "TRENNIC PelnarParser interface is not available");
    }
    return pelnarparser;
}

bool TrennicBaseStationDevice::is_pelnarparser_available() {
    std::lock_guard lock(device_mutex);
    if (pelnarparser_availability == pelnarparser_availability_e::Unknown) {
        GlobalLogger::warning("TrennicBaseStationDevice::is_pelnarparser_available: pelnarparser availability is unknown");
    }
    return pelnarparser_availability == pelnarparser_availability_e::Available;
}

void TrennicBaseStationDevice::mark_pelnarparser_unavailable() {
    std::lock_guard lock(device_mutex);
    pelnarparser_availability = pelnarparser_availability_e::Unavailable;
    GlobalLogger::info("TrennicBaseStationDevice: marked pelnarparser unavailable");
}

pelnarparser_availability_e TrennicBaseStationDevice::get_availability() {
    std::lock_guard lock(device_mutex);
    return pelnarparser_availability;
}

base_mode_e TrennicBaseStationDevice::get_base_mode() {
    std::lock_guard lock(device_mutex);
    return base_mode;
}

std::shared_ptr<IRtxProtocol<protocol::Trennic>> TrennicBaseStationDevice::get_rtx_protocol() {
    std::lock_guard lock(device_mutex);
    ensure_io();
    return rtx_protocol;
}

void TrennicBaseStationDevice::invalidate_io_interfaces() {
    CDevice::invalidate_io_interfaces();
    std::lock_guard lock(device_mutex);
    pelnarparser_availability = pelnarparser_availability_e::Unknown;
    base_mode = base_mode_e::Unknown;
}

bool TrennicBaseStationDevice::matches_recovery_id(const hardware_id_t& id) {
    const hardware_id_t own = get_hardware_id();
    return id.vendor_id == own.vendor_id && (id.product_id | 0x8000) == (own.product_id | 0x8000);
}

void TrennicBaseStationDevice::query_details() {
    query_errors.reset();
    FirmwareVersion version;
    const result_e r = get_rtx_protocol()->get_device_firmware_version(version);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice: failed to get base station firmware version via rtx protocol, "
                            "result: {}",
                            r);
    } else {
        GlobalLogger::debug("TrennicBaseStationDevice: base station firmware version via rtx protocol: {}",
                            version.to_string());
    }
    if (query_errors.check_response(r) == result_e::Success) {
        details().set_firmware_version(version);
    }
    if (is_pelnarparser_available()) {
        query_errors.check_response(query_dect_address());
        query_errors.check_response(query_serial());
    } else {
        GlobalLogger::warning(
            "TrennicBaseStationDevice::query_details: device has no pelnarparser, no further details can be requested");
    }
}

void TrennicBaseStationDevice::query_components() {
    std::vector<component_t> components{get_components_info()};
    for (const auto& device : get_nested_devices()) {
        switch (device->get_hardware_id().product_id) {
        case 0x002D: case 0x0052: case 0x0054: case 0x008E: case 0x00B7: case 0x00B8: case 0x00BB:
        case 0x00BC: case 0x00CE: case 0x00CF: case 0x00D0: case 0x0382: case 0x0383: case 0xFF81:
            components.push_back(device->get_components_info());
            break;
        case 0x0189:
        case 0x018A:
            if (details().firmware_version() < trennic_speed_dongle_fwu_fw) {
                GlobalLogger::error("TrennicBaseStationDevice::query_components: Trennic FW v'{}' is required for "
                                    "speed dongle FWU support",
                                    trennic_speed_dongle_fwu_fw.to_string());
            } else {
                components.push_back(device->get_components_info());
            }
            break;
        default:
            break;
        }
    }
    details().set_components(components);
}

device_status_e TrennicBaseStationDevice::get_device_status() {
    if (!is_pelnarparser_available()) {
        GlobalLogger::info(
            "TrennicBaseStationDevice::get_device_status: pelnarparser is not available, assuming device is idle");
        return device_status_e::Idle;
    }
    std::uint8_t activity = 0;
    std::uint8_t status = 0;
    const result_e r = get_pelnarparser_interface()->Trennic_Device_ActivityMode(activity, status, slave_e::host);
    if (r != result_e::Success || status != 0) {
        GlobalLogger::error("Trennic_Device_ActivityMode failed. Result = {}. Status = {}", r, status);
        return device_status_e::Unknown;
    }
    device_status_e answer = device_status_e::Unknown;
    switch (activity) {
    case 0: answer = device_status_e::Idle; break;
    case 1: answer = device_status_e::InACall; break;
    case 2: answer = device_status_e::PlayingMusic; break;
    case 3: answer = device_status_e::Busy; break;
    default:
        GlobalLogger::error("TrennicBaseStationDevice::get_device_status: unknown value returned from device: {}",
                            activity);
        return device_status_e::Unknown;
    }
    std::lock_guard lock(device_mutex);
    if (base_mode == base_mode_e::SafeMode && answer == device_status_e::InACall) {
        GlobalLogger::warning(
            "TrennicBaseStationDevice::get_device_status: The device reports being in a call while it is in safe "
            "mode.");
    }
    return answer;
}

result_e TrennicBaseStationDevice::enable_events(bool enable) {
    const std::uint8_t mode = enable ? 1 : 0;
    std::uint8_t status = 0;
    const result_e r = get_pelnarparser_interface()->Service_EventControl(mode, status, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::critical("TrennicBaseStationDevice::enable_events: failed to {} events, error: {}",
                               enable ? "enable" : "disable", r);
    }
    if (status == mode) {
        GlobalLogger::debug("TrennicBaseStationDevice::enable_events: device events {}", enable ? "enabled" : "disabled");
    } else {
        GlobalLogger::critical("TrennicBaseStationDevice::enable_events: device refused to {} events, status: {}",
                               enable ? "enable" : "disable", status);
    }
    return r;
}

result_e TrennicBaseStationDevice::reboot() {
    if (!is_pelnarparser_available()) {
        GlobalLogger::info("TrennicBaseStationDevice: requesting base station to reboot using rtx protocol, because "
                           "pelnarparser is not available");
        return get_rtx_protocol()->reboot();
    }
    GlobalLogger::info("TrennicBaseStationDevice: requesting base station to reboot");
    std::uint8_t status = 1;
    const result_e r = get_pelnarparser_interface()->Trennic_Boot_ColdReboot(status, slave_e::base);
    if (r != result_e::Success) {
        return r;
    }
    if (status != 0) {
        GlobalLogger::debug("TrennicBaseStationDevice: Trennic_Boot_ColdReboot failed with status {}", status);
        return result_e::CommandFailed;
    }
    return result_e::Success;
}

std::unique_ptr<DeviceSettings> TrennicBaseStationDevice::create_settings_interface() {
    return std::make_unique<TrennicSettings>(shared_from_this(), slave_e::base);
}

std::shared_ptr<FirmwareUpdate> TrennicBaseStationDevice::get_fwupdate_interface() {
    return keep_firmware_update([this] { return create_firmware_updater(); });
}

std::shared_ptr<FirmwareUpdate> TrennicBaseStationDevice::create_firmware_updater() {
    return std::make_shared<TrennicFirmwareUpdater>(
        std::static_pointer_cast<TrennicBaseStationDevice>(shared_from_this()));
}

bool TrennicBaseStationDevice::usb_host_report_info_supported() {
    return trennic_hid_dfu_update_fw <= details().firmware_version();
}

}  // namespace ulvor::dci
