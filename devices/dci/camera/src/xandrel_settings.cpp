/*
 * Translates device features into video features and carries out queries, reads, writes and resets
 * through one IVideoSettings object. A static table decides how a feature is treated: a feature
 * with a row exchanges named values that are converted to and from camera numbers, while a feature
 * without one exchanges a plain number with an automatic flag. Support checks, property queries,
 * reads and writes refuse a feature that maps to Unknown. ResetAllSettings is an action: writing
 * it resets the intelligent framing group first and then the other listed features, each to the
 * default the camera itself reports.
 */
#include "dci/camera/xandrel_settings.h"

#include <algorithm>
#include <utility>

#include "dci/camera/camera_features.h"
#include "dci/camera/xandrel_device.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using FV = feature_value_e;

// A list feature: each camera number with its value, in the order the values are listed.
struct list_feature_t {
    F feature;
    const char* name;
    // The order is visible to callers, because _get_list_of_values returns the values as they
    // stand here. It need not follow the numbers: IntelligentFraming lists 1 before 0, and
    // IntelligentFramingMaximumZoom starts at 1, so 0 has no meaning there. Lookups stop at the
    // first match, so a number or value may appear only once in a row.
    std::vector<std::pair<std::int32_t, FV>> values;
};

// The table is built on the first call and never changes afterwards, which keeps the row pointers
// handed out by list_feature_of valid.
const std::vector<list_feature_t>& list_features() {
    static const std::vector<list_feature_t> table{
        {F::MirrorImage, "MirrorImage", {{0, FV::MirrorImageDisabled}, {1, FV::MirrorImageEnabled}}},
        {F::PowerlineFrequency,
         "PowerlineFrequency",
         {{0, FV::PowerlineFrequencyDisabled}, {1, FV::PowerlineFrequency50Hz}, {2, FV::PowerlineFrequency60Hz}}},
        {F::IntelligentFraming, "IntelligentFraming", {{1, FV::IntelligentFramingOn}, {0, FV::IntelligentFramingOff}}},
        {F::IntelligentFramingSpeed,
         "IntelligentFramingSpeed",
         {{0, FV::IntelligentFramingSpeedSlow}, {1, FV::IntelligentFramingSpeedNormal},
          {2, FV::IntelligentFramingSpeedFast}}},
        {F::IntelligentFramingFramingSize,
         "IntelligentFramingFramingSize",
         {{0, FV::IntelligentFramingFramingSizeWide}, {1, FV::IntelligentFramingFramingSizeMedium},
          {2, FV::IntelligentFramingFramingSizeTight}}},
        {F::IntelligentFramingMaximumZoom,
         "IntelligentFramingMaximumZoom",
         {{1, FV::IntelligentFramingMaximumZoom2x}, {2, FV::IntelligentFramingMaximumZoom3x},
          {3, FV::IntelligentFramingMaximumZoom4x}, {4, FV::IntelligentFramingMaximumZoom8x}}},
        {F::IntelligentFramingMovement,
         "IntelligentFramingMovement",
         {{1, FV::IntelligentFramingMovementAuto}, {0, FV::IntelligentFramingMovementCut}}},
        {F::ZoomFactor,
         "ZoomFactor",
         {{0, FV::ZoomFactor1x}, {1, FV::ZoomFactor2x}, {2, FV::ZoomFactor3x}, {3, FV::ZoomFactor4x},
          {4, FV::ZoomFactor8x}}},
    };
    return table;
}

// Null is a normal answer here: it marks a feature that carries a number and an automatic flag,
// and callers branch on it.
const list_feature_t* list_feature_of(F feature) {
    for (const auto& row : list_features()) {
        if (row.feature == feature) {
            return &row;
        }
    }
    return nullptr;
}

// Leaves value untouched when the number has no entry. For PowerlineFrequency, 1 gives
// PowerlineFrequency50Hz, while 3 gives false.
bool to_value(const list_feature_t& row, std::int32_t number, FV& value) {
    for (const auto& [n, v] : row.values) {
        if (n == number) {
            value = v;
            return true;
        }
    }
    return false;
}

// The search stays within one row, so a named value of another feature is refused:
// MirrorImageEnabled has no number for ZoomFactor.
bool to_number(const list_feature_t& row, FV value, std::int32_t& number) {
    for (const auto& [n, v] : row.values) {
        if (v == value) {
            number = n;
            return true;
        }
    }
    return false;
}

bool in_framing_group(F feature) {
    const auto& group = intelligent_framing_features();
    return std::find(group.begin(), group.end(), feature) != group.end();
}

}  // namespace

// The cast gives null for a device of another type as well as for a null device, so the one check
// in the body covers both.
XandrelSettings::XandrelSettings(std::shared_ptr<CDevice> device, std::unique_ptr<IVideoSettings> video_settings)
    : CLegacyDeviceSettings(std::dynamic_pointer_cast<XandrelDevice>(device)), video_(std::move(video_settings)) {
    // No object comes into being without both parts, which is why the other methods use video_
    // without testing it.
    if (!device_ || !video_) {
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("XandrelSettings::XandrelSettings: missing parameter, device={}, "
                                        "video_settings={}\n",
                                        static_cast<const void*>(device_.get()),
                                        static_cast<const void*>(video_.get())));
    }
}

// Folds each error the camera returns into FeatureUnsupported, so a removed camera and a missing
// control look the same here. Callers can rely on just two results.
result_e XandrelSettings::_is_feature_supported(device_feature_e feature) {
    if (feature == F::ResetAllSettings) {
        return result_e::Success;
    }
    const auto video = IVideoSettings::device_to_video_feature(feature);
    if (video == video_feature_e::Unknown) {
        GlobalLogger::info("XandrelSettings::_is_feature_supported: feature={}, disabled do to complex value", feature);
        return result_e::FeatureUnsupported;
    }
    return video_->is_feature_supported(video) == result_e::Success ? result_e::Success
                                                                   : result_e::FeatureUnsupported;
}

result_e XandrelSettings::_get_feature_properties(device_feature_e feature, feature_description_t& description) {
    if (feature == F::ResetAllSettings) {
        description.properties = reset_all_settings_feature().properties;
        return result_e::Success;
    }
    const auto video = IVideoSettings::device_to_video_feature(feature);
    if (video == video_feature_e::Unknown) {
        return result_e::FeatureUnsupported;
    }
    auto& properties = description.properties;
    // The camera's own error is passed on, and properties may already be partly filled when that
    // happens.
    if (const result_e r = video_->get_feature_properties(video, properties); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::_get_feature_properties failed for feature='{}' with error '{}'",
                            feature, r);
        return r;
    }
    properties.category = device_feature_category_e::VideoAdjustments;
    const auto* row = list_feature_of(feature);
    if (row == nullptr) {
        return result_e::Success;
    }
    // A list feature's default is a list value; without a range there is no default to
    // convert, which is a camera that cannot be described.
    if (!properties.range) {
        GlobalLogger::error("XandrelSettings::_get_feature_properties: no range for list feature {}", feature);
        return result_e::GenericFailure;
    }
    // The default has to be copied out before the range is dropped. A list feature is described by
    // its default value and not by a range, and the range stays dropped even if the conversion
    // below fails, as with a power line default of 3.
    const std::int32_t number = properties.range->default_val;
    properties.range.reset();
    FV value = FV::Undefined;
    if (!to_value(*row, number, value)) {
        GlobalLogger::error("XandrelSettings::_get_feature_properties: wrong default value for {} value={}", row->name,
                            number);
        return result_e::InvalidParameter;
    }
    properties.default_value = value;
    return result_e::Success;
}

// Asks about each candidate in the order of camera_features(). ResetAllSettings passes without a
// query to the camera, so a camera that supports nothing still gives Success and that one entry.
result_e XandrelSettings::_get_list_of_features(std::vector<device_feature_e>& features) {
    features.clear();
    for (const auto feature : camera_features()) {
        if (_is_feature_supported(feature) == result_e::Success) {
            features.push_back(feature);
        }
    }
    return result_e::Success;
}

// Answers from the table alone, without asking whether this camera supports the feature. A feature
// without a row gets the single marker VideoSetting, and ResetAllSettings gets an empty list.
result_e XandrelSettings::_get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    values.clear();
    if (const auto* row = list_feature_of(feature)) {
        for (const auto& entry : row->values) {
            values.push_back(entry.second);
        }
    } else if (feature != F::ResetAllSettings) {
        values.push_back(FV::VideoSetting);
    }
    return result_e::Success;
}

// Takes the feature from setting and fills in its value only on success.
result_e XandrelSettings::_get_setting(device_setting_t& setting) {
    const auto video = IVideoSettings::device_to_video_feature(setting.feature);
    if (video == video_feature_e::Unknown) {
        return result_e::FeatureUnsupported;
    }
    video_value_t value;
    if (const result_e r = video_->get_setting(video, value); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::_get_setting failed for feature='{}', res={}", setting.feature, r);
        return r;
    }
    if (const auto* row = list_feature_of(setting.feature)) {
        FV mapped = FV::Undefined;
        // A number outside the table is treated as a bad answer from the camera, not as a bad
        // argument. A maximum zoom of 0 ends here, since that row starts at 1.
        if (!to_value(*row, value.value, mapped)) {
            GlobalLogger::error("XandrelSettings::_get_setting unsupported value={}, for feature {}", value.value,
                                setting.feature);
            return result_e::CommandUnexpectedPacket;
        }
        setting.value = mapped;
        return result_e::Success;
    }
    setting.value = value;
    return result_e::Success;
}

// Checks and converts the value before anything is sent, so a value refused here leaves the camera
// as it was.
result_e XandrelSettings::_set_setting(const device_setting_t& setting) {
    // Comes before the mapping and before the value is looked at, so whatever value accompanies
    // the action is ignored.
    if (setting.feature == F::ResetAllSettings) {
        return reset_all_settings();
    }
    const auto video = IVideoSettings::device_to_video_feature(setting.feature);
    if (video == video_feature_e::Unknown) {
        return result_e::FeatureUnsupported;
    }
    video_value_t value;
    if (const auto* row = list_feature_of(setting.feature)) {
        // get_if gives null when the variant holds the other alternative, which turns a wrong kind
        // of value into an error code and not an exception.
        const auto* chosen = std::get_if<feature_value_e>(&setting.value);
        if (chosen == nullptr) {
            GlobalLogger::error("XandrelSettings::_set_setting wrong value variant, for feature {}", setting.feature);
            return result_e::InvalidParameter;
        }
        if (!to_number(*row, *chosen, value.value)) {
            GlobalLogger::error("XandrelSettings::_set_setting wrong value {}, for feature {}", *chosen,
                                setting.feature);
            return result_e::InvalidParameter;
        }
        value.automatic = false;
    } else {
        const auto* given = std::get_if<video_value_t>(&setting.value);
        if (given == nullptr) {
            GlobalLogger::error("XandrelSettings::_set_setting wrong device setting");
            return result_e::InvalidParameter;
        }
        // The number is passed on without being compared with the feature's range.
        value = *given;
    }
    if (const result_e r = video_->set_setting(video, value); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::_set_setting failed for feature='{}', res={}", setting.feature, r);
        return r;
    }
    return result_e::Success;
}

// Reads the properties straight from video_, so list features keep their range and raw number
// here. A default without a named value, such as 3 for the power line frequency, can therefore
// still be written back. On failure value is unchanged.
result_e XandrelSettings::get_default(device_feature_e feature, video_value_t& value) {
    const auto video = IVideoSettings::device_to_video_feature(feature);
    if (video == video_feature_e::Unknown) {
        return result_e::FeatureUnsupported;
    }
    feature_properties_t properties;
    if (const result_e r = video_->get_feature_properties(video, properties); r != result_e::Success) {
        return r;
    }
    if (!properties.range) {
        GlobalLogger::error("XandrelSettings::get_default get property for feature='{}' failed", feature);
        return result_e::GenericFailure;
    }
    value.value = properties.range->default_val;
    // Automatic here means that the feature has an automatic mode, so a feature with default 10
    // and such a mode yields {10, true}.
    value.automatic = properties.range->auto_support;
    GlobalLogger::debug("XandrelSettings::get_default feature='{}', default={}", feature, value.value);
    return result_e::Success;
}

result_e XandrelSettings::reset_setting_to_default(device_feature_e feature) {
    video_value_t value;
    if (const result_e r = get_default(feature, value); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::reset_setting_to_default is failed to get default for feature='{}', "
                            "res={}",
                            feature, r);
        return r;
    }
    const auto video = IVideoSettings::device_to_video_feature(feature);
    // An automatic write may switch only the mode and leave the manual number alone, as
    // V4l2VideoSettings does. For {10, true} the code therefore writes {10, false} first, to
    // restore the number, and then {10, true}. In the reverse order the feature would end up
    // manual.
    if (value.automatic) {
        if (const result_e r = video_->set_setting(video, {value.value, false}); r != result_e::Success) {
            GlobalLogger::error("XandrelSettings::reset_setting_to_default is failed to set manual setting to default "
                                "for feature='{}', res={}",
                                feature, r);
            return r;
        }
    }
    if (const result_e r = video_->set_setting(video, value); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::reset_setting_to_default is failed to set default for feature='{}', "
                            "res={}",
                            feature, r);
        return r;
    }
    return result_e::Success;
}

// Expects the caller to have checked that IntelligentFraming is supported, since the mapped
// feature is not tested here.
result_e XandrelSettings::reset_intelligent_framing_settings() {
    const auto framing = IVideoSettings::device_to_video_feature(F::IntelligentFraming);
    // The raw number 1 stands for IntelligentFramingOn in the table. Framing is on while its
    // options are written, and its own default is restored in the loop, where it comes last in the
    // group.
    if (const result_e r = video_->set_setting(framing, {1, false}); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::reset_intelligent_framing_settings is failed to set {} to ON res={}",
                            F::IntelligentFraming, r);
        return r;
    }
    for (const auto feature : intelligent_framing_features()) {
        if (_is_feature_supported(feature) == result_e::FeatureUnsupported) {
            continue;
        }
        if (const result_e r = reset_setting_to_default(feature); r != result_e::Success) {
            return r;
        }
    }
    return result_e::Success;
}

// Stops at the first failure and returns that error. Features reset before it keep their defaults;
// nothing is rolled back.
result_e XandrelSettings::reset_all_settings() {
    GlobalLogger::debug("XandrelSettings::reset_all_settings command='{}'", F::ResetAllSettings);
    if (_is_feature_supported(F::IntelligentFraming) == result_e::Success) {
        if (const result_e r = reset_intelligent_framing_settings(); r != result_e::Success) {
            return r;
        }
    }
    std::vector<device_feature_e> features;
    if (const result_e r = _get_list_of_features(features); r != result_e::Success) {
        GlobalLogger::error("XandrelSettings::reset_all_settings failed to get list of features {}", r);
        return r;
    }
    for (const auto feature : features) {
        // ResetAllSettings has no default to write, and the framing group has its own reset above.
        // Resetting the group again here would repeat its writes.
        if (feature == F::ResetAllSettings || in_framing_group(feature)) {
            continue;
        }
        if (const result_e r = reset_setting_to_default(feature); r != result_e::Success) {
            return r;
        }
    }
    return result_e::Success;
}

}  // namespace ulvor::dci
