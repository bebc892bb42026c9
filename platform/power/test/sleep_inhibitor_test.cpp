// The sleep inhibitor against python3-dbusmock's logind on a private system bus: the lock
// logind hands out is held while the object holds it and gone once released.
#include "platform/power/sleep_inhibitor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/private_dbus.h"

namespace {

using ulvor::platform::power::SleepInhibitor;
using ulvor::platform::sim::PrivateDbus;

// The strings of one listed lock; the uid and pid that come with them are read and dropped.
struct inhibitor_t {
    std::string what, who, why, mode;
};

// logind's ListInhibitors: a(ssssuu).
std::vector<inhibitor_t> list_inhibitors(const PrivateDbus& bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<inhibitor_t> list;
    int r = sd_bus_call_method(bus.bus(), "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply, "");
    sd_bus_error_free(&error);
    // The results of entering and reading stay out of r, which keeps the call's own result for the
    // check at the end.
    if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
        const char *what, *who, *why, *mode;
        unsigned uid, pid;
        // Zero at the end of the array ends the loop. The pointers lead into the reply, so the
        // strings are copied into the list before the reply is released.
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
            list.push_back({what, who, why, mode});
        }
    }
    sd_bus_message_unref(reply);
    // A failed call also gives an empty list, which released_soon() would take for a released
    // lock; this makes such a run fail.
    EXPECT_GE(r, 0) << "ListInhibitors failed";
    return list;
}

// logind notices a closed lock descriptor on its own time.
bool released_soon(const PrivateDbus& bus) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!list_inhibitors(bus).empty()) {
        // Only a lock still listed after 30 seconds gives false.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(SleepInhibitor, HoldsLogindsBlockLockUntilReleased) {
    PrivateDbus bus;
    bus.start_template("logind");
    SleepInhibitor s;
    // An error_code is true when it holds an error, so false here means the lock was taken.
    ASSERT_FALSE(s.acquire("Ulvorlink tests", "Checking the sleep inhibitor"));
    EXPECT_TRUE(s.held());
    auto held = list_inhibitors(bus);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].what, "sleep:idle");
    EXPECT_EQ(held[0].who, "Ulvorlink tests");
    EXPECT_EQ(held[0].why, "Checking the sleep inhibitor");
    EXPECT_EQ(held[0].mode, "block");

    EXPECT_FALSE(s.acquire("Ulvorlink tests", "again"));  // already held: nothing more asked
    // A second request to logind would have shown up as a second entry.
    EXPECT_EQ(list_inhibitors(bus).size(), 1u);

    s.release();
    EXPECT_FALSE(s.held());
    EXPECT_TRUE(released_soon(bus));
    // Releasing again with nothing held must do no harm.
    s.release();
}

TEST(SleepInhibitor, TheLockGoesWithTheObject) {
    PrivateDbus bus;
    bus.start_template("logind");
    {
        SleepInhibitor s;
        ASSERT_FALSE(s.acquire("Ulvorlink tests", "scoped"));
        // Seen while the object lives, so that the empty list after the scope proves a release and
        // not a lock that was never there.
        ASSERT_EQ(list_inhibitors(bus).size(), 1u);
    }
    EXPECT_TRUE(released_soon(bus));
}

TEST(SleepInhibitor, WithoutLogindNothingIsHeld) {
    PrivateDbus bus;  // a system bus with no logind on it
    SleepInhibitor s;
    // True means an error this time: no service answers to logind's name, so there is no lock to
    // hand out.
    EXPECT_TRUE(s.acquire("Ulvorlink tests", "no logind"));
    EXPECT_FALSE(s.held());
    s.release();
    EXPECT_FALSE(s.held());
}

}  // namespace
