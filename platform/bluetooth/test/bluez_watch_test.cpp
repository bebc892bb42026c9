// The watch on BlueZ's signals as python3-dbusmock's bluez5 template sends them on a
// private system bus: what a device's connection, an adapter and BlueZ itself do is passed
// on, what a scan does is not.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/bluetooth/bluez_watch.h"
#include "platform/sim/private_dbus.h"

namespace ulvor::platform::bluetooth {
namespace {

using sim::PrivateDbus;

constexpr const char* headset_address = "11:22:33:44:55:66";
constexpr const char* headset_path = "/org/bluez/hci0/dev_11_22_33_44_55_66";

class Changes {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // Waits until there have been `n` changes in all.
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

void set_rssi(PrivateDbus& bus, int rssi) {
    bus.call("org.bluez", headset_path, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}",
             "org.bluez.Device1", 1, "RSSI", "n", static_cast<std::int16_t>(rssi));
}

// Each step drives BlueZ once; `passed_on` says whether the watch reports it. A step that
// is not passed on is followed by one that is, and the count then tells: BlueZ's signals
// come in the order it sent them.
struct step_t {
    const char* what;
    std::function<void(PrivateDbus&)> act;
    bool passed_on;
};

TEST(BluezWatch, PassesOnWhatChangesTheConnectedDevicesAndNothingElse) {
    PrivateDbus bus;
    bus.start_template("bluez5");
    Changes changes;
    BluezWatch watch([&] { changes.add(); });
    ASSERT_TRUE(watch.following());
    const step_t steps[] = {
        {"an adapter appears",
         [](PrivateDbus& b) { b.call("org.bluez", "/", "org.bluez.Mock", "AddAdapter", "ss", "hci0", "ulvor-test"); },
         true},
        {"a device is seen, not connected",
         [](PrivateDbus& b) {
             b.call("org.bluez", "/", "org.bluez.Mock", "AddDevice", "sss", "hci0", headset_address, "Headset");
         },
         false},
        {"the device connects",
         [](PrivateDbus& b) {
             b.call("org.bluez", "/", "org.bluez.Mock", "ConnectDevice", "ss", "hci0", headset_address);
         },
         true},
        {"its signal strength changes while BlueZ scans", [](PrivateDbus& b) { set_rssi(b, -60); }, false},
        {"the device disconnects",
         [](PrivateDbus& b) {
             b.call("org.bluez", "/", "org.bluez.Mock", "DisconnectDevice", "ss", "hci0", headset_address);
         },
         true},
        {"the device object goes",
         [](PrivateDbus& b) {
             b.call("org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1", "RemoveDevice", "o", headset_path);
         },
         true},
        {"the adapter goes", [](PrivateDbus& b) { b.call("org.bluez", "/", "org.bluez.Mock", "RemoveAdapter", "s", "hci0"); },
         true},
    };
    int expected = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(bus);
        if (step.passed_on) {
            ASSERT_TRUE(changes.wait_for(++expected));
        }
        EXPECT_EQ(changes.count(), expected);
    }
    // BlueZ stopping is a change too: its devices are gone.
    bus.stop_template("bluez5");
    EXPECT_TRUE(changes.wait_for(expected + 1));
}

}  // namespace
}  // namespace ulvor::platform::bluetooth
