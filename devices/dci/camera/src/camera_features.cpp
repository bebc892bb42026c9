/*
 * Hands out two fixed feature lists and one fixed feature record, each built on its function's
 * first call and returned by reference, so callers share one instance that must not be changed.
 */
#include "dci/camera/camera_features.h"

namespace ulvor::dci {

using F = device_feature_e;

const std::vector<device_feature_e>& camera_features() {
    static const std::vector<device_feature_e> features{
        F::ScanningMode, F::AutoExposureMode, F::AutoExposurePriority, F::ExposureTimeAbsolute,
        F::ExposureTimeRelative, F::ZoomAbsolute, F::ZoomRelative, F::PanAbsolute,
        F::TiltAbsolute, F::PanRelative, F::TiltRelative, F::Brightness,
        F::Contrast, F::Hue, F::Saturation, F::Sharpness,
        F::Gamma, F::WhiteBalanceTemperature, F::BacklightCompensation, F::PowerlineFrequency,
        F::WhiteBalanceComponent, F::Gain, F::DigitalMultiplier, F::DigitalMultiplierLimit,
        F::AnalogVideoStandard, F::AnalogVideoLockStatus, F::RedGainTuning, F::BlueGainTuning,
        F::MirrorImage, F::ExposureCompensation, F::IntelligentFraming, F::IntelligentFramingFramingSize,
        F::IntelligentFramingMaximumZoom, F::IntelligentFramingMovement, F::IntelligentFramingSpeed, F::ZoomFactor,
        F::ResetAllSettings,
    };
    return features;
}

// IntelligentFraming itself stands last, so a reset that walks the list in order puts back the
// four dependent settings before the switch returns to its own default. All five entries are in
// camera_features() as well, so a walk over both lists meets them twice.
const std::vector<device_feature_e>& intelligent_framing_features() {
    static const std::vector<device_feature_e> features{
        F::IntelligentFramingSpeed, F::IntelligentFramingFramingSize, F::IntelligentFramingMaximumZoom,
        F::IntelligentFramingMovement, F::IntelligentFraming,
    };
    return features;
}

const feature_description_t& reset_all_settings_feature() {
    static const feature_description_t record =
        describe(F::ResetAllSettings, feature_control_type_e::Unsupported, device_feature_category_e::VideoAdjustments,
                 {feature_value_e::VideoSetting}, 0, 2);
    return record;
}

}  // namespace ulvor::dci
