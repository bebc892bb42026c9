#pragma once
// A simulated HID device with numbered reports and the PDeviceIO over it, shared by the
// tests of the HID I/O and of the broker. Input report 1 is 64 bytes, output report 2 is
// 32 bytes and feature report 3 is 16 bytes (each with its report-id byte); input
// report 1 carries the one-bit usage 0xFF13:0x20.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

inline const std::vector<std::uint8_t> kVendorDescriptor = {
    0x06, 0x13, 0xFF, 0x09, 0x01, 0xA1, 0x01,                          // vendor page, application
    0x85, 0x01, 0x09, 0x20, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,        // input 1: one bit
    0x75, 0x01, 0x95, 0x07, 0x81, 0x03,                                //   padding
    0x09, 0x21, 0x75, 0x08, 0x95, 0x3E, 0x81, 0x02,                    //   62 bytes
    0x85, 0x02, 0x09, 0x22, 0x75, 0x08, 0x95, 0x1F, 0x91, 0x02,        // output 2: 31 bytes
    0x85, 0x03, 0x09, 0x23, 0x95, 0x0F, 0xB1, 0x02,                    // feature 3: 15 bytes
    0xC0,
};

class SimulatedHid : public ::testing::Test {
protected:
    void SetUp() override { device_ = platform::sim::VirtualHidDevice::create(kVendorDescriptor); }

    std::unique_ptr<PDeviceIO> open_io(bool skip_capabilities = false) {
        std::error_code e;
        auto handle = device_->open(e);
        EXPECT_TRUE(handle) << e.message();
        return std::make_unique<PDeviceIO>(std::move(handle), skip_capabilities);
    }

    // Answers every output report with input report 1 carrying the output's second byte
    // plus one, as a simple request/response protocol.
    void answer_outputs() {
        device_->on_output([d = device_.get()](std::span<const std::uint8_t> r) {
            std::vector<std::uint8_t> in(64, 0);
            in[0] = 0x01;
            in[1] = static_cast<std::uint8_t>(r.size() > 1 ? r[1] + 1 : 0);
            d->push_input(in);
            return std::error_code{};
        });
    }

    std::shared_ptr<platform::sim::VirtualHidDevice> device_;
};

}  // namespace ulvor::dci::testing
