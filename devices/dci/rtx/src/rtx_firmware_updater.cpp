#include "dci/rtx/rtx_firmware_updater.h"

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/rtx/kelbrin_fwu.h"
#include "dci/rtx/rtx_device.h"

namespace ulvor::dci {

RtxFirmwareUpdater::RtxFirmwareUpdater(std::shared_ptr<RtxDevice> device)
    : CFirmwareUpdate(device), rtx_device_(device.get()) {}

void RtxFirmwareUpdater::wait_for_update() {
    cancel_update();
    CFirmwareUpdate::wait_for_update();
}

fw_update_capabilities_t RtxFirmwareUpdater::get_update_capabilities(component_type_e component) {
    fw_update_capabilities_t caps;
    if (!rtx_device_->has_update_capability()) {
        return caps;
    }
    switch (component) {
    case component_type_e::HeadsetFirmware: {
        result_e reason = result_e::Success;
        if (rtx_device_->is_feature_supported(rtx_device_feature_e::CradleStatus, reason)) {
            bool on_cradle = false;
            const result_e r = rtx_device_->get_rtx_protocol()->get_master_headset_on_cradle_status(on_cradle);
            if (r != result_e::Success) {
                GlobalLogger::error(
                    "RtxFirmwareUpdater::get_update_capabilities failed to get_master_headset_on_cradle_status, result: {}",
                    r);
                return caps;
            }
            caps.can_be_updated_now = on_cradle;
            caps.requires_docking = !on_cradle;
        } else {
            caps.requires_docking = reason == result_e::Success;
        }
        return caps;
    }
    case component_type_e::HeadsetKrevaFirmware:
    case component_type_e::Headset3in1Firmware:
    case component_type_e::Firmware:
    case component_type_e::BaseStationFirmware:
        caps.can_be_updated_now = true;
        return caps;
    default:
        GlobalLogger::critical("RtxFirmwareUpdater::get_update_capabilities: Requested unsupported component type ({})",
                               component);
        throw dci_exception(result_e::InvalidComponent, "Invalid component requested");
    }
}

std::vector<update_component_t> RtxFirmwareUpdater::select_components(FirmwareBundle& bundle,
                                                                      const fw_update_options_t& options) {
    std::vector<update_component_t> all;
    if (const auto headset = rtx_device_->get_headset_device()) {
        const auto v = headset->details().firmware_version();
        all.push_back({headset, headset->get_firmware_component(), false, v.is_valid() ? v.to_string() : std::string()});
    }
    const auto self = rtx_device_->shared_from_this();
    const auto v = rtx_device_->details().firmware_version();
    all.push_back({self, rtx_device_->get_firmware_component(), true, v.is_valid() ? v.to_string() : std::string()});
    std::vector<update_component_t> kept;
    for (auto& entry : all) {
        // is_update_required answers true for a component to leave alone.
        if (!is_update_required(entry.component, entry.version, bundle, options, false)) {
            kept.push_back(std::move(entry));
        }
    }
    return kept;
}

update_component_result_e RtxFirmwareUpdater::update_component(const update_component_t& entry, FirmwareBundle& bundle,
                                                               UpdateProgress& progress) {
    GlobalLogger::info("RTXFWU: update is required for component type {}", entry.component.type);
    if (!progress.ask_can_proceed()) {
        return update_component_result_e::Stop;
    }
    progress.start_component(entry.component, entry.device);
    entry.device->enter_maintenance();
    kelbrin::KelbFwuType<protocol::Rtx> engine(bundle, cancel_requested, rtx_device_->get_rtx_timing());
    // The base restarts as soon as it has answered the end of its transfer: its restart is
    // expected before that exchange, so that a base that leaves the bus before this thread
    // has read its answer is kept for its return, and taken back when the run ends otherwise.
    bool restart_expected = false;
    engine.on_base_restart([this, &restart_expected](bool expected) {
        restart_expected = expected;
        if (expected) {
            rtx_device_->set_reboot_requested(1);
        } else {
            rtx_device_->clear_reboot_requested();
        }
    });
    deferred_call not_restarting([this, &restart_expected] {
        if (restart_expected) {
            rtx_device_->clear_reboot_requested();
        }
    });
    GlobalLogger::info("RTXFWU: starting KelbFwu.update");
    kelbrin::fwu_target_t target;
    target.base_station = entry.is_base;
    target.component = entry.component;
    kelbrin::fwu_result_t result = engine.update(
        rtx_device_->get_rtx_protocol(), target,
        [&progress](const kelbrin::KelbFwuDeviceType<protocol::Rtx>& d) { progress.set_percent(d.percent, true); },
        rtx_fwu_timeout);
    if (result.status == fw_update_status_e::DeviceRebooted) {
        not_restarting.release();
        if (!restart_expected) {
            rtx_device_->set_reboot_requested(1);
        }
        progress.set_text_stage_percent("Waiting for device to reenumerate",
                                        fw_update_stage_e::WaitingForDeviceToReenumerate, 0, false);
        GlobalLogger::info("RTXFWU: waiting for the first reboot");
        rtx_device_->wait_for_fwu_reboot(rtx_fwu_first_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
        GlobalLogger::info("RTXFWU: waiting for the second reboot");
        rtx_device_->set_reboot_requested(1);
        rtx_device_->wait_for_fwu_reboot(rtx_fwu_second_reboot_wait, CDevice::fwu_reboot_expectation_e::RebootOptional);
        GlobalLogger::info("RTXFWU: finalizing update");
        result = engine.finalize(rtx_device_->get_rtx_protocol(), rtx_fwu_finalize_timeout);
        rtx_device_->exit_maintenance();
    }
    GlobalLogger::info("RTXFWU: KelbFwu.update completed, result={}, status={}", result.code, result.status);
    progress.complete_component(result.code, result.status, result.message);
    return result.code == result_e::UpdateCancelled ? update_component_result_e::Stop
                                                    : update_component_result_e::Continue;
}

void RtxFirmwareUpdater::perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                        UpdateProgress& progress) {
    GlobalLogger::info("RTXFWU: ... performing firmware update ...");
    const auto components = select_components(bundle, options);
    if (components.empty()) {
        GlobalLogger::info("RTXFWU: None of the components need to be updated. So, skipping the FWU request");
        return;
    }
    update_running = true;
    // However the run ends: a cancel after it must not be taken by the next update.
    deferred_call not_running([this] { update_running = false; });
    rtx_device_->get_nested_enumerator()->pause();
    if (rtx_device_->get_rtx_protocol()->close_service_connection() != result_e::Success) {
        GlobalLogger::error("RTXFWU: failed to close service connection");
    }
    bool removed = false;
    deferred_call cleanup([this, &removed] {
        if (removed) {
            GlobalLogger::info("RTXFWU (cleanup): device was removed, not performing cleanup");
            return;
        }
        GlobalLogger::info("RTXFWU (cleanup): FWU did not require any special mode, restore BS back to normal and "
                           "re-enumerate nested devices");
        rtx_device_->exit_maintenance();
    });
    bool updated = false;
    for (const auto& entry : components) {
        update_component_result_e answer = update_component_result_e::Continue;
        try {
            answer = update_component(entry, bundle, progress);
        } catch (const dci_exception& e) {
            if (e.code() == result_e::DeviceRemoved || e.code() == result_e::DeviceDidNotReturn) {
                removed = true;
            }
            throw;
        }
        if (answer == update_component_result_e::Stop) {
            break;
        }
        const auto status = progress.status();
        if (status == fw_update_status_e::DeviceRebooted || status == fw_update_status_e::UpdatedWithoutReboot) {
            updated = true;
        }
    }
    if (updated) {
        progress.set_completed(fw_update_status_e::UpdatedWithoutReboot);
    } else {
        progress.set_completed();
    }
}

std::shared_ptr<FirmwareUpdate> RtxDevice::get_fwupdate_interface() {
    return keep_firmware_update([this] {
        return std::make_shared<RtxFirmwareUpdater>(std::static_pointer_cast<RtxDevice>(shared_from_this()));
    });
}

}  // namespace ulvor::dci
