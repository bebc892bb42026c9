// The sleep watcher against python3-dbusmock's logind on a private system bus: logind's
// PrepareForSleep, before sleeping and after waking, reaches the callback in order.
#include "platform/power/sleep_watcher.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/private_dbus.h"

namespace {

using ulvor::platform::power::SleepWatcher;
using ulvor::platform::sim::PrivateDbus;

// logind announces a sleep or a wake (dbusmock's EmitSignal sends it from logind's name).
void prepare_for_sleep(const PrivateDbus& bus, bool sleeping) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus.bus(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.DBus.Mock", "EmitSignal", &error, nullptr, "sssav",
                                     "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b",
                                     sleeping ? 1 : 0);
    EXPECT_GE(r, 0) << (error.message ? error.message : "EmitSignal failed");
    sd_bus_error_free(&error);
}

TEST(SleepWatcher, TellsSleepAndWakeInOrder) {
    PrivateDbus bus;
    bus.start_template("logind");
    std::mutex mutex;
    std::condition_variable told;
    std::vector<bool> notices;
    SleepWatcher watcher;
    ASSERT_FALSE(watcher.start([&](bool sleeping) {
        std::lock_guard lock(mutex);
        notices.push_back(sleeping);
        told.notify_all();
    }));
    EXPECT_TRUE(watcher.running());
    prepare_for_sleep(bus, true);
    prepare_for_sleep(bus, false);
    {
        std::unique_lock lock(mutex);
        // The limit only keeps a broken run from hanging.
        told.wait_for(lock, std::chrono::seconds(30), [&] { return notices.size() >= 2; });
        EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    }
    watcher.stop();
    EXPECT_FALSE(watcher.running());
}

TEST(SleepWatcher, WithoutASystemBusNothingRuns) {
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string kept = saved ? saved : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ulvor-no-bus", 1);
    SleepWatcher watcher;
    EXPECT_TRUE(watcher.start([](bool) {}));
    EXPECT_FALSE(watcher.running());
    if (saved)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", kept.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
