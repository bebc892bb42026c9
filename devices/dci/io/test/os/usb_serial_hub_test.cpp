// The USB firmware-update pipe, the serial pipe and the hub queries over simulated
// devices: a DFU device, a pseudo terminal and a sysfs tree of our own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dci/common/errors.h"
#include "dci/io/com_io.h"
#include "dci/io/usb_hub.h"
#include "dci/io/usb_io.h"
#include "platform/sim/sysfs_tree.h"
#include "platform/sim/virtual_dfu_device.h"
#include "platform/sim/virtual_serial_port.h"
#include "platform/usb/usb_device.h"
#include "recording_logger.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using namespace std::chrono_literals;
using ulvor::platform::sim::VirtualDfuDevice;
using Level = Logger::warning_level_e;

constexpr usb_setup_packet_t kGetState{1, 1, 1, VirtualDfuDevice::GETSTATE, 0, 0};
constexpr usb_setup_packet_t kGetStatus{1, 1, 1, VirtualDfuDevice::GETSTATUS, 0, 0};

TEST(PUSBIO, OnlyTheDfuInterfaceIsAccepted) {
    auto dfu = VirtualDfuDevice::create({});
    try {
        PUSBIO io(dfu->open(), 0x03, 0x00);
        FAIL() << "accepted a HID interface";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
        EXPECT_STREQ(e.what(), "PUSBIO on Windows only supports DFU interface");
    }
}

TEST(PUSBIO, ControlRequestsReachTheDevice) {
    auto dfu = VirtualDfuDevice::create({});
    PUSBIO io(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass);
    std::uint8_t in[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint32_t n = 0;
    ASSERT_EQ(io.control_request(kGetStatus, nullptr, 0, in, sizeof in, n), result_e::Success);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(in[4], VirtualDfuDevice::dfuIDLE);

    // An OUT request with data, then one with none.
    const std::uint8_t block[4] = {1, 2, 3, 4};
    ASSERT_EQ(io.control_request({0, 1, 1, VirtualDfuDevice::DNLOAD, 0, 0}, block, 4, nullptr, 0, n), result_e::Success);
    EXPECT_EQ(dfu->image().size(), 4u);
    // Not allowed in this state: the device stalls.
    RecordingLogger log;
    EXPECT_EQ(io.control_request({0, 1, 1, VirtualDfuDevice::CLRSTATUS, 0, 0}, nullptr, 0, nullptr, 0, n),
              result_e::IoPipeStalled);
    EXPECT_EQ(log->count("PUSBIO::control_request: failed [IoPipeStalled], bmRequestType: 0x21, bRequest: 0x04"), 1);
}

TEST(PUSBIO, UnpluggedDeviceIsRemovedFromThenOn) {
    auto dfu = VirtualDfuDevice::create({});
    PUSBIO io(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass);
    dfu->unplug();
    std::uint8_t state = 0;
    std::uint32_t n = 0;
    EXPECT_EQ(io.control_request(kGetState, nullptr, 0, &state, 1, n), result_e::DeviceRemoved);
    std::vector<std::uint8_t> d;
    EXPECT_EQ(io.get_configuration_descriptor(d), result_e::DeviceRemoved);
    EXPECT_EQ(io.reset_device(), result_e::DeviceRemoved);
}

// A device whose descriptor reads give scripted bytes.
class DescriptorDevice : public ulvor::platform::usb::UsbDevice {
public:
    explicit DescriptorDevice(std::vector<std::uint8_t> d) : d_(std::move(d)) {}
    std::error_code control_transfer(const ulvor::platform::usb::control_setup_t&, std::span<std::uint8_t>,
                                     std::chrono::milliseconds, size_t&) override {
        return std::make_error_code(std::errc::broken_pipe);
    }
    std::error_code get_active_configuration_descriptor(std::vector<std::uint8_t>& d,
                                                        std::chrono::milliseconds) override {
        d = d_;
        return {};
    }
    std::error_code reset_device() override { return {}; }
    std::error_code claim_interface(std::uint8_t) override { return {}; }

private:
    std::vector<std::uint8_t> d_;
};

TEST(PUSBIO, ConfigurationDescriptorIsValidated) {
    auto good = VirtualDfuDevice::create({})->configuration_descriptor();
    auto wrong_total = good;
    wrong_total[2] = 99;
    auto wrong_type = good;
    wrong_type[1] = 1;
    struct Case {
        std::vector<std::uint8_t> d;
        result_e result;
    } cases[] = {
        {good, result_e::Success},
        {wrong_total, result_e::IoBadDescriptor},
        {wrong_type, result_e::IoBadDescriptor},
        {{9, 2, 8, 0, 1, 1, 0, 0}, result_e::IoBadDescriptor},
    };
    for (const auto& c : cases) {
        PUSBIO io(std::make_unique<DescriptorDevice>(c.d), kDfuInterfaceClass, kDfuInterfaceSubclass);
        std::vector<std::uint8_t> d;
        EXPECT_EQ(io.get_configuration_descriptor(d), c.result);
        EXPECT_EQ(d, c.d);
    }
    PUSBIO io(std::make_unique<DescriptorDevice>(good), kDfuInterfaceClass, kDfuInterfaceSubclass);
    std::uint8_t number = 0;
    std::vector<std::uint8_t> d;
    ASSERT_EQ(io.get_configuration_descriptor(d), result_e::Success);
    EXPECT_EQ(USBIO::find_interface_number(d, 0xFE, 0x01, std::vector<std::uint8_t>{0x00, 0x02, 0x01}, number),
              result_e::Success);
    EXPECT_EQ(io.reenumerate(), result_e::NotImplemented);
    EXPECT_EQ(io.claim_interface(0), result_e::Success);
    EXPECT_FALSE(io.is_kernel_driver_active());
}

class ComIOTest : public ::testing::Test {
protected:
    ulvor::platform::sim::VirtualSerialPort port_;
};

TEST_F(ComIOTest, RequestAndReplyOverPty) {
    port_.device().on_receive([](const std::vector<std::uint8_t>& in) {
        std::vector<std::uint8_t> out = in;
        out.push_back(0x0D);
        return out;
    });
    ComIO io(port_.path(), 64);
    EXPECT_EQ(io.get_input_report_length(), 64u);
    EXPECT_EQ(io.get_output_report_length(), 0u);
    const std::uint8_t cmd[] = {'A', 'T'};
    std::uint32_t n = 0;
    ASSERT_EQ(io.send_data(cmd, 2, n, 1000ms), result_e::Success);
    std::uint8_t in[64];
    ASSERT_EQ(io.recv_data(in, sizeof in, n, 5000ms), result_e::Success);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(in[2], 0x0D);
}

TEST_F(ComIOTest, TimeoutCancelAndHangUp) {
    ComIO io(port_.path(), 16);
    std::uint8_t in[16];
    std::uint32_t n = 5;
    EXPECT_EQ(io.recv_data(in, sizeof in, n, 1ms), result_e::IoTimedOut);
    EXPECT_EQ(n, 0u);
    port_.device().hang_up();
    EXPECT_EQ(io.recv_data(in, sizeof in, n, 5000ms), result_e::DeviceRemoved);
    EXPECT_EQ(io.recv_data(in, sizeof in, n, 5000ms), result_e::DeviceRemoved);
}

TEST_F(ComIOTest, CancelledPortAbortsEveryLaterRequest) {
    ComIO io(port_.path(), 16);
    io.cancel_io();
    std::uint8_t in[16];
    std::uint32_t n = 0;
    EXPECT_EQ(io.recv_data(in, sizeof in, n, 5000ms), result_e::IoAborted);
    EXPECT_EQ(io.send_data(in, 1, n, 5000ms), result_e::IoAborted);
}

TEST(ComIOOpen, MissingPortThrowsSystemError) {
    EXPECT_THROW(ComIO("/dev/ttyDoesNotExist", 16), dci_system_error);
}

class USBHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.add_usb_device("usb1", {0x1d6b, 0x0002, 0x0601, 9, "Linux", "root hub", ""});
        tree_.add_usb_device("usb1/1-2", {0x05e3, 0x0608, 0x6060, 9, "", "USB2.0 Hub", ""});
        tree_.add_usb_device("usb1/1-2/1-2.4", {0x1395, 0x0074, 0x0123, 0, "Vendor", "Dongle", ""});
        tree_.add_usb_device("usb1/1-3", {0x1395, 0x0075, 0x0001, 0, "Vendor", "Direct", "SN42"});
        hub_.sysfs_root = tree_.root();
    }
    ulvor::platform::sim::SysfsTree tree_;
    USBHub hub_;
};

TEST_F(USBHubTest, IdentityOfDeviceBelowHub) {
    RecordingLogger log;
    const auto tty = tree_.add_directory("usb1/1-2/1-2.4/1-2.4:1.0/tty/ttyACM0");
    ASSERT_TRUE(hub_.find_hub_and_device_address(tty.string()));
    EXPECT_EQ(hub_.device_address, 4u);
    hardware_id_t id;
    ASSERT_EQ(hub_.get_hardware_id(id), result_e::Success);
    EXPECT_EQ(id.vendor_id, 0x1395);
    EXPECT_EQ(id.product_id, 0x0074);
    EXPECT_EQ(id.version_number, 0x0123);
    EXPECT_EQ(id.product_name, "Dongle");
    EXPECT_EQ(id.serial_number, "");
    EXPECT_EQ(log->count("no serial number string available in the USB descriptor", Level::Debug), 1);
}

TEST_F(USBHubTest, DeviceOnRootHubPortAndRootHubItself) {
    ASSERT_TRUE(hub_.find_hub_and_device_address((tree_.root() / "devices/usb1/1-3").string()));
    hardware_id_t id;
    ASSERT_EQ(hub_.get_hardware_id(id), result_e::Success);
    EXPECT_EQ(id.serial_number, "SN42");
    // A root hub has no port of its own: address 0 is ignored.
    USBHub root;
    root.sysfs_root = tree_.root();
    EXPECT_FALSE(root.find_hub_and_device_address((tree_.root() / "devices/usb1").string()));
    EXPECT_EQ(root.device_address, 0u);
}

TEST_F(USBHubTest, NodeOutsideUsbIsNotFound) {
    const auto dir = tree_.add_directory("platform/serial8250/tty/ttyS0");
    EXPECT_FALSE(hub_.find_hub_and_device_address(dir.string()));
    hardware_id_t id;
    EXPECT_EQ(hub_.get_hardware_id(id), result_e::GenericFailure);
}

}  // namespace
