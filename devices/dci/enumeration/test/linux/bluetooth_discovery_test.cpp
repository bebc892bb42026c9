// Bluetooth headsets through the socket source with a scripted BlueZ device list and
// scripted device objects: a connected headset becomes a Bluetooth device with its Device
// ID identity, a disconnection removes it, remote names are kept bounded and logged as
// data, and a device that is not served is looked at once per connection.

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bluez_socket_enumerator.h"
#include "dci/enumeration/bt_identity.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

struct ScriptedBluez {
    std::vector<bt_device_t> list() {
        std::lock_guard lock(mutex);
        ++looks;
        looked.notify_all();
        return devices;
    }
    // Waits until the list has been read `more` further times.
    bool wait_looks(int more) {
        std::unique_lock lock(mutex);
        const int until = looks + more;
        return looked.wait_for(lock, std::chrono::seconds(10), [&] { return looks >= until; });
    }
    void set(std::vector<bt_device_t> d) {
        std::lock_guard lock(mutex);
        devices = std::move(d);
    }
    std::mutex mutex;
    std::condition_variable looked;
    int looks = 0;
    std::vector<bt_device_t> devices;
};

TEST(BluetoothDiscovery, AConnectedHeadsetComesAndGoes) {
    ScopedRecordingLogger log;
    auto system = std::make_shared<ScriptedBtIdentitySystem>();
    ScopedBtIdentitySystem scope(system);
    system->add_device({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})->set_property("Modalias", "bluetooth:v0082p0190d0112");
    system->add_device({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBD})->set_property("Modalias", "usb:v1395p0190d0112");
    const auto unsupported = system->add_device({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBE});
    unsupported->set_property("Modalias", "usb:v1395p0195d0100");
    auto bluez = std::make_shared<ScriptedBluez>();
    const std::string hostile_name = "Head{}set %s " + std::string(400, 'x');
    bluez->set({{"12:34:56:78:9A:BC", hostile_name, "", "aa:bb:cc:dd:ee:ff", true},
                {"12:34:56:78:9A:BD", "Paired only", "", "aa:bb:cc:dd:ee:ff", false},
                {"12:34:56:78:9A:BE", "Orla 65", "", "aa:bb:cc:dd:ee:ff", true}});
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
    EXPECT_EQ(d->get_vendor_id(), 0x1395);
    EXPECT_EQ(d->get_product_id(), 0x0190);
    EXPECT_EQ(d->get_product_name(), "Ulvor Vardo 40");
    EXPECT_EQ(d->get_hardware_id().usages, (std::list<usage_t>{{0xFFFF, 0x0001}}));
    bool logged_as_data = false;
    for (const auto& line : log->lines()) {
        logged_as_data = logged_as_data || line.text.find("Head{}set %s") != std::string::npos;
    }
    EXPECT_TRUE(logged_as_data);
    // The unsupported headset is not asked again while it stays connected.
    ASSERT_TRUE(bluez->wait_looks(5));
    EXPECT_EQ(unsupported->reads("Modalias"), 1);
    EXPECT_EQ(e->get_devices().size(), 1u);

    bluez->set({});
    ASSERT_TRUE(listener->wait_for("removed"));
    EXPECT_TRUE(e->get_devices().empty());
    e->stop_device_tracking();
    e->shutdown_devices();
}

TEST(BluetoothIdentity, AddressesIdsAndNames) {
    bd_address_t a{};
    EXPECT_TRUE(parse_bd_address("12:34:56:78:9a:BC", a));
    EXPECT_EQ(make_bt_interface_id(0, a), "bt:0_12:34:56:78:9a:bc");
    EXPECT_FALSE(parse_bd_address("12:34:56:78:9a", a));
    EXPECT_EQ(bounded_bt_name(std::string(300, 'a')).size(), max_bt_name_bytes);
    std::string multibyte(247, 'a');
    multibyte += "\xc3\xa9";
    EXPECT_EQ(bounded_bt_name(multibyte).size(), 247u);
}

}  // namespace
}  // namespace ulvor::dci::test
