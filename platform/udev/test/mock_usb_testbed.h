#pragma once
// A umockdev testbed holding one USB headset: the USB device, its HID interface, the HID
// device with a report descriptor, its hidraw node, and a serial port on a second
// interface. Only usable under umockdev-wrapper (ulvor_add_umockdev_test).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <umockdev.h>

namespace ulvor::platform::udev::test {

class MockUsbTestbed {
public:
    MockUsbTestbed() : testbed_(umockdev_testbed_new()) {}
    ~MockUsbTestbed() { g_object_unref(testbed_); }
    MockUsbTestbed(const MockUsbTestbed&) = delete;
    MockUsbTestbed& operator=(const MockUsbTestbed&) = delete;

    struct headset_t {
        std::string usb;
        std::string hid;
        std::string hidraw;
        std::string tty;
        std::string sound_card;
    };

    // A headset at `port` ("1-3") with the given ids and serial; the report descriptor's
    // top-level collection is page 0x0B usage 0x05 (telephony headset).
    headset_t add_headset(const std::string& port, const char* vendor, const char* product, const char* serial,
                          const std::string& hidraw = "hidraw0") {
        headset_t h;
        h.usb = take(umockdev_testbed_add_device(testbed_, "usb", port.c_str(), nullptr, "idVendor", vendor,
                                                 "idProduct", product, "bcdDevice", "0112", "manufacturer", "ULVOR",
                                                 "product", "Headset 70", "serial", serial, "bDeviceClass", "00",
                                                 nullptr, "DEVTYPE", "usb_device", nullptr));
        const std::string iface = port + ":1.3";
        const std::string usb_iface = take(umockdev_testbed_add_device(
            testbed_, "usb", iface.c_str(), h.usb.c_str(), "bInterfaceClass", "03", nullptr, "DEVTYPE",
            "usb_interface", nullptr));
        // The kernel numbers HID devices in the order they come.
        char hid_name[32];
        std::snprintf(hid_name, sizeof hid_name, "0003:1395:002D.%04X", ++hid_devices_);
        h.hid = take(umockdev_testbed_add_device(testbed_, "hid", hid_name, usb_iface.c_str(), nullptr, nullptr));
        unsigned char descriptor[] = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x20, 0x15, 0x00,
                                                   0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x75, 0x07,
                                                   0x95, 0x01, 0x81, 0x03, 0xC0};
        umockdev_testbed_set_attribute_binary(testbed_, h.hid.c_str(), "report_descriptor", descriptor,
                                              sizeof descriptor);
        const std::string devname = "/dev/" + hidraw;
        h.hidraw = take(umockdev_testbed_add_device(testbed_, "hidraw", hidraw.c_str(), h.hid.c_str(), nullptr,
                                                    "DEVNAME", devname.c_str(), nullptr));
        const std::string audio_iface = port + ":1.0";
        const std::string usb_audio = take(umockdev_testbed_add_device(
            testbed_, "usb", audio_iface.c_str(), h.usb.c_str(), "bInterfaceClass", "01", nullptr, "DEVTYPE",
            "usb_interface", nullptr));
        h.sound_card = take(umockdev_testbed_add_device(testbed_, "sound", ("card" + port.substr(port.size() - 1)).c_str(),
                                                        usb_audio.c_str(), nullptr, nullptr));
        const std::string serial_iface = port + ":1.4";
        const std::string usb_serial = take(umockdev_testbed_add_device(
            testbed_, "usb", serial_iface.c_str(), h.usb.c_str(), nullptr, "DEVTYPE", "usb_interface", nullptr));
        h.tty = take(umockdev_testbed_add_device(testbed_, "tty", ("ttyACM" + port.substr(port.size() - 1)).c_str(),
                                                 usb_serial.c_str(), nullptr, "DEVNAME", "/dev/ttyACM0", nullptr));
        return h;
    }

    // A device in firmware-update mode: the USB device and its DFU interface; returns the
    // interface's syspath.
    std::string add_dfu_device(const std::string& port, const char* vendor, const char* product) {
        const std::string usb = take(umockdev_testbed_add_device(
            testbed_, "usb", port.c_str(), nullptr, "idVendor", vendor, "idProduct", product, "bcdDevice", "0001",
            "product", "Headset 70 DFU", "bDeviceClass", "00", nullptr, "DEVTYPE", "usb_device", "DEVNAME",
            "/dev/bus/usb/001/009", nullptr));
        const std::string iface = port + ":1.0";
        return take(umockdev_testbed_add_device(testbed_, "usb", iface.c_str(), usb.c_str(), "bInterfaceClass", "fe",
                                                "bInterfaceSubClass", "01", nullptr, "DEVTYPE", "usb_interface",
                                                nullptr));
    }

    void uevent(const std::string& syspath, const char* action) {
        umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
    }
    void remove(const std::string& syspath) { umockdev_testbed_remove_device(testbed_, syspath.c_str()); }
    // The testbed itself, for tests that add devices of other kinds.
    UMockdevTestbed* raw() { return testbed_; }

private:
    static std::string take(gchar* path) {
        std::string s = path != nullptr ? path : "";
        g_free(path);
        return s;
    }

    UMockdevTestbed* testbed_;
    unsigned hid_devices_ = 0;
};

}  // namespace ulvor::platform::udev::test
