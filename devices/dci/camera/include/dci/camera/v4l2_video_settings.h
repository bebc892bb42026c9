#pragma once
// The camera settings of a Linux camera: V4L2 controls on its capture node for the
// standard picture and lens features, and the uvcvideo driver's extension-unit requests
// for the maker's own. Owns the open node; takes no lock of its own (its owner's settings
// lock serialises the calls). Each call is one or a few synchronous requests; nothing is
// cached, so a failed call leaves a properties record filled as far as it got.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dci/camera/v4l2_video_properties.h"
#include "dci/common/video_settings.h"

namespace ulvor::platform::v4l2 {
class Camera;
}

namespace ulvor::dci {

// The unit ids the camera gave the maker's two extension units; absent for a unit the
// camera does not have, whose features it then does not support.
struct camera_extension_units_t {
    std::optional<std::uint8_t> picture;
    std::optional<std::uint8_t> framing;
    friend bool operator==(const camera_extension_units_t&, const camera_extension_units_t&) = default;
};

// The two units in a USB device's descriptors (the sysfs "descriptors" file), within the
// VideoControl interface of the capture node when its number is known.
camera_extension_units_t find_camera_extension_units(std::span<const std::uint8_t> usb_descriptors,
                                                     std::optional<std::uint8_t> control_interface);

class V4l2VideoSettings : public IVideoSettings {
public:
    // Without a camera every operation answers IoNoInterface.
    V4l2VideoSettings(std::unique_ptr<platform::v4l2::Camera> camera, camera_extension_units_t units);
    ~V4l2VideoSettings() override;

    // Opens the capture node; throws dci_system_error when it cannot be opened or is no
    // capture node.
    static std::unique_ptr<V4l2VideoSettings> open(const std::string& devnode, camera_extension_units_t units);

    // A feature without a property throws dci_exception InvalidParameter from every
    // operation that asks the camera; callers translate device settings first.
    result_e is_feature_supported(video_feature_e feature) override;
    result_e get_feature_properties(video_feature_e feature, feature_properties_t& properties) override;
    result_e set_setting(video_feature_e feature, const video_value_t& value) override;
    result_e get_setting(video_feature_e feature, video_value_t& value) override;

private:
    std::unique_ptr<platform::v4l2::Camera> camera_;
    camera_extension_units_t units_;
};

}  // namespace ulvor::dci
