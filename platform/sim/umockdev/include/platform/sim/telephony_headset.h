#pragma once
// A USB call-control headset for the testbed: one collection on the vendor page (0xFFFF,
// usage 1) whose report 2 carries the mute, hook, redial, flash and drop buttons in (the
// vendor mirror of the telephony page) and the ring, off-hook, hold and mute lights out (the
// vendor mirror of the LED page), in another order than the families' table, so that a
// reader must take the bits from the descriptor. Its buttons are pressed by the test; its
// lights are what the program last wrote. Any thread may call it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/umockdev_hidraw.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::platform::sim {

class TelephonyHeadset {
public:
    static constexpr std::uint8_t mute_button = 0x01, hook_button = 0x02;
    static constexpr std::uint8_t ring_light = 0x01, off_hook_light = 0x02;

    static const std::vector<std::uint8_t>& descriptor() {
        static const std::vector<std::uint8_t> d = {
            0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01,
            0x85, 0x02, 0x06, 0x13, 0xFF, 0x09, 0x2F, 0x09, 0x20, 0x09, 0x24, 0x09, 0x21, 0x09, 0x26,
            0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02, 0x95, 0x03, 0x81, 0x01,
            0x85, 0x02, 0x06, 0x95, 0xFF, 0x09, 0x18, 0x09, 0x17, 0x09, 0x20, 0x09, 0x09,
            0x95, 0x04, 0x91, 0x02, 0x95, 0x04, 0x91, 0x01,
            0xC0,
        };
        return d;
    }
    // The maker's vendor id with a product id no device family claims.
    static usb_hid_t usb() { return {"1395", "7777", "Ulvor", "Vardo Test", "ULVTEST000000001", descriptor()}; }

    TelephonyHeadset() : device_(VirtualHidDevice::create(descriptor())) {}

    const std::shared_ptr<VirtualHidDevice>& device() const { return device_; }
    // The lights of the program's last output report; -1 before any.
    int last_output() const {
        const auto outputs = device_->outputs();
        return outputs.empty() || outputs.back().size() < 2 ? -1 : outputs.back()[1];
    }
    // The buttons held down from now on (an input report).
    void press(std::uint8_t buttons) { device_->push_input({0x02, buttons}); }

private:
    std::shared_ptr<VirtualHidDevice> device_;
};

// The headset on the testbed's index-th hidraw node, answered on the thread that iterates
// the default main context (umockdev-wrapper).
class TestbedTelephonyHeadset : public TelephonyHeadset {
public:
    TestbedTelephonyHeadset(UMockdevTestbed* testbed, int index)
        : testbed_(testbed), node_(testbed, add_usb_hid(testbed, usb(), index, &sysfs_), device()) {}

    ::testing::AssertionResult attached() const { return node_.attached(); }
    // How many descriptors the programs opened on the node so far.
    int opens() const { return node_.opens(); }
    // The headset goes: its node fails from now on and udev says it went.
    void unplug() {
        device()->unplug();
        remove_usb_hid(testbed_, sysfs_);
    }

private:
    UMockdevTestbed* testbed_;
    std::string sysfs_;
    SimulatedHidraw node_;
};

}  // namespace ulvor::platform::sim
