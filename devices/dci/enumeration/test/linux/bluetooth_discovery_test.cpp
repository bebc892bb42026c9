// Bluetooth headsets through the socket source with a scripted list of radios and BlueZ
// devices, scripted signals of its changes and scripted device objects: a connected headset becomes a Bluetooth device with
// its Device ID identity and its radio's address, a device leaving a radio that stays is a
// disconnection while a radio leaving takes its devices along, low-energy-only devices are
// never looked at, there is no one-shot listing, remote names are kept bounded and logged
// as data, and a device that is not served is looked at once per connection.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bluez_socket_enumerator.h"
#include "dci/enumeration/bt_identity.h"
#include "dci/enumeration/scripted_bt_identity.h"
#include "recording_logger.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

using level_e = Logger::warning_level_e;

// BlueZ's state and its signals: each new state is signalled to the source's watch, as
// BlueZ does when a device connects or goes.
struct ScriptedBluez {
    bt_snapshot_t list() {
        std::unique_lock lock(mutex);
        ++looks;
        auto read = snapshot;
        looked.notify_all();
        if (looks == hold_read) {
            looked.wait(lock, [&] { return !holding(); });
        }
        return read;
    }
    // Holds read `n` (counted from the first) after it has read the list, until let go.
    void hold(int n) {
        std::lock_guard lock(mutex);
        hold_read = n;
    }
    bool wait_held() {
        std::unique_lock lock(mutex);
        return looked.wait_for(lock, std::chrono::seconds(10), [&] { return holding(); });
    }
    void let_go() {
        std::lock_guard lock(mutex);
        hold_read = 0;
        looked.notify_all();
    }
    bool holding() const { return hold_read != 0 && looks >= hold_read; }
    // Signals `more` further changes, one at a time, each once the read the one before
    // brought has begun. The source reads the list once a look, one look at a time, so
    // after two a look at whatever was set before the wait has run to its end.
    bool wait_looks(int more) {
        for (int i = 0; i < more; ++i) {
            std::unique_lock lock(mutex);
            const int until = looks + 1;
            lock.unlock();
            signal();
            lock.lock();
            if (!looked.wait_for(lock, std::chrono::seconds(10), [&] { return looks >= until; })) {
                return false;
            }
        }
        return true;
    }
    void set(bt_snapshot_t s) {
        {
            std::lock_guard lock(mutex);
            snapshot = std::move(s);
        }
        signal();
    }
    int count() {
        std::lock_guard lock(mutex);
        return looks;
    }
    // The source's watcher: follows until the handle goes.
    BluezSocketEnumerator::watcher_t watcher() {
        return [this](std::function<void()> changed) -> std::shared_ptr<void> {
            std::lock_guard lock(mutex);
            this->changed = std::move(changed);
            ++watches;
            return std::shared_ptr<void>(nullptr, [this](void*) {
                std::lock_guard lock(mutex);
                this->changed = nullptr;
                --watches;
            });
        };
    }
    bool watched() {
        std::lock_guard lock(mutex);
        return watches > 0;
    }
    void signal() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            call = changed;
        }
        if (call) {
            call();
        }
    }
    std::mutex mutex;
    std::condition_variable looked;
    int looks = 0;
    int hold_read = 0;
    int watches = 0;
    std::function<void()> changed;
    bt_snapshot_t snapshot;
};

// What the source reports, in order; records that were added are kept.
class RecordingSourceListener : public OsInterfaceListener {
public:
    void interface_added(std::unique_ptr<os_interface_t> iface) override {
        std::lock_guard lock(mutex_);
        events_.push_back("added " + iface->id());
        added_.push_back(std::move(iface));
        changed_.notify_all();
    }
    bool wait_for_added(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return added_.size() >= n; });
    }
    void interface_removed(const std::string& id) override {
        std::lock_guard lock(mutex_);
        events_.push_back("removed " + id);
    }
    void enumerator_removed(const std::string& id) override {
        std::lock_guard lock(mutex_);
        events_.push_back("enumerator_removed " + id);
    }
    void os_notification(const os_notification_t&) override {}

    // The events since the last call.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    std::vector<std::unique_ptr<os_interface_t>> take_added() {
        std::lock_guard lock(mutex_);
        return std::exchange(added_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::unique_ptr<os_interface_t>> added_;
};

constexpr const char* radio_a = "AA:BB:CC:DD:EE:FF";
constexpr const char* radio_b = "AA:BB:CC:DD:EE:01";
const bd_address_t vardo{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
const bd_address_t orla{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBD};

bt_device_t connected_device(const std::string& address, const std::string& name, const std::string& radio) {
    bt_device_t device;
    device.address = address;
    device.name = name;
    device.radio_address = radio;
    device.connected = true;
    device.address_type = "public";
    return device;
}

std::size_t lines_with(const RecordingLogger& log, level_e level, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) {
        n += line.level == level && line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// The socket source alone over a scripted BlueZ, with two supported headsets known to the
// scripted device objects.
struct SocketSource {
    SocketSource() : scope(system) {
        system->add_device(vardo)->set_property("Modalias", "bluetooth:v0082p0190d0112");
        system->add_device(orla)->set_property("Modalias", "usb:v1395p0190d0112");
        source = std::make_unique<BluezSocketEnumerator>([b = bluez] { return b->list(); }, bluez->watcher());
    }
    ~SocketSource() { source->stop(); }

    // Shows BlueZ's new state and returns once a whole look at it is over.
    void show(bt_snapshot_t snapshot) {
        bluez->set(std::move(snapshot));
        ASSERT_TRUE(bluez->wait_looks(2));
    }
    void start() { source->start(listener); }

    ScopedRecordingLogger log;
    std::shared_ptr<ScriptedBtIdentitySystem> system = std::make_shared<ScriptedBtIdentitySystem>();
    ScopedBtIdentitySystem scope;
    std::shared_ptr<ScriptedBluez> bluez = std::make_shared<ScriptedBluez>();
    std::shared_ptr<RecordingSourceListener> listener = std::make_shared<RecordingSourceListener>();
    std::unique_ptr<BluezSocketEnumerator> source;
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
    auto paired_only = connected_device("12:34:56:78:9A:BD", "Paired only", "aa:bb:cc:dd:ee:ff");
    paired_only.connected = false;
    bluez->set({{radio_a},
                {connected_device("12:34:56:78:9A:BC", hostile_name, "aa:bb:cc:dd:ee:ff"), paired_only,
                 connected_device("12:34:56:78:9A:BE", "Orla 65", "aa:bb:cc:dd:ee:ff")}});
    auto source = std::make_unique<BluezSocketEnumerator>([bluez] { return bluez->list(); }, bluez->watcher());
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::move(source));
    auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                 make_device_factory());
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

    bluez->set({{radio_a}, {}});
    ASSERT_TRUE(listener->wait_for("removed"));
    EXPECT_TRUE(e->get_devices().empty());
    e->stop_device_tracking();
    e->shutdown_devices();
}

// A change BlueZ signals while a look reads the list must not be lost: that look may have
// read the list before the change. The look the first signal brings is held after its
// read until the device has connected and BlueZ has signalled it.
TEST(BluetoothDiscovery, AChangeSignalledDuringALookBringsAnotherLook) {
    SocketSource s;
    s.bluez->set({{radio_a}, {}});
    s.start();
    ASSERT_TRUE(s.bluez->wait_looks(1));
    s.bluez->hold(s.bluez->count() + 1);
    s.bluez->signal();
    ASSERT_TRUE(s.bluez->wait_held());
    s.bluez->set({{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}});
    s.bluez->let_go();
    EXPECT_TRUE(s.listener->wait_for_added(1));
}

// The source follows BlueZ from its start to its stop, and looks only when told of a change.
TEST(BluetoothDiscovery, TheSourceFollowsBlueZWhileStarted) {
    SocketSource s;
    EXPECT_FALSE(s.bluez->watched());
    s.start();
    ASSERT_TRUE(s.bluez->wait_looks(2));
    EXPECT_TRUE(s.bluez->watched());
    s.source->stop();
    EXPECT_FALSE(s.bluez->watched());
}

TEST(BluetoothDiscovery, ARecordCarriesItsRadio) {
    SocketSource s;
    s.bluez->set({{"AA:BB:CC:DD:EE:FF"}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", "AA:BB:CC:DD:EE:FF")}});
    s.start();
    ASSERT_TRUE(s.bluez->wait_looks(2));
    auto added = s.listener->take_added();
    ASSERT_EQ(added.size(), 1u);
    auto& record = *added.front();
    EXPECT_EQ(record.id(), "bt:0_12:34:56:78:9a:bc");
    EXPECT_EQ(interface_cast<bt_interface_t>(record).get_bd_address(), vardo);
    EXPECT_EQ(interface_cast<bt_radio_interface_t>(record).get_radio_bdaddr(),
              (bd_address_t{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(interface_cast<enumerator_interface_t>(record).get_enumerator_id(), "wsbt:aa:bb:cc:dd:ee:ff");
    EXPECT_NE(dynamic_cast<raw_interface_t*>(&record), nullptr);
}

// From a first state of BlueZ to a second: what the source reports and which of the two
// lines it logs.
struct change_case_t {
    const char* name;
    bt_snapshot_t before;
    bt_snapshot_t after;
    std::vector<std::string> reported;
    std::size_t disconnect_lines;
    std::size_t radio_lines;
};

TEST(BluetoothDiscovery, ADeviceLeavingIsADisconnectionAndOnlyARadioLeavingIsARadioRemoval) {
    auto disconnected = connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a);
    disconnected.connected = false;
    const std::vector<change_case_t> cases = {
        {"the last device of a radio that stays leaves BlueZ's list",
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{radio_a}, {}},
         {"removed bt:0_12:34:56:78:9a:bc"},
         1,
         0},
        {"the last device of a radio that stays disconnects",
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{radio_a}, {disconnected}},
         {"removed bt:0_12:34:56:78:9a:bc"},
         1,
         0},
        {"one of two radios' devices leaves",
         {{radio_a, radio_b},
          {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a),
           connected_device("12:34:56:78:9A:BD", "Orla 40", radio_b)}},
         {{radio_a, radio_b}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {"removed bt:0_12:34:56:78:9a:bd"},
         1,
         0},
        {"a radio goes with its device",
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{}, {}},
         {"enumerator_removed wsbt:aa:bb:cc:dd:ee:ff"},
         0,
         1},
        {"a radio goes while BlueZ still lists its device",
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {"enumerator_removed wsbt:aa:bb:cc:dd:ee:ff"},
         0,
         1},
        {"a radio without devices goes", {{radio_a}, {}}, {{}, {}}, {"enumerator_removed wsbt:aa:bb:cc:dd:ee:ff"}, 0, 1},
        {"a device moves to the other radio",
         {{radio_a, radio_b}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{radio_a, radio_b}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_b)}},
         {"removed bt:0_12:34:56:78:9a:bc", "added bt:0_12:34:56:78:9a:bc"},
         1,
         0},
        {"BlueZ's list can't be read for a moment",
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{radio_a}, {}, false},
         {},
         0,
         0},
        {"nothing changes",
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}},
         {},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketSource s;
        s.bluez->set(c.before);
        s.start();
        ASSERT_TRUE(s.bluez->wait_looks(2));
        s.listener->take();
        s.log->clear();
        s.show(c.after);
        EXPECT_EQ(s.listener->take(), c.reported);
        EXPECT_EQ(lines_with(*s.log, level_e::Information, "WSBluetoothEnumerator::on_bt_device_disconnected: device '"),
                  c.disconnect_lines);
        EXPECT_EQ(lines_with(*s.log, level_e::Information, "WSBluetoothEnumerator::on_radio_disabled: radio '"),
                  c.radio_lines);
    }
}

TEST(BluetoothDiscovery, TheDisconnectLineNamesTheDevice) {
    SocketSource s;
    s.bluez->set({{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}});
    s.start();
    ASSERT_TRUE(s.bluez->wait_looks(2));
    s.show({{radio_a}, {}});
    EXPECT_EQ(lines_with(*s.log, level_e::Information,
                         "WSBluetoothEnumerator::on_bt_device_disconnected: device 'Vardo 40' [12:34:56:78:9a:bc]"),
              1u);
    EXPECT_EQ(lines_with(*s.log, level_e::Information,
                         "WSBluetoothEnumerator::on_radio_disabled: radio 'aa:bb:cc:dd:ee:ff' notifications "
                         "unregistered"),
              0u);
}

// How BlueZ describes a connected device, and whether the source looks at it.
struct bearer_case_t {
    const char* name;
    std::string address_type;
    std::optional<std::uint8_t> advertising_flags;
    bool looked_at;
};

TEST(BluetoothDiscovery, LowEnergyOnlyDevicesAreNeverLookedAt) {
    const std::vector<bearer_case_t> cases = {
        {"random address", "random", std::nullopt, false},
        {"random address, dual-mode flags", "random", 0x1A, false},
        {"public address, flags without BR/EDR", "public", 0x06, false},
        {"public address, dual-mode flags", "public", 0x1A, true},
        {"public address, no flags", "public", std::nullopt, true},
        {"no address type, no flags", "", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketSource s;
        auto device = connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a);
        device.address_type = c.address_type;
        device.advertising_flags = c.advertising_flags;
        s.bluez->set({{radio_a}, {device}});
        s.start();
        ASSERT_TRUE(s.bluez->wait_looks(2));
        const auto instance = std::static_pointer_cast<ScriptedBtDeviceInstance>(s.system->find_device_instance(vardo));
        if (c.looked_at) {
            EXPECT_EQ(s.listener->take(), std::vector<std::string>{"added bt:0_12:34:56:78:9a:bc"});
            EXPECT_EQ(instance->reads("Modalias"), 1);
        } else {
            EXPECT_TRUE(s.listener->take().empty());
            EXPECT_EQ(instance->reads("Modalias"), 0);
            EXPECT_EQ(s.system->scripted_sdp().begun(), 0);
            EXPECT_EQ(lines_with(*s.log, level_e::Information, "on_bt_device_connected"), 0u);
        }
    }
}

TEST(BluetoothDiscovery, AOneShotListingWarnsAndReportsNothing) {
    SocketSource s;
    s.bluez->set({{radio_a}, {connected_device("12:34:56:78:9A:BC", "Vardo 40", radio_a)}});
    s.source->enumerate_once(s.listener);
    EXPECT_TRUE(s.listener->take().empty());
    EXPECT_EQ(s.bluez->count(), 0);
    EXPECT_EQ(lines_with(*s.log, level_e::Warning,
                         "WSBluetoothEnumerator::enumerate: Static enumeration should not be used for bluetooth "
                         "interfaces"),
              1u);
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
