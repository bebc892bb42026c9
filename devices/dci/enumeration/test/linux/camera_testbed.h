/*
 * Builds fake sysfs device trees top down: the USB device first, then its interfaces, then the
 * nodes under them, each call handing the syspath it got back to the next as parent. That order is
 * what lets a reader walk from a node up to the USB device's ids. Both adders work on the testbed
 * they are given and keep no state of their own, so keeping ports and node names distinct is up to
 * the caller.
 */
#pragma once
// Cameras and USB serial adapters in a umockdev testbed: a USB camera with its HID update
// interface, its VideoControl interface holding the maker's picture extension unit, and
// the capture and metadata video4linux nodes uvcvideo makes; a USB-serial adapter with
// its tty node. Only usable under umockdev-wrapper.

#include <string>
#include <vector>

#include "mock_usb_testbed.h"

namespace ulvor::dci::test {

// All four are syspaths as umockdev returned them, not /dev names; the /dev name is in each node's
// DEVNAME property. The VideoControl and HID interfaces in between are not returned.
struct camera_nodes_t {
    std::string usb;
    std::string hidraw;
    std::string capture;
    std::string metadata;
};

namespace detail {
// Takes ownership of the string umockdev allocated, copies it and frees it. A null becomes an
// empty string, and g_free accepts null.
inline std::string take(gchar* path) {
    std::string s = path != nullptr ? path : "";
    g_free(path);
    return s;
}
}  // namespace detail

// The descriptors of a camera whose VideoControl interface 0 holds the extension unit
// {A7A6A934-3A4A-4351-85F4-042EF2CDCAAB} as unit 4.
inline std::vector<std::uint8_t> camera_descriptors() {
    // Lengths must stay in step when bytes change: the configuration's total 0x37 is 55, from 9 +
    // 9 + 28 + 9. The GUID's first three fields are stored little-endian, so A7A6A934 appears as
    // 34 A9 A6 A7, while its last eight bytes keep their written order. Vendor 95 13 and product
    // 00 06 read as 1395 and 0600, the ids add_camera gives as attributes.
    return {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x95, 0x13, 0x00, 0x06, 0x01, 0x00, 0x01, 0x02,
            0x03, 0x01,                                                  // device
            0x09, 0x02, 0x37, 0x00, 0x02, 0x01, 0x00, 0x80, 0xFA,        // configuration
            0x09, 0x04, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x00,        // VideoControl interface 0
            0x1C, 0x24, 0x06, 0x04, 0x34, 0xA9, 0xA6, 0xA7, 0x4A, 0x3A,  // extension unit 4
            0x51, 0x43, 0x85, 0xF4, 0x04, 0x2E, 0xF2, 0xCD, 0xCA, 0xAB, 0x18, 0x01, 0x02, 0x03, 0xFF, 0xFF,
            0x00, 0x00,
            0x09, 0x04, 0x03, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00};  // HID interface 3
}

// A camera at `port` ("2-1"); its nodes are video<n> and video<n+1>, hidraw<n>.
inline camera_nodes_t add_camera(platform::udev::test::MockUsbTestbed& bed, const std::string& port, int n) {
    using detail::take;
    UMockdevTestbed* t = bed.raw();
    camera_nodes_t c;
    // The variable arguments are two lists of key and value pairs, sysfs attributes and then udev
    // properties, each ended by its own nullptr. Dropping either terminator makes the call read
    // past its arguments.
    c.usb = take(umockdev_testbed_add_device(t, "usb", port.c_str(), nullptr, "idVendor", "1395", "idProduct", "0600",
                                             "bcdDevice", "1021", "manufacturer", "ULVOR", "product", "Camera 40",
                                             "serial", "C0FFEE0123456789", "bDeviceClass", "ef", nullptr, "DEVTYPE",
                                             "usb_device", nullptr));
    auto descriptors = camera_descriptors();
    // Set before the video and hidraw nodes are added, so whoever reaches the camera through one
    // of them finds the descriptors in place.
    umockdev_testbed_set_attribute_binary(t, c.usb.c_str(), "descriptors", descriptors.data(), descriptors.size());
    const std::string vc = take(umockdev_testbed_add_device(t, "usb", (port + ":1.0").c_str(), c.usb.c_str(),
                                                            "bInterfaceClass", "0e", "bInterfaceSubClass", "01",
                                                            "bInterfaceNumber", "00", nullptr, "DEVTYPE",
                                                            "usb_interface", nullptr));
    const std::string capture = "video" + std::to_string(n);
    // A camera takes two video numbers: with n = 0 it uses video0 and video1, so a second camera
    // in the same testbed needs n = 2 or more.
    const std::string metadata = "video" + std::to_string(n + 1);
    c.capture = take(umockdev_testbed_add_device(t, "video4linux", capture.c_str(), vc.c_str(), "index", "0", "name",
                                                 "Camera 40", nullptr, "DEVNAME", ("/dev/" + capture).c_str(),
                                                 nullptr));
    // Same parent and same name as the capture node; apart from the node's own name, only index 1
    // against 0 tells them apart.
    c.metadata = take(umockdev_testbed_add_device(t, "video4linux", metadata.c_str(), vc.c_str(), "index", "1",
                                                  "name", "Camera 40", nullptr, "DEVNAME",
                                                  ("/dev/" + metadata).c_str(), nullptr));
    // The suffix 1.3 is configuration 1, interface 3, matching the HID interface in the
    // descriptors.
    const std::string hid_iface = take(umockdev_testbed_add_device(t, "usb", (port + ":1.3").c_str(), c.usb.c_str(),
                                                                   "bInterfaceClass", "03", nullptr, "DEVTYPE",
                                                                   "usb_interface", nullptr));
    // The instance suffix has four digits while n is a single digit: n = 2 gives
    // 0003:1395:0600.0002. Both lists are empty here, hence the two nullptrs in a row.
    const std::string hid =
        take(umockdev_testbed_add_device(t, "hid", ("0003:1395:0600.000" + std::to_string(n)).c_str(),
                                         hid_iface.c_str(), nullptr, nullptr));
    // The update collection: vendor page 0xFFC0, usage 1.
    unsigned char descriptor[] = {0x06, 0xC0, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x02,
                                  0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x2F, 0xB1, 0x02, 0xC0};
    // Declares one feature report, id 1, of 0x2F = 47 fields of 8 bits, so 48 bytes with the id in
    // front.
    umockdev_testbed_set_attribute_binary(t, hid.c_str(), "report_descriptor", descriptor, sizeof descriptor);
    const std::string hidraw = "hidraw" + std::to_string(n);
    c.hidraw = take(umockdev_testbed_add_device(t, "hidraw", hidraw.c_str(), hid.c_str(), nullptr, "DEVNAME",
                                                ("/dev/" + hidraw).c_str(), nullptr));
    return c;
}

// A USB-serial adapter at `port`; returns its tty node's syspath.
inline std::string add_serial_adapter(platform::udev::test::MockUsbTestbed& bed, const std::string& port,
                                      const std::string& tty) {
    using detail::take;
    UMockdevTestbed* t = bed.raw();
    // Shares the camera's vendor id, so only the product id and the interface class distinguish
    // the two.
    const std::string usb = take(umockdev_testbed_add_device(t, "usb", port.c_str(), nullptr, "idVendor", "1395",
                                                             "idProduct", "0076", "bcdDevice", "0100", "product",
                                                             "Serial Adapter", "serial", "S1", nullptr, "DEVTYPE",
                                                             "usb_device", nullptr));
    const std::string iface = take(umockdev_testbed_add_device(t, "usb", (port + ":1.0").c_str(), usb.c_str(),
                                                               "bInterfaceClass", "ff", nullptr, "DEVTYPE",
                                                               "usb_interface", nullptr));
    // The tty hangs below the interface, not the USB device, so a walk to the ids takes two steps
    // up.
    return take(umockdev_testbed_add_device(t, "tty", tty.c_str(), iface.c_str(), nullptr, "DEVNAME",
                                            ("/dev/" + tty).c_str(), nullptr));
}

}  // namespace ulvor::dci::test
