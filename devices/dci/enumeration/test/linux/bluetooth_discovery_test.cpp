// Bluetooth headsets through the socket source with a scripted BlueZ device list: a
// connected headset becomes a Bluetooth device with its Device ID identity, a
// disconnection removes it, and remote names are kept bounded and logged as data.

#include <mutex>

#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bluez_socket_enumerator.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

struct ScriptedBluez {
    std::vector<bt_device_t> list() {
        std::lock_guard lock(mutex);
        return devices;
    }
    void set(std::vector<bt_device_t> d) {
        std::lock_guard lock(mutex);
        devices = std::move(d);
    }
    std::mutex mutex;
    std::vector<bt_device_t> devices;
};

TEST(BluetoothDiscovery, AConnectedHeadsetComesAndGoes) {
    ScopedRecordingLogger log;
    auto bluez = std::make_shared<ScriptedBluez>();
    const std::string hostile_name = "Head{}set %s " + std::string(400, 'x');
    bluez->set({{"12:34:56:78:9A:BC", hostile_name, "bluetooth:v1395p002Dd0112", "aa:bb:cc:dd:ee:ff", true},
                {"12:34:56:78:9A:BD", "Paired only", "bluetooth:v1395p002Dd0112", "aa:bb:cc:dd:ee:ff", false}});
    auto source =
        std::make_unique<BluezSocketEnumerator>([bluez] { return bluez->list(); }, std::chrono::milliseconds(5));
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::move(source));
    auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                 std::make_unique<DeviceFactoryForEnumeratorImpl>());
    auto listener = std::make_shared<RecordingListener>();
    e->add_listener(listener);
    e->start_device_tracking(std::make_shared<AcceptAll>());
    ASSERT_TRUE(listener->wait_for("components"));
    const auto devices = e->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    const auto d = devices.front();
    EXPECT_EQ(d->get_device_connection(), device_connection_e::BluetoothClassic);
    EXPECT_EQ(d->get_product_id(), 0x002D);
    EXPECT_EQ(d->get_version_number(), 0x0112);
    EXPECT_EQ(d->get_product_name().size(), max_bt_name_bytes);
    EXPECT_EQ(d->get_hardware_id().usages, (std::list<usage_t>{{0xFFFF, 0x0001}}));
    bool logged_as_data = false;
    for (const auto& line : log->lines()) {
        logged_as_data = logged_as_data || line.text.find("Head{}set %s") != std::string::npos;
    }
    EXPECT_TRUE(logged_as_data);

    bluez->set({});
    ASSERT_TRUE(listener->wait_for("removed"));
    EXPECT_TRUE(e->get_devices().empty());
    e->stop_device_tracking();
    e->shutdown_devices();
}

TEST(BluetoothIdentity, ComesFromTheDeviceIdRecordOrTheModelName) {
    const auto from_record = bt_hardware_id("usb:v1395p0382d0200", "Any");
    ASSERT_TRUE(from_record);
    EXPECT_EQ(from_record->vendor_id, 0x1395);
    EXPECT_EQ(from_record->product_id, 0x0382);
    EXPECT_EQ(from_record->version_number, 0x0200);
    EXPECT_FALSE(bt_hardware_id("", "Unknown speaker"));
    EXPECT_FALSE(bt_hardware_id("bluetooth:v13", "Unknown speaker"));
    bd_address_t a{};
    EXPECT_TRUE(parse_bd_address("12:34:56:78:9a:BC", a));
    EXPECT_EQ(make_bt_interface_id(a), "bt:0_12:34:56:78:9a:bc");
    EXPECT_FALSE(parse_bd_address("12:34:56:78:9a", a));
    EXPECT_EQ(bounded_bt_name(std::string(300, 'a')).size(), max_bt_name_bytes);
    std::string multibyte(247, 'a');
    multibyte += "\xc3\xa9";
    EXPECT_EQ(bounded_bt_name(multibyte).size(), 247u);
}

}  // namespace
}  // namespace ulvor::dci::test
