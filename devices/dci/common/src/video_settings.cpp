/*
 * Translates a device setting's feature into the matching camera feature by searching a constant
 * table. The overload for a whole setting passes its feature on to the same search, so both give
 * the same answer.
 */
#include "dci/common/video_settings.h"

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

// One row of the table. The two enums are linked by these pairs alone, so their numeric values
// need not agree, and the names may differ too, as MirrorImage maps to HorizontalFlip.
struct device_to_video_t {
    device_feature_e device;
    video_feature_e video;
};

using D = device_feature_e;
using V = video_feature_e;

// Settings without a row (AutoExposureMode, ExposureTimeAbsolute, ZoomRelative and the
// analog video settings among them) have no camera feature.
constexpr device_to_video_t device_to_video[] = {
    {D::ScanningMode, V::ScanningMode},
    {D::AutoExposurePriority, V::AutoExposurePriority},
    {D::ExposureTimeRelative, V::ExposureTimeRelative},
    {D::ZoomAbsolute, V::ZoomAbsolute},
    {D::MirrorImage, V::HorizontalFlip},
    {D::Brightness, V::Brightness},
    {D::Contrast, V::Contrast},
    {D::Hue, V::Hue},
    {D::Saturation, V::Saturation},
    {D::Sharpness, V::Sharpness},
    {D::Gamma, V::Gamma},
    {D::WhiteBalanceTemperature, V::WhiteBalanceTemperature},
    {D::BacklightCompensation, V::BacklightCompensation},
    {D::RedGainTuning, V::RedGainTuning},
    {D::BlueGainTuning, V::BlueGainTuning},
    {D::ExposureCompensation, V::ExposureCompensation},
    {D::WhiteBalanceComponent, V::WhiteBalanceComponent},
    {D::Gain, V::Gain},
    {D::DigitalMultiplier, V::DigitalMultiplier},
    {D::DigitalMultiplierLimit, V::DigitalMultiplierLimit},
    {D::IntelligentFraming, V::IntelligentFraming},
    {D::IntelligentFramingSpeed, V::IntelligentFramingSpeed},
    {D::IntelligentFramingFramingSize, V::IntelligentFramingFramingSize},
    {D::IntelligentFramingMaximumZoom, V::IntelligentFramingMaximumZoom},
    {D::IntelligentFramingMovement, V::IntelligentFramingMovement},
    {D::PanRelative, V::PanRelative},
    {D::TiltRelative, V::TiltRelative},
    {D::PanAbsolute, V::PanAbsolute},
    {D::TiltAbsolute, V::TiltAbsolute},
    {D::ZoomFactor, V::ZoomFactor},
    {D::ResetAllSettings, V::ResetAllSettings},
    {D::PowerlineFrequency, V::PowerlineFrequency},
};

}  // namespace

video_feature_e IVideoSettings::device_to_video_feature(device_feature_e feature) {
    GlobalLogger::trace("IVideoSettings::device_to_video_feature");
    // A linear search in which the first matching row wins, so a second row for the same device
    // feature would have no effect. A new pair needs only a new row.
    for (const auto& row : device_to_video) {
        if (row.device == feature) {
            return row.video;
        }
    }
    // Reached when the feature has no row, as with ZoomRelative; callers have to expect Unknown as
    // a normal result.
    return video_feature_e::Unknown;
}

video_feature_e IVideoSettings::device_to_video_feature(const device_setting_t& setting) {
    return device_to_video_feature(setting.feature);
}

}  // namespace ulvor::dci
