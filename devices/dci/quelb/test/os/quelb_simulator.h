#pragma once
// A Quelb busylight on a simulated HID device, answering its protocol byte for byte: the
// device-info query, LEDs, volume, ringtones played, four ringtone slots and the firmware
// image loaded in 60-byte chunks, the image checksum and the reboot, after which it comes
// back with the version it was told to. It misbehaves on demand: replies of another
// command before the real one, a refusing status, a short reply length, a report too short
// to be one, a wrong checksum. Handlers run on the thread of the request.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dci/io/pdevice_io.h"
#include "platform/sim/device_leaving.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

// Vendor page 0xFF00, usage 1; input and output report 1 of 63 bytes each.
inline const std::vector<std::uint8_t> kQuelbDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                    // vendor page, application
    0x85, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,        // report 1
    0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,                          //   input: 63 bytes
    0x09, 0x03, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,              //   output: 63 bytes
    0xC0,
};

class QuelbSimulator {
public:
    using report_t = std::vector<std::uint8_t>;

    struct fault_t {
        // Replies of this command pushed before the real reply.
        int stray_replies = 0;
        std::uint8_t stray_command = 0x03;
        // Status byte of the real reply (not 0: refused).
        std::uint8_t status = 0;
        // Length byte of the real reply.
        std::uint8_t length = 0x40;
        // Answer with a one-byte report instead.
        bool short_report = false;
        // No reply at all.
        bool silent = false;
        // How many requests of the command the fault lasts; -1 for ever.
        int times = 1;
    };

    QuelbSimulator(std::string serial, std::array<std::uint8_t, 3> version)
        : device(platform::sim::VirtualHidDevice::create(kQuelbDescriptor)),
          serial_(std::move(serial)),
          version_(version) {
        device->on_output([this](std::span<const std::uint8_t> r) { return handle(report_t(r.begin(), r.end())); });
    }

    std::unique_ptr<PDeviceIO> open_io() {
        std::error_code e;
        auto handle = device->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    void fail(std::uint8_t command, fault_t fault) {
        std::lock_guard lock(mutex_);
        faults_[command] = fault;
    }
    // The checksum the device reports differs from the image's.
    void corrupt_checksum() { corrupt_checksum_ = true; }
    // Runs when the device accepts the reboot request, before its reply; the new version
    // is what the next device-info reply reports.
    void on_reboot(std::function<void()> f, std::array<std::uint8_t, 3> new_version) {
        std::lock_guard lock(mutex_);
        on_reboot_ = std::move(f);
        new_version_ = new_version;
    }
    // When the busylight leaves the bus at the reboot request it accepts.
    using leaving_e = platform::sim::leaving_e;
    // The busylight leaves the bus the moment it takes the reboot request it accepts:
    // `at_answer` runs then, on the thread of the request and before any answer reaches the
    // host, and the handles open until then lose the device.
    void leave_at_reboot(std::function<void()> at_answer, leaving_e how = leaving_e::after_its_answer) {
        std::lock_guard lock(mutex_);
        at_reboot_answer_ = std::move(at_answer);
        leaving_ = how;
    }
    // The busylight leaves the bus as it takes the request numbered `nth` (from 0) of
    // `command` (0x05 counts the image's chunks and then the request that completes it):
    // `at_request` runs then, on the thread of the request, and the handles open until then
    // lose the device. Before its answer, the request is taken and its answer never sent;
    // during the request, the write fails and the request is not taken, as after the
    // answer to the request before it.
    void leave_at(std::uint8_t command, int nth, std::function<void()> at_request, leaving_e how) {
        std::lock_guard lock(mutex_);
        leave_at_command_ = command;
        leave_at_skip_ = nth;
        at_request_ = std::move(at_request);
        leave_at_how_ = how;
    }
    // Runs before the reply of each data chunk, with the chunk's number.
    void on_chunk(std::function<void(int)> f) {
        std::lock_guard lock(mutex_);
        on_chunk_ = std::move(f);
    }

    // What the device holds.
    std::vector<std::uint8_t> slot(std::uint8_t s) const {
        std::lock_guard lock(mutex_);
        const auto it = slots_.find(s);
        return it == slots_.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    bool completed(std::uint8_t s) const {
        std::lock_guard lock(mutex_);
        return completed_.count(s) > 0;
    }
    int reboots() const { return reboots_.load(); }
    std::vector<report_t> requests() const { return device->outputs(); }
    std::vector<report_t> requests_of(std::uint8_t command) const {
        std::vector<report_t> out;
        for (auto& r : device->outputs()) {
            if (r.size() > 2 && r[2] == command) {
                out.push_back(r);
            }
        }
        return out;
    }
    // Pushes an unsolicited report, as a stale reply left in the device's queue.
    void push_stale(std::uint8_t command) { device->push_input(reply(command, 0, 0x40)); }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;

private:
    static report_t reply(std::uint8_t command, std::uint8_t status, std::uint8_t length) {
        report_t r(64, 0);
        r[0] = 0x01;
        r[1] = length;
        r[2] = command;
        r[3] = status;
        return r;
    }

    std::error_code handle(report_t request) {
        if (request.size() < 3 || request[0] != 0x01) {
            return {};
        }
        const std::uint8_t command = request[2];
        fault_t fault;
        bool faulty = false;
        std::function<void()> reboot, leave;
        leaving_e how = leaving_e::after_its_answer;
        std::function<void(int)> chunk_hook;
        int chunk_number = 0;
        report_t answer = reply(command, 0, 0x40);
        std::function<void()> pulled;
        leaving_e pulled_how = leaving_e::after_its_answer;
        {
            std::lock_guard lock(mutex_);
            if (at_request_ && leave_at_command_ == command && leave_at_skip_-- == 0) {
                pulled = std::move(at_request_);
                at_request_ = {};
                pulled_how = leave_at_how_;
            }
        }
        if (pulled && pulled_how == leaving_e::during_the_request) {
            pulled();
            device->restart();
            return std::make_error_code(std::errc::no_such_device);
        }
        {
            std::lock_guard lock(mutex_);
            if (auto it = faults_.find(command); it != faults_.end()) {
                fault = it->second;
                faulty = true;
                if (it->second.times > 0 && --it->second.times == 0) {
                    faults_.erase(it);
                }
            }
            switch (command) {
            case 0x01: {
                answer[3] = version_[2];
                answer[4] = version_[1];
                answer[5] = version_[0];
                std::copy_n(last_led_.begin(), last_led_.size(), answer.begin() + 6);
                for (std::size_t i = 0; i < serial_.size() && i < 20; ++i) {
                    answer[44 + i] = static_cast<std::uint8_t>(serial_[i]);
                }
                break;
            }
            case 0x02:
                std::copy(request.begin() + 3, request.begin() + 18, last_led_.begin());
                break;
            case 0x05: {
                const std::uint8_t s = request[3];
                if (request[1] == 0x40) {
                    auto& data = slots_[s];
                    data.insert(data.end(), request.begin() + 4, request.begin() + 64);
                    completed_.erase(s);
                    chunk_number = chunks_++;
                    chunk_hook = on_chunk_;
                } else {
                    completed_.insert(s);
                    chunks_ = 0;
                }
                put_u32(answer, 4, static_cast<std::uint32_t>(slots_[s].size()));
                break;
            }
            case 0x06: {
                std::uint32_t sum = 0;
                const auto& data = slots_[request[3]];
                for (std::size_t k = 0; k < data.size(); ++k) {
                    sum += static_cast<std::uint32_t>(data[k]) << (8 * (k % 4));
                }
                put_u32(answer, 4, corrupt_checksum_ ? sum + 1 : sum);
                break;
            }
            case 0x07:
                reboot = on_reboot_;
                leave = at_reboot_answer_;
                how = leaving_;
                version_ = new_version_;
                break;
            default:
                break;
            }
        }
        if (chunk_hook) {
            chunk_hook(chunk_number);
        }
        const bool restarts = command == 0x07 && (!faulty || fault.status == 0);
        if (restarts) {
            ++reboots_;
            if (reboot) {
                reboot();
            }
        }
        if (faulty) {
            for (int i = 0; i < fault.stray_replies; ++i) {
                device->push_input(reply(fault.stray_command, 0, 0x40));
            }
            if (fault.silent) {
                return {};
            }
            if (fault.short_report) {
                device->push_input({0x01});
                return {};
            }
            answer[1] = fault.length;
            if (command == 0x08) {
                answer[4] = fault.status;
            } else if (command != 0x01) {
                answer[3] = fault.status;
            }
        }
        if (restarts && leave) {
            leave();
            if (how != leaving_e::after_its_answer) {
                device->restart();
                return how == leaving_e::during_the_request ? std::make_error_code(std::errc::no_such_device)
                                                            : std::error_code{};
            }
        }
        if (pulled) {
            pulled();
            if (pulled_how == leaving_e::before_its_answer) {
                device->restart();
                return {};
            }
        }
        device->push_input(answer);
        if (pulled || (restarts && leave)) {
            device->restart();
        }
        return {};
    }

    static void put_u32(report_t& r, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            r[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }

    mutable std::mutex mutex_;
    std::string serial_;
    std::array<std::uint8_t, 3> version_;
    std::array<std::uint8_t, 3> new_version_{};
    std::array<std::uint8_t, 15> last_led_{};
    std::map<std::uint8_t, fault_t> faults_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> slots_;
    std::set<std::uint8_t> completed_;
    int chunks_ = 0;
    bool corrupt_checksum_ = false;
    std::function<void()> on_reboot_;
    std::function<void()> at_reboot_answer_;
    leaving_e leaving_ = leaving_e::after_its_answer;
    std::function<void(int)> on_chunk_;
    std::uint8_t leave_at_command_ = 0;
    int leave_at_skip_ = 0;
    std::function<void()> at_request_;
    leaving_e leave_at_how_ = leaving_e::after_its_answer;
    std::atomic<int> reboots_{0};
};

}  // namespace ulvor::dci::testing
