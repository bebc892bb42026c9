// BlueZ's device objects as python3-dbusmock's bluez5 template serves them on a private
// system bus: the real sd-bus code reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/bluetooth/bluez_devices.h"
#include "platform/bluetooth/device_properties.h"
#include "platform/sim/private_dbus.h"

namespace ulvor::platform::bluetooth {
namespace {

using sim::PrivateDbus;

// The two constants belong together: BlueZ names a device object after its adapter and its address
// with colons turned to underscores, so changing one means changing the other.
constexpr const char* headset_address = "11:22:33:44:55:66";
constexpr const char* headset_path = "/org/bluez/hci0/dev_11_22_33_44_55_66";

class BluezMock : public ::testing::Test {
protected:
    // The template must be up before AddAdapter, which is a method of the mock it serves. No
    // device exists yet, so each test adds its own.
    void SetUp() override {
        bus_.start_template("bluez5");
        bus_.call("org.bluez", "/", "org.bluez.Mock", "AddAdapter", "ss", "hci0", "ulvor-test");
    }
    void add_headset(const char* alias = "Headset") {
        bus_.call("org.bluez", "/", "org.bluez.Mock", "AddDevice", "sss", "hci0", headset_address, alias);
    }
    // The argument list follows the signature sa{sv}: the interface name, then the count of
    // dictionary entries (1), then the entry's key, its variant's type "s" and its value.
    void set_text(const char* path, const char* property, const std::string& value) {
        bus_.call("org.bluez", path, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}", "org.bluez.Device1", 1,
                  property, "s", value.c_str());
    }
    PrivateDbus bus_;
};

// The pointer leads into the caller's vector, so it is valid only until that vector is reassigned
// or destroyed; null means no device has that path.
const bluez_device_t* find(const std::vector<bluez_device_t>& devices, const std::string& path) {
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.object_path == path; });
    return it == devices.end() ? nullptr : &*it;
}

TEST_F(BluezMock, ListsADeviceWithItsProperties) {
    // A result that is present but empty means BlueZ answered and has no devices. This differs
    // from the missing result expected once BlueZ is gone.
    const auto none = read_bluez_devices();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "an adapter alone is no device";
    add_headset();
    set_text(headset_path, "Modalias", "bluetooth:v1395p002Dd0112");
    // Two entries this time: Paired is a boolean, and AdvertisingFlags is an array of bytes, given
    // as its length 1 and then the byte 0x06. The listed device is expected to hold that byte as
    // the plain number 0x06.
    bus_.call("org.bluez", headset_path, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}",
              "org.bluez.Device1", 2, "Paired", "b", 1, "AdvertisingFlags", "ay", 1, 0x06);
    const auto devices = read_bluez_devices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    const auto& d = devices->front();
    EXPECT_EQ(d.object_path, headset_path);
    EXPECT_EQ(d.address, headset_address);
    EXPECT_EQ(d.name, "Headset");
    EXPECT_EQ(d.adapter, "/org/bluez/hci0");
    EXPECT_EQ(d.address_type, "public");
    EXPECT_EQ(d.modalias, "bluetooth:v1395p002Dd0112");
    EXPECT_TRUE(d.paired);
    EXPECT_FALSE(d.connected);
    EXPECT_EQ(d.advertising_flags, 0x06);

    std::string value;
    EXPECT_EQ(read_device_text_property(headset_path, "Modalias", value), property_result_e::ok);
    EXPECT_EQ(value, "bluetooth:v1395p002Dd0112");
    // Paired exists but is a boolean, so the text reader must report its type rather than a
    // missing device.
    EXPECT_EQ(read_device_text_property(headset_path, "Paired", value), property_result_e::wrong_type);
    EXPECT_EQ(read_device_text_property("not a path", "Name", value), property_result_e::no_device);
}

TEST_F(BluezMock, NamesFromTheRemoteDeviceAreBounded) {
    add_headset();
    // Each 'n' is one byte, so 300 characters are 300 bytes, and the limit must stay below that
    // for the cut to be seen.
    const std::string long_name(300, 'n');
    // Only Name is changed here; the alias given to AddDevice stays "Headset", so the long text
    // can reach the list only through Name.
    set_text(headset_path, "Name", long_name);
    const auto devices = list_bluez_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().name, long_name.substr(0, max_remote_name_bytes));
    std::string value;
    ASSERT_EQ(read_device_text_property(headset_path, "Name", value), property_result_e::ok);
    // The single-property read must apply the same limit as the list.
    EXPECT_EQ(value.size(), max_remote_name_bytes);
}

TEST_F(BluezMock, ADeviceAppearsAndLeaves) {
    add_headset();
    bus_.call("org.bluez", "/", "org.bluez.Mock", "AddDevice", "sss", "hci0", "AA:BB:CC:DD:EE:FF", "Speaker");
    auto devices = list_bluez_devices();
    ASSERT_EQ(devices.size(), 2u);
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_TRUE(find(devices, "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF"));
    EXPECT_EQ(find(devices, "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF")->name, "Speaker");

    bus_.call("org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1", "RemoveDevice", "o", headset_path);
    devices = list_bluez_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(find(devices, headset_path));
    // A starting text that no device has shows that a failed read leaves the output alone.
    std::string value = "kept";
    EXPECT_EQ(read_device_text_property(headset_path, "Name", value), property_result_e::no_device);
    EXPECT_EQ(value, "kept");
}

TEST_F(BluezMock, WhileBluezIsGoneNothingIsReadAndThenTheListComesBack) {
    add_headset();
    bus_.stop_template("bluez5");
    EXPECT_FALSE(read_bluez_devices());
    EXPECT_TRUE(list_bluez_devices().empty());
    std::string value;
    EXPECT_EQ(read_device_text_property(headset_path, "Name", value), property_result_e::no_device);

    // Starts the template again and adds the adapter anew. The device is then added under another
    // alias, so finding "Back" proves a fresh read, not a remembered list.
    SetUp();
    add_headset("Back");
    const auto devices = list_bluez_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().name, "Back");
}

TEST(BluezDevices, WithoutASystemBusTheListIsEmpty) {
    // Held in an optional so that the bus can be ended in mid-test, after its address has been
    // copied out.
    std::optional<PrivateDbus> bus(std::in_place);
    const std::string address = bus->address();
    bus.reset();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);  // a socket nobody listens on any more
    EXPECT_FALSE(read_bluez_devices());
    EXPECT_TRUE(list_bluez_devices().empty());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace ulvor::platform::bluetooth
