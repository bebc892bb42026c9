#pragma once
// A Conexant CX31993 device's command channel on a simulated HID device (consumer page,
// usage 1, input and output report 1 of 62 bytes): each request frame is answered with a
// reply frame (bit 15 of the command id set), by default the request's words echoed, or
// by a handler per command. Replies are read over the control pipe (get input report),
// or, for a device that stalls that request, over the interrupt pipe. On demand: busy
// frames before the reply, a device that stays busy, frames of another report id, error
// codes, unplugging. Handlers run on the thread of the request.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

inline const std::vector<std::uint8_t> kZoltrikDescriptor = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,                                            // consumer page, usage 1
    0x85, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3D,  // report 1, 61 bytes
    0x81, 0x02,                                                                    //   input
    0x09, 0x03, 0x75, 0x08, 0x95, 0x3D, 0x91, 0x02,                                //   output
    0xC0,
};

class ZoltrikSimulator {
public:
    using frame_t = ICxntZoltrikProtocol::protocol_buffer_t;
    // The reply's word count and words for a request.
    using handler_t = std::function<frame_t(const frame_t& request)>;

    explicit ZoltrikSimulator(bool interrupt_only = false)
        : device(platform::sim::VirtualHidDevice::create(kZoltrikDescriptor)), interrupt_only_(interrupt_only) {
        device->on_output([this](std::span<const std::uint8_t> r) { return take(r); });
        device->on_get_input_report([this](std::uint8_t) -> std::optional<std::vector<std::uint8_t>> {
            std::function<void()> leave;
            std::vector<std::uint8_t> f;
            {
                std::lock_guard lock(mutex_);
                if (interrupt_only_ || pending_.empty()) {
                    return std::nullopt;
                }
                if (stuck_) {
                    return busy_frame(pending_.front());
                }
                f = pending_.front();
                pending_.pop_front();
                leave = leaving_with(f);
            }
            if (leave) {
                leave();
                device->restart();
                if (lose_leaving_reply_) {
                    return std::nullopt;
                }
            }
            return f;
        });
    }

    std::unique_ptr<PDeviceIO> open_io() {
        std::error_code e;
        auto handle = device->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    void on_command(std::uint16_t command, handler_t handler) {
        std::lock_guard lock(mutex_);
        handlers_[command] = std::move(handler);
    }
    // The next reply carries this code as its word count.
    void fail_next(std::uint16_t code) { error_ = code; }
    void busy_before_reply(int n) { busy_ = n; }
    void foreign_before_reply(int n) { foreign_ = n; }
    void stay_busy(bool stuck) {
        std::lock_guard lock(mutex_);
        stuck_ = stuck;
    }
    std::vector<frame_t> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The device leaves the bus the moment it has given its reply to `command` (a restart):
    // `at_answer` runs then, on the thread of the request and before the reply reaches the
    // host, and the handles open until then lose the device (the reply still reaches them).
    // With `nth`, at the reply to the request of `command` numbered so (from 0).
    void leave_at_reply(std::uint16_t command, std::function<void()> at_answer, int nth = 0) {
        std::lock_guard lock(mutex_);
        leave_command_ = command;
        leave_skip_ = nth;
        at_reply_ = std::move(at_answer);
    }
    // With leave_at_reply: the device leaves as it would give that reply, which never
    // reaches the host.
    void lose_the_leaving_reply() { lose_leaving_reply_ = true; }
    // With leave_at_reply: the device has left already, once it answered the request before:
    // the write of the leaving request fails, and the request is not taken.
    void fail_the_leaving_request() { fail_leaving_request_ = true; }

    static frame_t reply_to(const frame_t& request) {
        frame_t f = request;
        f.set_command_id(static_cast<std::uint16_t>(request.command_id() | 0x8000));
        return f;
    }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;

private:
    static std::vector<std::uint8_t> busy_frame(const std::vector<std::uint8_t>& like) {
        std::vector<std::uint8_t> b(like.size(), 0);
        b[0] = 1;
        b[4] = like[4];
        b[5] = static_cast<std::uint8_t>(like[5] & 0x7F);
        return b;
    }

    // The departure to make as `frame` is given, once: the reply to the leaving command.
    std::function<void()> leaving_with(const std::vector<std::uint8_t>& frame) {
        frame_t f;
        std::copy_n(frame.begin(), std::min(frame.size(), f.bytes.size()), f.bytes.begin());
        if (fail_leaving_request_ || !leave_command_ || f.command_id() != (*leave_command_ | 0x8000) ||
            leave_skip_-- > 0) {
            return {};
        }
        leave_command_.reset();
        return at_reply_;
    }

    std::error_code take(std::span<const std::uint8_t> r) {
        frame_t request;
        std::copy_n(r.begin(), std::min(r.size(), request.bytes.size()), request.bytes.begin());
        std::vector<std::vector<std::uint8_t>> out;
        std::function<void()> gone;
        {
            std::lock_guard lock(mutex_);
            if (fail_leaving_request_ && leave_command_ && request.command_id() == *leave_command_ &&
                leave_skip_-- == 0) {
                leave_command_.reset();
                gone = at_reply_;
            }
        }
        if (gone) {
            gone();
            device->restart();
            return std::make_error_code(std::errc::no_such_device);
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            frame_t reply = reply_to(request);
            if (auto it = handlers_.find(request.command_id()); it != handlers_.end()) {
                reply = it->second(request);
                reply.bytes[0] = 1;
                reply.set_command_id(static_cast<std::uint16_t>(request.command_id() | 0x8000));
            }
            if (error_) {
                reply.set_word_count(*error_);
                error_.reset();
            }
            std::vector<std::uint8_t> bytes(reply.bytes.begin(), reply.bytes.end());
            for (; foreign_ > 0; --foreign_) {
                auto other = bytes;
                other[0] = 2;
                out.push_back(other);
            }
            for (; busy_ > 0; --busy_) {
                out.push_back(busy_frame(bytes));
            }
            out.push_back(bytes);
            if (!interrupt_only_) {
                pending_.insert(pending_.end(), out.begin(), out.end());
                return {};
            }
        }
        if (stuck_) {
            for (int i = 0; i < 200; ++i) {
                device->push_input(busy_frame(out.back()));
            }
            return {};
        }
        std::function<void()> leave;
        {
            std::lock_guard lock(mutex_);
            leave = leaving_with(out.back());
        }
        if (leave) {
            leave();
            if (lose_leaving_reply_) {
                device->restart();
                return {};
            }
        }
        for (auto& f : out) {
            device->push_input(f);
        }
        if (leave) {
            device->restart();
        }
        return {};
    }

    mutable std::mutex mutex_;
    bool interrupt_only_;
    std::map<std::uint16_t, handler_t> handlers_;
    std::optional<std::uint16_t> error_;
    int busy_ = 0, foreign_ = 0;
    bool stuck_ = false;
    std::deque<std::vector<std::uint8_t>> pending_;
    std::vector<frame_t> requests_;
    std::optional<std::uint16_t> leave_command_;
    std::function<void()> at_reply_;
    int leave_skip_ = 0;
    std::atomic<bool> lose_leaving_reply_{false};
    std::atomic<bool> fail_leaving_request_{false};
};

}  // namespace ulvor::dci::testing
