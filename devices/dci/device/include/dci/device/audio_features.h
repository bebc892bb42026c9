#pragma once
// The three settings served from a device's audio endpoints instead of its own protocol:
// Sidetone, MasterPlayback and MasterRecording. AudioFeatures offers them as a
// DeviceFeatures of their own, CombinedDeviceFeatures joins several feature sets into one,
// and AudioSettings is what the older families' settings objects hold and route the three
// features to. All of them read and write the live controls of the device's audio part;
// nothing is cached. AudioFeatures and AudioSettings serialise their reads and writes on
// their own mutex; they are kept by the device or by its settings object.

#include <memory>
#include <mutex>
#include <vector>

#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/common/result.h"
#include "dci/device/device_settings.h"

namespace ulvor::dci {

namespace audio {
class Device;
}  // namespace audio

// The volume and the mute control id of one of the three features; false (with an error
// log) for any other feature.
bool device_feature_to_audio_volume_control(device_feature_e feature, int& control_id);
bool device_feature_to_audio_mute_control(device_feature_e feature, int& control_id);

class AudioFeatures : public DeviceFeatures {
public:
    // `device` is empty for a device without an audio part: nothing is then offered.
    explicit AudioFeatures(std::shared_ptr<audio::Device> device);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

    // Copies the volume level out of a setting; InvalidParameter (with an error log) when
    // the value is no volume level or is for another channel than `channel`. Other
    // families use it for their own volume-like settings.
    static result_e get_volume_level_from_setting(const device_setting_t& setting, channel_number_e channel,
                                                  volume_level_t& level);

private:
    std::shared_ptr<audio::Device> device_;
    std::mutex mutex_;
};

// One feature set made of several: the first member, in the order given, that supports a
// feature answers for it. Takes no lock; the members are fixed at construction. A member
// that is empty is skipped.
class CombinedDeviceFeatures : public DeviceFeatures {
public:
    explicit CombinedDeviceFeatures(std::vector<std::shared_ptr<DeviceFeatures>> members);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    // The union of the members' lists in ascending order, each feature once; members'
    // failures are ignored.
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

private:
    DeviceFeatures* member_for(device_feature_e feature);

    std::vector<std::shared_ptr<DeviceFeatures>> members_;
};

// The three audio features inside an older family's settings object, which creates it
// only for a device with an audio part. Unlike AudioFeatures it writes a level as the
// percent itself, whatever maximum the value names.
class AudioSettings {
public:
    explicit AudioSettings(std::shared_ptr<audio::Device> device);

    result_e is_audio_feature_supported(device_feature_e feature);
    result_e get_audio_feature_details(device_feature_e feature, feature_description_t& description);
    result_e get_audio_control_setting(device_setting_t& setting);
    result_e set_audio_control_setting(const device_setting_t& setting);

private:
    std::shared_ptr<audio::Device> device_;
    std::mutex mutex_;
};

// Whether a feature is one of the three that AudioSettings serves.
bool is_audio_control_feature(device_feature_e feature);

}  // namespace ulvor::dci
