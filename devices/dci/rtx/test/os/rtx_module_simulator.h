#pragma once
// A simulated RTX DECT module on a simulated HID device (vendor page 0xFF58, usage 1,
// input and output report 0x58 of 63 bytes after the id): it joins the host's reports into
// EAP frames and answers each one through the handler of its primitive, cutting every
// answer frame into 64-byte reports filled with 0xEE as the module does. On demand: no
// answer, answers held back until the test lets them go, a report of another id or an
// unrelated message before the answer, unsolicited messages at any time, leaving the bus
// as it takes a request instead of answering it. Handlers run on
// the sending thread, without the simulator's lock held.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "dci/io/pdevice_io.h"
#include "dci/rtx/rtx_byte_buffer.h"
#include "dci/rtx/rtx_eap.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

inline const std::vector<std::uint8_t> kRtxDescriptor = {
    0x06, 0x58, 0xFF, 0x09, 0x01, 0xA1, 0x01,                                      // page 0xFF58, usage 1
    0x85, 0x58, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,  // report 0x58, 63 bytes
    0x81, 0x02,                                                                    //   input
    0x09, 0x03, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,                                //   output
    0xC0,
};

// One EAP frame as the module sees it: the header fields and the payload from the primitive.
struct rtx_frame_t {
    std::uint8_t sequence = 0;
    std::uint8_t service = 0;
    std::vector<std::uint8_t> payload;

    std::uint16_t primitive() const {
        return payload.size() < 2 ? 0 : static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
    }
    // Hardware-test requests: the test id, the sub-command and the data after it.
    std::uint16_t test_id() const {
        return payload.size() < 6 ? 0 : static_cast<std::uint16_t>(payload[4] | (payload[5] << 8));
    }
    std::uint8_t subcommand() const { return payload.size() < 9 ? 0 : payload[8]; }
    std::vector<std::uint8_t> data() const {
        return payload.size() < 9 ? std::vector<std::uint8_t>{}
                                  : std::vector<std::uint8_t>(payload.begin() + 9, payload.end());
    }
};

// The frame bytes of a module message: header (sequence 0), then the payload.
inline std::vector<std::uint8_t> rtx_module_frame(const std::vector<std::uint8_t>& payload,
                                                  std::uint8_t service = rtx_service_hw_test) {
    const auto length = static_cast<std::uint16_t>(payload.size() + 3);
    std::vector<std::uint8_t> frame = {rtx_frame_start, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xFF), 0x00, 0x00, service};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// A message of primitive, function, data length and data (hardware-test confirms, events).
inline std::vector<std::uint8_t> rtx_function_message(std::uint16_t primitive, std::uint16_t function,
                                                      const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> payload;
    write_u16_le(payload, primitive);
    write_u16_le(payload, function);
    write_u16_le(payload, static_cast<std::uint16_t>(data.size()));
    write_bytes(payload, data);
    return rtx_module_frame(payload);
}

inline std::vector<std::uint8_t> rtx_hw_test_confirm(std::uint16_t function, const std::vector<std::uint8_t>& data) {
    return rtx_function_message(rtx_hw_test_cfm, function, data);
}

// A frame cut into the module's 64-byte reports.
inline std::vector<std::vector<std::uint8_t>> rtx_module_reports(const std::vector<std::uint8_t>& frame) {
    std::vector<std::vector<std::uint8_t>> reports;
    for (std::size_t at = 0; at < frame.size(); at += rtx_report_frame_bytes) {
        const std::size_t n = std::min(rtx_report_frame_bytes, frame.size() - at);
        std::vector<std::uint8_t> r{rtx_report_id};
        r.insert(r.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                 frame.begin() + static_cast<std::ptrdiff_t>(at + n));
        r.resize(rtx_report_size, rtx_report_fill);
        reports.push_back(std::move(r));
    }
    return reports;
}

class RtxModuleSimulator {
public:
    // The answer frames to one request (none: the module stays silent).
    using handler_t = std::function<std::vector<std::vector<std::uint8_t>>(const rtx_frame_t& request)>;

    // With `shared`, the module answers on that device (a base with more interfaces), whose
    // owner hands it the module's output reports through feed().
    explicit RtxModuleSimulator(std::shared_ptr<platform::sim::VirtualHidDevice> shared = nullptr)
        : device(shared ? shared : platform::sim::VirtualHidDevice::create(kRtxDescriptor)) {
        if (!shared) {
            device->on_output([this](std::span<const std::uint8_t> r) { return take(r); });
        }
    }
    std::error_code feed(std::span<const std::uint8_t> report) { return take(report); }

    std::unique_ptr<PDeviceIO> open_io() {
        std::error_code e;
        auto handle = device->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    void on_primitive(std::uint16_t primitive, handler_t handler) {
        std::lock_guard lock(mutex_);
        handlers_[primitive] = std::move(handler);
    }
    // Hardware-test requests by the function their confirm carries (the sub-command for
    // test id 0x5D, else the test id); the default handler of 0xF066 dispatches to them.
    void on_hw_test(std::uint16_t function, handler_t handler) {
        std::lock_guard lock(mutex_);
        hw_tests_[function] = std::move(handler);
    }

    // Requests go unanswered while set.
    void set_silent(bool silent) {
        std::lock_guard lock(mutex_);
        silent_ = silent;
    }
    // Answers are kept back while set; release() sends the kept ones.
    void hold_answers(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
    }
    // Reports kept back so far.
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    void release() {
        std::vector<std::vector<std::uint8_t>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto& r : held) {
            device->push_input(std::move(r));
        }
    }
    // Before the next answer: a report of another id, or these frames.
    void foreign_report_before_answer() {
        std::lock_guard lock(mutex_);
        foreign_ = true;
    }
    void before_answer(std::vector<std::uint8_t> frame) {
        std::lock_guard lock(mutex_);
        before_.push_back(std::move(frame));
    }
    // From a handler: `f` runs once the answer to the request being handled has gone out,
    // as for a module that leaves the bus the moment it has answered.
    void after_this_answer(std::function<void()> f) {
        std::lock_guard lock(mutex_);
        after_answer_ = std::move(f);
    }
    // From a handler: the module gives the answer to the request being handled and has left
    // the bus by the host's next write, which fails: the handles open until then lose the
    // module, and `at` runs then, on the thread of that write, before it fails.
    void leave_after_this_answer(std::function<void()> at) {
        std::lock_guard lock(mutex_);
        leave_after_ = std::move(at);
    }
    // From a handler: the module leaves the bus as it takes the request being handled,
    // before its answer goes out, which is lost; the handles open until then lose the
    // device, and with `write_fails` the request's write itself fails as it goes.
    void leave_instead_of_this_answer(bool write_fails) {
        std::lock_guard lock(mutex_);
        leave_ = write_fails ? leave_e::write_failing : leave_e::answer_lost;
    }
    // An unsolicited message.
    void push_frame(const std::vector<std::uint8_t>& frame) {
        for (auto& r : rtx_module_reports(frame)) {
            device->push_input(std::move(r));
        }
    }
    void push_report(std::vector<std::uint8_t> report) { device->push_input(std::move(report)); }

    std::vector<rtx_frame_t> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::vector<std::uint8_t>> frames_received() const {
        std::lock_guard lock(mutex_);
        return raw_frames_;
    }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;

private:
    std::error_code take(std::span<const std::uint8_t> report) {
        std::function<void()> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(left_);
        }
        if (gone) {
            device->restart();
            gone();
            return std::make_error_code(std::errc::no_such_device);
        }
        rtx_frame_t frame;
        handler_t handler;
        {
            std::lock_guard lock(mutex_);
            if (report.empty() || report[0] != rtx_report_id) {
                return {};
            }
            partial_.insert(partial_.end(), report.begin() + 1, report.end());
            if (partial_.size() < 3 || partial_[0] != rtx_frame_start) {
                partial_.clear();
                return {};
            }
            const std::size_t total = static_cast<std::size_t>((partial_[1] << 8) | partial_[2]) + 3;
            if (partial_.size() < total) {
                return {};  // more reports of this frame follow
            }
            std::vector<std::uint8_t> whole(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(total));
            partial_.clear();
            frame.sequence = whole[3];
            frame.service = whole[5];
            frame.payload.assign(whole.begin() + rtx_frame_header_size, whole.end());
            raw_frames_.push_back(std::move(whole));
            requests_.push_back(frame);
            if (silent_) {
                return {};
            }
            if (auto it = handlers_.find(frame.primitive()); it != handlers_.end()) {
                handler = it->second;
            } else if (frame.primitive() == rtx_hw_test_req) {
                const std::uint16_t function =
                    frame.test_id() == rtx_subcommand_test_id ? frame.subcommand() : frame.test_id();
                if (auto h = hw_tests_.find(function); h != hw_tests_.end()) {
                    handler = h->second;
                }
            }
        }
        if (!handler) {
            return {};
        }
        std::vector<std::vector<std::uint8_t>> out;
        {
            std::lock_guard lock(mutex_);
            if (foreign_) {
                std::vector<std::uint8_t> other(rtx_report_size, rtx_report_fill);
                other[0] = 0x01;
                out.push_back(std::move(other));
                foreign_ = false;
            }
            for (auto& f : before_) {
                for (auto& r : rtx_module_reports(f)) {
                    out.push_back(std::move(r));
                }
            }
            before_.clear();
        }
        for (const auto& f : handler(frame)) {
            for (auto& r : rtx_module_reports(f)) {
                out.push_back(std::move(r));
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (leave_ != leave_e::no) {
                const bool write_fails = leave_ == leave_e::write_failing;
                leave_ = leave_e::no;
                device->restart();
                return write_fails ? std::make_error_code(std::errc::no_such_device) : std::error_code{};
            }
            // Gone by the next write, which cannot come before this answer.
            left_ = std::move(leave_after_);
            leave_after_ = nullptr;
            if (hold_) {
                for (auto& r : out) {
                    held_.push_back(std::move(r));
                }
                return {};
            }
        }
        for (auto& r : out) {
            device->push_input(std::move(r));
        }
        std::function<void()> after;
        {
            std::lock_guard lock(mutex_);
            after.swap(after_answer_);
        }
        if (after) {
            after();
        }
        return {};
    }

    mutable std::mutex mutex_;
    std::map<std::uint16_t, handler_t> handlers_;
    std::map<std::uint16_t, handler_t> hw_tests_;
    std::vector<std::uint8_t> partial_;
    std::vector<rtx_frame_t> requests_;
    std::vector<std::vector<std::uint8_t>> raw_frames_;
    std::vector<std::vector<std::uint8_t>> held_;
    std::vector<std::vector<std::uint8_t>> before_;
    bool silent_ = false;
    bool hold_ = false;
    bool foreign_ = false;
    std::function<void()> after_answer_;
    std::function<void()> leave_after_, left_;
    enum class leave_e { no, answer_lost, write_failing } leave_ = leave_e::no;
};

}  // namespace ulvor::dci::testing
