// The simulated hidraw node of a umockdev testbed against the product's hidraw backend:
// a device that restarts is gone for every descriptor opened before, as the kernel's
// hidraw shows it, and reached again through a descriptor opened since. Runs under
// umockdev-wrapper (its preload library redirects the node).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/hid/hidraw_device.h"
#include "platform/sim/umockdev_hidraw.h"

namespace {

using namespace ulvor::platform;
using namespace std::chrono_literals;

// One input report (id 1) and one output report (id 2), both numbered.
const std::vector<std::uint8_t> kDescriptor = {
    0x06, 0x13, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x21, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02,
    0x85, 0x02, 0x09, 0x22, 0x95, 0x07, 0x91, 0x02, 0xC0,
};

// Longer than anything but a lost wake-up: a read that ends with it found no end of its own.
constexpr std::chrono::milliseconds kLongerThanAnyWake{60'000};

// The output report (id 2) the tests write.
constexpr std::uint8_t kOut[8] = {2, 1, 2, 3, 4, 5, 6, 7};

class SimulatedHidrawNode : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = sim::VirtualHidDevice::create(kDescriptor);
        node_ = sim::add_usb_hid(node_testbed_.testbed(),
                                 {"1395", "0074", "Ulvor", "Ulvor Test", "T0001", kDescriptor}, 0);
        hidraw_.emplace(node_testbed_.testbed(), node_, device_);
        ASSERT_TRUE(hidraw_->attached());
    }

    // Opens the node and writes the output report to it: the descriptor, or none when either
    // fails (said as the test's failure).
    std::unique_ptr<hid::HidDevice> open_and_write_once() {
        std::error_code e;
        auto opened = hid::open_hidraw(node_, e);
        if (!opened) {
            ADD_FAILURE() << "the node does not open: " << e.message();
            return nullptr;
        }
        std::size_t n = 0;
        if (const auto failed = opened->write(kOut, 1000ms, n)) {
            ADD_FAILURE() << "the first report is not written: " << failed.message();
            return nullptr;
        }
        return opened;
    }

    sim::UmockdevNode node_testbed_;
    std::shared_ptr<sim::VirtualHidDevice> device_;
    std::string node_;
    std::optional<sim::SimulatedHidraw> hidraw_;
};

// A read waiting on a descriptor when the device restarts ends at once as hidraw ends it
// (the device is gone), not at its own deadline; the descriptor's writes fail the same way,
// while a descriptor opened since reaches the device that came back.
TEST_F(SimulatedHidrawNode, ADescriptorOpenedBeforeARestartIsWokenAndFindsTheDeviceGone) {
    node_testbed_.serve_while([&] {
        auto before = open_and_write_once();
        ASSERT_TRUE(before);
        std::size_t n = 0;

        std::thread restarter([&] {
            while (device_->outputs().size() < 2) std::this_thread::sleep_for(1ms);
            device_->restart();
        });
        ASSERT_FALSE(before->write(kOut, 1000ms, n));
        std::uint8_t in[16] = {};
        EXPECT_EQ(before->read(in, kLongerThanAnyWake, n), std::errc::no_such_device);
        restarter.join();
        EXPECT_EQ(before->write(kOut, 1000ms, n), std::errc::no_such_device);

        std::error_code e;
        auto after = hid::open_hidraw(node_, e);
        ASSERT_TRUE(after) << e.message();
        EXPECT_FALSE(after->write(kOut, 1000ms, n));
        before.reset();
        device_->push_input({1, 9, 8, 7, 6, 5, 4, 3});
        EXPECT_FALSE(after->read(in, kLongerThanAnyWake, n));
        EXPECT_EQ(in[1], 9);
    });
    EXPECT_EQ(device_->outputs().size(), 3u);
}

// A program may still hold the node's descriptor when the test's simulation of it ends: its
// later requests reach nothing of the simulation that is gone, and find the device gone.
TEST_F(SimulatedHidrawNode, ADescriptorThatOutlivesItsSimulationFindsNothingBehindIt) {
    node_testbed_.serve_while([&] {
        auto held = open_and_write_once();
        ASSERT_TRUE(held);
        std::size_t n = 0;
        hidraw_.reset();
        EXPECT_EQ(held->write(kOut, 1000ms, n), std::errc::no_such_device);
        std::uint8_t in[16] = {};
        EXPECT_TRUE(held->read(in, 100ms, n));
    });
    EXPECT_EQ(device_->outputs().size(), 1u);
}

// umockdev answers every node of a testbed on one thread: a node that takes its requests
// apart holds no other node's request while its device holds one of its own (as a device
// leaving the bus as it takes a request does), and answers that one once its device has.
TEST_F(SimulatedHidrawNode, ARequestHeldOnANodeThatTakesItsRequestsApartHoldsNoOtherNode) {
    auto other_device = sim::VirtualHidDevice::create(kDescriptor);
    const auto other_node = sim::add_usb_hid(node_testbed_.testbed(),
                                             {"1395", "0074", "Ulvor", "Ulvor Test", "T0002", kDescriptor}, 1);
    sim::SimulatedHidraw other(node_testbed_.testbed(), other_node, other_device);
    ASSERT_TRUE(other.attached());
    hidraw_->take_requests_apart();
    std::promise<void> taken, released;
    auto release = released.get_future().share();
    device_->on_output([&](std::span<const std::uint8_t>) {
        taken.set_value();
        release.wait();
        return std::error_code{};
    });
    node_testbed_.serve_while([&] {
        std::error_code e;
        auto held = hid::open_hidraw(node_, e);
        ASSERT_TRUE(held) << e.message();
        auto beside = hid::open_hidraw(other_node, e);
        ASSERT_TRUE(beside) << e.message();
        auto written = std::async(std::launch::async, [&] {
            std::size_t n = 0;
            return held->write(kOut, kLongerThanAnyWake, n);
        });
        const bool reached = taken.get_future().wait_for(kLongerThanAnyWake) == std::future_status::ready;
        EXPECT_TRUE(reached) << "the request never reached its device";
        auto beside_written = std::async(std::launch::async, [&] {
            std::size_t n = 0;
            return beside->write(kOut, kLongerThanAnyWake, n);
        });
        EXPECT_EQ(beside_written.wait_for(kLongerThanAnyWake), std::future_status::ready)
            << "the other node's request waited for the held one";
        EXPECT_EQ(written.wait_for(0ms), std::future_status::timeout) << "the held request was answered";
        released.set_value();
        EXPECT_FALSE(written.get());
        EXPECT_FALSE(beside_written.get());
    });
    EXPECT_EQ(other_device->outputs().size(), 1u);
}

}  // namespace
