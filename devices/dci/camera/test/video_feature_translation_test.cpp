// Device settings translate to camera features by one table; settings without a camera
// counterpart (and every setting of other devices) translate to Unknown.

#include <gtest/gtest.h>

#include "dci/common/video_settings.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using D = device_feature_e;
using V = video_feature_e;

struct translation_case_t {
    device_feature_e device;
    video_feature_e video;
};

class DeviceToVideoFeature : public ::testing::TestWithParam<translation_case_t> {};

TEST_P(DeviceToVideoFeature, TranslatesBySettingAndLogsOneTraceLine) {
    ScopedRecordingLogger log;
    device_setting_t setting;
    setting.feature = GetParam().device;
    EXPECT_EQ(IVideoSettings::device_to_video_feature(setting), GetParam().video);
    EXPECT_EQ(log->count(Logger::warning_level_e::Trace), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceToVideoFeature,
    ::testing::Values(
        translation_case_t{D::ScanningMode, V::ScanningMode},
        translation_case_t{D::AutoExposurePriority, V::AutoExposurePriority},
        translation_case_t{D::ExposureTimeRelative, V::ExposureTimeRelative},
        translation_case_t{D::ZoomAbsolute, V::ZoomAbsolute}, translation_case_t{D::MirrorImage, V::HorizontalFlip},
        translation_case_t{D::Brightness, V::Brightness}, translation_case_t{D::Contrast, V::Contrast},
        translation_case_t{D::Hue, V::Hue}, translation_case_t{D::Saturation, V::Saturation},
        translation_case_t{D::Sharpness, V::Sharpness}, translation_case_t{D::Gamma, V::Gamma},
        translation_case_t{D::WhiteBalanceTemperature, V::WhiteBalanceTemperature},
        translation_case_t{D::BacklightCompensation, V::BacklightCompensation},
        translation_case_t{D::RedGainTuning, V::RedGainTuning},
        translation_case_t{D::BlueGainTuning, V::BlueGainTuning},
        translation_case_t{D::ExposureCompensation, V::ExposureCompensation},
        translation_case_t{D::WhiteBalanceComponent, V::WhiteBalanceComponent}, translation_case_t{D::Gain, V::Gain},
        translation_case_t{D::DigitalMultiplier, V::DigitalMultiplier},
        translation_case_t{D::DigitalMultiplierLimit, V::DigitalMultiplierLimit},
        translation_case_t{D::IntelligentFraming, V::IntelligentFraming},
        translation_case_t{D::IntelligentFramingSpeed, V::IntelligentFramingSpeed},
        translation_case_t{D::IntelligentFramingFramingSize, V::IntelligentFramingFramingSize},
        translation_case_t{D::IntelligentFramingMaximumZoom, V::IntelligentFramingMaximumZoom},
        translation_case_t{D::IntelligentFramingMovement, V::IntelligentFramingMovement},
        translation_case_t{D::PanRelative, V::PanRelative}, translation_case_t{D::TiltRelative, V::TiltRelative},
        translation_case_t{D::PanAbsolute, V::PanAbsolute}, translation_case_t{D::TiltAbsolute, V::TiltAbsolute},
        translation_case_t{D::ZoomFactor, V::ZoomFactor},
        translation_case_t{D::ResetAllSettings, V::ResetAllSettings},
        translation_case_t{D::PowerlineFrequency, V::PowerlineFrequency},
        translation_case_t{D::AutoExposureMode, V::Unknown}, translation_case_t{D::ExposureTimeAbsolute, V::Unknown},
        translation_case_t{D::ZoomRelative, V::Unknown}, translation_case_t{D::AnalogVideoStandard, V::Unknown},
        translation_case_t{D::AnalogVideoLockStatus, V::Unknown}, translation_case_t{D::TeamsEnabled, V::Unknown},
        translation_case_t{D::Undefined, V::Unknown}));

}  // namespace
}  // namespace ulvor::dci::test
