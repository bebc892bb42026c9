#pragma once
// A camera's controls as a video4linux capture node offers them: the standard controls
// (brightness, zoom, pan...) by their V4L2 control id, and the controls of the camera's
// UVC extension units by unit id and selector, through the uvcvideo driver. The Linux
// form works on an open node; the scripted form (scripted_camera.h) answers like a camera
// for tests. One object is used from one thread at a time. Errors are errno values in the
// system category: EINVAL for a control the camera does not have, ENOENT for an unknown
// extension unit or selector, ENOBUFS for an extension-unit request whose size is not the
// control's, ENODEV once the camera is gone.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace ulvor::platform::v4l2 {

// What VIDIOC_QUERYCTRL tells of one control.
struct control_info_t {
    // V4L2_CTRL_TYPE_*.
    std::uint32_t type = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 0;
    std::int32_t default_value = 0;
    // V4L2_CTRL_FLAG_*.
    std::uint32_t flags = 0;
};

// The UVC class-specific requests an extension-unit control answers (UVC 1.5, A.8).
enum class xu_query_e : std::uint8_t {
    SetCur = 0x01,
    GetCur = 0x81,
    GetMin = 0x82,
    GetMax = 0x83,
    GetRes = 0x84,
    // Two bytes, little-endian: the control's data size.
    GetLen = 0x85,
    // One byte: bit 0 the control can be read, bit 1 written.
    GetInfo = 0x86,
    GetDef = 0x87,
};

class Camera {
public:
    virtual ~Camera() = default;
    virtual std::error_code query_control(std::uint32_t id, control_info_t& info) = 0;
    virtual std::error_code get_control(std::uint32_t id, std::int32_t& value) = 0;
    virtual std::error_code set_control(std::uint32_t id, std::int32_t value) = 0;
    // One request to an extension-unit control; `data` is the request's data stage, read
    // into for the GET requests and sent for SetCur. Its size must be the control's (two
    // bytes for GetLen, one for GetInfo).
    virtual std::error_code query_extension_unit(std::uint8_t unit, std::uint8_t selector, xu_query_e query,
                                                 std::span<std::uint8_t> data) = 0;
};

// Opens a video4linux node that captures video; a node that is not one (a metadata node,
// not a V4L2 device at all) gives ENOTTY or ENODEV.
std::unique_ptr<Camera> open_camera(const std::string& devnode, std::error_code& error);

}  // namespace ulvor::platform::v4l2
