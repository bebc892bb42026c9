#pragma once
// Where each camera feature lives on a Linux camera: a standard V4L2 control (with the
// control that switches its automatic mode, when it has one), or a control of one of the
// maker's two UVC extension units, addressed by the unit's GUID and the control's selector.

#include <cstdint>
#include <optional>
#include <string_view>

#include "dci/common/video_feature.h"

namespace ulvor::dci {

enum class camera_extension_unit_e : std::uint8_t {
    // {A7A6A934-3A4A-4351-85F4-042EF2CDCAAB}: exposure compensation, colour gains, flips,
    // intelligent framing and its maximum zoom.
    picture = 0,
    // {0C34DF1C-33EC-427A-A669-292BAB69D98F}: framing size, movement, speed and zoom factor.
    framing = 1,
};

// The GUID text of each extension unit.
std::string_view camera_extension_unit_guid(camera_extension_unit_e unit);

struct video_property_t {
    enum class kind_e : std::uint8_t { standard, extension_unit };

    kind_e kind = kind_e::standard;
    // A standard feature's V4L2 control id; 0 when V4L2 has none for it, so that no camera
    // on Linux offers it.
    std::uint32_t control = 0;
    // The V4L2 control of the automatic mode, 0 for none, with its automatic and manual
    // values.
    std::uint32_t auto_control = 0;
    std::int32_t auto_on = 1;
    std::int32_t auto_off = 0;
    camera_extension_unit_e unit = camera_extension_unit_e::picture;
    // The extension-unit control's selector; its data is one byte.
    std::uint8_t selector = 0;
    // Whether get_setting answers the value it read; for the others it answers
    // GenericFailure.
    bool value_readable = true;
};

// The property of a camera feature; nullopt for features that are none (Unknown, the
// analog video and noise-reduction features...) and for ResetAllSettings, a command.
std::optional<video_property_t> video_property_of(video_feature_e feature);

}  // namespace ulvor::dci
