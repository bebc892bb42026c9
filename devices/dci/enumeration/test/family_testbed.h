#pragma once
// USB devices of the families the library meets, each with one HID interface and its
// hidraw node on a umockdev testbed, the node answered by a simulated HID device
// (SimulatedHidraw) that takes every report and answers none, as a device still busy with
// something else does. A device's node opens as a real one does; what the families ask
// is not answered. Usable only under umockdev-wrapper, with the default main context
// iterated while the code under test runs (platform::sim::serve_while).

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include "dci/agent/product_catalogue.h"
#include "dci/common/product_ids.h"
#include "platform/sim/umockdev_hidraw.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::test {

// The HID usage each family opens its protocol on, and its vendor id.
struct family_interface_t {
    ulvorlink::product_family_e family;
    const char* name;
    std::uint16_t vendor_id;
    std::uint16_t usage_page;
    std::uint8_t usage;
};

// clang-format off
inline constexpr family_interface_t family_interfaces[] = {
    {ulvorlink::product_family_e::Qtil,     "Qtil",     ulvor_vendor_id, 0xFFFF, 0x01},
    {ulvorlink::product_family_e::Rtx,      "Rtx",      ulvor_vendor_id, 0xFF58, 0x01},
    {ulvorlink::product_family_e::Trennic,  "Trennic",  ulvor_vendor_id, 0xFF58, 0x01},
    {ulvorlink::product_family_e::Conexant, "Conexant", ulvor_vendor_id, 0x000C, 0x01},
    {ulvorlink::product_family_e::Zoltrik,  "Zoltrik",  ulvor_vendor_id, 0x000C, 0x01},
    {ulvorlink::product_family_e::Quelb,    "Quelb",    ulvor_vendor_id, 0xFF00, 0x01},
    {ulvorlink::product_family_e::Xandrel,  "Xandrel",  ulvor_vendor_id, 0xFFC0, 0x01},
    {ulvorlink::product_family_e::Ykush,    "Ykush",    ykush_vendor_id, 0xFF00, 0x01},
};
// clang-format on

// gtest names a family's cases by it.
inline void PrintTo(const family_interface_t& f, std::ostream* os) { *os << f.name; }

struct testbed_device_t {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
    std::string product;
    std::uint16_t usage_page;
    std::uint8_t usage;
};

// A top-level application collection of the usage with 63-byte input and output reports.
inline std::vector<std::uint8_t> report_descriptor(std::uint16_t page, std::uint8_t usage) {
    std::vector<std::uint8_t> d;
    if (page > 0xFF) {
        d = {0x06, static_cast<std::uint8_t>(page & 0xFF), static_cast<std::uint8_t>(page >> 8)};
    } else {
        d = {0x05, static_cast<std::uint8_t>(page)};
    }
    const std::uint8_t rest[] = {0x09, usage, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
                                 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
    d.insert(d.end(), std::begin(rest), std::end(rest));
    return d;
}

// The family's first model in the product catalogue.
inline testbed_device_t first_model(const family_interface_t& f) {
    for (const auto& row : ulvorlink::ProductCatalogue) {
        if (row.family == f.family) {
            return {f.vendor_id, row.product_ids[0], std::string(row.display_name), f.usage_page, f.usage};
        }
    }
    return {f.vendor_id, 0, f.name, f.usage_page, f.usage};
}

// The first catalogue model of each family in turn, as many as asked for.
inline std::vector<testbed_device_t> family_devices(int count) {
    std::vector<testbed_device_t> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(first_model(family_interfaces[static_cast<std::size_t>(i) % std::size(family_interfaces)]));
    }
    return devices;
}

// The testbed and its devices: device i at USB port 1-<i + 1>, node /dev/hidraw<i>.
class FamilyTestbed {
public:
    FamilyTestbed() : testbed_(umockdev_testbed_new()) {}
    explicit FamilyTestbed(const std::vector<testbed_device_t>& devices) : FamilyTestbed() {
        for (const auto& d : devices) {
            add(d);
        }
    }
    ~FamilyTestbed() {
        nodes_.clear();
        g_object_unref(testbed_);
    }
    FamilyTestbed(const FamilyTestbed&) = delete;
    FamilyTestbed& operator=(const FamilyTestbed&) = delete;

    struct node_t {
        std::string devnode;  // "/dev/hidraw<i>"
        std::string sysfs;    // the hidraw node's syspath
        std::shared_ptr<platform::sim::VirtualHidDevice> device;
        std::unique_ptr<platform::sim::SimulatedHidraw> served;
    };

    // Adds the device and answers its index; a discovery that runs sees it arrive.
    // `before_announce` is given the node's file once the node answers and before udev
    // announces it, when nothing of the product can have opened it yet.
    int add(const testbed_device_t& d, const std::function<void(const std::string&)>& before_announce = {}) {
        const int i = static_cast<int>(nodes_.size());
        const std::string port = fmt::format("1-{}", i + 1);
        const std::string usb = take(umockdev_testbed_add_device(
            testbed_, "usb", port.c_str(), nullptr, "idVendor", fmt::format("{:04x}", d.vendor_id).c_str(),
            "idProduct", fmt::format("{:04x}", d.product_id).c_str(), "bcdDevice", "0112", "manufacturer", "ULVOR",
            "product", d.product.c_str(), "serial", fmt::format("SERIAL{:010d}", i).c_str(), "bDeviceClass", "00",
            nullptr, "DEVTYPE", "usb_device", nullptr));
        const std::string iface =
            take(umockdev_testbed_add_device(testbed_, "usb", (port + ":1.3").c_str(), usb.c_str(), "bInterfaceClass",
                                             "03", "bInterfaceNumber", "03", nullptr, "DEVTYPE", "usb_interface",
                                             nullptr));
        const std::string hid = take(umockdev_testbed_add_device(
            testbed_, "hid", fmt::format("0003:{:04X}:{:04X}.{:04X}", d.vendor_id, d.product_id, i + 1).c_str(),
            iface.c_str(), nullptr, nullptr));
        auto descriptor = report_descriptor(d.usage_page, d.usage);
        umockdev_testbed_set_attribute_binary(testbed_, hid.c_str(), "report_descriptor", descriptor.data(),
                                              static_cast<gssize>(descriptor.size()));
        // The node answers before udev announces it, as the kernel makes a node before
        // its "add" uevent (which adding the device to the testbed sends).
        node_t n;
        n.devnode = fmt::format("/dev/hidraw{}", i);
        n.device = platform::sim::VirtualHidDevice::create(descriptor);
        n.served = std::make_unique<platform::sim::SimulatedHidraw>(testbed_, n.devnode, n.device);
        if (before_announce) {
            before_announce(root_dir() + n.devnode);
        }
        n.sysfs = take(umockdev_testbed_add_device(testbed_, "hidraw", fmt::format("hidraw{}", i).c_str(), hid.c_str(),
                                                   "dev", fmt::format("241:{}", i).c_str(), nullptr, "DEVNAME",
                                                   n.devnode.c_str(), nullptr));
        nodes_.push_back(std::move(n));
        return i;
    }

    // Sends device i's "add" uevent again (see seen_or_sent_again).
    void announce_again(int i) {
        umockdev_testbed_uevent(testbed_, nodes_.at(static_cast<std::size_t>(i)).sysfs.c_str(), "add");
    }

    // Unplugs device i: its requests fail at once, then its node goes with the "remove" uevent.
    void unplug(int i) {
        auto& n = nodes_.at(static_cast<std::size_t>(i));
        n.device->unplug();
        platform::sim::remove_usb_hid(testbed_, n.sysfs);
    }

    const node_t& node(int i) const { return nodes_.at(static_cast<std::size_t>(i)); }
    std::size_t size() const { return nodes_.size(); }
    // The file behind device i's node, as the process's descriptors on it name it.
    std::string node_file(int i) const { return root_dir() + node(i).devnode; }
    ::testing::AssertionResult attached() const {
        for (const auto& n : nodes_) {
            if (auto r = n.served->attached(); !r) {
                return r << " (" << n.devnode << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    static std::string take(gchar* path) {
        std::string s = path != nullptr ? path : "";
        g_free(path);
        return s;
    }
    std::string root_dir() const { return take(umockdev_testbed_get_root_dir(testbed_)); }

    UMockdevTestbed* testbed_;
    std::vector<node_t> nodes_;
};

}  // namespace ulvor::dci::test
