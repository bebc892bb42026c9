/*
 * Maps a camera feature to the V4L2 control or extension-unit selector that carries it, by a
 * linear search through a constant table. V4l2VideoSettings looks the feature up before its
 * requests and takes the route from the row's kind. A row whose control is 0 is not the same as no
 * row: the first gives a property whose requests end in IoNotFound, the second gives nullopt, on
 * which request_property throws.
 */
#include <linux/videodev2.h>

#include "dci/camera/v4l2_video_properties.h"

namespace ulvor::dci {

namespace {

using V = video_feature_e;
using K = video_property_t::kind_e;
// Standard rows name this unit only to fill the column; the unit is read for extension-unit
// requests alone.
constexpr auto picture = camera_extension_unit_e::picture;
constexpr auto framing = camera_extension_unit_e::framing;

// The initialisers below are positional, so reordering the members of video_property_t changes
// what the rows mean. The ZoomFactor row, for example, reads: extension unit, no control, no
// automatic control, automatic values 1 and 0, unit framing, selector 18, readable. A selector
// counts only together with its unit: 17 is IntelligentFraming on picture but the framing size on
// framing. AutoExposureMode and ExposureTimeAbsolute have the same property, so setting either one
// writes the same controls.
struct row_t {
    video_feature_e feature;
    video_property_t property;
};

// uvcvideo offers the UVC relative pan/tilt and zoom controls as the V4L2 speed and
// continuous-zoom controls. Scanning mode, relative exposure, the white balance
// components as one value and the digital multiplier have no V4L2 control; automatic
// exposure is the aperture-priority mode, the one webcams offer.
constexpr row_t rows[] = {
    {V::ScanningMode, {K::standard, 0, 0, 1, 0, picture, 0, false}},
    {V::AutoExposureMode,
     {K::standard, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY,
      V4L2_EXPOSURE_MANUAL, picture, 0, true}},
    {V::AutoExposurePriority, {K::standard, V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0, 1, 0, picture, 0, false}},
    {V::ExposureTimeAbsolute,
     {K::standard, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY,
      V4L2_EXPOSURE_MANUAL, picture, 0, true}},
    {V::ExposureTimeRelative, {K::standard, 0, 0, 1, 0, picture, 0, false}},
    {V::ZoomAbsolute, {K::standard, V4L2_CID_ZOOM_ABSOLUTE, 0, 1, 0, picture, 0, true}},
    {V::ZoomRelative, {K::standard, V4L2_CID_ZOOM_CONTINUOUS, 0, 1, 0, picture, 0, true}},
    {V::PanAbsolute, {K::standard, V4L2_CID_PAN_ABSOLUTE, 0, 1, 0, picture, 0, true}},
    {V::TiltAbsolute, {K::standard, V4L2_CID_TILT_ABSOLUTE, 0, 1, 0, picture, 0, true}},
    {V::PanRelative, {K::standard, V4L2_CID_PAN_SPEED, 0, 1, 0, picture, 0, true}},
    {V::TiltRelative, {K::standard, V4L2_CID_TILT_SPEED, 0, 1, 0, picture, 0, true}},
    {V::BacklightCompensation, {K::standard, V4L2_CID_BACKLIGHT_COMPENSATION, 0, 1, 0, picture, 0, true}},
    {V::Brightness, {K::standard, V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS, 1, 0, picture, 0, true}},
    {V::Contrast, {K::standard, V4L2_CID_CONTRAST, 0, 1, 0, picture, 0, true}},
    {V::Saturation, {K::standard, V4L2_CID_SATURATION, 0, 1, 0, picture, 0, true}},
    {V::Sharpness, {K::standard, V4L2_CID_SHARPNESS, 0, 1, 0, picture, 0, true}},
    {V::Gamma, {K::standard, V4L2_CID_GAMMA, 0, 1, 0, picture, 0, true}},
    {V::WhiteBalanceTemperature,
     {K::standard, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 1, 0, picture, 0, true}},
    {V::Hue, {K::standard, V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 1, 0, picture, 0, true}},
    {V::PowerlineFrequency, {K::standard, V4L2_CID_POWER_LINE_FREQUENCY, 0, 1, 0, picture, 0, true}},
    {V::WhiteBalanceComponent, {K::standard, 0, 0, 1, 0, picture, 0, false}},
    {V::Gain, {K::standard, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, 1, 0, picture, 0, true}},
    {V::DigitalMultiplier, {K::standard, 0, 0, 1, 0, picture, 0, false}},
    {V::DigitalMultiplierLimit, {K::standard, 0, 0, 1, 0, picture, 0, false}},
    {V::ExposureCompensation, {K::extension_unit, 0, 0, 1, 0, picture, 11, true}},
    {V::BlueGainTuning, {K::extension_unit, 0, 0, 1, 0, picture, 14, true}},
    {V::RedGainTuning, {K::extension_unit, 0, 0, 1, 0, picture, 15, true}},
    {V::HorizontalFlip, {K::extension_unit, 0, 0, 1, 0, picture, 25, true}},
    {V::VerticalFlip, {K::extension_unit, 0, 0, 1, 0, picture, 24, true}},
    {V::IntelligentFraming, {K::extension_unit, 0, 0, 1, 0, picture, 17, true}},
    {V::IntelligentFramingMaximumZoom, {K::extension_unit, 0, 0, 1, 0, picture, 5, true}},
    {V::IntelligentFramingFramingSize, {K::extension_unit, 0, 0, 1, 0, framing, 17, true}},
    {V::IntelligentFramingMovement, {K::extension_unit, 0, 0, 1, 0, framing, 16, true}},
    {V::IntelligentFramingSpeed, {K::extension_unit, 0, 0, 1, 0, framing, 15, true}},
    {V::ZoomFactor, {K::extension_unit, 0, 0, 1, 0, framing, 18, true}},
};

}  // namespace

std::string_view camera_extension_unit_guid(camera_extension_unit_e unit) {
    // Every value other than picture yields the framing GUID, so another unit would need its own
    // branch. find_camera_extension_units dereferences the parsed result directly, which requires
    // this text to stay a well-formed GUID.
    return unit == picture ? "{A7A6A934-3A4A-4351-85F4-042EF2CDCAAB}" : "{0C34DF1C-33EC-427A-A669-292BAB69D98F}";
}

// The row is returned as a copy, and the first match wins, so a second row for the same feature
// would have no effect.
std::optional<video_property_t> video_property_of(video_feature_e feature) {
    for (const auto& row : rows) {
        if (row.feature == feature) {
            return row.property;
        }
    }
    return std::nullopt;
}

}  // namespace ulvor::dci
