/*
 * Decides which local users a service talks to: its own, root and, when it runs as root itself,
 * those with an active login session. A connected socket goes through the peer lookup in the
 * socket table to a uid, and a file descriptor through fstat; both uids then pass the same
 * allows(), and one that was not found is refused. The user at seat0 is a separate question, put
 * to logind over D-Bus.
 */
#include "platform/peercred/peer_policy.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/peercred/socket_table.h"

namespace ulvor::platform::peercred {

// A failed call gives a negative count, so the loop is skipped and the list is empty. Users logged
// in but not in the foreground have the state "online" and are left out.
std::vector<uid_t> activeSessionUsers() {
  std::vector<uid_t> users;
  uid_t* uids = nullptr;
  const int count = ::sd_get_uids(&uids);
  for (int i = 0; i < count; ++i) {
    char* state = nullptr;
    if (::sd_uid_get_state(uids[i], &state) >= 0 && state && std::strcmp(state, "active") == 0)
      users.push_back(uids[i]);
    std::free(state);
  }
  std::free(uids);
  return users;
}

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kSeat = "/org/freedesktop/login1/seat/seat0";

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A property's reply; null when the call fails.
Message property(sd_bus* bus, const char* path, const char* interface, const char* name, const char* type) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_get_property(bus, kLogin, path, interface, name, &error, &reply, type);
  sd_bus_error_free(&error);
  return Message(r >= 0 ? reply : nullptr);
}

}  // namespace

std::optional<uid_t> activeSeatUser() {
  sd_bus* raw = nullptr;
  if (::sd_bus_open_system(&raw) < 0) return std::nullopt;
  const std::unique_ptr<sd_bus, BusUnref> bus(raw);
  const auto session = property(bus.get(), kSeat, "org.freedesktop.login1.Seat", "ActiveSession", "(so)");
  const char* id = nullptr;
  const char* path = nullptr;
  // An empty id is how logind says that the seat has no active session.
  if (!session || sd_bus_message_read(session.get(), "(so)", &id, &path) < 0 || !id || !*id || !path)
    return std::nullopt;
  const std::string sessionPath = path;
  const auto active = property(bus.get(), sessionPath.c_str(), "org.freedesktop.login1.Session", "Active", "b");
  // sd-bus writes a "b" as an int; a bool here would be overrun.
  int isActive = 0;
  if (!active || sd_bus_message_read(active.get(), "b", &isActive) < 0 || !isActive) return std::nullopt;
  const auto user = property(bus.get(), sessionPath.c_str(), "org.freedesktop.login1.Session", "User", "(uo)");
  std::uint32_t uid = 0;
  const char* userPath = nullptr;
  if (!user || sd_bus_message_read(user.get(), "(uo)", &uid, &userPath) < 0) return std::nullopt;
  return static_cast<uid_t>(uid);
}

PeerPolicy::PeerPolicy() : PeerPolicy(::geteuid(), activeSessionUsers) {}

PeerPolicy::PeerPolicy(uid_t self, SessionUsers sessionUsers) : self_(self), sessionUsers_(std::move(sessionUsers)) {}

// With self 0 and session users {1000}, uid 1000 is let in and 1001 is not; with self 1000 the
// sessions are never asked.
bool PeerPolicy::allows(uid_t peer) const {
  if (peer == self_ || peer == 0) return true;
  // A service running as root serves the user in front of the machine, asked at each
  // connection: the active session changes with logins and user switches.
  if (self_ != 0 || !sessionUsers_) return false;
  const auto users = sessionUsers_();
  return std::find(users.begin(), users.end(), peer) != users.end();
}

PeerDecision PeerPolicy::checkConnection(int fd) const {
  PeerDecision decision;
  auto lookup = lookUpPeerOwner(fd);
  decision.uid = lookup.owner;
  decision.allowed = decision.uid && allows(*decision.uid);
  decision.lookupProblem = std::move(lookup.problem);
  return decision;
}

// Does not look at `allowed`, so it is only for a decision that was refused. A known uid comes
// before a lookup problem.
std::string refusalText(const PeerDecision& decision) {
  if (decision.uid) return "Refused a local peer of uid " + std::to_string(*decision.uid);
  if (!decision.lookupProblem.empty()) return "Refused a local peer: the peer lookup " + decision.lookupProblem;
  return "Refused a local peer that had gone before its owner was looked up";
}

PeerDecision PeerPolicy::checkOwner(int fd) const {
  PeerDecision decision;
  struct stat st {};
  if (::fstat(fd, &st) == 0) decision.uid = st.st_uid;
  decision.allowed = decision.uid && allows(*decision.uid);
  return decision;
}

// The effective uid is taken at the first call and kept; a process that changes its uid must do so
// before.
const PeerPolicy& processPeerPolicy() {
  static const PeerPolicy policy;
  return policy;
}

}  // namespace ulvor::platform::peercred
