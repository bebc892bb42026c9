#include "dci/device/audio_features.h"

#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "dci/common/logger.h"
#include "dci/device/audio_control.h"
#include "dci/device/audio_device.h"

namespace ulvor::dci {

namespace {

struct audio_control_ids_t {
    device_feature_e feature;
    audio_control_e volume;
    audio_control_e mute;
};

constexpr audio_control_ids_t audio_control_ids[] = {
    {device_feature_e::Sidetone, audio_control_e::SidetoneVolume, audio_control_e::SidetoneMute},
    {device_feature_e::MasterPlayback, audio_control_e::PlaybackVolume, audio_control_e::PlaybackMute},
    {device_feature_e::MasterRecording, audio_control_e::RecordingVolume, audio_control_e::RecordingMute},
};

// The order in which the features are listed.
constexpr device_feature_e listed_audio_features[] = {device_feature_e::MasterPlayback,
                                                      device_feature_e::MasterRecording, device_feature_e::Sidetone};

const audio_control_ids_t* ids_of(device_feature_e feature) {
    for (const auto& row : audio_control_ids) {
        if (row.feature == feature) {
            return &row;
        }
    }
    return nullptr;
}

bool volume_control_of(device_feature_e feature, int& id, const char* prefix) {
    const auto* row = ids_of(feature);
    if (row == nullptr) {
        GlobalLogger::error("{}device_feature_to_audio_volume_control: feature {} can't be converted to audio control",
                            prefix, feature);
        return false;
    }
    id = static_cast<int>(row->volume);
    return true;
}

bool mute_control_of(device_feature_e feature, int& id, const char* prefix) {
    const auto* row = ids_of(feature);
    if (row == nullptr) {
        GlobalLogger::error("{}device_feature_to_audio_mute_control: feature {} can't be converted to audio control",
                            prefix, feature);
        return false;
    }
    id = static_cast<int>(row->mute);
    return true;
}

void fill_audio_properties(device_feature_e feature, feature_description_t& description) {
    if (feature == device_feature_e::Sidetone) {
        description.properties.category = device_feature_category_e::CallAndAudio;
        description.properties.control_type = feature_control_type_e::Volume;
    } else {
        description.properties.category = device_feature_category_e::Internal;
        description.properties.control_type = feature_control_type_e::Unsupported;
    }
}

result_e volume_level_from_setting(const device_setting_t& setting, channel_number_e channel, volume_level_t& level,
                                   const char* prefix) {
    const auto* value = std::get_if<volume_level_t>(&setting.value);
    if (value == nullptr) {
        GlobalLogger::error("{}::get_volume_level_from_setting(): could not get volume level from device setting",
                            prefix);
        return result_e::InvalidParameter;
    }
    if (value->channel != channel) {
        GlobalLogger::error("{}::get_volume_level_from_setting(): expected volume level for channel {}, got it for "
                            "channel {}",
                            prefix, static_cast<int>(channel), static_cast<int>(value->channel));
        return result_e::InvalidParameter;
    }
    level = *value;
    return result_e::Success;
}

// How the two objects differ in their log texts and in how they scale a written level.
struct audio_access_t {
    const char* prefix;  // "AudioFeatures" or "AudioSettings"
    const char* setter;  // the writing operation's name as log lines show it
    bool scale_to_maximum;
};

constexpr audio_access_t features_access{"AudioFeatures", "AudioFeatures::set_setting", true};
constexpr audio_access_t settings_access{"AudioSettings", "AudioSettings::set_audio_control_setting", false};

// Reads level and mute into the setting; the caller holds the object's mutex.
result_e read_audio_control(audio::Device& device, device_setting_t& setting, int volume_id, int mute_id,
                            const audio_access_t& access) {
    auto volume = device.get_volume_control(volume_id);
    if (!volume) {
        GlobalLogger::error("{}::get_audio_control_scalar_level: failed to retrieve volume control for audio path {}",
                            access.prefix, volume_id);
        return result_e::GenericFailure;
    }
    int percent = 0;
    if (const result_e r = volume->get_volume_level_percent(percent); r != result_e::Success) {
        return r;
    }
    volume_level_t value;
    value.channel = channel_number_e::master;
    value.flag = 1;
    value.level = percent;
    value.max_level = 100;
    value.has_mute = 0;
    if (device.has_control(mute_id)) {
        auto mute = device.get_mute_control(mute_id);
        if (!mute) {
            GlobalLogger::error("{}::get_audio_control_mute: failed to retrieve mute control for audio control {}",
                                access.prefix, mute_id);
            return result_e::GenericFailure;
        }
        bool muted = false;
        if (const result_e r = mute->get_mute(muted); r != result_e::Success) {
            return r;
        }
        value.has_mute = 1;
        value.muted = muted ? 1 : 0;
    }
    setting.value = value;
    return result_e::Success;
}

// Writes mute (when given) and then the level; the caller holds the object's mutex.
result_e write_audio_control(audio::Device& device, const volume_level_t& value, int volume_id, int mute_id,
                             const audio_access_t& access) {
    if (value.has_mute != 0) {
        GlobalLogger::debug("{}: attempting to set mute", access.setter);
        result_e r = result_e::GenericFailure;
        if (auto mute = device.get_mute_control(mute_id)) {
            r = mute->set_mute(value.muted != 0);
        } else {
            GlobalLogger::error("{}::set_audio_control_mute: failed to retrieve mute control for audio path {}",
                                access.prefix, mute_id);
        }
        if (r != result_e::Success) {
            GlobalLogger::error("{}: failed to set mute via audio device, res={}", access.setter, r);
            return r;
        }
    } else {
        GlobalLogger::debug("{}: mute will not be set because not specified as 'supported'", access.setter);
    }
    // The level is written whether or not the value marks it as given: callers that only
    // mean to change the mute send the level they read.
    const int percent = access.scale_to_maximum ? value.level * 100 / value.max_level : value.level;
    result_e r = result_e::GenericFailure;
    if (auto volume = device.get_volume_control(volume_id)) {
        r = volume->set_volume_level_percent(percent);
    } else {
        GlobalLogger::error("{}::set_audio_control_scalar_level: failed to retrieve volume control for audio path {}",
                            access.prefix, volume_id);
    }
    if (r != result_e::Success) {
        GlobalLogger::error("{}: failed to set sidetone volume via audio device, res={}", access.setter, r);
    }
    return r;
}

}  // namespace

bool device_feature_to_audio_volume_control(device_feature_e feature, int& control_id) {
    return volume_control_of(feature, control_id, "");
}

bool device_feature_to_audio_mute_control(device_feature_e feature, int& control_id) {
    return mute_control_of(feature, control_id, "");
}

bool is_audio_control_feature(device_feature_e feature) { return ids_of(feature) != nullptr; }

// AudioFeatures

AudioFeatures::AudioFeatures(std::shared_ptr<audio::Device> device) : device_(std::move(device)) {}

result_e AudioFeatures::get_volume_level_from_setting(const device_setting_t& setting, channel_number_e channel,
                                                      volume_level_t& level) {
    return volume_level_from_setting(setting, channel, level, "AudioFeatures");
}

result_e AudioFeatures::is_feature_supported(device_feature_e feature) {
    const auto* row = ids_of(feature);
    if (!device_ || row == nullptr) {
        return result_e::FeatureUnsupported;
    }
    return device_->check_control(static_cast<int>(row->volume));
}

result_e AudioFeatures::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    fill_audio_properties(feature, description);
    return result_e::Success;
}

result_e AudioFeatures::get_list_of_features(std::vector<device_feature_e>& features) {
    if (!device_) {
        return result_e::Success;
    }
    for (const auto feature : listed_audio_features) {
        if (device_->check_control(static_cast<int>(ids_of(feature)->volume)) == result_e::Success) {
            features.push_back(feature);
        }
    }
    return result_e::Success;
}

result_e AudioFeatures::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    if (is_feature_supported(feature) != result_e::Success) {
        return result_e::FeatureUnsupported;
    }
    values = {feature_value_e::VolumeSetting};
    return result_e::Success;
}

result_e AudioFeatures::lock_feature(device_feature_e) { return result_e::FeatureUnsupported; }
result_e AudioFeatures::unlock_feature(device_feature_e) { return result_e::FeatureUnsupported; }
result_e AudioFeatures::is_feature_locked(device_feature_e, bool&) { return result_e::FeatureUnsupported; }

result_e AudioFeatures::get_setting(device_setting_t& setting) {
    if (!device_) {
        return result_e::FeatureUnsupported;
    }
    int volume_id = 0;
    int mute_id = 0;
    if (!volume_control_of(setting.feature, volume_id, "") || !mute_control_of(setting.feature, mute_id, "")) {
        return result_e::FeatureUnsupported;
    }
    std::lock_guard lock(mutex_);
    return read_audio_control(*device_, setting, volume_id, mute_id, features_access);
}

result_e AudioFeatures::set_setting(const device_setting_t& setting) {
    if (!device_) {
        return result_e::FeatureUnsupported;
    }
    int volume_id = 0;
    int mute_id = 0;
    if (!volume_control_of(setting.feature, volume_id, "") || !mute_control_of(setting.feature, mute_id, "")) {
        return result_e::FeatureUnsupported;
    }
    volume_level_t value;
    if (const result_e r = get_volume_level_from_setting(setting, channel_number_e::master, value);
        r != result_e::Success) {
        return r;
    }
    // The level is scaled by the maximum the value names; without a positive maximum there
    // is no level to scale, and nothing is written.
    if (value.max_level <= 0) {
        GlobalLogger::error("AudioFeatures::set_setting: volume level maximum {} for feature {} must be positive",
                            value.max_level, setting.feature);
        return result_e::InvalidParameter;
    }
    std::lock_guard lock(mutex_);
    return write_audio_control(*device_, value, volume_id, mute_id, features_access);
}

// CombinedDeviceFeatures

CombinedDeviceFeatures::CombinedDeviceFeatures(std::vector<std::shared_ptr<DeviceFeatures>> members)
    : members_(std::move(members)) {}

DeviceFeatures* CombinedDeviceFeatures::member_for(device_feature_e feature) {
    for (const auto& member : members_) {
        if (member && member->is_feature_supported(feature) == result_e::Success) {
            return member.get();
        }
    }
    return nullptr;
}

result_e CombinedDeviceFeatures::is_feature_supported(device_feature_e feature) {
    return member_for(feature) != nullptr ? result_e::Success : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::get_list_of_features(std::vector<device_feature_e>& features) {
    std::set<device_feature_e> all;
    for (const auto& member : members_) {
        if (!member) {
            continue;
        }
        std::vector<device_feature_e> listed;
        member->get_list_of_features(listed);
        all.insert(listed.begin(), listed.end());
    }
    features.assign(all.begin(), all.end());
    return result_e::Success;
}

result_e CombinedDeviceFeatures::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    auto* member = member_for(feature);
    return member ? member->get_feature_properties(feature, description) : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    auto* member = member_for(feature);
    return member ? member->get_list_of_values(feature, values) : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::lock_feature(device_feature_e feature) {
    auto* member = member_for(feature);
    return member ? member->lock_feature(feature) : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::unlock_feature(device_feature_e feature) {
    auto* member = member_for(feature);
    return member ? member->unlock_feature(feature) : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::is_feature_locked(device_feature_e feature, bool& locked) {
    auto* member = member_for(feature);
    return member ? member->is_feature_locked(feature, locked) : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::set_setting(const device_setting_t& setting) {
    auto* member = member_for(setting.feature);
    return member ? member->set_setting(setting) : result_e::FeatureUnsupported;
}

result_e CombinedDeviceFeatures::get_setting(device_setting_t& setting) {
    auto* member = member_for(setting.feature);
    return member ? member->get_setting(setting) : result_e::FeatureUnsupported;
}

// AudioSettings

AudioSettings::AudioSettings(std::shared_ptr<audio::Device> device) : device_(std::move(device)) {}

result_e AudioSettings::is_audio_feature_supported(device_feature_e feature) {
    const auto* row = ids_of(feature);
    if (!device_ || row == nullptr) {
        return result_e::FeatureUnsupported;
    }
    return device_->check_control(static_cast<int>(row->volume));
}

result_e AudioSettings::get_audio_feature_details(device_feature_e feature, feature_description_t& description) {
    fill_audio_properties(feature, description);
    return result_e::Success;
}

result_e AudioSettings::get_audio_control_setting(device_setting_t& setting) {
    int volume_id = 0;
    int mute_id = 0;
    if (!volume_control_of(setting.feature, volume_id, "AudioSettings::") ||
        !mute_control_of(setting.feature, mute_id, "AudioSettings::") || !device_) {
        return result_e::FeatureUnsupported;
    }
    std::lock_guard lock(mutex_);
    return read_audio_control(*device_, setting, volume_id, mute_id, settings_access);
}

result_e AudioSettings::set_audio_control_setting(const device_setting_t& setting) {
    int volume_id = 0;
    int mute_id = 0;
    if (!volume_control_of(setting.feature, volume_id, "AudioSettings::") ||
        !mute_control_of(setting.feature, mute_id, "AudioSettings::") || !device_) {
        return result_e::FeatureUnsupported;
    }
    volume_level_t value;
    if (const result_e r = volume_level_from_setting(setting, channel_number_e::master, value, "AudioSettings");
        r != result_e::Success) {
        return r;
    }
    std::lock_guard lock(mutex_);
    return write_audio_control(*device_, value, volume_id, mute_id, settings_access);
}

}  // namespace ulvor::dci
