/*
 * Checks that a private bus publishes its address in the environment variable of its kind while it
 * lives and then puts the earlier state back, and that mock services can be started and stopped on
 * it. The variables belong to the whole process, so nothing else in it may change them meanwhile.
 */
#include "platform/sim/private_dbus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace ulvor::platform::sim {
namespace {

// Keeps an unset variable apart from an empty one, so a restore that left an empty value behind
// would show.
std::optional<std::string> variable(const char* name) {
  const char* v = ::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(PrivateDbus, NamesItsBusWhileItLivesAndRestoresTheOldAddress) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ulvor-before", 1);
  const auto session_before = variable("DBUS_SESSION_BUS_ADDRESS");
  {
    PrivateDbus bus;
    EXPECT_EQ(variable("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    EXPECT_NE(bus.address().find(bus.folder().string()), std::string::npos);
    EXPECT_EQ(variable("DBUS_SESSION_BUS_ADDRESS"), session_before);
    EXPECT_TRUE(bus.has_owner("org.freedesktop.DBus"));
  }
  EXPECT_EQ(variable("DBUS_SYSTEM_BUS_ADDRESS"), "unix:path=/nonexistent/ulvor-before");
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  {
    PrivateDbus bus(bus_kind_e::session);
    EXPECT_EQ(variable("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Unset just above, so a session bus that also touched the system variable would fail here.
    EXPECT_FALSE(variable("DBUS_SYSTEM_BUS_ADDRESS"));
  }
  EXPECT_EQ(variable("DBUS_SESSION_BUS_ADDRESS"), session_before);
}

TEST(PrivateDbus, StartsAMockTemplateAndStopsIt) {
  PrivateDbus bus;
  EXPECT_FALSE(bus.has_owner("org.freedesktop.systemd1"));
  bus.start_template("systemd");
  EXPECT_TRUE(bus.has_owner("org.freedesktop.systemd1"));
  bus.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock",
           "AddMockUnit", "s", "ulvor-test.service");
  // An unknown method raises, so the AddMockUnit call returning normally does mean something.
  EXPECT_THROW(bus.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock",
                        "NoSuchMethod", ""),
               std::runtime_error);
  bus.stop_template("systemd");
  EXPECT_FALSE(bus.has_owner("org.freedesktop.systemd1"));
  EXPECT_THROW(bus.start_template("no-such-template"), std::runtime_error);
}

}  // namespace
}  // namespace ulvor::platform::sim
