// The Xandrel settings over a scripted camera: list features and their mappings, value
// features, the resets, and what is refused.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>

#include "dci/camera/camera_features.h"
#include "dci/camera/v4l2_video_properties.h"
#include "dci/camera/v4l2_video_settings.h"
#include "dci/camera/xandrel_device.h"
#include "dci/camera/xandrel_settings.h"
#include "dci/common/errors.h"
#include "platform/v4l2/scripted_camera.h"
#include "listed_features.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using platform::v4l2::ScriptedCamera;
using F = device_feature_e;
using FV = feature_value_e;

// Shared by the scripted camera and the settings under test, which must agree on the unit numbers
// for a selector to be found.
constexpr std::uint8_t picture_unit = 4;
constexpr std::uint8_t framing_unit = 8;

// Builds a control that can be read and written, with minimum 0 and step 1 fixed. Only the current
// value, the maximum and the default differ between the controls below.
ScriptedCamera::extension_control_t one_byte(std::uint8_t current, std::uint8_t max, std::uint8_t def) {
    return {0x03, {current}, {0x00}, {max}, {0x01}, {def}};
}

// Several numbers are picked to provoke a particular path, so changing one can empty a test of its
// meaning. The comments on the single controls and the tests tell which number matters where.
std::shared_ptr<ScriptedCamera> make_camera() {
    auto c = ScriptedCamera::create();
    c->add_control(V4L2_CID_BRIGHTNESS, {V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 10, 0});
    c->add_control(V4L2_CID_AUTOBRIGHTNESS, {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0, 0});
    c->add_control(V4L2_CID_SATURATION, {V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 64, 0});
    // The default 3 has no entry in the PowerlineFrequency row, which ends at 2. Describing this
    // feature must therefore fail.
    c->add_control(V4L2_CID_POWER_LINE_FREQUENCY, {V4L2_CTRL_TYPE_MENU, 0, 3, 1, 3, 0});
    c->add_extension_control(picture_unit, 25, one_byte(0, 1, 0));  // mirror
    // Framing is off now but on by default, so its default value can be told apart from its
    // current one.
    c->add_extension_control(picture_unit, 17, one_byte(0, 1, 1));  // intelligent framing
    // The current value 0 is missing from the row for maximum zoom, which starts at 1, so reading
    // it must fail.
    c->add_extension_control(picture_unit, 5, one_byte(0, 4, 2));   // maximum zoom
    c->add_extension_control(framing_unit, 15, one_byte(1, 2, 1));  // speed
    c->add_extension_control(framing_unit, 18, one_byte(0, 4, 0));  // zoom factor
    return c;
}

// A device of the type that the constructor's cast accepts, made from fixed details and without
// any hardware.
class XandrelOnCamera : public XandrelDevice {
public:
    XandrelOnCamera()
        : XandrelDevice({}, internal_device_details_t(hardware_id_t{0x1395, 0x0600, 0x0100, {}, "", "Camera", ""})) {}
};

// The settings sit on the real V4L2 layer, so a test sees the bytes and control values that arrive
// at the scripted camera.
struct XandrelSettingsFixture : ::testing::Test {
    // Looks for a part of any line logged so far and ignores its level.
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Undefined is a suitable default for reads, where the value is only an output.
    device_setting_t setting(F f, setting_value_t v = FV::Undefined) {
        device_setting_t s;
        s.feature = f;
        s.value = v;
        return s;
    }
    // Returns what was written after the first n writes. The count must come from an earlier size
    // of the same list, as a larger one would step past its end.
    std::vector<ScriptedCamera::write_t> writes_since(std::size_t n) const {
        auto all = camera->writes();
        return {all.begin() + static_cast<std::ptrdiff_t>(n), all.end()};
    }

    ScopedRecordingLogger log;
    std::shared_ptr<ScriptedCamera> camera = make_camera();
    std::shared_ptr<XandrelOnCamera> device = std::make_shared<XandrelOnCamera>();
    // Declared last because it needs both the device and the opened camera above.
    XandrelSettings settings{device,
                             std::make_unique<V4l2VideoSettings>(camera->open(),
                                                                 camera_extension_units_t{picture_unit, framing_unit})};
};

TEST_F(XandrelSettingsFixture, ListFeaturesMapCameraNumbers) {
    ASSERT_EQ(settings.set_setting(setting(F::MirrorImage, FV::MirrorImageEnabled)), result_e::Success);
    // MirrorImageEnabled has the number 1 in its row, so one byte with the value 1 must reach
    // selector 25 of the picture unit.
    const auto w = camera->writes().back();
    EXPECT_EQ(w.unit, picture_unit);
    EXPECT_EQ(w.selector, 25);
    EXPECT_EQ(w.data, std::vector<std::uint8_t>{1});
    auto read = setting(F::ZoomFactor);
    ASSERT_EQ(settings.get_setting(read), result_e::Success);
    // The camera holds 0 for the zoom factor and 1 for the framing speed. Their rows turn these
    // into ZoomFactor1x and IntelligentFramingSpeedNormal.
    EXPECT_EQ(std::get<FV>(read.value), FV::ZoomFactor1x);
    read = setting(F::IntelligentFramingSpeed);
    ASSERT_EQ(settings.get_setting(read), result_e::Success);
    EXPECT_EQ(std::get<FV>(read.value), FV::IntelligentFramingSpeedNormal);

    auto zoom = setting(F::IntelligentFramingMaximumZoom);
    EXPECT_EQ(settings.get_setting(zoom), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(logged("XandrelSettings::_get_setting unsupported value=0, for feature"));

    std::vector<FV> values;
    ASSERT_EQ(settings.get_list_of_values(F::PowerlineFrequency, values), result_e::Success);
    EXPECT_EQ(values, (std::vector<FV>{FV::PowerlineFrequencyDisabled, FV::PowerlineFrequency50Hz,
                                       FV::PowerlineFrequency60Hz}));
    // The vector still holds three values from the call before, so the comparison also shows that
    // old entries are removed.
    ASSERT_EQ(settings.get_list_of_values(F::Brightness, values), result_e::Success);
    EXPECT_EQ(values, std::vector<FV>{FV::VideoSetting});
    ASSERT_EQ(settings.get_list_of_values(F::ResetAllSettings, values), result_e::Success);
    EXPECT_TRUE(values.empty());
}

TEST_F(XandrelSettingsFixture, WrongValuesAreRefusedWithoutWriting) {
    // Comparing the number of writes before and after shows that each refusal happens before the
    // camera is touched.
    const auto before = camera->writes().size();
    // The three refusals differ: a number given for a list feature, a named value from another
    // feature's list, and a named value given for a feature that takes a number.
    EXPECT_EQ(settings.set_setting(setting(F::ZoomFactor, video_value_t{2, false})), result_e::InvalidParameter);
    EXPECT_TRUE(logged("XandrelSettings::_set_setting wrong value variant, for feature"));
    EXPECT_EQ(settings.set_setting(setting(F::ZoomFactor, FV::MirrorImageEnabled)), result_e::InvalidParameter);
    EXPECT_TRUE(logged("XandrelSettings::_set_setting wrong value"));
    EXPECT_EQ(settings.set_setting(setting(F::Brightness, FV::MirrorImageEnabled)), result_e::InvalidParameter);
    EXPECT_TRUE(logged("XandrelSettings::_set_setting wrong device setting"));
    EXPECT_EQ(camera->writes().size(), before);
    EXPECT_EQ(settings.lock_feature(F::Brightness), result_e::FeatureUnsupported);
}

TEST_F(XandrelSettingsFixture, PropertiesOfListFeaturesCarryTheirDefaultValue) {
    feature_description_t d;
    ASSERT_EQ(settings.get_feature_properties(F::IntelligentFraming, d), result_e::Success);
    // The camera's default 1 becomes IntelligentFramingOn, and the range it came from is removed
    // from the answer.
    EXPECT_EQ(d.properties.default_value, FV::IntelligentFramingOn);
    EXPECT_FALSE(d.properties.range);
    EXPECT_EQ(d.properties.category, device_feature_category_e::VideoAdjustments);

    feature_description_t power;
    EXPECT_EQ(settings.get_feature_properties(F::PowerlineFrequency, power), result_e::InvalidParameter);
    EXPECT_TRUE(logged("XandrelSettings::_get_feature_properties: wrong default value for PowerlineFrequency value=3"));
    // The range is dropped before the default is converted, so it is gone even though the call
    // failed.
    EXPECT_FALSE(power.properties.range);

    feature_description_t brightness;
    ASSERT_EQ(settings.get_feature_properties(F::Brightness, brightness), result_e::Success);
    ASSERT_TRUE(brightness.properties.range);
    // A feature without a list keeps its range and raw default, and the automatic flag comes from
    // the separate automatic brightness control.
    EXPECT_EQ(brightness.properties.range->default_val, 10);
    EXPECT_TRUE(brightness.properties.range->auto_support);

    feature_description_t reset;
    ASSERT_EQ(settings.get_feature_properties(F::ResetAllSettings, reset), result_e::Success);
    EXPECT_EQ(reset.properties, reset_all_settings_feature().properties);
}

TEST_F(XandrelSettingsFixture, OnlyFeaturesWithACameraCounterpartAreListed) {
    std::vector<F> list;
    ASSERT_EQ(settings.get_list_of_features(list), result_e::Success);
    for (const F f : {F::AutoExposureMode, F::ExposureTimeAbsolute, F::ZoomRelative, F::AnalogVideoStandard,
                      F::AnalogVideoLockStatus, F::Hue}) {
        EXPECT_EQ(std::find(list.begin(), list.end(), f), list.end()) << static_cast<int>(f);
    }
    EXPECT_TRUE(logged("XandrelSettings::_is_feature_supported: feature=AutoExposureMode, disabled do to complex "
                       "value") ||
                logged("disabled do to complex value"));
    for (const F f : {F::Brightness, F::MirrorImage, F::IntelligentFraming, F::ZoomFactor, F::ResetAllSettings}) {
        EXPECT_NE(std::find(list.begin(), list.end(), f), list.end()) << static_cast<int>(f);
    }
    // The list keeps the candidates' order.
    std::vector<F> ordered;
    // Filters the full candidate list down to the features found. Equality with the result shows
    // that the order is kept and that nothing is repeated or added.
    for (const F f : camera_features()) {
        if (std::find(list.begin(), list.end(), f) != list.end()) {
            ordered.push_back(f);
        }
    }
    EXPECT_EQ(list, ordered);
}

// The expected writes are automatic brightness 0, brightness 10 and automatic brightness 1, which
// leaves the default number stored beneath the automatic mode.
TEST_F(XandrelSettingsFixture, AResetOfAFeatureWithAnAutomaticModeWritesTheDefaultTwice) {
    const auto before = camera->writes().size();
    ASSERT_EQ(settings.reset_setting_to_default(F::Brightness), result_e::Success);
    std::vector<std::pair<std::uint32_t, std::int32_t>> written;
    for (const auto& w : writes_since(before)) {
        written.emplace_back(w.control, w.value);
    }
    // Manual with the default first, then automatic.
    ASSERT_FALSE(written.empty());
    // The last write decides the mode the camera is left in, so it must be the one that switches
    // automatic on.
    EXPECT_EQ(written.back(), (std::pair<std::uint32_t, std::int32_t>{V4L2_CID_AUTOBRIGHTNESS, 1}));
    EXPECT_NE(std::find(written.begin(), written.end(), std::pair<std::uint32_t, std::int32_t>{V4L2_CID_BRIGHTNESS, 10}),
              written.end());
    // Exactly one switch to manual shows that the number was restored in a single manual pass.
    EXPECT_EQ(std::count(written.begin(), written.end(), std::pair<std::uint32_t, std::int32_t>{V4L2_CID_AUTOBRIGHTNESS, 0}),
              1);
}

TEST_F(XandrelSettingsFixture, WritingResetAllSettingsResetsEverythingWhateverItCarries) {
    // Moves saturation away from its default of 64, so the final check can only pass if the reset
    // really wrote it.
    camera->set_control(V4L2_CID_SATURATION, 3);
    const auto before = camera->writes().size();
    // Intelligent framing is switched on first; every other feature returns to the
    // camera's own default.
    const result_e r = settings.set_setting(setting(F::ResetAllSettings, video_value_t{99, true}));
    const auto written = writes_since(before);
    ASSERT_FALSE(written.empty());
    // Selector 17 is the framing switch, and its byte 1 means on. It has to be the very first
    // write of the reset.
    EXPECT_EQ(written.front().unit, picture_unit);
    EXPECT_EQ(written.front().selector, 17);
    EXPECT_EQ(written.front().data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(r, result_e::Success);
    EXPECT_EQ(camera->value(V4L2_CID_SATURATION), 64);
}

// A camera whose properties come without a range.
class RangelessCamera : public IVideoSettings {
public:
    result_e is_feature_supported(video_feature_e) override { return result_e::Success; }
    result_e get_feature_properties(video_feature_e, feature_properties_t&) override { return result_e::Success; }
    result_e set_setting(video_feature_e, const video_value_t&) override { return result_e::Success; }
    result_e get_setting(video_feature_e, video_value_t&) override { return result_e::Success; }
};

TEST(XandrelSettingsRecord, AListFeatureWithoutARangeFailsWithoutThrowing) {
    ScopedRecordingLogger log;
    auto device = std::make_shared<XandrelOnCamera>();
    XandrelSettings settings(device, std::make_unique<RangelessCamera>());
    feature_description_t d;
    // The missing range must be noticed before the default is read from it, and reported as an
    // error code.
    EXPECT_EQ(settings.get_feature_properties(F::MirrorImage, d), result_e::GenericFailure);
    // The reset reads its default by a separate path, which needs the same check.
    EXPECT_EQ(settings.reset_setting_to_default(F::Brightness), result_e::GenericFailure);
    try {
        XandrelSettings missing(device, nullptr);
        // Reached only if the constructor accepts a null video settings object.
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
    }
}

// A camera with a control for every camera feature a Linux camera can have: every feature
// the settings then list is written and read through the camera's controls.
TEST(XandrelSettingsOnEveryControl, EveryListedFeatureAnswersThroughTheCamera) {
    auto full = ScriptedCamera::create();
    for (const auto feature : camera_features()) {
        const auto property = video_property_of(IVideoSettings::device_to_video_feature(feature));
        // A feature without a video property on Linux gets no control on this camera.
        if (!property) {
            continue;
        }
        if (property->kind == video_property_t::kind_e::extension_unit) {
            const auto unit = property->unit == camera_extension_unit_e::picture ? picture_unit : framing_unit;
            // Current value and default are both 1, the one number that each row of the list
            // feature table contains. Every list feature can therefore be described and read back;
            // 0 would be missing for the maximum zoom.
            full->add_extension_control(unit, property->selector, one_byte(1, 4, 1));
            continue;
        }
        // Zero means that the feature has no control of this kind, so a feature may have the
        // value, the automatic control or both.
        if (property->control != 0) {
            full->add_control(property->control, {V4L2_CTRL_TYPE_INTEGER, 0, 4, 1, 1, 0});
        }
        if (property->auto_control != 0) {
            // Either mode number can be the larger one, so the maximum is taken from both. The
            // control starts in the manual mode, with auto_off as its default.
            const auto top = std::max(property->auto_on, property->auto_off);
            full->add_control(property->auto_control, {V4L2_CTRL_TYPE_INTEGER, 0, top, 1, property->auto_off, 0});
        }
    }
    auto device = std::make_shared<XandrelOnCamera>();
    XandrelSettings settings{device, std::make_unique<V4l2VideoSettings>(
                                         full->open(), camera_extension_units_t{picture_unit, framing_unit})};
    // The features to be checked come from the settings themselves, so a feature that becomes
    // listed later is tested without a change here.
    test::listed_row_t row{"product 0x0600", 0, 0x0600, {}};
    ASSERT_EQ(settings.get_list_of_features(row.features), result_e::Success);
    using test::feature_operation_e;
    // Listed features that are expected to fail when read, each with its reason and exact result.
    // They can still be written, so only the get operation is named.
    const std::vector<test::without_operation_t> exceptions{
        {F::ResetAllSettings, feature_operation_e::get, "an action: nothing to read", result_e::InvalidParameter},
        {F::AutoExposurePriority, feature_operation_e::get, "the camera's answer for it is not read",
         result_e::GenericFailure},
    };
    // The helper chooses the feature and the operation, and the lambda carries them out on the
    // settings built above.
    test::expect_listed_features_answer({row}, exceptions, [&settings](const test::listed_row_t&, F feature,
                                                                       feature_operation_e operation) {
        return test::read_or_write(settings, feature, operation);
    });
}

}  // namespace
}  // namespace ulvor::dci::test
