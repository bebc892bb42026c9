// libusb over a usbfs node that umockdev emulates: the node's descriptors are read from
// it, control transfers go out as URBs that a scripted device answers (and reaps), and a
// reset reaches the device.

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/usb/libusb_bus.h"
#include "platform/sim/umockdev_node.h"
#include "platform/usb/usbfs_device.h"
#include "platform/wdm/device.h"

namespace ulvor::platform::usb {
namespace {

// A full-speed device with one configuration of one vendor interface.
const std::vector<uint8_t> device_descriptor = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x95, 0x13,
                                                0x2D, 0x00, 0x12, 0x01, 1, 2, 3, 1};
const std::vector<uint8_t> configuration_descriptor = {9, 2, 18, 0, 1, 1, 0, 0x80, 50,
                                                       9, 4, 0, 0, 0, 0xFF, 0, 0, 0};

// The scripted device: answers GET_CONFIGURATION and GET_DESCRIPTOR, takes a vendor
// OUT request, stalls every other request, and counts claims and resets.
struct ScriptedUsbDevice {
    std::mutex mutex;
    std::deque<gulong> completed;  // client addresses of URBs ready to reap
    std::vector<std::vector<uint8_t>> vendor_writes;
    int resets = 0;
    int claimed = -1;
};

// One control request: its answer for device-to-host requests (written to `in`), the
// data it takes otherwise; false for a stall.
bool answer_control(ScriptedUsbDevice& dev, uint8_t type, uint8_t request, uint16_t value, const uint8_t* out,
                    uint16_t length, std::vector<uint8_t>& in) {
    if (type == 0x80 && request == 8) {  // GET_CONFIGURATION
        in = {1};
    } else if (type == 0x80 && request == 6 && value >> 8 == 1) {
        in = device_descriptor;
    } else if (type == 0x80 && request == 6 && value == 0x0200) {
        in = configuration_descriptor;
    } else if (type == 0x40 && request == 0x21) {
        std::lock_guard lock(dev.mutex);
        dev.vendor_writes.emplace_back(out, out + length);
    } else {
        return false;
    }
    if (in.size() > length) in.resize(length);
    return true;
}

// A control URB: the setup packet, then the data stage.
void run_control(ScriptedUsbDevice& dev, UMockdevIoctlData* urb_data, usbdevfs_urb& urb) {
    GError* error = nullptr;
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), urb.buffer_length, &error);
    g_clear_error(&error);
    urb.status = -EPIPE;
    urb.actual_length = 0;
    if (buffer == nullptr || urb.buffer_length < 8) return;
    const uint8_t* setup = buffer->data;
    const uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const uint16_t length = static_cast<uint16_t>(
        std::min<int>(setup[6] | setup[7] << 8, urb.buffer_length - 8));
    std::vector<uint8_t> in;
    if (!answer_control(dev, setup[0], setup[1], value, setup + 8, length, in)) return;
    if (setup[0] & 0x80) {
        umockdev_ioctl_data_update(buffer, 8, in.data(), static_cast<gint>(in.size()));
        urb.actual_length = static_cast<int>(in.size());
    } else {
        urb.actual_length = length;
    }
    urb.status = 0;
}

// USBDEVFS_CONTROL: the same request as one synchronous call.
bool run_sync_control(ScriptedUsbDevice& dev, UMockdevIoctlClient* client) {
    GError* error = nullptr;
    UMockdevIoctlData* arg = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                         sizeof(usbdevfs_ctrltransfer), &error);
    g_clear_error(&error);
    if (arg == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    usbdevfs_ctrltransfer c;
    std::memcpy(&c, arg->data, sizeof c);
    UMockdevIoctlData* data =
        c.wLength > 0 ? umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_ctrltransfer, data), c.wLength, &error)
                      : nullptr;
    g_clear_error(&error);
    std::vector<uint8_t> in;
    if (!answer_control(dev, c.bRequestType, c.bRequest, c.wValue, data ? data->data : nullptr, c.wLength, in)) {
        umockdev_ioctl_client_complete(client, -1, EPIPE);
        return true;
    }
    if ((c.bRequestType & 0x80) && data != nullptr) {
        umockdev_ioctl_data_update(data, 0, in.data(), static_cast<gint>(in.size()));
    }
    umockdev_ioctl_client_complete(client, (c.bRequestType & 0x80) ? static_cast<long>(in.size()) : c.wLength, 0);
    return true;
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto& dev = *static_cast<ScriptedUsbDevice*>(user);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            const uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION;
            return sim::answer_ioctl(client, &caps, sizeof caps);
        }
        case USBDEVFS_CONNECTINFO: {
            const usbdevfs_connectinfo info{2, 0};
            return sim::answer_ioctl(client, &info, sizeof info);
        }
        case USBDEVFS_GET_SPEED:
            umockdev_ioctl_client_complete(client, 2 /* full speed */, 0);
            return true;
        case USBDEVFS_SUBMITURB: {
            GError* error = nullptr;
            UMockdevIoctlData* urb_data =
                umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb), &error);
            g_clear_error(&error);
            if (urb_data == nullptr) {
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return true;
            }
            usbdevfs_urb urb;
            std::memcpy(&urb, urb_data->data, sizeof urb);
            if (urb.type != USBDEVFS_URB_TYPE_CONTROL) {
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return true;
            }
            run_control(dev, urb_data, urb);
            umockdev_ioctl_data_update(urb_data, 0, reinterpret_cast<guint8*>(&urb), sizeof urb);
            {
                std::lock_guard lock(dev.mutex);
                dev.completed.push_back(urb_data->client_addr);
            }
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            gulong address = 0;
            {
                std::lock_guard lock(dev.mutex);
                if (!dev.completed.empty()) {
                    address = dev.completed.front();
                    dev.completed.pop_front();
                }
            }
            if (address == 0) {
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return true;
            }
            void* pointer = reinterpret_cast<void*>(address);
            return sim::answer_ioctl(client, &pointer, sizeof pointer);
        }
        case USBDEVFS_RESET: {
            std::lock_guard lock(dev.mutex);
            ++dev.resets;
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE: {
            unsigned number = 0;
            GError* error = nullptr;
            UMockdevIoctlData* d =
                umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof number, &error);
            g_clear_error(&error);
            if (d != nullptr) std::memcpy(&number, d->data, sizeof number);
            std::lock_guard lock(dev.mutex);
            dev.claimed = static_cast<int>(number);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_RELEASEINTERFACE:
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        case USBDEVFS_CONTROL:
            return run_sync_control(dev, client);
        case USBDEVFS_IOCTL:      // detaching a kernel driver
        case USBDEVFS_GETDRIVER:  // no kernel driver is bound
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return true;
        default:
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return true;
    }
}

// usbfs serves the device's descriptors by reading the node.
gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    std::vector<uint8_t> all = device_descriptor;
    all.insert(all.end(), configuration_descriptor.begin(), configuration_descriptor.end());
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const size_t n = std::min<size_t>(all.size(), static_cast<size_t>(arg->data_len));
    umockdev_ioctl_data_update(arg, 0, all.data(), static_cast<gint>(n));
    umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
    return true;
}

class UsbfsUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        g_free(umockdev_testbed_add_device(node_.testbed(), "usb", "1-2", nullptr, "busnum", "1", "devnum", "2", "dev",
                                           "189:1", nullptr, "DEVNAME", "/dev/bus/usb/001/002", "DEVTYPE",
                                           "usb_device", nullptr));
        g_signal_connect(node_.handler(), "handle-ioctl", G_CALLBACK(on_ioctl), &device_);
        g_signal_connect(node_.handler(), "handle-read", G_CALLBACK(on_read), &device_);
        ASSERT_TRUE(node_.attach("/dev/bus/usb/001/002"));
    }

    void run_client(const std::function<void()>& body) { node_.serve_while(body); }

    platform::sim::UmockdevNode node_;
    ScriptedUsbDevice device_;
};

TEST_F(UsbfsUmockdev, ReadsTheConfigurationSendsControlTransfersAndResets) {
    run_client([&] {
        std::error_code e;
        auto dev = open_usbfs("/dev/bus/usb/001/002", e);
        ASSERT_TRUE(dev) << e.message();
        std::vector<uint8_t> descriptor;
        const auto read = dev->get_active_configuration_descriptor(descriptor, std::chrono::milliseconds(1000));
        EXPECT_FALSE(read) << read.message();
        EXPECT_EQ(descriptor, configuration_descriptor);
        std::vector<uint8_t> payload = {1, 2, 3, 4};
        size_t n = 0;
        EXPECT_FALSE(dev->control_transfer({0x40, 0x21, 0, 0}, payload, std::chrono::milliseconds(1000), n));
        EXPECT_EQ(n, 4u);
        uint8_t byte = 0;
        EXPECT_EQ(dev->control_transfer({0xC0, 0x99, 0, 0}, {&byte, 1}, std::chrono::milliseconds(1000), n),
                  std::error_code(EPIPE, std::system_category()));
        EXPECT_FALSE(dev->claim_interface(0));
        EXPECT_FALSE(dev->reset_device());
    });
    std::lock_guard lock(device_.mutex);
    ASSERT_EQ(device_.vendor_writes.size(), 1u);
    EXPECT_EQ(device_.vendor_writes[0], (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(device_.claimed, 0);
    EXPECT_EQ(device_.resets, 1);
}

// The bus a driver sends its URBs to, on the same node: a descriptor read, a configuration
// that claims the interface, a vendor request, a stall, and a port reset.
TEST_F(UsbfsUmockdev, TheLibusbBusRunsADriversUrbsOnTheNode) {
    run_client([&] {
        std::error_code e;
        auto bus = open_libusb_bus("/dev/bus/usb/001/002", e);
        ASSERT_TRUE(bus) << e.message();
        const auto send = [&](std::shared_ptr<Urb> urb) { return wdm::call_and_wait(*bus, make_urb_request(urb)); };

        std::vector<uint8_t> descriptor(64);
        auto read = std::make_shared<Urb>();
        read->function = UrbFunction::GetDescriptorFromDevice;
        read->flags = USBD_TRANSFER_DIRECTION_IN;
        read->descriptor_type = 2;
        read->buffer = descriptor;
        EXPECT_EQ(send(read), wdm::STATUS_SUCCESS);
        descriptor.resize(read->transferred);
        EXPECT_EQ(descriptor, configuration_descriptor);

        auto select = std::make_shared<Urb>();
        select->function = UrbFunction::SelectConfiguration;
        select->configuration_descriptor = configuration_descriptor;
        select->interfaces = {InterfaceInformation{}};
        EXPECT_EQ(send(select), wdm::STATUS_SUCCESS);
        EXPECT_EQ(select->interfaces[0].interface_class, 0xFF);

        std::vector<uint8_t> payload = {5, 6, 7};
        auto vendor = std::make_shared<Urb>();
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
        EXPECT_EQ(send(stalled), wdm::STATUS_UNSUCCESSFUL);
        EXPECT_EQ(stalled->status, wdm::USBD_STATUS_STALL_PID);

        auto reset = wdm::Request::create(wdm::Major::InternalDeviceControl);
        reset->control_code = wdm::IOCTL_INTERNAL_USB_RESET_PORT;
        EXPECT_EQ(wdm::call_and_wait(*bus, reset), wdm::STATUS_SUCCESS);
    });
    std::lock_guard lock(device_.mutex);
    ASSERT_EQ(device_.vendor_writes.size(), 1u);
    EXPECT_EQ(device_.vendor_writes[0], (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_EQ(device_.claimed, 0);
    EXPECT_EQ(device_.resets, 1);
}

}  // namespace
}  // namespace ulvor::platform::usb
