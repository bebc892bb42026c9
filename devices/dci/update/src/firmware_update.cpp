#include "dci/update/firmware_update.h"

#include <fmt/format.h>

#include <mutex>

#include "dci/common/default_listeners.h"
#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"

namespace ulvor::dci {

namespace {

// The process-wide count of running updates; the first keeps the system awake, the last
// lets it sleep again.
struct sleep_guard_state_t {
    std::mutex mutex;
    int running = 0;
    std::function<void(bool)> stay_awake;
};

sleep_guard_state_t& sleep_guard_state() {
    static sleep_guard_state_t state;
    return state;
}

class SleepGuard {
public:
    SleepGuard() {
        auto& s = sleep_guard_state();
        std::lock_guard lock(s.mutex);
        if (++s.running == 1) {
            GlobalLogger::info("==== disable sleep");
            if (s.stay_awake) {
                s.stay_awake(true);
            }
        }
    }
    ~SleepGuard() {
        auto& s = sleep_guard_state();
        std::lock_guard lock(s.mutex);
        if (--s.running == 0) {
            GlobalLogger::info("==== enable sleep");
            if (s.stay_awake) {
                s.stay_awake(false);
            }
        }
    }
    SleepGuard(const SleepGuard&) = delete;
    SleepGuard& operator=(const SleepGuard&) = delete;
};

fw_update_value_e first_value(const fw_update_options_t& options, fw_update_feature_e feature) {
    for (const auto& [f, v] : options.feature_values) {
        if (f == feature) {
            return v;
        }
    }
    return fw_update_value_e::Undefined;
}

// Leaves maintenance however the transfer ends.
class MaintenanceScope {
public:
    explicit MaintenanceScope(UpdatableDevice& device) : device_(device) { device_.enter_maintenance(); }
    ~MaintenanceScope() { device_.exit_maintenance(); }
    MaintenanceScope(const MaintenanceScope&) = delete;
    MaintenanceScope& operator=(const MaintenanceScope&) = delete;

private:
    UpdatableDevice& device_;
};

}  // namespace

void CFirmwareUpdate::set_stay_awake(std::function<void(bool)> stay_awake) {
    auto& s = sleep_guard_state();
    std::lock_guard lock(s.mutex);
    s.stay_awake = std::move(stay_awake);
}

CFirmwareUpdate::CFirmwareUpdate(std::shared_ptr<UpdatableDevice> d)
    : device(std::move(d)),
      worker(fmt::format("fwu_{}_{}", device->get_device_family(), device->get_device_number())) {}

CFirmwareUpdate::~CFirmwareUpdate() { worker.stop(); }

result_e CFirmwareUpdate::update_firmware_from_bundle(std::shared_ptr<FirmwareBundle> bundle,
                                                      std::shared_ptr<fw_update_options_t> options,
                                                      std::shared_ptr<UpdateListener> listener) {
    if (!listener) {
        listener = std::make_shared<DefaultUpdateListener>();
    }
    if (!bundle || !options) {
        return result_e::InvalidParameter;
    }
    auto progress = std::make_shared<UpdateProgress>(device->as_device(), std::move(listener));
    if (options->asynchronous) {
        auto self = shared_from_this();
        // The task lets go of everything it keeps once the update has ended, so that the
        // worker holding the finished task does not keep this object alive.
        const bool started = worker.start([self, bundle, options, progress]() mutable {
            auto me = std::move(self);
            auto b = std::move(bundle);
            auto o = std::move(options);
            auto p = std::move(progress);
            me->update_firmware(*b, *o, p);
        });
        if (!started) {
            GlobalLogger::error("Firmware update is already running");
            return result_e::UpdateAlreadyRunning;
        }
        return result_e::Success;
    }
    update_firmware(*bundle, *options, progress);
    return progress->result();
}

result_e CFirmwareUpdate::cancel_update() {
    if (!update_running.load()) {
        return result_e::InvalidParameter;
    }
    cancel_requested = true;
    return result_e::Success;
}

void CFirmwareUpdate::wait_for_update() { worker.stop(); }

fw_update_capabilities_t CFirmwareUpdate::get_update_capabilities(component_type_e) {
    fw_update_capabilities_t c;
    c.can_be_updated_now = device->has_update_capability();
    return c;
}

void CFirmwareUpdate::perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                     UpdateProgress& progress) {
    const component_t component = device->get_firmware_component();
    if (is_update_required(component, "", bundle, options, true)) {
        return;
    }
    if (!bundle.get_component(component)) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "Invalid firmware bundle");
    }
    MaintenanceScope maintenance(*device);
    progress.start_component(component);
    // Without a transfer of its own there is nothing the device received: say so rather
    // than report an update that never happened.
    GlobalLogger::error("CFirmwareUpdate::perform_actual_firmware_update: no firmware transfer for component '{}'",
                        component.type);
    progress.complete_component(result_e::FirmwareUpdateNotSupported,
                                "Firmware update is not supported for this component");
}

std::string CFirmwareUpdate::release_not_taken(const component_t& component, const FirmwareVersion& ran,
                                               const FirmwareVersion& back, FirmwareBundle& bundle) {
    std::string offered;
    bundle.get_component_details(component, "", offered);
    if (back != ran || offered.empty() || ran.compare_text(offered) == 0) {
        return {};
    }
    return offered;
}

bool CFirmwareUpdate::is_update_required(const component_t& component, const std::string& component_version,
                                         FirmwareBundle& bundle, const fw_update_options_t& options,
                                         bool single_component) {
    fw_update_value_e can_skip = first_value(options, fw_update_feature_e::CanSkipComponents);
    if (can_skip == fw_update_value_e::Undefined) {
        can_skip = fw_update_value_e::SkipComponents;
    }
    GlobalLogger::debug("CFirmwareUpdate::is_update_required: can_skip is {}", can_skip);
    const bool may_skip = can_skip != fw_update_value_e::DontSkipComponents && !single_component;
    if (options.update_component != component_type_e::Unknown && options.update_component != component.type) {
        if (may_skip) {
            GlobalLogger::info("CFirmwareUpdate::is_update_required: update skipped because update_component '{}', "
                               "component type '{}', single_component is {}",
                               options.update_component, component.type, single_component);
            return true;
        }
        GlobalLogger::error("CFirmwareUpdate::is_update_required: asked to update component type '{}', but device "
                            "needs '{}'",
                            options.update_component, component.type);
        throw dci_exception(result_e::InvalidComponent, "Invalid component supplied, which cannot be updated");
    }
    if (bundle.has_component(component)) {
        std::string file_version;
        const bool details = bundle.get_component_details(component, "", file_version);
        if (details && !file_version.empty() && !component_version.empty()) {
            GlobalLogger::info("CFirmwareUpdate::is_update_required: fw_file_version: '{}', component_version: '{}', "
                               "update unconditionally based on application request",
                               file_version, component_version);
        } else {
            GlobalLogger::warning("CFirmwareUpdate::is_update_required: get_component_details returned '{}', "
                                  "fw_file_version '{}', component_version '{}', update unconditionally",
                                  details, file_version, component_version);
        }
        return false;
    }
    if (may_skip) {
        GlobalLogger::info(
            "Firmware bundle does not have the requested component [{}], type '{}', skipping update of this component",
            component.name, component.type);
        return true;
    }
    GlobalLogger::error(
        "CFirmwareUpdate::is_update_required: firmware bundle does not have correct component type '{}' expected",
        component.type);
    throw dci_exception(result_e::FirmwareBundleInvalid,
                        "Firmware bundle does not have correct firmware component required for firmware update");
}

void CFirmwareUpdate::verify_fw_update_options(const fw_update_options_t& options) {
    const fw_update_value_e when_to_activate = first_value(options, fw_update_feature_e::WhenToActivate);
    const bool activate_option_present = when_to_activate != fw_update_value_e::Undefined;
    const fw_update_value_e background_update = first_value(options, fw_update_feature_e::BackgroundUpdate);
    const bool background_update_requested = background_update == fw_update_value_e::PerformBackgroundUpdate ||
                                             background_update == fw_update_value_e::AutomaticBackgroundUpdate;
    if (activate_option_present != background_update_requested) {
        GlobalLogger::critical(
            "CFirmwareUpdate::verify_fw_update_options: Background update and activation options are not set "
            "together");
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("Parameters supplied for activation and background update are contradicting "
                                        "each other: when_to_activate value {} with activate_option_present is {}, "
                                        "background_update value {} with background_update_requested is {}",
                                        when_to_activate, activate_option_present, background_update,
                                        background_update_requested));
    }
}

void CFirmwareUpdate::verify_device_state() {
    const result_e r = device->is_device_accessible();
    switch (r) {
        case result_e::Success:
        case result_e::DeviceIsInaccessible:
        case result_e::DeviceIsInRecovery:
        case result_e::DeviceIsInFwUpdateModeOnly: return;
        case result_e::DeviceBusy: throw dci_exception(r, "Device is already under maintenance or is busy");
        case result_e::DeviceRemoved: throw dci_exception(r, "Device has been removed");
        case result_e::ServiceRequired: throw dci_exception(r, "Device requires service and cannot be updated");
        case result_e::DeviceNotResponding: throw dci_exception(r, "Device is not responding");
        case result_e::DeviceIsInChargingOnly: throw dci_exception(r, "Device is in charging-only mode");
        default:
            GlobalLogger::critical("verify_device_state: unexpected result from is_device_accessible() [{}]", r);
            throw dci_exception(result_e::GenericFailure, "Device is not available for updates at the moment");
    }
}

void CFirmwareUpdate::update_firmware(FirmwareBundle& bundle, const fw_update_options_t& options,
                                      const std::shared_ptr<UpdateProgress>& progress) {
    // The update's end is told to the device before it is handed back: one that went away
    // meanwhile is told of at once (its removal, which follows, would drop what waits on its
    // own thread). However the update ends, its end is told once.
    device->begin_update();
    bool ended = false;
    deferred_call end_unless_ended([this, &ended] {
        if (!ended) {
            device->end_update();
        }
    });
    std::optional<SleepGuard> sleep_guard;
    try {
        verify_device_state();
        verify_fw_update_options(options);
        if (!progress->ask_can_proceed()) {
            return;
        }
        progress->set_started();
        sleep_guard.emplace();
        perform_actual_firmware_update(bundle, options, *progress);
        if (progress->result() == result_e::Success) {
            progress->finish_success();
        }
    } catch (const dci_exception& e) {
        GlobalLogger::error(
            "CFirmwareUpdate::update_firmware: firmware update failed due to a DCI exception: error {}, message: {}",
            e.code(), e.message());
        progress->set_result(e.code(), e.message());
    } catch (const std::exception& e) {
        GlobalLogger::error("CFirmwareUpdate::update_firmware: firmware update failed due to an exception: message: {}",
                            e.what());
        progress->set_result(result_e::GenericFailure, from_utf8(e.what()));
    }
    sleep_guard.reset();
    cancel_requested = false;
    ended = true;
    bool gone = false;
    try {
        gone = device->end_update();
    } catch (const std::exception& e) {
        GlobalLogger::critical("CFirmwareUpdate::update_firmware: telling the update's end failed: {}", e.what());
    }
    hand_back(progress, gone);
}

void CFirmwareUpdate::hand_back(const std::shared_ptr<UpdateProgress>& progress, bool gone) {
    try {
        const result_e result = progress->result();
        const fw_update_status_e status = progress->status();
        if (result == result_e::DeviceDidNotReturn) {
            progress->notify_update_complete();
            device->check_and_cleanup_removed_device();
            return;
        }
        if (gone || status == fw_update_status_e::DeviceRebooted || status == fw_update_status_e::RequiresPowerCycle ||
            result == result_e::DeviceRemoved || device->get_device_state() == device_state_e::Removed) {
            progress->notify_update_complete();
            return;
        }
        // The device stays attached: the listener hears the end on the device's own thread,
        // before the device is queried again.
        device->terminate_nested_enumeration();
        auto d = device;
        device->get_task_queue().post([progress] { progress->notify_update_complete(); });
        device->get_task_queue().post([d] { d->run_initial_queries(); });
        device->restart_nested_enumeration();
    } catch (const std::exception& e) {
        GlobalLogger::critical("CFirmwareUpdate::update_firmware: handing the device back failed: {}", e.what());
    }
}

}  // namespace ulvor::dci
