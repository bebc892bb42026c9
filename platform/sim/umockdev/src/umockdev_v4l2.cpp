/*
 * Answers a program's V4L2 control requests and UVC extension unit queries on a testbed node by
 * passing them to a ScriptedCamera. The constructor attaches the handler and sees to the node's
 * file; from then on the node's ioctls arrive in on_ioctl. There the argument is copied in, the
 * camera is asked, and the outcome goes back either as an updated argument or as the camera's
 * error code. Control values live in the camera, not here.
 */
#include "platform/sim/umockdev_v4l2.h"

#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/sim/umockdev_node.h"

namespace ulvor::platform::sim {

namespace {

// The request's argument as a value of T; false, with the request completed, when the
// preload library cannot reach it.
template <typename T>
bool argument(UMockdevIoctlClient* client, T& value) {
    UMockdevIoctlData* data = ioctl_buffer(client, sizeof value);
    if (data == nullptr) return false;
    std::memcpy(&value, data->data, sizeof value);
    return true;
}

// The error's value is handed to the program as errno, so the camera must report codes whose
// values are errno numbers. Returning true lets on_ioctl use it as its own result.
bool complete(UMockdevIoctlClient* client, std::error_code e) {
    umockdev_ioctl_client_complete(client, e ? -1 : 0, e ? e.value() : 0);
    return true;
}

}  // namespace

SimulatedV4l2::SimulatedV4l2(UMockdevTestbed* testbed, const std::string& node,
                             std::shared_ptr<v4l2::ScriptedCamera> camera, std::string card)
    : camera_(std::move(camera)), card_(std::move(card)), handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&SimulatedV4l2::on_ioctl), this);
    GError* error = nullptr;
    attached_ = umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler_, &error);
    if (!attached_) {
        reason_ = error ? error->message : "";
        g_clear_error(&error);
    }
    // The preload library redirects the node's open() to the handler; the file must be there.
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    // Appended as text, because joining an absolute node path to the root with the path operator
    // would discard the root.
    const std::filesystem::path file = std::string(root) + node;
    g_free(root);
    std::error_code e;
    std::filesystem::create_directories(file.parent_path(), e);
    if (!std::filesystem::exists(file, e)) std::ofstream{file};
}

SimulatedV4l2::~SimulatedV4l2() { g_object_unref(handler_); }

::testing::AssertionResult SimulatedV4l2::attached() const {
    return attached_ ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not attached: " << reason_;
}

gboolean SimulatedV4l2::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<SimulatedV4l2*>(self_);
    auto& camera = *self->camera_;
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    switch (request) {
        case VIDIOC_QUERYCAP: {
            v4l2_capability caps{};
            // `caps` starts zeroed and each copy stops one byte short of its field, so the strings
            // end in a zero: a card name of 40 characters is cut to 31.
            std::strncpy(reinterpret_cast<char*>(caps.driver), "uvcvideo", sizeof caps.driver - 1);
            std::strncpy(reinterpret_cast<char*>(caps.card), self->card_.c_str(), sizeof caps.card - 1);
            std::strncpy(reinterpret_cast<char*>(caps.bus_info), "usb-0000:00:14.0-2", sizeof caps.bus_info - 1);
            caps.version = 0x060100;
            caps.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
            // device_caps describes this node and capabilities the whole device, so metadata
            // capture appears only in the latter. V4L2_CAP_DEVICE_CAPS tells the program that
            // device_caps is filled in.
            caps.capabilities = caps.device_caps | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
            return answer_ioctl(client, &caps, sizeof caps);
        }
        case VIDIOC_QUERYCTRL: {
            v4l2_queryctrl q{};
            if (!argument(client, q)) return true;
            v4l2::control_info_t info;
            if (auto e = camera.query_control(q.id, info)) return complete(client, e);
            q.type = info.type;
            q.minimum = info.minimum;
            q.maximum = info.maximum;
            q.step = info.step;
            q.default_value = info.default_value;
            q.flags = info.flags;
            return answer_ioctl(client, &q, sizeof q);
        }
        case VIDIOC_G_CTRL: {
            v4l2_control c{};
            if (!argument(client, c)) return true;
            if (auto e = camera.get_control(c.id, c.value)) return complete(client, e);
            return answer_ioctl(client, &c, sizeof c);
        }
        case VIDIOC_S_CTRL: {
            v4l2_control c{};
            if (!argument(client, c)) return true;
            if (auto e = camera.set_control(c.id, c.value)) return complete(client, e);
            // The driver gives back the value it took (clamped, rounded to the step).
            std::int32_t taken = c.value;
            // If reading back fails, the value the program asked for is returned unchanged and the
            // request still succeeds.
            if (!camera.get_control(c.id, taken)) c.value = taken;
            return answer_ioctl(client, &c, sizeof c);
        }
        case UVCIOC_CTRL_QUERY: {
            // This argument holds a pointer to a second buffer, so two steps are needed: fetch the
            // struct, then resolve q.size bytes behind its data member. A pointer that cannot be
            // resolved gives EFAULT.
            UMockdevIoctlData* arg = ioctl_buffer(client, sizeof(uvc_xu_control_query));
            if (arg == nullptr) return true;
            uvc_xu_control_query q{};
            std::memcpy(&q, arg->data, sizeof q);
            GError* error = nullptr;
            UMockdevIoctlData* data =
                umockdev_ioctl_data_resolve(arg, offsetof(uvc_xu_control_query, data), q.size, &error);
            if (data == nullptr) {
                g_clear_error(&error);
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return true;
            }
            std::vector<std::uint8_t> bytes(data->data, data->data + q.size);
            const auto e = camera.query_extension_unit(q.unit, q.selector, static_cast<v4l2::xu_query_e>(q.query), bytes);
            // SetCur only sends bytes to the camera; for other queries the answer is copied back
            // into the program's buffer, which is not updated when the camera fails.
            if (!e && static_cast<v4l2::xu_query_e>(q.query) != v4l2::xu_query_e::SetCur) {
                umockdev_ioctl_data_update(data, 0, bytes.data(), static_cast<gint>(bytes.size()));
            }
            return complete(client, e);
        }
        default:
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return true;
    }
}

}  // namespace ulvor::platform::sim
