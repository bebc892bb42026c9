#pragma once
// A camera's picture and lens settings (brightness, zoom, pan, framing...), read and
// written on its video interface. A camera's video interface record builds one; a device
// only passes it on to its settings object, which owns it. Used from one thread at a time
// (the settings object's lock). Every operation answers result_e; without the camera's
// I/O they answer IoNoInterface.

#include <cstdint>

#include "dci/common/device_feature.h"
#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/common/result.h"
#include "dci/common/video_feature.h"

namespace ulvor::dci {

class IVideoSettings {
public:
    virtual ~IVideoSettings() = default;
    // Success when the camera can both read and write the feature, FeatureUnsupported
    // when it has no such control or only one way.
    virtual result_e is_feature_supported(video_feature_e feature) = 0;
    // Fills the range (minimum, maximum, step, default, automatic mode available).
    virtual result_e get_feature_properties(video_feature_e feature, feature_properties_t& properties) = 0;
    virtual result_e set_setting(video_feature_e feature, const video_value_t& value) = 0;
    // Fills the value and the automatic flag.
    virtual result_e get_setting(video_feature_e feature, video_value_t& value) = 0;

    // The camera feature of a device setting; Unknown for settings that have none.
    static video_feature_e device_to_video_feature(const device_setting_t& setting);
    static video_feature_e device_to_video_feature(device_feature_e feature);
};

}  // namespace ulvor::dci
