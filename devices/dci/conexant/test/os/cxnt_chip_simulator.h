#pragma once
// A Conexant CX2077x or CX2198x chip on a simulated HID device (consumer page, usage 1),
// answering the memory requests of output report 4 byte for byte with input report 5:
// reads and writes of its RAM and EEPROM, the family string at string index 41, and the
// restart byte, after which it unplugs and comes back as a new device with the same
// memory (or, for a test that serves one bus node, goes off the bus on the same device
// until told to come back). On demand it misbehaves: reports of another id before a response, no response
// at all, failing sends, unplugging. Handlers run on the thread of the request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "dci/conexant/cxnt_timing.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/device_leaving.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

class CxntChipSimulator {
public:
    using report_t = std::vector<std::uint8_t>;
    enum class family_e { CX2077x, CX2198x };

    struct request_t {
        bool write = false;
        bool eeprom = false;
        bool high = false;
        std::uint8_t count = 0;
        std::uint32_t address = 0;
    };

    explicit CxntChipSimulator(family_e family, std::optional<std::string> family_string = std::nullopt)
        : family_(family),
          ram_(0x20000, 0),
          eeprom_(0x20000, 0xFF),
          family_string_(std::move(family_string)) {
        plug();
    }

    static report_t descriptor(family_e family) {
        const std::uint8_t out = family == family_e::CX2077x ? 36 : 38;
        const std::uint8_t in = family == family_e::CX2077x ? 32 : 34;
        return {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,                                // consumer page, usage 1
                0x85, 0x04, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // report 4
                0x95, out,  0x91, 0x02,                                            //   output
                0x85, 0x05, 0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // report 5
                0x95, in,   0x81, 0x02,                                            //   input
                0xC0};
    }

    std::shared_ptr<platform::sim::VirtualHidDevice> device() const {
        std::lock_guard lock(mutex_);
        return device_;
    }

    std::unique_ptr<PDeviceIO> open_io() const {
        std::error_code e;
        auto handle = device()->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    // Memory as the chip holds it; addresses above 0xFFFF take the high flag.
    void poke_ram(std::uint32_t address, std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        std::copy(bytes.begin(), bytes.end(), ram_.begin() + address);
    }
    void poke_eeprom(std::uint32_t address, std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        std::copy(bytes.begin(), bytes.end(), eeprom_.begin() + address);
    }
    std::vector<std::uint8_t> ram(std::uint32_t address, std::size_t n) const {
        std::lock_guard lock(mutex_);
        return {ram_.begin() + address, ram_.begin() + address + n};
    }
    std::vector<std::uint8_t> eeprom(std::uint32_t address, std::size_t n) const {
        std::lock_guard lock(mutex_);
        return {eeprom_.begin() + address, eeprom_.begin() + address + n};
    }
    // EEPROM writes from two bytes past this address store the character 9 in each low byte: a
    // serial descriptor there reads back other than it was written.
    void corrupt_writes_at(std::uint32_t address) { corrupt_address_ = static_cast<std::int64_t>(address); }

    // Faults of the next requests.
    void foreign_reports_before_response(int n) { foreign_ = n; }
    void stall_reads(int n) { stalls_ = n; }
    void fail_sends(int n, std::errc error) {
        send_failures_ = n;
        send_error_ = error;
    }
    void unplug_on_request(int nth) { unplug_at_ = nth; }

    // The requests taken, decoded, in order.
    std::vector<request_t> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void clear_requests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
    int restarts() const { return restarts_.load(); }
    // Runs after a restart, once the new device is there.
    void on_restart(std::function<void()> f) { on_restart_ = std::move(f); }
    // A restart keeps the one HID device: from the restart byte on, every request fails as an
    // unplugged device's does, until come_back(). For a test whose bus node outlives the
    // chip's restart and which replays the node's removal and return itself.
    void restart_on_the_same_device() { same_device_ = true; }
    void come_back() {
        offline_ = false;
        if (on_restart_) {
            on_restart_();
        }
    }
    bool offline() const { return offline_.load(); }
    // On the same device: the chip leaves the bus the moment it has taken the restart byte:
    // `at_restart` runs then, on the thread of the request and before the write is done for
    // the host, and the handles open until then lose the chip.
    void leave_at_restart(std::function<void()> at_restart) {
        std::lock_guard lock(mutex_);
        at_restart_ = std::move(at_restart);
    }
    // The chip leaves the bus as it takes the first request `which` picks (asked of each
    // request in order): `at_request` runs then, on the thread of the request, and the
    // handles open until then lose the chip. Before its answer, the request is taken and no
    // response sent (a write has none); during the request, the write fails and the request
    // is not taken, as after the response to the request before it.
    void leave_at_request(std::function<bool(const request_t&)> which, std::function<void()> at_request,
                          platform::sim::leaving_e how) {
        std::lock_guard lock(mutex_);
        leave_which_ = std::move(which);
        at_request_ = std::move(at_request);
        leave_how_ = how;
    }
    // With leave_at_restart: the write of the restart byte fails as the chip goes.
    void fail_the_restart_write() { fail_restart_write_ = true; }

    void unplug() { device()->unplug(); }

private:
    void plug() {
        auto d = platform::sim::VirtualHidDevice::create(descriptor(family_));
        d->on_output([this](std::span<const std::uint8_t> r) { return handle(report_t(r.begin(), r.end())); });
        if (family_string_) {
            d->set_indexed_string(41, *family_string_);
        }
        std::lock_guard lock(mutex_);
        if (device_) {
            retired_.push_back(device_);
        }
        device_ = std::move(d);
    }

    std::error_code handle(report_t r) {
        if (r.size() < 5 || r[0] != 0x04) {
            return {};
        }
        if (offline_) {
            return std::make_error_code(std::errc::no_such_device);
        }
        if (send_failures_ > 0) {
            --send_failures_;
            return std::make_error_code(send_error_);
        }
        request_t q;
        q.write = (r[1] & 0x40) != 0;
        q.eeprom = (r[1] & 0x20) != 0;
        q.high = (r[1] & 0x10) != 0;
        q.count = r[2];
        q.address = (q.high ? 0x10000u : 0u) | static_cast<std::uint32_t>(r[3] << 8 | r[4]);
        const std::size_t response_length = family_ == family_e::CX2077x ? 33 : 35;
        report_t answer(response_length, 0);
        answer[0] = 0x05;
        bool restart = false;
        std::shared_ptr<platform::sim::VirtualHidDevice> device;
        std::function<void()> pulled;
        auto how = platform::sim::leaving_e::before_its_answer;
        {
            std::lock_guard lock(mutex_);
            device = device_;
            if (leave_which_ && leave_which_(q)) {
                leave_which_ = {};
                pulled = std::move(at_request_);
                at_request_ = {};
                how = leave_how_;
            }
        }
        if (pulled && how == platform::sim::leaving_e::during_the_request) {
            pulled();
            device->restart();
            return std::make_error_code(std::errc::no_such_device);
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(q);
            if (unplug_at_ > 0 && --unplug_at_ == 0) {
                device->unplug();
                return std::make_error_code(std::errc::no_such_device);
            }
            auto& memory = q.eeprom ? eeprom_ : ram_;
            if (q.write) {
                for (std::size_t i = 0; i < q.count && 5 + i < r.size(); ++i) {
                    std::uint8_t byte = r[5 + i];
                    const auto at = static_cast<std::int64_t>(q.address + i) - corrupt_address_ - 2;
                    if (q.eeprom && corrupt_address_ >= 0 && at >= 0 && at % 2 == 0) {
                        byte = '9';
                    }
                    memory[q.address + i] = byte;
                }
                restart = !q.eeprom && q.address == 0x0400 && r[5] == 0x40;
            } else {
                for (std::size_t i = 0; i < q.count && 1 + i < answer.size(); ++i) {
                    answer[1 + i] = memory[q.address + i];
                }
            }
        }
        if (restart && same_device_) {
            offline_ = true;
            ++restarts_;
            std::function<void()> leave;
            {
                std::lock_guard lock(mutex_);
                leave = at_restart_;
            }
            if (leave) {
                leave();
                device->restart();
                if (fail_restart_write_) {
                    return std::make_error_code(std::errc::no_such_device);
                }
            }
            return {};
        }
        if (restart) {
            ++restarts_;
            device->unplug();
            plug();
            if (on_restart_) {
                on_restart_();
            }
            return {};
        }
        if (pulled) {
            pulled();
            device->restart();
            return {};
        }
        if (q.write) {
            return {};
        }
        if (stalls_ > 0) {
            --stalls_;
            return {};
        }
        for (; foreign_ > 0; --foreign_) {
            report_t other(response_length, 0xEE);
            other[0] = 0x06;
            device->push_input(other);
        }
        device->push_input(answer);
        return {};
    }

    const family_e family_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> ram_, eeprom_;
    std::optional<std::string> family_string_;
    std::shared_ptr<platform::sim::VirtualHidDevice> device_;
    std::vector<std::shared_ptr<platform::sim::VirtualHidDevice>> retired_;
    std::vector<request_t> requests_;
    std::atomic<int> foreign_{0}, stalls_{0}, send_failures_{0}, unplug_at_{0}, restarts_{0};
    std::atomic<bool> same_device_{false}, offline_{false};
    std::errc send_error_ = std::errc::timed_out;
    std::int64_t corrupt_address_ = -1;
    std::function<void()> on_restart_;
    std::function<void()> at_restart_;
    std::function<bool(const request_t&)> leave_which_;
    std::function<void()> at_request_;
    platform::sim::leaving_e leave_how_ = platform::sim::leaving_e::before_its_answer;
    std::atomic<bool> fail_restart_write_{false};
};

// A clock that moves only when slept on, and by a step at each reading when told so.
class SteppedTiming : public CxntTiming {
public:
    time_point now() const override {
        std::lock_guard lock(mutex_);
        now_ += step_;
        return now_;
    }
    void sleep(std::chrono::milliseconds d) const override {
        std::lock_guard lock(mutex_);
        now_ += d;
        slept_ += d;
    }
    bool wait_for(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds d,
                  const std::function<bool()>& stop) const override {
        if (stop()) {
            return true;
        }
        sleep(d);
        return stop();
    }
    void step_each_reading(std::chrono::milliseconds step) {
        std::lock_guard lock(mutex_);
        step_ = step;
    }
    std::chrono::milliseconds slept() const {
        std::lock_guard lock(mutex_);
        return slept_;
    }

private:
    mutable std::mutex mutex_;
    mutable time_point now_{};
    mutable std::chrono::milliseconds slept_{0};
    std::chrono::milliseconds step_{0};
};

}  // namespace ulvor::dci::testing
