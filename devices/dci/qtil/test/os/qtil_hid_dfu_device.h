#pragma once
// A simulated Qtil headset in its HID DFU mode, on a VirtualHidDevice (vendor page 0xFF00,
// usage 1): feature report 1 takes download blocks, 2 gives the DFU 1.1 status and state,
// 3 clears the status (04) or resets into the application (FF), which leaves the bus.
// With a block time, each block takes that long to program: the status report answers
// dfuDNBUSY with the time left as its poll timeout until it has passed, and counts the
// status requests that come before a poll timeout it gave has passed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::test {

class SimulatedHidDfu {
public:
    using bytes_t = std::vector<std::uint8_t>;

    enum : std::uint8_t { dfuIDLE = 2, dfuDNLOAD_SYNC = 3, dfuDNBUSY = 4, dfuDNLOAD_IDLE = 5, dfuMANIFEST_SYNC = 6, dfuMANIFEST = 7,
                          dfuMANIFEST_WAIT_RESET = 8, dfuERROR = 10 };

    explicit SimulatedHidDfu(std::uint8_t block_report_bytes, std::chrono::milliseconds programming = {})
        : block_time(programming) {
        device = platform::sim::VirtualHidDevice::create({
            0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
            0x85, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, block_report_bytes, 0xB1, 0x02,
            0x85, 0x02, 0x09, 0x03, 0x95, 0x06, 0xB1, 0x02,
            0x85, 0x03, 0x09, 0x04, 0x95, 0x01, 0xB1, 0x02,
            0xC0,
        });
        device->on_get_feature([this](std::uint8_t id) -> std::optional<bytes_t> {
            std::lock_guard lock(mutex);
            if (id != 0x02) {
                return std::nullopt;
            }
            if (state == dfuDNBUSY) {
                return busy_status();
            }
            const bytes_t answer{0x02, status, 0x05, 0x00, 0x00, state, 0x00};
            if (state == dfuDNLOAD_SYNC) {
                state = dfuDNLOAD_IDLE;
            } else if (state == dfuMANIFEST_SYNC) {
                state = dfuMANIFEST_WAIT_RESET;
            }
            return answer;
        });
        device->on_set_feature([this](std::span<const std::uint8_t> r) {
            bool leave = false;
            {
                std::lock_guard lock(mutex);
                if (r[0] == 0x01 && r.size() >= 6 && r[1] == 0x01) {
                    const std::uint16_t block = static_cast<std::uint16_t>(r[2] | (r[3] << 8));
                    const std::size_t count = static_cast<std::size_t>(r[4] | (r[5] << 8));
                    blocks.push_back(block);
                    if (count == 0) {
                        state = state == dfuDNLOAD_IDLE ? dfuMANIFEST_SYNC : dfuERROR;
                    } else if (state == dfuIDLE || state == dfuDNLOAD_IDLE) {
                        image.insert(image.end(), r.begin() + 6, r.begin() + 6 + static_cast<std::ptrdiff_t>(count));
                        state = block_time.count() > 0 ? dfuDNBUSY : dfuDNLOAD_SYNC;
                        busy_until = clock::now() + block_time;
                    } else {
                        state = dfuERROR;
                    }
                } else if (r[0] == 0x03 && r.size() == 2 && r[1] == 0x04) {
                    status = 0;
                    if (state == dfuERROR) {
                        state = dfuIDLE;
                    }
                } else if (r[0] == 0x03 && r.size() == 2 && r[1] == 0xFF) {
                    ++resets;
                    leave = true;
                }
            }
            if (leave) {
                device->unplug();
            }
            return std::error_code{};
        });
    }

    std::unique_ptr<HIDDeviceIO> open() {
        std::error_code e;
        auto handle = device->open(e);
        if (!handle) {
            throw dci_exception(result_e::DeviceRemoved, e.message());
        }
        return std::make_unique<PDeviceIO>(std::move(handle), false);
    }

    using clock = std::chrono::steady_clock;

    // The status of a device programming a block, under the mutex.
    bytes_t busy_status() {
        const auto now = clock::now();
        if (now >= busy_until) {
            state = dfuDNLOAD_IDLE;
            return {0x02, status, 0x00, 0x00, 0x00, state, 0x00};
        }
        if (now < poll_until) {
            ++early_polls;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(busy_until - now);
        poll_until = now + left;
        const auto ms = static_cast<std::uint32_t>(left.count());
        return {0x02, status, static_cast<std::uint8_t>(ms), static_cast<std::uint8_t>(ms >> 8),
                static_cast<std::uint8_t>(ms >> 16), dfuDNBUSY, 0x00};
    }

    const std::chrono::milliseconds block_time;
    clock::time_point busy_until{};
    clock::time_point poll_until{};
    int early_polls = 0;
    std::shared_ptr<platform::sim::VirtualHidDevice> device;
    std::mutex mutex;
    std::uint8_t state = dfuIDLE;
    std::uint8_t status = 0;
    bytes_t image;
    std::vector<std::uint16_t> blocks;
    int resets = 0;
};

}  // namespace ulvor::dci::test
