#pragma once
// A YKUSH hub board on a simulated HID device, answering byte for byte: unnumbered
// 65-byte reports (report id 0 first), the firmware version, the three port states and
// the switch commands for one port or all. It misbehaves on demand: a reply naming
// another command, a reply whose status byte is not 1, a state byte of its own, an empty
// receive. Handlers run on the thread of the request.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

// Vendor page 0xFF00, usage 1; unnumbered input and output reports of 64 bytes.
inline const std::vector<std::uint8_t> kYkushDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // vendor page, application
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,              //
    0x75, 0x08, 0x95, 0x40, 0x81, 0x02,                    //   input: 64 bytes
    0x09, 0x03, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,        //   output: 64 bytes
    0xC0,
};

class YkushSimulator {
public:
    using report_t = std::vector<std::uint8_t>;

    explicit YkushSimulator(std::array<std::uint8_t, 3> version = {1, 0, 5})
        : device(platform::sim::VirtualHidDevice::create(kYkushDescriptor)), version_(version) {
        device->on_output([this](std::span<const std::uint8_t> r) { return handle(report_t(r.begin(), r.end())); });
    }

    std::unique_ptr<PDeviceIO> open_io() {
        std::error_code e;
        auto handle = device->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    bool port(int n) const {
        std::lock_guard lock(mutex_);
        return ports_[static_cast<std::size_t>(n - 1)];
    }
    void set_port(int n, bool on) {
        std::lock_guard lock(mutex_);
        ports_[static_cast<std::size_t>(n - 1)] = on;
    }
    // The next `times` replies carry these two bytes after the report id instead.
    void answer_with(std::uint8_t status, std::uint8_t second, int times) {
        std::lock_guard lock(mutex_);
        forced_ = {status, second};
        forced_times_ = times;
    }
    // The next `times` receives get no bytes at all.
    void answer_empty(int times) {
        std::lock_guard lock(mutex_);
        empty_times_ = times;
    }
    std::vector<report_t> requests() const { return device->outputs(); }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;

private:
    std::error_code handle(report_t request) {
        report_t reply(65, 0);
        {
            std::lock_guard lock(mutex_);
            if (request.size() < 3) {
                return {};
            }
            if (empty_times_ > 0) {
                --empty_times_;
                device->push_input({});
                return {};
            }
            const std::uint8_t command = request[1];
            reply[1] = 0x01;
            reply[2] = command;
            if (command == 0x61 && request[2] == 0x02) {
                reply[3] = version_[0];
                reply[4] = version_[1];
                reply[5] = version_[2];
            } else if (command >= 0x21 && command <= 0x23) {
                const std::size_t n = command - 0x21u;
                reply[2] = static_cast<std::uint8_t>((ports_[n] ? 0x10 : 0x00) | (n + 1));
            } else if ((command & 0x0F) >= 1 && (command & 0x0F) <= 3 && (command >> 4) <= 1) {
                ports_[(command & 0x0F) - 1u] = (command & 0x10) != 0;
            } else if (command == 0x0A || command == 0x1A) {
                ports_.fill(command == 0x1A);
            }
            if (forced_times_ > 0) {
                --forced_times_;
                reply[1] = forced_[0];
                reply[2] = forced_[1];
            }
        }
        device->push_input(reply);
        return {};
    }

    mutable std::mutex mutex_;
    std::array<std::uint8_t, 3> version_;
    std::array<bool, 3> ports_{};
    std::array<std::uint8_t, 2> forced_{};
    int forced_times_ = 0;
    int empty_times_ = 0;
};

}  // namespace ulvor::dci::testing
