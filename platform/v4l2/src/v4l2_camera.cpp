#include <fcntl.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/v4l2/camera.h"

namespace ulvor::platform::v4l2 {

namespace {

std::error_code errno_code(int value) { return {value, std::system_category()}; }

// ioctl, repeated while a signal interrupts it.
template <typename T>
std::error_code control(int fd, unsigned long request, T* argument) {
    int r = 0;
    do {
        r = ::ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno_code(errno) : std::error_code();
}

class V4l2Camera : public Camera {
public:
    explicit V4l2Camera(int fd) : fd_(fd) {}
    ~V4l2Camera() override { ::close(fd_); }
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    std::error_code query_control(std::uint32_t id, control_info_t& info) override {
        v4l2_queryctrl q{};
        q.id = id;
        if (auto e = control(fd_, VIDIOC_QUERYCTRL, &q)) {
            return e;
        }
        info.type = q.type;
        info.minimum = q.minimum;
        info.maximum = q.maximum;
        info.step = q.step;
        info.default_value = q.default_value;
        info.flags = q.flags;
        return {};
    }

    std::error_code get_control(std::uint32_t id, std::int32_t& value) override {
        v4l2_control c{};
        c.id = id;
        if (auto e = control(fd_, VIDIOC_G_CTRL, &c)) {
            return e;
        }
        value = c.value;
        return {};
    }

    std::error_code set_control(std::uint32_t id, std::int32_t value) override {
        v4l2_control c{};
        c.id = id;
        c.value = value;
        return control(fd_, VIDIOC_S_CTRL, &c);
    }

    std::error_code query_extension_unit(std::uint8_t unit, std::uint8_t selector, xu_query_e query,
                                         std::span<std::uint8_t> data) override {
        uvc_xu_control_query q{};
        q.unit = unit;
        q.selector = selector;
        q.query = static_cast<std::uint8_t>(query);
        q.size = static_cast<std::uint16_t>(data.size());
        q.data = data.data();
        return control(fd_, UVCIOC_CTRL_QUERY, &q);
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<Camera> open_camera(const std::string& devnode, std::error_code& error) {
    const int fd = ::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno_code(errno);
        return nullptr;
    }
    auto camera = std::make_unique<V4l2Camera>(fd);
    v4l2_capability caps{};
    if (auto e = control(fd, VIDIOC_QUERYCAP, &caps)) {
        error = e;
        return nullptr;
    }
    const std::uint32_t node_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps
                                                                                    : caps.capabilities;
    if ((node_caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) == 0) {
        error = errno_code(ENOTTY);
        return nullptr;
    }
    error.clear();
    return camera;
}

}  // namespace ulvor::platform::v4l2
