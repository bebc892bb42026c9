#pragma once
// A camera for tests: the controls and extension-unit controls the test gives it, which
// it answers as the V4L2 core and the uvcvideo driver do (unknown ids, access flags,
// integer values clamped and rounded to the step, extension-unit data sizes), plus what
// a real camera can do to its host: vanish, or fail a request. The test keeps the shared
// object; open() hands out Camera objects over it, as many nodes of one camera would.
// Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/v4l2/camera.h"

namespace ulvor::platform::v4l2 {

class ScriptedCamera : public std::enable_shared_from_this<ScriptedCamera> {
public:
    struct extension_control_t {
        // Bit 0 readable, bit 1 writable.
        std::uint8_t info = 0x03;
        // Each as many bytes as the control's data.
        std::vector<std::uint8_t> current, minimum, maximum, resolution, default_value;
    };

    // One write the camera received.
    struct write_t {
        // A standard control's id, or 0 for an extension-unit write.
        std::uint32_t control = 0;
        std::int32_t value = 0;
        std::uint8_t unit = 0;
        std::uint8_t selector = 0;
        std::vector<std::uint8_t> data;
        friend bool operator==(const write_t&, const write_t&) = default;
    };

    static std::shared_ptr<ScriptedCamera> create() { return std::shared_ptr<ScriptedCamera>(new ScriptedCamera()); }

    // A control whose value starts at its default.
    void add_control(std::uint32_t id, const control_info_t& info);
    void add_extension_control(std::uint8_t unit, std::uint8_t selector, const extension_control_t& control);
    // Every later request of every node fails with ENODEV.
    void unplug();
    // The next request fails with `error` (an errno value) without reaching the control.
    void fail_next(int error);

    std::unique_ptr<Camera> open();

    std::optional<std::int32_t> value(std::uint32_t id) const;
    std::vector<write_t> writes() const;

    // Camera
    std::error_code query_control(std::uint32_t id, control_info_t& info);
    std::error_code get_control(std::uint32_t id, std::int32_t& value);
    std::error_code set_control(std::uint32_t id, std::int32_t value);
    std::error_code query_extension_unit(std::uint8_t unit, std::uint8_t selector, xu_query_e query,
                                         std::span<std::uint8_t> data);

private:
    struct control_t {
        control_info_t info;
        std::int32_t value = 0;
    };

    ScriptedCamera() = default;
    std::error_code take_failure();

    mutable std::mutex mutex_;
    std::map<std::uint32_t, control_t> controls_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, extension_control_t> extension_controls_;
    std::vector<write_t> writes_;
    std::optional<int> next_failure_;
    bool unplugged_ = false;
};

}  // namespace ulvor::platform::v4l2
