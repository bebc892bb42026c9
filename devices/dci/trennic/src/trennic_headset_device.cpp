#include "dci/trennic/trennic_headset_device.h"

#include "dci/common/dect_devices.h"
#include "dci/common/logger.h"
#include "dci/trennic/trennic_settings.h"
#include "dci/trennic/trennic_versions.h"

namespace ulvor::dci {

TrennicHeadsetDevice::TrennicHeadsetDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                           std::weak_ptr<CDevice> base, const hardware_id_t& id,
                                           const FirmwareVersion& version, slave_e slave)
    : TrennicDeviceCommon(std::move(enumerator), std::move(base), id, slave, device_connection_e::DECT),
      battery_events(version.is_valid() && version.family() == trennic_headset_battery_events_fw.family() &&
                     trennic_headset_battery_events_fw <= version) {
    details().set_firmware_version(version);
    set_state(device_state_e::Normal);
}

result_e TrennicHeadsetDevice::enable_events(bool enable) {
    if (!battery_events) {
        GlobalLogger::warning("TrennicHeadsetDevice::enable_events: battery events are not enabled because current fw < {}",
                              trennic_headset_battery_events_fw.to_string());
        return result_e::Success;
    }
    const result_e r = set_battery_events(enable ? 1 : 0);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicHeadsetDevice::enable_events: failed to {} events for slave {:#04x}",
                            enable ? "Enable" : "Disable", static_cast<std::uint16_t>(slave));
    }
    return r;
}

result_e TrennicHeadsetDevice::set_battery_events(std::uint8_t mode) {
    GlobalLogger::trace("TrennicBaseStationDevice::set_battery_events: new_event_mode {}", mode);
    const std::uint8_t requested = mode == 1 ? 1 : 0;
    std::uint8_t device_status = 0;
    const result_e r = get_pelnarparser_interface()->Trennic_Battery_Events_Control(mode, device_status, slave);
    if (r == result_e::Success && device_status == requested) {
        return result_e::Success;
    }
    GlobalLogger::error(
        "TrennicBaseStationDevice::set_battery_events: failed: result = {}, device_status = {}, requested_status = {}",
        r, device_status, requested);
    return r != result_e::Success ? r : result_e::CommandUnexpectedPacket;
}

std::unique_ptr<DeviceSettings> TrennicHeadsetDevice::create_settings_interface() {
    return std::make_unique<TrennicSettings>(shared_from_this(), slave, true);
}

component_type_e TrennicHeadsetDevice::get_component_type() {
    return pid_to_component_type(get_hardware_id().product_id);
}

void TrennicHeadsetDevice::query_details() {
    query_firmware_version();
    query_dect_address();
    query_serial();
}

}  // namespace ulvor::dci
