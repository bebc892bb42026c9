// The over-the-air path of QtilFirmwareUpdate: the component updaters in the device's
// order, the activation of what they sent, and the wait for the device afterwards.

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/qtil/qtil_battery_status.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_firmware_update.h"
#include "dci/qtil/qtil_upgrade_lock.h"

namespace ulvor::dci {
namespace {

using command_e = IQtilPelnarParser::upgrade_capabilities_command_e;

// Which battery a subcomponent runs on.
struct subcomponent_battery_t {
    std::uint16_t subcomponent;
    battery_status_t::device_type_e device;
};
constexpr subcomponent_battery_t subcomponent_batteries[] = {
    {0x0001, battery_status_t::device_type_e::LeftEarbud},
    {0x0002, battery_status_t::device_type_e::RightEarbud},
    {0x0000, battery_status_t::device_type_e::DefaultDevice},
};

fw_update_value_e when_to_activate(const fw_update_options_t& options) {
    for (const auto& [feature, value] : options.feature_values) {
        if (feature == fw_update_feature_e::WhenToActivate) {
            return value == fw_update_value_e::Undefined ? fw_update_value_e::ActivateNow : value;
        }
    }
    return fw_update_value_e::ActivateNow;
}

}  // namespace

void QtilFirmwareUpdate::sleep_for(std::chrono::milliseconds duration) {
    if (timing_.retry_pause) {
        timing_.retry_pause(duration);
    } else {
        qtil_update_timing_t::real_pause(duration);
    }
}

upgrade_capabilities_t QtilFirmwareUpdate::get_upgrade_capabilities() {
    std::set<command_e> parent_commands;
    if (auto parent = std::dynamic_pointer_cast<QtilDevice>(qtil_->get_parent_device())) {
        std::uint16_t parent_payload = 0;
        const auto r = parent->get_pelnarparser_interface().get_upgrade_capabilities(parent_commands, parent_payload);
        if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
            GlobalLogger::warning("QtilFirmwareUpdate::get_upgrade_capabilities: upgrade capabilities not supported by "
                                  "parent, will use legacy");
            return legacy_upgrade_capabilities;
        }
        if (r != result_e::Success) {
            throw dci_exception(r, "Failed to query parent device for upgrade capabilities");
        }
    }
    std::set<command_e> commands;
    std::uint16_t max_payload = 0;
    const auto r = qtil_->get_pelnarparser_interface().get_upgrade_capabilities(commands, max_payload);
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        GlobalLogger::warning("QtilFirmwareUpdate::get_upgrade_capabilities: upgrade capabilities not supported, will "
                              "use legacy");
        return legacy_upgrade_capabilities;
    }
    if (r != result_e::Success) {
        throw dci_exception(r, "Failed to query device for upgrade capabilities");
    }
    return agree_upgrade_capabilities(parent_commands.empty() ? nullptr : &parent_commands, std::move(commands),
                                      max_payload);
}

void QtilFirmwareUpdate::check_battery_before_activation(IQtilPelnarParser& parser,
                                                         const component_updaters_t& updaters) {
    std::vector<battery_status_t> statuses;
    if (QtilNewBatteryStatus(&parser).get_battery_statuses(statuses) != result_e::Success) {
        GlobalLogger::debug("QtilFirmwareUpdater::perform_otau_update: failed to get battery status");
        return;
    }
    for (const auto& updater : updaters) {
        for (const auto& status : statuses) {
            if (status.percent == 0xFF || status.percent >= activation_battery_minimum) {
                continue;
            }
            for (const auto& pair : subcomponent_batteries) {
                if (pair.subcomponent == updater->subcomponent() && pair.device == status.device_type) {
                    GlobalLogger::warning("QtilFirmwareUpdate::perform_otau_update: battery level is too low to "
                                          "activate firmware [{}%] for subcomponent '{:06x}'",
                                          status.percent, updater->subcomponent());
                    throw dci_exception(result_e::FirmwareFailedBatteryLow,
                                        "Battery level is too low to activate firmware");
                }
            }
        }
    }
}

result_e QtilFirmwareUpdate::set_active_voice_prompt_language(component_type_e type) {
    std::size_t language = 0;
    if (!component_type_to_vp_index(type, language)) {
        GlobalLogger::error("QtilFirmwareUpdate::set_active_voice_prompt_language: failed to deduce voice prompt "
                            "language from component type {}",
                            static_cast<int>(type));
        return result_e::InvalidComponent;
    }
    const auto code = static_cast<std::uint16_t>(language);
    if (const auto r = qtil_->get_pelnarparser_interface().set_vp_language(code); r != result_e::Success) {
        GlobalLogger::error("QtilFirmwareUpdate::set_active_voice_prompt_language: failed to set voice prompt language "
                            "[{:#06x}]",
                            code);
        return r;
    }
    GlobalLogger::info("QtilFirmwareUpdate::set_active_voice_prompt_language: voice prompt language set [{:#06x}]", code);
    return result_e::Success;
}

void QtilFirmwareUpdate::refresh_parent_nested_devices() {
    if (auto parent = std::dynamic_pointer_cast<QtilDevice>(qtil_->get_parent_device())) {
        parent->set_nested_change_pending();
    }
}

void QtilFirmwareUpdate::perform_otau_update(IQtilPelnarParser& parser, FirmwareBundle& bundle,
                                             const fw_update_options_t& options, UpdateProgress& progress,
                                             QtilUpgradeLock& lock) {
    GlobalLogger::info("QtilFirmwareUpdate::perform_otau_update: here we will perform PelnarParser OTAU update");
    const bool was_in_recovery = qtil_->get_device_state() == device_state_e::Recovery;
    update_state_.state = fwu_state_e::Starting;
    // A cancel is taken while the components travel; the flag falls back on every way out,
    // so that a cancel after the end is not taken by the next update.
    update_running.store(true);
    deferred_call running([this] { update_running.store(false); });

    const auto caps = get_upgrade_capabilities();
    OTAU otau(caps, parser, bundle, [this](std::chrono::milliseconds d) { sleep_for(d); });
    otau.log_device_state();

    component_updaters_t updaters;
    if (options.update_component != component_type_e::Unknown && is_voice_prompt_type(options.update_component)) {
        otau.add_voice_prompt_updater(qtil_->make_component(options.update_component), progress, updaters);
    } else {
        if (options.update_component != component_type_e::Unknown) {
            GlobalLogger::critical("QtilFirmwareUpdate::perform_otau_update: unexpected component to update [{}], not a "
                                   "voice prompt",
                                   static_cast<int>(options.update_component));
        }
        if (qtil_->supports_vp_components()) {
            component_t current;
            if (const auto r = qtil_->query_current_vp_component(current); r != result_e::Success) {
                throw dci_exception(r, "Failed to query device for current voice prompt component");
            }
            otau.add_voice_prompt_updater(current, progress, updaters);
        }
        otau.add_application_updaters(qtil_->get_firmware_component(), progress, updaters);
    }

    try {
        bool link_policy_set = false;
        if (!usb_connection()) {
            GlobalLogger::info("QtilFirmwareUpdate::perform_otau_update: set link policy on parent device, since device "
                               "is connected OTA");
            if (const auto r = qtil_->override_link_policy(true); r != result_e::Success) {
                GlobalLogger::error("QtilFirmwareUpdate::perform_otau_update: override_link_policy failed [{}]", r);
            }
            link_policy_set = true;
        }
        deferred_call link_policy([this, &link_policy_set] {
            if (link_policy_set && qtil_->is_device_accessible() == result_e::Success) {
                GlobalLogger::info("QtilFirmwareUpdate::perform_otau_update: reset link policy on parent device on "
                                   "exiting fw update routine");
                qtil_->override_link_policy(false);
            }
        });
        const auto when = when_to_activate(options);
        GlobalLogger::info("QtilFirmwareUpdate::perform_otau_update: will now start update of {} component(s)",
                           updaters.size());
        for (std::size_t i = 0; i < updaters.size(); ++i) {
            auto& updater = *updaters[i];
            const bool last = i + 1 == updaters.size();
            progress.set_current_stage(updater.stage());
            const auto version = qtil_->details().firmware_version();
            if (is_update_required(updater.component(), version.is_valid() ? version.to_string() : std::string(), bundle,
                                   options, false)) {
                continue;
            }
            progress.start_component(updater.component());
            if (updater.prepare()) {
                updater.update(cancel_requested);
                if (updater.is_voice_prompt()) {
                    updater.activate(upgrade_activation_type_e::NOW);
                }
            }
            if (last) {
                // Past the last transfer a cancel can no longer be honoured.
                update_running.store(false);
            }
            if (updater.depends_on_next() && !was_in_recovery) {
                continue;
            }
            if (when == fw_update_value_e::ActivateManually) {
                GlobalLogger::info("QtilFirmwareUpdate::perform_otau_update: firmware activation is not needed [{}]",
                                   updater.description());
                progress.complete_component(result_e::Success, fw_update_status_e::RequiresManualActivation,
                                            "Update completed, device requires manual activation by the application");
                continue;
            }
            if (updater.is_voice_prompt()) {
                if (const auto r = set_active_voice_prompt_language(updater.component().type); r != result_e::Success) {
                    throw dci_exception(r, "Failed to set active voice prompt language");
                }
                progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
                continue;
            }
            if (!last && !was_in_recovery) {
                continue;
            }
            progress.set_text_stage_percent("Upload completed, activating firmware", fw_update_stage_e::Activation, 0,
                                            false);
            if (when == fw_update_value_e::ActivateNow || when == fw_update_value_e::ActivateNowResumed) {
                check_battery_before_activation(parser, updaters);
                sync_nested_firmware_update();
                qtil_->enter_maintenance();
                qtil_->terminate_nested_enumeration();
                // The device restarts into its new image as it takes the activation request,
                // often before its answer reaches the host: then its return says how it went.
                qtil_->restarting_exchange(0, [&] {
                    updater.activate(upgrade_activation_type_e::NOW);
                    return result_e::Success;
                });
                // The device reboots into the new image: the claim ends with the old one.
                lock.dismiss();
                link_policy_set = false;
                handle_activation(progress, was_in_recovery);
            } else if (when == fw_update_value_e::ActivateWhenIdle) {
                updater.activate(upgrade_activation_type_e::IDLE);
                lock.dismiss();
                progress.complete_component(result_e::Success, fw_update_status_e::WillActivateWhenIdle,
                                            "Update completed, device will activate firmware later when idle");
                progress.set_completed();
            } else {
                GlobalLogger::critical("QtilFirmwareUpdate::perform_otau_update: invalid activation method '{}'",
                                       static_cast<int>(when));
                throw dci_exception(result_e::InvalidParameter, "Invalid OTAU activation method");
            }
        }
        update_state_.state = fwu_state_e::Succeeded;
        link_policy.run();
    } catch (const dci_exception& e) {
        if (e.code() == result_e::UpdateCancelled) {
            update_state_.state = fwu_state_e::CancelRequested;
        } else {
            if (e.code() != result_e::DeviceRemoved) {
                qtil_->clear_reboot_requested();
                qtil_->exit_maintenance();
            }
            throw;
        }
    }
    GlobalLogger::info("QtilFirmwareUpdate::perform_otau_update: completed");
    if (progress.stage() != fw_update_stage_e::Activation) {
        progress.set_completed();
    }
}

bool QtilFirmwareUpdate::handle_reestablish_pairing(UpdateProgress& progress) {
    qtil_->set_reboot_requested(0);
    GlobalLogger::info("QtilFirmwareUpdate::handle_reestablish_pairing: Device probably activated firmware, but needs to "
                       "reestablish pairing after activation");
    progress.set_text_stage_percent("Activation probably complete, waiting for device to re-establish pairing",
                                    fw_update_stage_e::ReestablishingPairing, 0, false);
    return qtil_->wait_for_fwu_reboot(timing_.pairing_wait, CDevice::fwu_reboot_expectation_e::ReturnOptional);
}

void QtilFirmwareUpdate::handle_activation(UpdateProgress& progress, bool was_in_recovery) {
    bool expect_dfu = false;
    {
        std::lock_guard lock(mutex_);
        expect_dfu = expect_dfu_activation_;
    }
    if (usb_connection() && expect_dfu) {
        GlobalLogger::info("QtilFirmwareUpdate::handle_activation: waiting for device to reboot into DFU mode to "
                           "activate FW");
        progress.set_text_stage_percent("Waiting for device to reenumerate",
                                        fw_update_stage_e::WaitingForDeviceToReenumerate, 0, false);
        qtil_->wait_for_fwu_reboot(timing_.intermediate_dfu_wait, CDevice::fwu_reboot_expectation_e::RebootAndReturn);
        GlobalLogger::info("QtilFirmwareUpdate::handle_activation: intermediate DFU mode");
        qtil_->set_reboot_requested(0);
    }
    GlobalLogger::info("QtilFirmwareUpdate::handle_activation: Waiting for device to reboot after activation");
    if (!qtil_->wait_for_fwu_reboot(timing_.activation_wait, CDevice::fwu_reboot_expectation_e::ReturnOptional)) {
        if (!shared_mode_) {
            refresh_parent_nested_devices();
            GlobalLogger::error("QtilFirmwareUpdate::handle_activation: timed out waiting for device to re-enumerate "
                                "after activation, not in shared mode");
            throw dci_exception(result_e::DeviceDidNotReturn,
                                "Device did not reboot into normal mode after activation as expected, not in shared "
                                "mode");
        }
        if (!handle_reestablish_pairing(progress)) {
            refresh_parent_nested_devices();
            throw dci_exception(result_e::PairingNotEstablished,
                                "Device did not re-enumerate after activation possibly due to pairing issues, in shared "
                                "mode");
        }
    }
    GlobalLogger::info("QtilFirmwareUpdate::handle_activation: Device has attempted to activate firmware and was "
                       "re-enumerated");
    const auto connection = qtil_->get_device_connection();
    if (connection == device_connection_e::USB || connection == device_connection_e::BluetoothClassic ||
        connection == device_connection_e::BluetoothLowEnergy) {
        qtil_->reset_state();
    }
    qtil_->initialize_io();
    const auto result = check_activation_result(qtil_->get_pelnarparser_interface());
    if (result == result_e::Success) {
        progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot,
                                    "Update completed, firmware activated, device re-connected");
        progress.set_completed();
    } else if (result == result_e::MissingComponentsDuringActivation && was_in_recovery) {
        GlobalLogger::warning("QtilFirmwareUpdate::handle_activation: device has been in recovery mode before "
                              "activation, ignore missing components to let it fully recover");
    } else {
        throw dci_exception(result,
                            fmt::format("handle_activation: check_activation_result failed with error: {}", result));
    }
    if (qtil_->get_device_state() == device_state_e::LimitedFunctionality) {
        GlobalLogger::warning("QtilFirmwareUpdate::handle_activation: device had limited functionality right after OTA "
                              "activation, refreshing the state...");
        Retry retry([this] {
            try {
                qtil_->initialize_io();
            } catch (const dci_exception& e) {
                GlobalLogger::warning("QtilFirmwareUpdate::handle_activation: {}", e.message());
            }
            return qtil_->get_device_state();
        });
        retry.retries = normal_state_retries;
        retry.delay = normal_state_delay;
        retry.message = "QtilFirmwareUpdate::handle_activation: waiting for device to return to normal state";
        retry.sleep = [this](std::chrono::milliseconds d) { sleep_for(d); };
        retry.retry_if(device_state_e::LimitedFunctionality);
        if (retry() != device_state_e::Normal) {
            GlobalLogger::critical("QtilFirmwareUpdate::handle_activation: device did not return to normal state after "
                                   "OTA activation");
        }
    }
}

result_e QtilFirmwareUpdate::check_activation_result(IQtilPelnarParser& parser) {
    // Asked again while the device still misses components.
    Retry retry([&parser] {
        std::uint8_t status = 0;
        const auto r = parser.get_activation_status(status);
        return std::pair<result_e, int>{r, r == result_e::Success ? status : 0};
    });
    retry.retries = activation_status_retries;
    retry.delay = activation_status_delay;
    retry.message = "QtilFirmwareUpdate::check_activation_result: get_activation_status returned missing components";
    retry.sleep = [this](std::chrono::milliseconds d) { sleep_for(d); };
    retry.retry_if({result_e::Success, activation_missing_components});
    const auto [r, status] = retry();
    if (r != result_e::Success) {
        GlobalLogger::error("QtilDevice::check_activation_result: failed to get activation status {}", r);
        return result_e::CouldNotCheckActivationResult;
    }
    bool expect_status = false;
    {
        std::lock_guard lock(mutex_);
        expect_status = expect_activation_status_;
    }
    switch (status) {
    case 0:
        if (!expect_status) {
            GlobalLogger::warning("QtilDevice::check_activation_result: no activation status present, possibly due to "
                                  "'app' update");
            return result_e::Success;
        }
        GlobalLogger::error("QtilDevice::check_activation_result: activation status is unknown, activation not requested "
                            "on the device");
        return result_e::FirmwareActivationFailed;
    case 1:
        GlobalLogger::info("QtilDevice::check_activation_result: activation succeeded");
        return result_e::Success;
    case 2:
        GlobalLogger::error("QtilDevice::check_activation_result: activation failed");
        return result_e::FirmwareActivationFailed;
    case activation_missing_components:
        GlobalLogger::error("QtilDevice::check_activation_result: activation failed due to missing components");
        return result_e::MissingComponentsDuringActivation;
    default:
        GlobalLogger::critical("QtilDevice::check_activation_result: activation status ({}) is unrecognized, assume FWU "
                               "activation failed",
                               status);
        return result_e::FirmwareActivationFailed;
    }
}

}  // namespace ulvor::dci
