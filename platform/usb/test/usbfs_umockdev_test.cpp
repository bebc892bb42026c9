// libusb over a usbfs node that umockdev emulates: the node's descriptors are read from
// it, control transfers go out as URBs (or one synchronous call) that a scripted device
// answers, and a reset reaches the device.

#include <umockdev.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/usb/libusb_bus.h"
#include "platform/sim/umockdev_node.h"
#include "platform/sim/umockdev_usbfs.h"
#include "platform/usb/usbfs_device.h"
#include "platform/wdm/device.h"

namespace ulvor::platform::usb {
namespace {

// A full-speed device with one configuration of one vendor interface.
const std::vector<uint8_t> device_descriptor = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x95, 0x13,
                                                0x2D, 0x00, 0x12, 0x01, 1, 2, 3, 1};
// The total length of 18 covers both 9-byte descriptors. The configuration value is 1, the same
// number the scripted device returns for GET_CONFIGURATION. The interface has no endpoints, so the
// tests use the default pipe alone.
const std::vector<uint8_t> configuration_descriptor = {9, 2, 18, 0, 1, 1, 0, 0x80, 50,
                                                       9, 4, 0, 0, 0, 0xFF, 0, 0, 0};

// The scripted device: answers GET_CONFIGURATION and GET_DESCRIPTOR, takes a vendor
// OUT request and stalls every other request.
struct ScriptedUsbDevice {
    // Guards vendor_writes, which control() appends to while a client runs and the tests read
    // afterwards.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> vendor_writes;

    // Returning false stalls the request, which the client sees as EPIPE. For reads, `in` receives
    // the whole descriptor whatever length was asked, even for the 9-byte header read.
    bool control(const sim::usbfs_setup_t& s, const uint8_t* out, uint16_t length, std::vector<uint8_t>& in) {
        if (s.type == 0x80 && s.request == 8) {  // GET_CONFIGURATION
            in = {1};
        } else if (s.type == 0x80 && s.request == 6 && s.value >> 8 == 1) {
            in = device_descriptor;
        } else if (s.type == 0x80 && s.request == 6 && s.value == 0x0200) {
            in = configuration_descriptor;
        } else if (s.type == 0x40 && s.request == 0x21) {
            std::lock_guard lock(mutex);
            // Copied, because the log is read after the request is over.
            vendor_writes.emplace_back(out, out + length);
        } else {
            return false;
        }
        return true;
    }
};

std::vector<uint8_t> descriptors() {
    std::vector<uint8_t> all = device_descriptor;
    // The device descriptor comes first and the configuration follows directly, 18 + 18 bytes, the
    // layout in which a usbfs node presents them.
    all.insert(all.end(), configuration_descriptor.begin(), configuration_descriptor.end());
    return all;
}

class UsbfsUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        // The first nullptr is the absent parent, the next ends the sysfs attributes and the last
        // ends the udev properties. Bus 1 and device 2 match the node path, and minor 1 follows
        // from (1 - 1) * 128 + (2 - 1). The call returns an allocated sysfs path, hence g_free.
        g_free(umockdev_testbed_add_device(node_.testbed(), "usb", "1-2", nullptr, "busnum", "1", "devnum", "2", "dev",
                                           "189:1", nullptr, "DEVNAME", "/dev/bus/usb/001/002", "DEVTYPE",
                                           "usb_device", nullptr));
        ASSERT_TRUE(node_.attach("/dev/bus/usb/001/002"));
    }

    // Calls that touch the node belong inside the body, since it is served only while the body
    // runs.
    void run_client(const std::function<void()>& body) { node_.serve_while(body); }

    // Declaration order matters: usbfs_ is built from node_'s handler and its callback uses
    // device_, so it must be constructed after both and destroyed before them.
    sim::UmockdevNode node_;
    ScriptedUsbDevice device_;
    sim::UsbfsNode usbfs_{node_.handler(), descriptors,
                          [this](const sim::usbfs_setup_t& s, const uint8_t* out, uint16_t length,
                                 std::vector<uint8_t>& in) { return device_.control(s, out, length, in); }};
};

TEST_F(UsbfsUmockdev, ReadsTheConfigurationSendsControlTransfersAndResets) {
    run_client([&] {
        std::error_code e;
        auto dev = open_usbfs("/dev/bus/usb/001/002", e);
        // Inside the lambda a failed ASSERT leaves only the lambda; the checks after run_client
        // still run. The device is also closed at the lambda's end, while the node is still
        // served.
        ASSERT_TRUE(dev) << e.message();
        std::vector<uint8_t> descriptor;
        // Takes three control transfers: the configuration value 1 gives index 0, the 9-byte
        // header gives the total of 18, and the last one reads it all.
        const auto read = dev->get_active_configuration_descriptor(descriptor, std::chrono::milliseconds(1000));
        EXPECT_FALSE(read) << read.message();
        EXPECT_EQ(descriptor, configuration_descriptor);
        std::vector<uint8_t> payload = {1, 2, 3, 4};
        size_t n = 0;
        EXPECT_FALSE(dev->control_transfer({0x40, 0x21, 0, 0}, payload, std::chrono::milliseconds(1000), n));
        EXPECT_EQ(n, 4u);
        uint8_t byte = 0;
        // The scripted device knows no request 0x99, so this stalls, and LIBUSB_ERROR_PIPE becomes
        // EPIPE.
        EXPECT_EQ(dev->control_transfer({0xC0, 0x99, 0, 0}, {&byte, 1}, std::chrono::milliseconds(1000), n),
                  std::error_code(EPIPE, std::system_category()));
        EXPECT_FALSE(dev->claim_interface(0));
        EXPECT_FALSE(dev->reset_device());
    });
    std::lock_guard lock(device_.mutex);
    ASSERT_EQ(device_.vendor_writes.size(), 1u);
    EXPECT_EQ(device_.vendor_writes[0], (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(usbfs_.claimed_interface(), 0);
    EXPECT_EQ(usbfs_.resets(), 1);
}

// The bus a driver sends its URBs to, on the same node: a descriptor read, a configuration
// that claims the interface, a vendor request, a stall, and a port reset.
TEST_F(UsbfsUmockdev, TheLibusbBusRunsADriversUrbsOnTheNode) {
    run_client([&] {
        std::error_code e;
        auto bus = open_libusb_bus("/dev/bus/usb/001/002", e);
        ASSERT_TRUE(bus) << e.message();
        // The returned status is the request's; the URB holds its own status and byte count, so
        // the tests keep their pointer to it.
        const auto send = [&](std::shared_ptr<Urb> urb) { return wdm::call_and_wait(*bus, make_urb_request(urb)); };

        std::vector<uint8_t> descriptor(64);
        auto read = std::make_shared<Urb>();
        read->function = UrbFunction::GetDescriptorFromDevice;
        read->flags = USBD_TRANSFER_DIRECTION_IN;
        read->descriptor_type = 2;
        read->buffer = descriptor;
        EXPECT_EQ(send(read), wdm::STATUS_SUCCESS);
        // The 64-byte buffer is larger than the descriptor, so a short read counts as success and
        // the transferred count, 18, trims it.
        descriptor.resize(read->transferred);
        EXPECT_EQ(descriptor, configuration_descriptor);

        auto select = std::make_shared<Urb>();
        select->function = UrbFunction::SelectConfiguration;
        select->configuration_descriptor = configuration_descriptor;
        select->interfaces = {InterfaceInformation{}};
        EXPECT_EQ(send(select), wdm::STATUS_SUCCESS);
        // The class was not set by the test: it is filled in from the configuration descriptor
        // when the interface is selected.
        EXPECT_EQ(select->interfaces[0].interface_class, 0xFF);

        std::vector<uint8_t> payload = {5, 6, 7};
        auto vendor = std::make_shared<Urb>();
        // With no IN flag this goes out as request type 0x40, the one form of vendor request the
        // scripted device accepts.
        vendor->function = UrbFunction::VendorDevice;
        vendor->request = 0x21;
        vendor->buffer = payload;
        EXPECT_EQ(send(vendor), wdm::STATUS_SUCCESS);
        EXPECT_EQ(vendor->transferred, 3u);

        std::vector<uint8_t> byte(1);
        auto stalled = std::make_shared<Urb>();
        stalled->function = UrbFunction::VendorDevice;
        stalled->flags = USBD_TRANSFER_DIRECTION_IN;
        stalled->request = 0x99;
        stalled->buffer = byte;
        // A stall shows in two places: a general failure on the request and the precise cause on
        // the URB.
        EXPECT_EQ(send(stalled), wdm::STATUS_UNSUCCESSFUL);
        EXPECT_EQ(stalled->status, wdm::USBD_STATUS_STALL_PID);

        // A port reset has its own control code and carries no URB, so make_urb_request does not
        // fit here.
        auto reset = wdm::Request::create(wdm::Major::InternalDeviceControl);
        reset->control_code = wdm::IOCTL_INTERNAL_USB_RESET_PORT;
        EXPECT_EQ(wdm::call_and_wait(*bus, reset), wdm::STATUS_SUCCESS);
    });
    std::lock_guard lock(device_.mutex);
    ASSERT_EQ(device_.vendor_writes.size(), 1u);
    EXPECT_EQ(device_.vendor_writes[0], (std::vector<uint8_t>{5, 6, 7}));
    // Nothing claimed the interface explicitly; selecting the configuration did.
    EXPECT_EQ(usbfs_.claimed_interface(), 0);
    EXPECT_EQ(usbfs_.resets(), 1);
}

}  // namespace
}  // namespace ulvor::platform::usb
