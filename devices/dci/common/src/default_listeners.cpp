#include "dci/common/default_listeners.h"

#include "dci/common/logger.h"
#include "dci/common/setting_text.h"
#include "dci/common/text.h"

namespace ulvor::dci {

namespace {

std::string product_name(const std::shared_ptr<Device>& device) {
    return device ? device->get_product_name() : std::string();
}

// The state names of the device-state line; a value outside them writes an empty name.
const char* state_name(device_state_e state) {
    switch (state) {
    case device_state_e::Unknown: return "Unknown";
    case device_state_e::Normal: return "Normal";
    case device_state_e::Maintenance: return "Maintenance";
    case device_state_e::Recovery: return "Recovery";
    case device_state_e::ServiceRequired: return "ServiceRequired";
    case device_state_e::Busy: return "Busy";
    case device_state_e::NotResponding: return "NotResponding";
    case device_state_e::ChargingOnly: return "ChargingOnly";
    case device_state_e::FwUpdateOnlyMode: return "FwUpdateOnlyMode";
    case device_state_e::Inaccessible: return "Inaccessible";
    case device_state_e::Removed: return "Removed";
    case device_state_e::LimitedFunctionality: return "LimitedFunctionality";
    case device_state_e::FwIncompatibleWithWeb: return "FwIncompatibleWithWeb";
    }
    return "";
}

}  // namespace

std::string format_component(component_type_e type, const std::string& name, std::uint16_t vendor_id,
                             std::uint16_t product_id, std::uint16_t version_number) {
    return fmt::format("({}, {}, {})", type, name, format_hardware_id(vendor_id, product_id, version_number));
}

void DefaultDeviceListener::device_added(std::shared_ptr<Device> device) {
    GlobalLogger::info("*** Device [{}] has been added", product_name(device));
}

void DefaultDeviceListener::device_removed(std::shared_ptr<Device> device) {
    GlobalLogger::info("*** Device [{}] has been removed", product_name(device));
}

void DefaultDeviceListener::device_details_available(std::shared_ptr<Device> device, const device_details_t&) {
    GlobalLogger::info("*** Device [{}] details available", product_name(device));
}

void DefaultDeviceListener::device_components_available(std::shared_ptr<Device> device,
                                                        const std::vector<component_t>&, component_status_e status) {
    GlobalLogger::info("*** Device [{}] components available, component status {}", product_name(device), status);
}

void DefaultDeviceListener::device_state_changed(std::shared_ptr<Device> device, device_state_e state) {
    GlobalLogger::info("*** Device [{}] state has changed: new device state is: {}", product_name(device),
                       state_name(state));
}

void DefaultDeviceListener::device_status_changed(std::shared_ptr<Device> device, device_status_e status) {
    GlobalLogger::info("*** Device [{}] status has changed, new status: {}", product_name(device), status);
}

void DefaultDeviceListener::device_settings_changed(std::shared_ptr<Device> device,
                                                    const std::list<device_setting_t>& settings) {
    const std::string name = product_name(device);
    GlobalLogger::info("*** Device [{}] configuration changed:", name);
    for (const auto& setting : settings) {
        GlobalLogger::info("*** Device [{}] new config {} -> {}", name, setting.feature, format_setting_value(setting));
    }
}

void DefaultDeviceListener::device_connections_changed(std::shared_ptr<Device> device) {
    GlobalLogger::info(
        "*** Device [{}] pairing list or nested connections changed: e.g. list was cleared, new device paired, "
        "pairing failed, or device from TDL connected/disconnected",
        product_name(device));
}

void DefaultDeviceListener::device_notification(std::shared_ptr<Device> device, device_notification_e notification) {
    const std::string name = product_name(device);
    switch (notification) {
    case device_notification_e::CallTransfer:
        GlobalLogger::info("*** Device {} call transfer notification received", name);
        break;
    case device_notification_e::TalkWhileMuted:
        GlobalLogger::info("*** Device {} talk while muted notification received", name);
        break;
    case device_notification_e::MicMuteStateChanged:
        GlobalLogger::info("*** Device {} mute state changed notification received", name);
        break;
    case device_notification_e::SmartButtonPressed:
        GlobalLogger::info("*** Device {} button pressed notification received", name);
        break;
    case device_notification_e::DeviceRebootingForSettings:
        GlobalLogger::info("*** Device {} is rebooting to apply settings", name);
        break;
    case device_notification_e::DeviceRebootingForUpdate:
        GlobalLogger::info("*** Device {} is rebooting for firmware update", name);
        break;
    case device_notification_e::DeviceRebootedForSettings:
        GlobalLogger::info("*** Device {} has rebooted after applying settings", name);
        break;
    case device_notification_e::DeviceRebootedForUpdate:
        GlobalLogger::info("*** Device {} has rebooted after firmware update", name);
        break;
    }
}

void DefaultDeviceListener::os_notification(const os_notification_t& notification) {
    const auto& audio = std::get<default_audio_device_notification_t>(notification);
    GlobalLogger::info("*** Audio endpoint '{}' is now the default endpoint for audio role {}, audio flow {}",
                       audio.endpoint_id, audio.role, audio.flow);
}

void DefaultDeviceListener::tracking_started() { GlobalLogger::info("*** Device tracking started"); }

void DefaultDeviceListener::tracking_stopped() { GlobalLogger::info("*** Device tracking stopped"); }

void DefaultUpdateListener::update_started(std::shared_ptr<Device> device, const update_status_t&) {
    GlobalLogger::info("*** Device [{}] fw update started", product_name(device));
}

void DefaultUpdateListener::update_progress(std::shared_ptr<Device> device, const update_status_t& status) {
    if (status.percent) {
        GlobalLogger::info("*** Device [{}] fw update in progress ({}% done), component: {}, operation: '{}'",
                           product_name(device), *status.percent, status.component_type, status.text);
    } else {
        GlobalLogger::info("*** Device [{}] fw update in progress, component: {}, operation: '{}'",
                           product_name(device), status.component_type, status.text);
    }
}

void DefaultUpdateListener::component_update_complete(std::shared_ptr<Device> device, const update_status_t& status) {
    GlobalLogger::info("*** Device [{}] fw update of component [{}] is complete, result is: {}", product_name(device),
                       format_component(status.component_type, status.component_name, status.hardware_id.vendor_id,
                                        status.hardware_id.product_id, status.hardware_id.version_number),
                       status.result);
}

void DefaultUpdateListener::update_complete(std::shared_ptr<Device> device, const update_status_t& status) {
    const std::string name = product_name(device);
    if (status.result != result_e::Success) {
        GlobalLogger::error("*** Device [{}] fw update completed with error {}; final message is: '{}', stage: {}",
                            name, status.result, status.text, status.stage);
        return;
    }
    GlobalLogger::info("*** Device [{}] fw update completed, result is: {}; final message is: '{}'", name,
                       status.result, status.text);
    if (status.stage != fw_update_stage_e::UpdateCompleted) {
        GlobalLogger::critical("*** Device [{}] Update completed at some unexpected update stage {}, status: {}", name,
                               status.stage, status.status);
        return;
    }
    switch (status.status) {
    case fw_update_status_e::Unknown:
        GlobalLogger::critical("*** Device [{}] completed update, but device status is unknown [{}]", name,
                               status.status);
        break;
    case fw_update_status_e::DeviceRebooted: GlobalLogger::info("*** Device [{}] rebooted", name); break;
    case fw_update_status_e::UpdatedWithoutReboot:
        GlobalLogger::info("*** Device [{}] updated without reboot", name);
        break;
    case fw_update_status_e::WillActivateWhenIdle:
        GlobalLogger::info("*** Device [{}] will activate firmware when idle", name);
        break;
    case fw_update_status_e::RequiresManualActivation:
        GlobalLogger::info("*** Device [{}] requires manual activation", name);
        break;
    case fw_update_status_e::RequiresPowerCycle:
        GlobalLogger::info("*** Device [{}] requires a power cycle", name);
        break;
    case fw_update_status_e::RunningLatestFirmware:
        GlobalLogger::info("*** Device [{}] already running latest firmware", name);
        break;
    case fw_update_status_e::RunningSameFirmware:
        GlobalLogger::info("*** Device [{}] already running same firmware", name);
        break;
    }
}

bool DefaultUpdateListener::can_proceed_with_update(std::shared_ptr<Device> device, const update_status_t&) {
    GlobalLogger::info("*** Device [{}] fw update is ready to go, confirm we are ready", product_name(device));
    return true;
}

}  // namespace ulvor::dci
