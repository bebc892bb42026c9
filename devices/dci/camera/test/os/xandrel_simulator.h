#pragma once
// The update side of a Xandrel camera on a simulated HID device, answering byte for byte:
// L-byte feature reports (id 1) with their CRC-16, update mode, the image's name, MD5 and
// data packets, status polls that report flashing with progress and then the end, and
// the reboot after it. The camera checks what it gets (CRC, packet order, MD5) and
// refuses with NAK what is wrong. It misbehaves on demand: a reply of another packet
// type, a bad CRC, a length field past the report, NAK for one packet type or command,
// flashing that never ends, a stalled read.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dci/common/checksum.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

// Vendor page 0xFFC0, usage 1; feature report 1 of `length` bytes with its id.
inline std::vector<std::uint8_t> xandrel_descriptor(std::uint32_t length) {
    const std::uint32_t count = length - 1;
    return {0x06, 0xC0, 0xFF, 0x09, 0x01, 0xA1, 0x01,                               // vendor page, application
            0x85, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,       // report 1, bytes
            0x96, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),  // count
            0xB1, 0x02,                                                             // feature
            0xC0};
}

class XandrelSimulator {
public:
    using report_t = std::vector<std::uint8_t>;

    struct fault_t {
        bool other_head = false;
        bool bad_crc = false;
        // The reply's length field; 0 keeps L - 1.
        std::uint32_t length_field = 0;
        bool nak = false;
        bool stall = false;
        int times = 1;
    };

    explicit XandrelSimulator(std::uint32_t length)
        : device(platform::sim::VirtualHidDevice::create(xandrel_descriptor(length))), length_(length) {
        device->on_set_feature([this](std::span<const std::uint8_t> r) { return take(report_t(r.begin(), r.end())); });
        device->on_get_feature([this](std::uint8_t) { return answer(); });
    }

    std::unique_ptr<PDeviceIO> open_io() {
        std::error_code e;
        auto handle = device->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    // A fault for requests whose head (or, for commands, text) is `key`.
    void fail(const std::string& key, fault_t fault) {
        std::lock_guard lock(mutex_);
        faults_[key] = fault;
    }
    // How many status polls answer in_progress before the end (-1: never ends).
    void flash_polls(int n) {
        std::lock_guard lock(mutex_);
        flash_polls_ = n;
    }
    // What the status poll after flashing answers: finish, or nak.
    void flash_result(std::uint8_t status) {
        std::lock_guard lock(mutex_);
        flash_result_ = status;
    }
    // Runs when the camera ends flashing, as it then reboots.
    void on_reboot(std::function<void()> f) {
        std::lock_guard lock(mutex_);
        on_reboot_ = std::move(f);
    }
    // The camera leaves the bus the moment it has given its last answer before it restarts,
    // the status that says flashing is finished: `at_answer` runs then, on the thread of the
    // request and before the answer reaches the host, and the handles open until then lose
    // the camera (the answer still reaches its own).
    void leave_at_last_answer(std::function<void()> at_answer) {
        std::lock_guard lock(mutex_);
        at_last_answer_ = std::move(at_answer);
    }
    // With leave_at_last_answer: the camera leaves as it would give that answer, which never
    // reaches the host.
    void lose_last_answer() {
        std::lock_guard lock(mutex_);
        lose_last_answer_ = true;
    }
    // The camera leaves the bus at the first request `at` picks: `at_answer` runs as the host
    // fetches that request's answer, on the thread of the request and before the answer
    // reaches the host, and the handles open until then lose the camera; the answer is lost,
    // or with `answered` still reaches its own handle (the host's next request then fails).
    void leave_at(std::function<bool(const report_t& request)> at, std::function<void()> at_answer, bool answered) {
        std::lock_guard lock(mutex_);
        leave_at_ = {std::move(at), std::move(at_answer), answered};
    }

    report_t image() const {
        std::lock_guard lock(mutex_);
        return image_;
    }
    std::string name() const {
        std::lock_guard lock(mutex_);
        return name_;
    }
    bool acknowledged() const {
        std::lock_guard lock(mutex_);
        return acknowledged_;
    }
    int polls() const {
        std::lock_guard lock(mutex_);
        return polls_;
    }
    std::vector<report_t> requests() const { return device->features_set(); }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;

private:
    static std::uint32_t u32(const report_t& r, std::size_t at) {
        return static_cast<std::uint32_t>(r[at]) | (static_cast<std::uint32_t>(r[at + 1]) << 8) |
               (static_cast<std::uint32_t>(r[at + 2]) << 16) | (static_cast<std::uint32_t>(r[at + 3]) << 24);
    }
    static void put_u32(report_t& r, std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }

    std::error_code take(report_t request) {
        std::function<void()> reboot;
        {
            std::lock_guard lock(mutex_);
            reply_ = handle(request, reboot);
            if (leave_at_.at && leave_at_.at(request)) {
                leave_at_.at = nullptr;
                leaving_ = {std::move(leave_at_.at_answer), !leave_at_.answered};
            }
        }
        if (reboot) {
            reboot();
        }
        return {};
    }

    std::optional<report_t> answer() {
        std::function<void()> leave;
        report_t reply;
        bool lost = false;
        {
            std::lock_guard lock(mutex_);
            if (stall_) {
                stall_ = false;
                return std::nullopt;
            }
            reply = reply_;
            leave = std::move(leaving_.at_answer);
            leaving_.at_answer = nullptr;
            lost = leaving_.lost;
        }
        if (leave) {
            leave();
            device->restart();
            if (lost) {
                return std::nullopt;
            }
        }
        return reply;
    }

    report_t handle(const report_t& request, std::function<void()>& reboot) {
        const std::string head(request.begin() + 3, request.begin() + 5);
        std::string key = head;
        if (head == "CC") {
            key = std::string(reinterpret_cast<const char*>(request.data() + 13));
        }
        std::uint8_t status = 0x08;
        std::uint32_t payload = 1;
        std::uint8_t progress = 0;
        const std::uint16_t crc = crc16_ccitt(request.data() + 3, request.size() - 3);
        const bool crc_ok = request.size() == length_ && crc == static_cast<std::uint16_t>(request[1] | (request[2] << 8)) &&
                            u32(request, 5) == length_ - 1;
        if (!crc_ok) {
            status = 0x09;
        } else if (key == "go into update") {
            update_mode_ = true;
        } else if (key == "update probe") {
            status = update_mode_ ? 0x08 : 0x09;
        } else if (head == "FI") {
            size_ = u32(request, 13);
            transfer_id_ = request[18];
            name_ = std::string(request.begin() + 25, request.end());
            name_ = name_.substr(0, name_.find('\0'));
            image_.clear();
            if (u32(request, 9) != length_ - 25) {
                status = 0x09;
            }
        } else if (head == "FM") {
            std::copy_n(request.begin() + 25, 16, digest_.begin());
            status = request[14] == transfer_id_ && u32(request, 9) == size_ ? 0x08 : 0x09;
        } else if (key == "update commit") {
            committed_ = true;
        } else if (head == "FD") {
            const std::uint32_t index = u32(request, 9);
            const std::uint32_t n = u32(request, 21);
            if (!committed_ || request[18] != transfer_id_ || index != next_index_ || n > length_ - 25) {
                status = 0x09;
            } else {
                image_.insert(image_.end(), request.begin() + 25, request.begin() + 25 + n);
                ++next_index_;
            }
        } else if (key == "update status") {
            ++polls_;
            if (flash_polls_ < 0 || polls_ <= flash_polls_) {
                status = 0x04;
                payload = 2;
                progress = static_cast<std::uint8_t>(flash_polls_ > 0 ? polls_ * 100 / (flash_polls_ + 1) : 0);
            } else {
                std::uint8_t digest[16] = {};
                md5_digest(image_.data(), static_cast<std::uint32_t>(image_.size()), digest);
                status = image_.size() == size_ && std::memcmp(digest, digest_.data(), 16) == 0 ? flash_result_ : 0x09;
                if (status == 0x07) {
                    reboot = on_reboot_;
                    if (at_last_answer_) {
                        leaving_ = {at_last_answer_, lose_last_answer_};
                    }
                    update_mode_ = false;
                    committed_ = false;
                    next_index_ = 0;
                }
            }
        } else if (key == "update acknowledge") {
            acknowledged_ = true;
        } else {
            status = 0x09;
        }

        report_t reply(length_, 0);
        reply[0] = 0x01;
        reply[3] = request[3];
        reply[4] = request[4];
        put_u32(reply, 5, length_ - 1);
        put_u32(reply, 9, payload);
        reply[13] = status;
        reply[14] = progress;
        auto it = faults_.find(key);
        if (it != faults_.end()) {
            const auto f = it->second;
            if (f.times > 0 && --it->second.times == 0) {
                faults_.erase(it);
            }
            if (f.other_head) {
                reply[3] = 'Z';
            }
            if (f.nak) {
                reply[13] = 0x09;
            }
            if (f.length_field != 0) {
                put_u32(reply, 5, f.length_field);
            }
            stall_ = f.stall;
            const std::uint16_t c = crc16_ccitt(reply.data() + 3, std::min<std::size_t>(u32(reply, 5) - 2, length_ - 3));
            reply[1] = static_cast<std::uint8_t>(f.bad_crc ? c ^ 0xFF : c);
            reply[2] = static_cast<std::uint8_t>(c >> 8);
            return reply;
        }
        const std::uint16_t c = crc16_ccitt(reply.data() + 3, length_ - 3);
        reply[1] = static_cast<std::uint8_t>(c);
        reply[2] = static_cast<std::uint8_t>(c >> 8);
        return reply;
    }

    mutable std::mutex mutex_;
    std::uint32_t length_;
    std::map<std::string, fault_t> faults_;
    report_t reply_;
    bool stall_ = false;
    bool update_mode_ = false;
    bool committed_ = false;
    bool acknowledged_ = false;
    std::uint32_t size_ = 0;
    std::uint8_t transfer_id_ = 0;
    std::uint32_t next_index_ = 0;
    std::string name_;
    std::array<std::uint8_t, 16> digest_{};
    report_t image_;
    int flash_polls_ = 2;
    int polls_ = 0;
    std::uint8_t flash_result_ = 0x07;
    std::function<void()> on_reboot_;
    std::function<void()> at_last_answer_;
    bool lose_last_answer_ = false;
    struct leave_at_t {
        std::function<bool(const report_t&)> at;
        std::function<void()> at_answer;
        bool answered = false;
    } leave_at_;
    // The departure to make as the answer waiting to be fetched is given, and whether that
    // answer is lost.
    struct leaving_t {
        std::function<void()> at_answer;
        bool lost = false;
    } leaving_;
};

}  // namespace ulvor::dci::testing
