#pragma once
// A whole Xandrel camera in a umockdev testbed, for tests that run a program as a process:
// its USB device with the HID update interface (answered by XandrelSimulator behind the
// hidraw node, add_usb_hid and SimulatedHidraw), its VideoControl interface holding the
// maker's picture and framing extension units, and the capture node uvcvideo makes for
// it, whose controls a scripted camera answers (SimulatedV4l2). The picture controls are
// those of a Xandrel 30: brightness, contrast, saturation, sharpness, white balance with
// its automatic mode, power-line frequency (50 Hz), gain, backlight compensation, zoom,
// pan and tilt, and the framing controls of its extension units. Usable only under
// umockdev-wrapper.

#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <umockdev.h>

#include "platform/sim/umockdev_hidraw.h"
#include "platform/sim/umockdev_v4l2.h"
#include "platform/v4l2/scripted_camera.h"
#include "xandrel_simulator.h"

namespace ulvor::dci::testing {

// The feature report length of the camera's update interface.
inline constexpr std::uint32_t kXandrelReportLength = 64;
// The extension units' ids in the VideoControl interface.
inline constexpr std::uint8_t kXandrelPictureUnit = 4;
inline constexpr std::uint8_t kXandrelFramingUnit = 6;

// The camera's USB descriptors as sysfs "descriptors" holds them: the device, its
// configuration, VideoControl interface 0 with the picture and framing extension units,
// and the HID interface 3.
inline std::vector<std::uint8_t> xandrel_usb_descriptors(std::uint16_t product_id, std::uint16_t bcd) {
    std::vector<std::uint8_t> d{0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x95, 0x13,
                                static_cast<std::uint8_t>(product_id), static_cast<std::uint8_t>(product_id >> 8),
                                static_cast<std::uint8_t>(bcd), static_cast<std::uint8_t>(bcd >> 8), 0x01, 0x02, 0x03,
                                0x01};
    const std::vector<std::uint8_t> rest{
        0x09, 0x02, 0x53, 0x00, 0x02, 0x01, 0x00, 0x80, 0xFA,  // configuration
        0x09, 0x04, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x00,  // VideoControl interface 0
        // Picture unit {A7A6A934-3A4A-4351-85F4-042EF2CDCAAB}.
        0x1C, 0x24, 0x06, kXandrelPictureUnit, 0x34, 0xA9, 0xA6, 0xA7, 0x4A, 0x3A, 0x51, 0x43, 0x85, 0xF4, 0x04, 0x2E,
        0xF2, 0xCD, 0xCA, 0xAB, 0x18, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0x00,
        // Framing unit {0C34DF1C-33EC-427A-A669-292BAB69D98F}.
        0x1C, 0x24, 0x06, kXandrelFramingUnit, 0x1C, 0xDF, 0x34, 0x0C, 0xEC, 0x33, 0x7A, 0x42, 0xA6, 0x69, 0x29, 0x2B,
        0xAB, 0x69, 0xD9, 0x8F, 0x18, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0x00,
        0x09, 0x04, 0x03, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00};  // HID interface 3
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

// The Xandrel 30's controls at their defaults.
inline std::shared_ptr<platform::v4l2::ScriptedCamera> xandrel_camera_controls() {
    using platform::v4l2::control_info_t;
    auto camera = platform::v4l2::ScriptedCamera::create();
    const auto integer = [](std::int32_t min, std::int32_t max, std::int32_t step, std::int32_t def) {
        return control_info_t{V4L2_CTRL_TYPE_INTEGER, min, max, step, def, 0};
    };
    camera->add_control(V4L2_CID_BRIGHTNESS, integer(0, 255, 1, 128));
    camera->add_control(V4L2_CID_CONTRAST, integer(0, 255, 1, 128));
    camera->add_control(V4L2_CID_SATURATION, integer(0, 255, 1, 128));
    camera->add_control(V4L2_CID_SHARPNESS, integer(0, 255, 1, 128));
    camera->add_control(V4L2_CID_GAIN, integer(0, 255, 1, 0));
    camera->add_control(V4L2_CID_BACKLIGHT_COMPENSATION, integer(0, 1, 1, 0));
    camera->add_control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, integer(2000, 7500, 10, 4000));
    camera->add_control(V4L2_CID_AUTO_WHITE_BALANCE, control_info_t{V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0});
    camera->add_control(V4L2_CID_POWER_LINE_FREQUENCY, control_info_t{V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1, 0});
    camera->add_control(V4L2_CID_ZOOM_ABSOLUTE, integer(100, 500, 1, 100));
    camera->add_control(V4L2_CID_PAN_ABSOLUTE, integer(-36000, 36000, 3600, 0));
    camera->add_control(V4L2_CID_TILT_ABSOLUTE, integer(-36000, 36000, 3600, 0));
    const auto byte = [](std::uint8_t min, std::uint8_t max, std::uint8_t def) {
        return platform::v4l2::ScriptedCamera::extension_control_t{0x03, {def}, {min}, {max}, {1}, {def}};
    };
    camera->add_extension_control(kXandrelPictureUnit, 17, byte(0, 1, 1));  // intelligent framing: on
    camera->add_extension_control(kXandrelPictureUnit, 5, byte(1, 4, 1));   // its maximum zoom: 2x
    camera->add_extension_control(kXandrelFramingUnit, 17, byte(0, 2, 1));  // framing size: medium
    camera->add_extension_control(kXandrelFramingUnit, 16, byte(0, 1, 1));  // movement: auto pan
    camera->add_extension_control(kXandrelFramingUnit, 15, byte(0, 2, 1));  // speed: normal
    return camera;
}

// The camera's video function: the VideoControl interface below the USB device of the
// hidraw node at `hidraw_sysfs` (from add_usb_hid) and its capture node /dev/video<index>;
// answers the node's device path; `video_sysfs`, when given, receives the node's sysfs path
// (for its uevents). Also gives the USB device its descriptors.
inline std::string add_xandrel_video(UMockdevTestbed* testbed, const std::string& hidraw_sysfs, int index,
                                     const std::vector<std::uint8_t>& descriptors, const std::string& card,
                                     std::string* video_sysfs = nullptr) {
    const auto take = [](gchar* text) {
        std::string s = text != nullptr ? text : "";
        g_free(text);
        return s;
    };
    // The testbed nests each device below its parent: /sys/devices/<usb>/<iface>/...
    const std::string top = "/sys/devices/";
    const std::string usb = hidraw_sysfs.substr(0, hidraw_sysfs.find('/', top.size()));
    const std::string port = usb.substr(top.size());
    auto bytes = descriptors;
    umockdev_testbed_set_attribute_binary(testbed, usb.c_str(), "descriptors", bytes.data(),
                                          static_cast<gint>(bytes.size()));
    const std::string vc = take(umockdev_testbed_add_device(testbed, "usb", (port + ":1.0").c_str(), usb.c_str(),
                                                            "bInterfaceClass", "0e", "bInterfaceSubClass", "01",
                                                            "bInterfaceNumber", "00", nullptr, "DEVTYPE",
                                                            "usb_interface", nullptr));
    const std::string node = "video" + std::to_string(index);
    const std::string devname = "/dev/" + node;
    const std::string dev = "81:" + std::to_string(index);
    const std::string video =
        take(umockdev_testbed_add_device(testbed, "video4linux", node.c_str(), vc.c_str(), "index", "0", "name",
                                         card.c_str(), "dev", dev.c_str(), nullptr, "DEVNAME", devname.c_str(), nullptr));
    if (video_sysfs != nullptr) *video_sysfs = video;
    return devname;
}

}  // namespace ulvor::dci::testing
