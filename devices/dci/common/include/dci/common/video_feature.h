#pragma once
// Camera controls.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

enum class video_feature_e : std::uint16_t {
    Unknown = 0,
    ScanningMode = 1,
    AutoExposureMode = 2,
    AutoExposurePriority = 3,
    ExposureTimeAbsolute = 4,
    ExposureTimeRelative = 5,
    ZoomAbsolute = 6,
    ZoomRelative = 7,
    PanAbsolute = 8,
    TiltAbsolute = 9,
    PanRelative = 10,
    TiltRelative = 11,
    BacklightCompensation = 12,
    Brightness = 13,
    Contrast = 14,
    Saturation = 15,
    Sharpness = 16,
    Gamma = 17,
    WhiteBalanceTemperature = 18,
    Hue = 19,
    PowerlineFrequency = 20,
    WhiteBalanceComponent = 21,
    Gain = 22,
    DigitalMultiplier = 23,
    DigitalMultiplierLimit = 24,
    AnalogVideoStandard = 25,
    AnalogVideoLockStatus = 26,
    NoiseReduction2D = 27,
    NoiseReduction3D = 28,
    ExposureCompensationMode = 29,
    ExposureCompensation = 30,
    DynamicRangeCompression = 31,
    Style = 32,
    BlueGainTuning = 33,
    RedGainTuning = 34,
    Backlight = 35,
    HorizontalFlip = 36,
    VerticalFlip = 37,
    AudioEnable = 38,
    IntelligentFraming = 39,
    IntelligentFramingFramingSize = 40,
    IntelligentFramingMaximumZoom = 41,
    IntelligentFramingMovement = 42,
    IntelligentFramingSpeed = 43,
    ZoomFactor = 44,
    ResetAllSettings = 45,
};

// The list that fills the name table, in its order.
inline constexpr enum_name_entry<video_feature_e> video_feature_e_names[] = {
    {video_feature_e::Unknown, "Unknown"},
    {video_feature_e::ScanningMode, "ScanningMode"},
    {video_feature_e::AutoExposureMode, "AutoExposureMode"},
    {video_feature_e::AutoExposurePriority, "AutoExposurePriority"},
    {video_feature_e::ExposureTimeAbsolute, "ExposureTimeAbsolute"},
    {video_feature_e::ExposureTimeRelative, "ExposureTimeRelative"},
    {video_feature_e::ZoomAbsolute, "ZoomAbsolute"},
    {video_feature_e::ZoomRelative, "ZoomRelative"},
    {video_feature_e::PanAbsolute, "PanAbsolute"},
    {video_feature_e::TiltAbsolute, "TiltAbsolute"},
    {video_feature_e::PanRelative, "PanRelative"},
    {video_feature_e::TiltRelative, "TiltRelative"},
    {video_feature_e::BacklightCompensation, "BacklightCompensation"},
    {video_feature_e::Brightness, "Brightness"},
    {video_feature_e::Contrast, "Contrast"},
    {video_feature_e::Saturation, "Saturation"},
    {video_feature_e::Sharpness, "Sharpness"},
    {video_feature_e::Gamma, "Gamma"},
    {video_feature_e::WhiteBalanceTemperature, "WhiteBalanceTemperature"},
    {video_feature_e::Hue, "Hue"},
    {video_feature_e::PowerlineFrequency, "PowerlineFrequency"},
    {video_feature_e::WhiteBalanceComponent, "WhiteBalanceComponent"},
    {video_feature_e::Gain, "Gain"},
    {video_feature_e::DigitalMultiplier, "DigitalMultiplier"},
    {video_feature_e::DigitalMultiplierLimit, "DigitalMultiplierLimit"},
    {video_feature_e::AnalogVideoStandard, "AnalogVideoStandard"},
    {video_feature_e::AnalogVideoLockStatus, "AnalogVideoLockStatus"},
    {video_feature_e::NoiseReduction2D, "NoiseReduction2D"},
    {video_feature_e::NoiseReduction3D, "NoiseReduction3D"},
    {video_feature_e::ExposureCompensationMode, "ExposureCompensationMode"},
    {video_feature_e::ExposureCompensation, "ExposureCompensation"},
    {video_feature_e::DynamicRangeCompression, "DynamicRangeCompression"},
    {video_feature_e::Style, "Style"},
    {video_feature_e::BlueGainTuning, "BlueGainTuning"},
    {video_feature_e::RedGainTuning, "RedGainTuning"},
    {video_feature_e::Backlight, "Backlight"},
    {video_feature_e::HorizontalFlip, "HorizontalFlip"},
    {video_feature_e::VerticalFlip, "VerticalFlip"},
    {video_feature_e::AudioEnable, "AudioEnable"},
    {video_feature_e::IntelligentFraming, "IntelligentFraming"},
    {video_feature_e::IntelligentFramingFramingSize, "IntelligentFramingFramingSize"},
    {video_feature_e::IntelligentFramingMaximumZoom, "IntelligentFramingMaximumZoom"},
    {video_feature_e::IntelligentFramingMovement, "IntelligentFramingMovement"},
    {video_feature_e::IntelligentFramingSpeed, "IntelligentFramingSpeed"},
    {video_feature_e::ZoomFactor, "ZoomFactor"},
    {video_feature_e::ResetAllSettings, "ResetAllSettings"},
};

template <>
struct enum_names<video_feature_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::video_feature_e";
    static const enum_name_table<video_feature_e>& table();
};

}  // namespace ulvor::dci
