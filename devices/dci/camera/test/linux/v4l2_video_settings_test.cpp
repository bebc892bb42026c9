// The camera settings against a scripted camera that answers as uvcvideo does: standard
// controls with and without an automatic mode, the maker's extension-unit controls (one
// present unit, one byte each; a misbuilt control of two bytes), and the failures a
// camera can give.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>

#include "dci/camera/v4l2_video_settings.h"
#include "dci/common/errors.h"
#include "platform/v4l2/scripted_camera.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using platform::v4l2::control_info_t;
using platform::v4l2::ScriptedCamera;
using V = video_feature_e;

// Unit numbers of the scripted camera. The same two constants register the controls and configure
// the settings, so both sides agree on where a selector lives.
constexpr std::uint8_t picture_unit = 4;
constexpr std::uint8_t framing_unit = 8;

// A standard control is given as type, minimum, maximum, step, default and flags. An extension
// control is given as its capability bits followed by the current, minimum, maximum, step and
// default bytes. In the capability bits 1 means readable and 2 writable, so 0x03 allows both.
std::shared_ptr<ScriptedCamera> make_camera() {
    auto c = ScriptedCamera::create();
    c->add_control(V4L2_CID_BRIGHTNESS, {V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0});
    // Paired with the brightness control above, this gives Brightness its automatic mode.
    // Saturation has no such partner and serves as the counterexample.
    c->add_control(V4L2_CID_AUTOBRIGHTNESS, {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0, 0});
    c->add_control(V4L2_CID_SATURATION, {V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 64, 0});
    c->add_control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, {V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600, 0});
    c->add_control(V4L2_CID_AUTO_WHITE_BALANCE, {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0});
    // A relative pan reported 0..1 with a default the settings must not read.
    c->add_control(V4L2_CID_PAN_SPEED, {V4L2_CTRL_TYPE_INTEGER, 0, 1, 1, 5, 0});
    // The control exists but cannot be written, which must count as unsupported.
    c->add_control(V4L2_CID_ZOOM_ABSOLUTE, {V4L2_CTRL_TYPE_INTEGER, 100, 500, 1, 100, V4L2_CTRL_FLAG_READ_ONLY});
    // A disabled control must look to the settings just like an absent one.
    c->add_control(V4L2_CID_TILT_ABSOLUTE, {V4L2_CTRL_TYPE_INTEGER, -10, 10, 1, 0, V4L2_CTRL_FLAG_DISABLED});
    c->add_control(V4L2_CID_EXPOSURE_AUTO_PRIORITY, {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0, 0});
    c->add_control(V4L2_CID_EXPOSURE_ABSOLUTE, {V4L2_CTRL_TYPE_INTEGER64, 0, 10000, 1, 100, 0});
    // HorizontalFlip: range step 0, 0..1, default 0.
    c->add_extension_control(picture_unit, 25, {0x03, {0x00}, {0x00}, {0x01}, {0x00}, {0x00}});
    // VerticalFlip can only be read.
    c->add_extension_control(picture_unit, 24, {0x01, {0x00}, {0x00}, {0x01}, {0x00}, {0x00}});
    // ExposureCompensation holds a negative value.
    c->add_extension_control(picture_unit, 11, {0x03, {0xFE}, {0xFA}, {0x06}, {0x01}, {0x00}});
    // ZoomFactor answers with two bytes.
    c->add_extension_control(framing_unit, 18, {0x03, {0x01, 0x00}, {0x00, 0x00}, {0x04, 0x00}, {0x01, 0x00},
                                                {0x01, 0x00}});
    return c;
}

// Each test gets a new log, camera and settings object, so writes and log counts start afresh.
class V4l2Settings : public ::testing::Test {
protected:
    // Searches everything logged so far in the test for a part of a line at exactly the given
    // level.
    bool logged(Logger::warning_level_e level, const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.level == level && l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Members are built in this order: the log must exist before anything can write to it, and
    // settings opens the camera declared just above it.
    ScopedRecordingLogger log;
    std::shared_ptr<ScriptedCamera> camera = make_camera();
    V4l2VideoSettings settings{camera->open(), {picture_unit, framing_unit}};
};

// One row of the support table: the feature asked about, the expected answer and a part of the log
// line that goes with it.
struct supported_case_t {
    const char* name;
    video_feature_e feature;
    result_e result;
    const char* line;
};

class Supported : public V4l2Settings, public ::testing::WithParamInterface<supported_case_t> {};

TEST_P(Supported, NeedsAControlTheCameraCanReadAndWrite) {
    const auto& c = GetParam();
    EXPECT_EQ(settings.is_feature_supported(c.feature), c.result);
    // A case with an empty line skips the log check.
    if (c.line[0] != '\0') {
        // A control that is missing or lacks access is ordinary and logged as information. A
        // control of the wrong size is an error.
        EXPECT_TRUE(logged(c.result == result_e::CommandUnexpectedPacket ? Logger::warning_level_e::Error
                                                                        : Logger::warning_level_e::Information,
                           c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Supported,
    ::testing::Values(
        supported_case_t{"standard", V::Brightness, result_e::Success, ""},
        supported_case_t{"extension_unit", V::HorizontalFlip, result_e::Success, ""},
        supported_case_t{"read_only", V::ZoomAbsolute, result_e::FeatureUnsupported,
                         "feature='ZoomAbsolute', flags=1, doesn't support get and set"},
        supported_case_t{"extension_read_only", V::VerticalFlip, result_e::FeatureUnsupported, "flags=1"},
        supported_case_t{"absent", V::Contrast, result_e::FeatureUnsupported,
                         "feature='Contrast' not supported res=IoNotFound"},
        supported_case_t{"disabled", V::TiltAbsolute, result_e::FeatureUnsupported, "not supported res=IoNotFound"},
        supported_case_t{"no_v4l2_control", V::ScanningMode, result_e::FeatureUnsupported, "not supported"},
        supported_case_t{"absent_selector", V::IntelligentFramingSpeed, result_e::FeatureUnsupported,
                         "not supported"},
        supported_case_t{"wrong_size", V::ZoomFactor, result_e::CommandUnexpectedPacket,
                         "feature='ZoomFactor' not supported, wrong packet size=2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two calls report the same missing unit differently: the support check turns it into
// FeatureUnsupported, while a direct read returns the underlying IoNotFound.
TEST_F(V4l2Settings, AMissingExtensionUnitSupportsNoneOfItsFeatures) {
    V4l2VideoSettings without_framing{camera->open(), {picture_unit, std::nullopt}};
    EXPECT_EQ(without_framing.is_feature_supported(V::ZoomFactor), result_e::FeatureUnsupported);
    video_value_t value;
    EXPECT_EQ(without_framing.get_setting(V::ZoomFactor, value), result_e::IoNotFound);
}

// The expected range is written as minimum, maximum, step, default and whether the feature has an
// automatic mode.
struct range_case_t {
    const char* name;
    video_feature_e feature;
    value_range_t range;
};

class Range : public V4l2Settings, public ::testing::WithParamInterface<range_case_t> {};

// Compares the whole range at once, so a wrong step or automatic flag fails the case just as a
// wrong limit does.
TEST_P(Range, ReadsRangeDefaultAndAutomaticMode) {
    feature_properties_t properties;
    ASSERT_EQ(settings.get_feature_properties(GetParam().feature, properties), result_e::Success);
    ASSERT_TRUE(properties.range);
    EXPECT_EQ(*properties.range, GetParam().range);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Range,
    ::testing::Values(range_case_t{"brightness", V::Brightness, {-64, 64, 1, 0, true}},
                      range_case_t{"without_automatic_mode", V::Saturation, {0, 100, 1, 64, false}},
                      range_case_t{"white_balance", V::WhiteBalanceTemperature, {2800, 6500, 10, 4600, true}},
                      range_case_t{"relative_pan_is_symmetric_and_rests_at_0", V::PanRelative, {-1, 1, 1, 0, false}},
                      range_case_t{"extension_unit_bytes", V::HorizontalFlip, {0, 1, 0, 0, false}},
                      range_case_t{"signed_extension_bytes", V::ExposureCompensation, {-6, 6, 1, 0, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(V4l2Settings, RangeFailuresKeepWhatWasRead) {
    feature_properties_t properties;
    EXPECT_EQ(settings.get_feature_properties(V::Contrast, properties), result_e::IoNotFound);
    EXPECT_FALSE(properties.range);
    EXPECT_TRUE(logged(Logger::warning_level_e::Error, "failed to get range for Contrast, result IoNotFound"));
    // ZoomFactor exists but answers with two bytes, so the query reaches the camera and fails only
    // when the answer is parsed.
    EXPECT_EQ(settings.get_feature_properties(V::ZoomFactor, properties), result_e::GenericFailure);
    EXPECT_TRUE(logged(Logger::warning_level_e::Critical, "failed to parse range for ZoomFactor"));
    // A 64-bit control does not fit a setting's value.
    EXPECT_EQ(settings.get_feature_properties(V::ExposureTimeAbsolute, properties), result_e::GenericFailure);
    // The capability read fails after range and default were read.
    camera->add_control(V4L2_CID_GAMMA, {V4L2_CTRL_TYPE_INTEGER, 100, 300, 1, 220, V4L2_CTRL_FLAG_WRITE_ONLY});
    // A write-only control still reports its limits and default, but reading its current value
    // fails. The default of 220 checked below shows that the range had been stored before the
    // error was returned.
    EXPECT_EQ(settings.get_feature_properties(V::Gamma, properties), result_e::IoError);
    ASSERT_TRUE(properties.range);
    EXPECT_EQ(properties.range->default_val, 220);
    EXPECT_TRUE(logged(Logger::warning_level_e::Error, "failed to get Capability, result=IoError"));
}

TEST_F(V4l2Settings, ManualAndAutomaticValuesReachTheCamera) {
    // A manual write does two things: it switches the automatic mode off and then stores the
    // number.
    ASSERT_EQ(settings.set_setting(V::Brightness, {40, false}), result_e::Success);
    EXPECT_EQ(camera->value(V4L2_CID_AUTOBRIGHTNESS), 0);
    EXPECT_EQ(camera->value(V4L2_CID_BRIGHTNESS), 40);
    video_value_t value;
    ASSERT_EQ(settings.get_setting(V::Brightness, value), result_e::Success);
    EXPECT_EQ(value, (video_value_t{40, false}));

    // Automatic: only the automatic mode is switched on; the manual value stays.
    ASSERT_EQ(settings.set_setting(V::Brightness, {128, true}), result_e::Success);
    EXPECT_EQ(camera->value(V4L2_CID_AUTOBRIGHTNESS), 1);
    EXPECT_EQ(camera->value(V4L2_CID_BRIGHTNESS), 40);
    ASSERT_EQ(settings.get_setting(V::Brightness, value), result_e::Success);
    EXPECT_EQ(value, (video_value_t{40, true}));

    // A manual white balance first leaves the automatic mode the camera starts in.
    ASSERT_EQ(settings.set_setting(V::WhiteBalanceTemperature, {5000, false}), result_e::Success);
    const auto writes = camera->writes();
    // Guards the index below, since size() - 2 would wrap around with fewer than two writes.
    ASSERT_GE(writes.size(), 2u);
    // A recorded write holds control, value, unit, selector and data. Standard controls leave the
    // last three empty or zero, and extension units leave the first two at zero. The check
    // requires the mode to be switched off before the temperature is written.
    EXPECT_EQ(writes[writes.size() - 2], (ScriptedCamera::write_t{V4L2_CID_AUTO_WHITE_BALANCE, 0, 0, 0, {}}));
    EXPECT_EQ(writes.back(), (ScriptedCamera::write_t{V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000, 0, 0, {}}));

    // A feature without an automatic mode cannot be made automatic.
    EXPECT_EQ(settings.set_setting(V::Saturation, {1, true}), result_e::IoNotFound);
}

TEST_F(V4l2Settings, ExtensionUnitValuesAreOneSignedByte) {
    // 0x101 is 257, and only its low byte 0x01 fits the control. The write that reaches the camera
    // is therefore one byte with the value 1.
    ASSERT_EQ(settings.set_setting(V::HorizontalFlip, {0x101, false}), result_e::Success);
    EXPECT_EQ(camera->writes().back(), (ScriptedCamera::write_t{0, 0, picture_unit, 25, {0x01}}));
    video_value_t value;
    ASSERT_EQ(settings.get_setting(V::HorizontalFlip, value), result_e::Success);
    EXPECT_EQ(value, (video_value_t{1, false}));
    ASSERT_EQ(settings.get_setting(V::ExposureCompensation, value), result_e::Success);
    // The camera holds 0xFE, which is -2 as a signed byte. Read as unsigned it would be 254,
    // outside the range of -6..6.
    EXPECT_EQ(value.value, -2);
    EXPECT_EQ(settings.get_setting(V::ZoomFactor, value), result_e::GenericFailure);
    EXPECT_TRUE(logged(Logger::warning_level_e::Critical, "get_value_from_union Wrong return size=2"));
}

TEST_F(V4l2Settings, AValueThatIsNotReadIsAFailureAfterTheRead) {
    // Starts at 7, a number the control cannot hold, so the later check shows that the failed read
    // left the caller's value alone.
    video_value_t value{7, false};
    // The control is present and readable. The failure comes from converting the answer, for which
    // this feature has no rule.
    EXPECT_EQ(settings.get_setting(V::AutoExposurePriority, value), result_e::GenericFailure);
    EXPECT_EQ(value.value, 7);
    EXPECT_TRUE(logged(Logger::warning_level_e::Critical,
                       "get_value_from_union Unknown video feature=AutoExposurePriority"));
}

// Two kinds of refusal meet here: the property query, write and read return an error code, while
// the support check throws for a feature that has no control behind it.
TEST_F(V4l2Settings, ResetAllSettingsIsRefusedAndFeaturesWithoutPropertyThrow) {
    feature_properties_t properties;
    video_value_t value;
    EXPECT_EQ(settings.get_feature_properties(V::ResetAllSettings, properties), result_e::FeatureIsAnAction);
    EXPECT_EQ(settings.set_setting(V::ResetAllSettings, value), result_e::InvalidParameter);
    EXPECT_EQ(settings.get_setting(V::ResetAllSettings, value), result_e::InvalidParameter);
    // Each of the three refused calls above logs one critical line, and the log is new for this
    // test.
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 3u);
    for (const auto feature : {V::Unknown, V::NoiseReduction2D, V::AudioEnable, V::ResetAllSettings}) {
        try {
            settings.is_feature_supported(feature);
            // Records the failure without leaving the loop, so the remaining features are still
            // checked.
            ADD_FAILURE() << "no exception for " << static_cast<int>(feature);
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), result_e::InvalidParameter);
            EXPECT_NE(std::string(e.what()).find("get_ks_property_all: Unknown video feature"), std::string::npos);
        }
    }
}

TEST_F(V4l2Settings, WithoutTheCameraEveryOperationAnswersNoInterface) {
    // Settings can be built without a connection. Each operation then reports the missing
    // interface instead of using the null pointer.
    V4l2VideoSettings none{nullptr, {}};
    feature_properties_t properties;
    video_value_t value;
    EXPECT_EQ(none.is_feature_supported(V::Brightness), result_e::IoNoInterface);
    EXPECT_TRUE(logged(Logger::warning_level_e::Error, "device i/o interface not available"));
    EXPECT_EQ(none.get_feature_properties(V::Brightness, properties), result_e::IoNoInterface);
    EXPECT_EQ(none.set_setting(V::Brightness, value), result_e::IoNoInterface);
    EXPECT_EQ(none.get_setting(V::Brightness, value), result_e::IoNoInterface);
    EXPECT_FALSE(properties.range);
}

TEST_F(V4l2Settings, AnUnpluggedOrFailingCameraGivesItsError) {
    video_value_t value;
    // The simulated error hits the next camera access, and EIO must come back as IoError.
    camera->fail_next(EIO);
    EXPECT_EQ(settings.get_setting(V::Brightness, value), result_e::IoError);
    // Done last because the camera is not plugged in again. The support check must now return
    // DeviceRemoved; answering FeatureUnsupported would hide that the camera is gone.
    camera->unplug();
    EXPECT_EQ(settings.is_feature_supported(V::Brightness), result_e::DeviceRemoved);
    EXPECT_EQ(settings.set_setting(V::HorizontalFlip, value), result_e::DeviceRemoved);
}

// Uses real paths and needs no scripted camera, so it stands outside the fixture and keeps its own
// log.
TEST(V4l2SettingsOpen, ANodeThatCannotBeOpenedOrIsNoCameraThrows) {
    ScopedRecordingLogger log;
    try {
        V4l2VideoSettings::open("/dev/ulvor-no-such-video-node", {});
        ADD_FAILURE() << "a missing node opened";
    } catch (const dci_system_error& e) {
        // A path that does not exist is reported in the same way as a camera that has been pulled
        // out.
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
    }
    try {
        // This node exists and can be opened, so the failure has to come from finding out that it
        // is not a video device.
        V4l2VideoSettings::open("/dev/null", {});
        ADD_FAILURE() << "/dev/null opened as a camera";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::IoNotFound);
    }
    // Neither is an unexpected error.
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 0u);
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

TEST(CameraExtensionUnits, AreFoundByTheirGuidsInTheNodesControlInterface) {
    // VideoControl interface 1 with the framing unit as unit 8 and no picture unit.
    const std::vector<std::uint8_t> descriptors{
        0x09, 0x02, 0x2E, 0x00, 0x01, 0x01, 0x00, 0x80, 0xFA,  // configuration
        0x09, 0x04, 0x01, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x00,  // VideoControl interface 1
        0x1C, 0x24, 0x06, 0x08, 0x1C, 0xDF, 0x34, 0x0C, 0xEC, 0x33, 0x7A, 0x42, 0xA6, 0x69,
        0x29, 0x2B, 0xAB, 0x69, 0xD9, 0x8F, 0x18, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0x00, 0x00,  // extension unit 8
    };
    // The result lists the picture unit first and the framing unit second. Only the second is
    // present, under its unit number 8.
    EXPECT_EQ(find_camera_extension_units(descriptors, 1), (camera_extension_units_t{std::nullopt, 8}));
    // The same bytes searched for interface 0 give nothing, because the unit belongs to interface
    // 1. A camera with several control interfaces must not lend its units to the wrong node.
    EXPECT_EQ(find_camera_extension_units(descriptors, 0), camera_extension_units_t{});
}

}  // namespace
}  // namespace ulvor::dci::test
