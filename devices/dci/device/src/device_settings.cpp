/*
 * Passes feature queries, locks and settings on to features_ behind a common set of checks, and
 * ties writes that need a reboot to a RebootScope. A request has to get past usable() and then a
 * support, property or accessibility check; a failing check is returned before features_ is asked
 * for the work itself. Both write paths read the feature's description first, since it decides
 * whether a reboot goes with the write. List calls go entry by entry and don't undo earlier
 * entries when a later one fails.
 */
#include "dci/device/device_settings.h"

#include <cmath>

#include <fmt/format.h>

#include "dci/common/logger.h"
#include "dci/device/cdevice.h"
#include "dci/device/reboot_scope.h"

namespace ulvor::dci {

namespace {

// How long a settings change that reboots the device waits for its return.
constexpr std::chrono::milliseconds settings_reboot_wait{10000};

feature_description_t default_description() { return feature_description_t{}; }

// In this mode the reboot has to be requested with reboot_device, which the write methods do
// through a RebootScope. In the reset mode tested below, set_configuration requests none for that
// setting and marks the device busy after the write.
bool reboots_explicitly(const feature_description_t& d) {
    return d.properties.reboot_mode == reboot_mode_reboots;
}

bool reboots_implicitly(const feature_description_t& d) { return d.properties.reboot_mode == reboot_mode_reset; }

}  // namespace

// Turns command-level codes into feature-level ones: CommandUnknown and CommandNotSupported both
// become FeatureUnsupported. Codes without a case, Success included, pass through unchanged, so
// callers needn't test the result first.
result_e translate_setting_result(result_e result) {
    switch (result) {
    case result_e::CommandUnknown:
    case result_e::CommandNotSupported:
        return result_e::FeatureUnsupported;
    case result_e::CommandLimitedFunctionality:
        return result_e::DeviceHasLimitedFunctionality;
    case result_e::CommandUnexpectedPacket:
        return result_e::UnrecognizedResponse;
    default:
        return result;
    }
}

// A null device and one that isn't a CDevice both leave device_ null, as dynamic_pointer_cast
// returns null for either. This is logged and not thrown, so the object exists and its methods
// must test usable() first.
CDeviceSettings::CDeviceSettings(std::shared_ptr<Device> device, DeviceFeatures* features)
    : device_(std::dynamic_pointer_cast<CDevice>(device)), features_(features) {
    if (!device_) {
        GlobalLogger::critical("CDeviceSettings::CDeviceSettings: Device is null or cast to CDevice failed.");
    }
}

// Evaluates the expression once and leaves the enclosing function with its result unless that is
// Success. Inside a lambda it leaves just the lambda, which set_configuration relies on. The
// expression must not use a variable named result_, which the macro declares itself.
#define ULVOR_RETURN_IF_FAILED(expression)          \
    do {                                            \
        const result_e result_ = (expression);      \
        if (result_ != result_e::Success) {         \
            return result_;                         \
        }                                           \
    } while (false)

result_e CDeviceSettings::is_feature_supported(device_feature_e feature) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
    return features_->is_feature_supported(feature);
}

result_e CDeviceSettings::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
    return features_->get_feature_properties(feature, description);
}

result_e CDeviceSettings::get_list_of_features(std::vector<device_feature_e>& features) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
    return features_->get_list_of_features(features);
}

result_e CDeviceSettings::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
    return features_->get_list_of_values(feature, values);
}

result_e CDeviceSettings::lock_feature(device_feature_e feature) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(feature));
    return features_->lock_feature(feature);
}

result_e CDeviceSettings::unlock_feature(device_feature_e feature) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(feature));
    return features_->unlock_feature(feature);
}

result_e CDeviceSettings::is_feature_locked(device_feature_e feature, bool& locked) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(feature));
    return features_->is_feature_locked(feature, locked);
}

// The description is read before the write because the scope needs the reboot decision when it is
// built. If the properties can't be read, nothing is written.
result_e CDeviceSettings::set_setting(const device_setting_t& setting) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    auto description = default_description();
    ULVOR_RETURN_IF_FAILED(features_->get_feature_properties(setting.feature, description));
    const bool reboot = reboots_explicitly(description);
    auto device = device_;
    // Without an explicit reboot the scope gets a null device and an action that simply returns
    // Success, so both cases share one path. The lambda's own shared_ptr copy keeps the device
    // alive for the call.
    RebootScope scope(reboot ? device_ : nullptr,
                      [reboot, device]() { return reboot ? device->reboot_device() : result_e::Success; },
                      settings_reboot_wait);
    const result_e written = translate_setting_result(features_->set_setting(setting));
    return scope.check(written);
}

result_e CDeviceSettings::get_setting(device_setting_t& setting) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(setting.feature));
    return translate_setting_result(features_->get_setting(setting));
}

// Applies the entries in list order and stops at the first failure. With three entries of which
// the second is unsupported, the first stays changed, the third is not tried and the second's
// error is returned. An empty list gives Success.
result_e CDeviceSettings::set_feature_locks(const std::list<feature_lock_t>& locks) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    for (const auto& [feature, locked] : locks) {
        ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
        ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(feature));
        ULVOR_RETURN_IF_FAILED(locked ? features_->lock_feature(feature) : features_->unlock_feature(feature));
    }
    return result_e::Success;
}

result_e CDeviceSettings::get_feature_locks(std::list<feature_lock_t>& locks) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    // The caller names the features and this loop fills in the flags. The binding must stay a
    // reference: with a copy, the flag would be lost and the caller's list would not change.
    for (auto& [feature, locked] : locks) {
        ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
        ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(feature));
        ULVOR_RETURN_IF_FAILED(features_->is_feature_locked(feature, locked));
    }
    return result_e::Success;
}

result_e CDeviceSettings::get_configuration(std::list<device_setting_t>& settings) {
    std::lock_guard lock(mutex_);
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    for (auto& setting : settings) {
        ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
        ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(setting.feature));
        ULVOR_RETURN_IF_FAILED(features_->get_setting(setting));
    }
    return result_e::Success;
}

result_e CDeviceSettings::set_configuration(const std::list<device_setting_t>& settings) {
    if (!usable()) {
        return result_e::DeviceIsInaccessible;
    }
    bool reboot = false;
    // Looks through the whole list before writing, so that one scope covers it however many
    // settings need a reboot. A failed property query is passed over here; the write loop asks
    // again and returns that error.
    for (const auto& setting : settings) {
        auto description = default_description();
        if (features_->get_feature_properties(setting.feature, description) == result_e::Success &&
            reboots_explicitly(description)) {
            reboot = true;
        }
    }
    auto device = device_;
    RebootScope scope(reboot ? device_ : nullptr,
                      [reboot, device]() { return reboot ? device->reboot_device() : result_e::Success; },
                      settings_reboot_wait);
    // Declared after the scope and released by hand before the return, so mutex_ is already free
    // when the scope is destroyed.
    std::unique_lock lock(mutex_);
    result_e result = result_e::Success;
    for (const auto& setting : settings) {
        if (result != result_e::Success && result != result_e::DeviceRemoved) {
            break;
        }
        const auto step = [&]() -> result_e {
            ULVOR_RETURN_IF_FAILED(device_->is_device_accessible());
            ULVOR_RETURN_IF_FAILED(features_->is_feature_supported(setting.feature));
            auto description = default_description();
            ULVOR_RETURN_IF_FAILED(features_->get_feature_properties(setting.feature, description));
            // The lock mode decides what comes before the write: hw_switch locks the feature, mmi
            // unlocks it, other modes go straight to the write. If that call fails, the setting is
            // not written.
            if (description.properties.lock_mode == static_cast<std::int32_t>(lock_mechanism_e::hw_switch)) {
                ULVOR_RETURN_IF_FAILED(features_->lock_feature(setting.feature));
            } else if (description.properties.lock_mode == static_cast<std::int32_t>(lock_mechanism_e::mmi)) {
                ULVOR_RETURN_IF_FAILED(features_->unlock_feature(setting.feature));
            }
            ULVOR_RETURN_IF_FAILED(features_->set_setting(setting));
            // Reached only after a successful write. DeviceRemoved here therefore doesn't mean
            // failure, and the loop outside lets it pass and goes on to the next setting. The
            // device is marked busy before the event announces that state.
            if (reboots_implicitly(description)) {
                GlobalLogger::info("DeviceSettings: For {} setting, marking device as busy, device will reboot shortly",
                                   setting.feature);
                device_->mark_busy();
                device_->send_event_to_enumerator(
                    enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged, device_state_e::Busy));
                return result_e::DeviceRemoved;
            }
            return result_e::Success;
        };
        result = step();
        if (result != result_e::Success && result != result_e::DeviceRemoved) {
            break;
        }
    }
    result = scope.check(translate_setting_result(result));
    lock.unlock();
    return result;
}

#undef ULVOR_RETURN_IF_FAILED


}  // namespace ulvor::dci
