/*
 * Checks activeSeatUser() against a mocked logind. Each case fills a fresh private bus through the
 * mock's AddSession and compares the uid returned with the one expected, or with none. The cases
 * separate the conditions that must hold together: the session is on seat0, is the seat's current
 * one and is active. The last test leaves logind off the bus.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/peercred/peer_policy.h"
#include "platform/sim/private_dbus.h"

namespace ulvor::platform::peercred {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kManager = "/org/freedesktop/login1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// logind as python3-dbusmock's template serves it, on a private system bus.
TEST(ActiveSeatUser, IsTheOwnerOfTheFirstSeatsActiveSession) {
  struct Case {
    const char* name;
    std::function<void(sim::PrivateDbus&)> sessions;
    std::optional<uid_t> user;
  };
  const Case cases[] = {
      {"no session", [](sim::PrivateDbus&) {}, std::nullopt},
      {"a user's session on the first seat",
       [](sim::PrivateDbus& bus) {
         // The arguments in order: session id, seat, uid, user name and whether the session is
         // active.
         bus.call(kLogin, kManager, kMock, "AddSession", "ssusb", "c1", "seat0", 1000u, "ana", 1);
       },
       1000},
      {"the seat's session logind calls inactive",
       [](sim::PrivateDbus& bus) {
         bus.call(kLogin, kManager, kMock, "AddSession", "ssusb", "c1", "seat0", 1000u, "ana", 0);
       },
       std::nullopt},
      {"a session on another seat only",
       [](sim::PrivateDbus& bus) {
         bus.call(kLogin, kManager, kMock, "AddSession", "ssusb", "c1", "seat1", 1000u, "ana", 1);
       },
       std::nullopt},
      {"the user who switched in last",
       [](sim::PrivateDbus& bus) {
         bus.call(kLogin, kManager, kMock, "AddSession", "ssusb", "c1", "seat0", 1000u, "ana", 1);
         bus.call(kLogin, kManager, kMock, "AddSession", "ssusb", "c2", "seat0", 1001u, "ben", 1);
       },
       1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bus per case, so that no session is left over from the case before.
    sim::PrivateDbus bus;
    bus.start_template("logind");
    c.sessions(bus);
    EXPECT_EQ(activeSeatUser(), c.user);
  }
}

// No property can be read then, which counts as no user, not as an error.
TEST(ActiveSeatUser, WithoutLogindThereIsNone) {
  sim::PrivateDbus bus;  // a system bus with no logind on it
  EXPECT_EQ(activeSeatUser(), std::nullopt);
}

}  // namespace
}  // namespace ulvor::platform::peercred
