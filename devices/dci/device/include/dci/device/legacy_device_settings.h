/*
 * Turns a settings request into calls on virtual hooks that a family fills in, in the order mutex,
 * gate, route, hook. The gate takes three forms: the queries ask state_error, the single-feature
 * lock and setting calls ask _is_feature_supported, and the calls that take a list of entries ask
 * both, through checked, for each entry. For the properties, the read and the write of one
 * feature, routes_to_audio then picks between audio_settings_ and the hook; the calls that take a
 * list go to the hooks directly. A hook can also use update_unlocked_settings to read settings
 * back and send them out through the device.
 */
#pragma once
// The settings base of the older device families: one settings mutex around every public
// operation, the device's state checks, the routing of the three audio features to an
// AudioSettings when the family holds one, and the configuration loops over the family's
// hooks. A family derives from CLegacyDeviceSettings<its device class> and overrides the
// hooks it serves; the others answer FeatureUnsupported. The caller that asked the device
// for the object owns it; the object keeps the device alive. Hooks run with the settings
// mutex held.

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "dci/common/enumerator_event.h"
#include "dci/common/logger.h"
#include "dci/device/audio_features.h"
#include "dci/device/device_settings.h"

namespace ulvor::dci {

// D has to offer is_device_accessible and send_event_to_enumerator, the two members called on it
// here. A hook must work through other hooks and not through the public operations: those take
// settings_mutex_, which the running call already holds and which a std::mutex does not let the
// same thread take twice.
template <typename D>
class CLegacyDeviceSettings : public DeviceSettings {
public:
    ~CLegacyDeviceSettings() override = default;
    CLegacyDeviceSettings(const CLegacyDeviceSettings&) = delete;
    CLegacyDeviceSettings& operator=(const CLegacyDeviceSettings&) = delete;

    result_e is_feature_supported(device_feature_e feature) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = state_error(); r != result_e::Success) {
            return r;
        }
        return _is_feature_supported(feature);
    }

    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = state_error(); r != result_e::Success) {
            return r;
        }
        // Support is not asked before this point, so a feature that the family does not serve has
        // to be turned down by the hook itself.
        if (routes_to_audio(feature)) {
            return audio_settings_->get_audio_feature_details(feature, description);
        }
        return _get_feature_properties(feature, description);
    }

    result_e get_list_of_features(std::vector<device_feature_e>& features) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = state_error(); r != result_e::Success) {
            return r;
        }
        return _get_list_of_features(features);
    }

    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = state_error(); r != result_e::Success) {
            return r;
        }
        return _get_list_of_values(feature, values);
    }

    result_e lock_feature(device_feature_e feature) override {
        std::lock_guard lock(settings_mutex_);
        // The family's answer alone decides here. state_error is not consulted, so the result for
        // a device that is away follows from what the hooks answer.
        if (const result_e r = _is_feature_supported(feature); r != result_e::Success) {
            return r;
        }
        return _lock_feature(feature);
    }

    result_e unlock_feature(device_feature_e feature) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = _is_feature_supported(feature); r != result_e::Success) {
            return r;
        }
        return _unlock_feature(feature);
    }

    result_e is_feature_locked(device_feature_e feature, bool& locked) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = _is_feature_supported(feature); r != result_e::Success) {
            return r;
        }
        return _is_feature_locked(feature, locked);
    }

    result_e set_setting(const device_setting_t& setting) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = _is_feature_supported(setting.feature); r != result_e::Success) {
            return r;
        }
        // Support is settled before the route: an audio feature that the family's hook does not
        // report as supported never reaches audio_settings_, even if that object would take it.
        if (routes_to_audio(setting.feature)) {
            return audio_settings_->set_audio_control_setting(setting);
        }
        return _set_setting(setting);
    }

    // The feature in `setting` is an input: it must be set before the call, since it picks both
    // the gate's answer and the reader.
    result_e get_setting(device_setting_t& setting) override {
        std::lock_guard lock(settings_mutex_);
        if (const result_e r = _is_feature_supported(setting.feature); r != result_e::Success) {
            return r;
        }
        if (routes_to_audio(setting.feature)) {
            return audio_settings_->get_audio_control_setting(setting);
        }
        return _get_setting(setting);
    }

    // Entries are applied in list order and nothing is rolled back. With three entries of which
    // the second is refused, the first keeps its new lock state, the third is not touched, and the
    // caller gets the second's result without learning which entry it came from. An empty list
    // answers Success without asking the device.
    result_e set_feature_locks(const std::list<feature_lock_t>& locks) override {
        std::lock_guard lock(settings_mutex_);
        for (const auto& [feature, locked] : locks) {
            if (const result_e r = checked(feature); r != result_e::Success) {
                return r;
            }
            if (const result_e r = locked ? _lock_feature(feature) : _unlock_feature(feature);
                r != result_e::Success) {
                return r;
            }
        }
        return result_e::Success;
    }

    result_e get_feature_locks(std::list<feature_lock_t>& locks) override {
        std::lock_guard lock(settings_mutex_);
        // The references bind into the caller's list, so each answer lands in the bool of its own
        // pair. After a failure the entries before it are filled in and the ones after it are as
        // the caller left them.
        for (auto& [feature, locked] : locks) {
            if (const result_e r = checked(feature); r != result_e::Success) {
                return r;
            }
            if (const result_e r = _is_feature_locked(feature, locked); r != result_e::Success) {
                return r;
            }
        }
        return result_e::Success;
    }

    // A hw_switch setting is locked before it is written, an mmi one unlocked.
    result_e set_configuration(const std::list<device_setting_t>& settings) override {
        std::lock_guard lock(settings_mutex_);
        for (const auto& setting : settings) {
            if (const result_e r = checked(setting.feature); r != result_e::Success) {
                return r;
            }
            feature_description_t description;
            if (const result_e r = _get_feature_properties(setting.feature, description); r != result_e::Success) {
                return r;
            }
            // Stays Success for a lock mode that is neither of the two below, so such a setting is
            // written with its lock left alone.
            result_e r = result_e::Success;
            if (description.properties.lock_mode == static_cast<std::int32_t>(lock_mechanism_e::hw_switch)) {
                r = _lock_feature(setting.feature);
            } else if (description.properties.lock_mode == static_cast<std::int32_t>(lock_mechanism_e::mmi)) {
                r = _unlock_feature(setting.feature);
            }
            // A lock or unlock that failed skips the write, and its result ends the loop below.
            // Settings written earlier in the list stay written.
            if (r == result_e::Success) {
                r = _set_setting(setting);
            }
            if (r != result_e::Success) {
                return r;
            }
        }
        return result_e::Success;
    }

    result_e get_configuration(std::list<device_setting_t>& settings) override {
        std::lock_guard lock(settings_mutex_);
        // Each entry names its feature on input and is filled in place; the first failure ends the
        // loop with the later entries unread.
        for (auto& setting : settings) {
            if (const result_e r = checked(setting.feature); r != result_e::Success) {
                return r;
            }
            if (const result_e r = _get_setting(setting); r != result_e::Success) {
                return r;
            }
        }
        return result_e::Success;
    }

protected:
    // `audio_settings` only for a device with an audio part whose family routes the three
    // audio features to it.
    explicit CLegacyDeviceSettings(std::shared_ptr<D> device, std::unique_ptr<AudioSettings> audio_settings = nullptr)
        : device_(std::move(device)), audio_settings_(std::move(audio_settings)) {}

    virtual result_e _is_feature_supported(device_feature_e) { return result_e::FeatureUnsupported; }
    virtual result_e _get_feature_properties(device_feature_e, feature_description_t&) {
        return result_e::FeatureUnsupported;
    }
    virtual result_e _lock_feature(device_feature_e) { return result_e::FeatureUnsupported; }
    virtual result_e _unlock_feature(device_feature_e) { return result_e::FeatureUnsupported; }
    virtual result_e _is_feature_locked(device_feature_e, bool&) { return result_e::FeatureUnsupported; }
    virtual result_e _set_setting(const device_setting_t&) { return result_e::FeatureUnsupported; }
    virtual result_e _get_setting(device_setting_t&) { return result_e::FeatureUnsupported; }
    // Unlike the other defaults this one succeeds with an empty list, so a family that does not
    // override it lists nothing and update_unlocked_settings finds nothing to read.
    virtual result_e _get_list_of_features(std::vector<device_feature_e>& features) {
        features.clear();
        return result_e::Success;
    }
    virtual result_e _get_list_of_values(device_feature_e, std::vector<feature_value_e>&) {
        return result_e::FeatureUnsupported;
    }

    // Reads those of `features` that the family lists and reports them to the device's
    // listeners as one SettingsChanged event; nothing is sent when a read fails. Called
    // from a hook, with the settings mutex held.
    result_e update_unlocked_settings(const std::vector<device_feature_e>& features) {
        std::vector<device_feature_e> listed;
        if (const result_e r = _get_list_of_features(listed); r != result_e::Success) {
            return r;
        }
        std::list<device_setting_t> read;
        // The family's list sets the order, and a requested feature missing from it is skipped
        // without an error. If the family lists B and C and the caller asks for A and B, only B is
        // read.
        for (const auto feature : listed) {
            if (std::find(features.begin(), features.end(), feature) == features.end()) {
                continue;
            }
            device_setting_t setting;
            setting.feature = feature;
            if (const result_e r = _get_setting(setting); r != result_e::Success) {
                GlobalLogger::error("CLegacyDeviceSettings::update_unlocked_settings: failed to get setting for "
                                    "feature {}, result: {}",
                                    feature, r);
                return r;
            }
            read.push_back(std::move(setting));
        }
        GlobalLogger::info(
            "CLegacyDeviceSettings::update_unlocked_settings: updating unlocked settings after RestoreLockedSettings");
        // The event goes out even when no feature matched, then with an empty list. It is sent
        // with the settings mutex held, so nothing that runs on this thread during the send may
        // call a public operation of this object.
        if (device_) {
            device_->send_event_to_enumerator(enumerator_event_t(std::move(read)));
        }
        return result_e::Success;
    }

    // The device's state as a result; a settings object without a device is inaccessible.
    result_e state_error() const {
        return device_ ? device_->is_device_accessible() : result_e::DeviceIsInaccessible;
    }

    // May be null, which state_error turns into a result. Declared before audio_settings_, so on
    // destruction the audio part goes first, while this reference still holds the device.
    std::shared_ptr<D> device_;
    std::mutex settings_mutex_;
    std::unique_ptr<AudioSettings> audio_settings_;

private:
    // The null test has to come first, as a family without an audio part leaves the pointer empty.
    // An audio feature that the audio part does not support falls back to the family's hook.
    bool routes_to_audio(device_feature_e feature) {
        return audio_settings_ && is_audio_control_feature(feature) &&
               audio_settings_->is_audio_feature_supported(feature) == result_e::Success;
    }

    // The state comes first, so the family's hook is not asked about a device that is not
    // accessible. The loops call this for each entry, so a device that becomes inaccessible midway
    // ends the loop at the next entry.
    result_e checked(device_feature_e feature) {
        if (const result_e r = state_error(); r != result_e::Success) {
            return r;
        }
        return _is_feature_supported(feature);
    }
};

}  // namespace ulvor::dci
