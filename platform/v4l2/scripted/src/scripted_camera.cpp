/*
 * Answers camera control requests from values held in memory. Each node from open() forwards to
 * one shared ScriptedCamera, so a value set through one node is read back through another, and an
 * unplug reaches them all. Every request locks the mutex, lets take_failure end it early, then
 * looks up the control and checks access before touching data. Successful writes are logged for
 * the test to compare.
 */
#include "platform/v4l2/scripted_camera.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>

namespace ulvor::platform::v4l2 {

namespace {

std::error_code errno_code(int value) { return {value, std::system_category()}; }

// One node of the camera: every request goes to the shared camera.
class ScriptedNode : public Camera {
public:
    // Shared ownership keeps the camera alive as long as a node exists, even after the test drops
    // its own pointer.
    explicit ScriptedNode(std::shared_ptr<ScriptedCamera> camera) : camera_(std::move(camera)) {}
    std::error_code query_control(std::uint32_t id, control_info_t& info) override {
        return camera_->query_control(id, info);
    }
    std::error_code get_control(std::uint32_t id, std::int32_t& value) override {
        return camera_->get_control(id, value);
    }
    std::error_code set_control(std::uint32_t id, std::int32_t value) override {
        return camera_->set_control(id, value);
    }
    std::error_code query_extension_unit(std::uint8_t unit, std::uint8_t selector, xu_query_e query,
                                         std::span<std::uint8_t> data) override {
        return camera_->query_extension_unit(unit, selector, query, data);
    }

private:
    std::shared_ptr<ScriptedCamera> camera_;
};

// The V4L2 core's handling of a new integer value: clamped to the range, then rounded to
// the nearest step from the minimum.
std::int32_t clamp_to_step(const control_info_t& info, std::int32_t value) {
    // 64-bit arithmetic, because the distance between two 32-bit values, or a sum near the
    // maximum, can exceed 32 bits.
    const std::int64_t v = std::clamp<std::int64_t>(value, info.minimum, info.maximum);
    if (info.step <= 1) {
        return static_cast<std::int32_t>(v);
    }
    const std::int64_t offset = v - info.minimum;
    // Adding half a step before the division rounds to the nearest one. With minimum 10, maximum
    // 100 and step 20, the value 45 has offset 35, (35 + 10) / 20 = 2 steps, and becomes 50.
    const std::int64_t rounded = info.step * ((offset + info.step / 2) / info.step);
    // Rounding up can pass the maximum when the range is no multiple of the step: in the same
    // example 100 would become 110 and is capped at 100.
    return static_cast<std::int32_t>(std::min<std::int64_t>(info.minimum + rounded, info.maximum));
}

}  // namespace

void ScriptedCamera::add_control(std::uint32_t id, const control_info_t& info) {
    std::lock_guard lock(mutex_);
    // Adding an id again replaces the control and resets its value; the write log stays.
    controls_[id] = {info, info.default_value};
}

void ScriptedCamera::add_extension_control(std::uint8_t unit, std::uint8_t selector,
                                           const extension_control_t& control) {
    std::lock_guard lock(mutex_);
    extension_controls_[{unit, selector}] = control;
}

void ScriptedCamera::unplug() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
}

void ScriptedCamera::fail_next(int error) {
    std::lock_guard lock(mutex_);
    // Only one failure is pending at a time; a second call before the next request replaces the
    // first.
    next_failure_ = error;
}

// shared_from_this needs an object already owned by a shared_ptr, which the private constructor
// and create() ensure.
std::unique_ptr<Camera> ScriptedCamera::open() { return std::make_unique<ScriptedNode>(shared_from_this()); }

std::optional<std::int32_t> ScriptedCamera::value(std::uint32_t id) const {
    // Unlike get_control, this skips take_failure, so a test can look at the value after unplug()
    // and without using up a pending failure.
    std::lock_guard lock(mutex_);
    const auto it = controls_.find(id);
    if (it == controls_.end()) {
        return std::nullopt;
    }
    return it->second.value;
}

std::vector<ScriptedCamera::write_t> ScriptedCamera::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

// The caller must hold mutex_; locking it here again would deadlock. Being unplugged comes first
// and leaves a pending failure in place, while a pending failure is used up by the next request,
// from whichever node it comes.
std::error_code ScriptedCamera::take_failure() {
    if (unplugged_) {
        return errno_code(ENODEV);
    }
    if (next_failure_) {
        const int e = *next_failure_;
        next_failure_.reset();
        return errno_code(e);
    }
    return {};
}

std::error_code ScriptedCamera::query_control(std::uint32_t id, control_info_t& info) {
    std::lock_guard lock(mutex_);
    if (auto e = take_failure()) {
        return e;
    }
    const auto it = controls_.find(id);
    if (it == controls_.end()) {
        return errno_code(EINVAL);
    }
    // A disabled control is still described here, flags included; only reading and setting it are
    // refused.
    info = it->second.info;
    return {};
}

std::error_code ScriptedCamera::get_control(std::uint32_t id, std::int32_t& value) {
    std::lock_guard lock(mutex_);
    if (auto e = take_failure()) {
        return e;
    }
    const auto it = controls_.find(id);
    if (it == controls_.end() || (it->second.info.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
        return errno_code(EINVAL);
    }
    if ((it->second.info.flags & V4L2_CTRL_FLAG_WRITE_ONLY) != 0) {
        return errno_code(EACCES);
    }
    value = it->second.value;
    return {};
}

std::error_code ScriptedCamera::set_control(std::uint32_t id, std::int32_t value) {
    std::lock_guard lock(mutex_);
    if (auto e = take_failure()) {
        return e;
    }
    const auto it = controls_.find(id);
    if (it == controls_.end() || (it->second.info.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
        return errno_code(EINVAL);
    }
    auto& control = it->second;
    if ((control.info.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0) {
        return errno_code(EACCES);
    }
    if (control.info.type == V4L2_CTRL_TYPE_MENU || control.info.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
        // A menu value is a choice, not a quantity, so one out of range is refused instead of
        // moved to the nearest end.
        if (value < control.info.minimum || value > control.info.maximum) {
            return errno_code(EINVAL);
        }
        control.value = value;
    } else {
        control.value = clamp_to_step(control.info, value);
    }
    // Logs the value as stored, after clamping and rounding, which may differ from the one
    // requested. Refused writes return earlier and leave no entry.
    writes_.push_back({id, control.value, 0, 0, {}});
    return {};
}

std::error_code ScriptedCamera::query_extension_unit(std::uint8_t unit, std::uint8_t selector, xu_query_e query,
                                                     std::span<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (auto e = take_failure()) {
        return e;
    }
    const auto it = extension_controls_.find({unit, selector});
    if (it == extension_controls_.end()) {
        return errno_code(ENOENT);
    }
    auto& control = it->second;
    // The current value defines the control's size; the other values are measured against it.
    const std::size_t size = control.current.size();
    // GetLen and GetInfo have fixed sizes of their own, so they are answered before the general
    // size check, and regardless of the access bits.
    if (query == xu_query_e::GetLen) {
        if (data.size() != 2) {
            return errno_code(ENOBUFS);
        }
        // Low byte first: a size of 300 is sent as 0x2C, 0x01.
        data[0] = static_cast<std::uint8_t>(size & 0xFF);
        data[1] = static_cast<std::uint8_t>(size >> 8);
        return {};
    }
    if (query == xu_query_e::GetInfo) {
        if (data.size() != 1) {
            return errno_code(ENOBUFS);
        }
        data[0] = control.info;
        return {};
    }
    if (data.size() != size) {
        return errno_code(ENOBUFS);
    }
    const std::vector<std::uint8_t>* source = nullptr;
    switch (query) {
        case xu_query_e::SetCur:
            if ((control.info & 0x02) == 0) {
                return errno_code(EBADRQC);
            }
            control.current.assign(data.begin(), data.end());
            // Control id 0 marks the entry as an extension-unit write.
            writes_.push_back({0, 0, unit, selector, control.current});
            return {};
        case xu_query_e::GetCur: source = &control.current; break;
        case xu_query_e::GetMin: source = &control.minimum; break;
        case xu_query_e::GetMax: source = &control.maximum; break;
        case xu_query_e::GetRes: source = &control.resolution; break;
        case xu_query_e::GetDef: source = &control.default_value; break;
        default: return errno_code(EINVAL);
    }
    // The read bit governs minimum, maximum, resolution and default as well as the current value.
    if ((control.info & 0x01) == 0) {
        return errno_code(EBADRQC);
    }
    // A value the test left empty or gave another size ends here; past this check the copy fills
    // data exactly.
    if (source->size() != size) {
        // The camera stalls a request it has no answer for.
        return errno_code(EPIPE);
    }
    std::copy(source->begin(), source->end(), data.begin());
    return {};
}

}  // namespace ulvor::platform::v4l2
