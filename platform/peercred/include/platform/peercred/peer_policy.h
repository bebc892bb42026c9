#pragma once
// Which local users may reach the program's local servers: its own user and root (the
// agent's system service reaches each user's SDK host; root may do all a peer could do
// anyway) and, when the program runs as root (a system service), the users with an active
// login session (logind). checkConnection is the one call a server makes for an accepted
// socket, before it reads a byte. Any thread may call these.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulvor::platform::peercred {

// The users with an active session, from logind.
std::vector<uid_t> activeSessionUsers();

// The user in front of the machine: the owner of the active session of the first seat
// ("seat0"), asked of logind over the system bus; none when the seat has no active session
// or logind cannot be asked.
std::optional<uid_t> activeSeatUser();

struct PeerDecision {
  bool allowed = false;
  std::optional<uid_t> uid;  // the peer's owner, when it could be found
  // Why the owner could not be looked up (the kernel could not be asked), when that was why;
  // neither this nor a uid when the peer had gone before it was looked up.
  std::string lookupProblem;
};

class PeerPolicy {
 public:
  using SessionUsers = std::function<std::vector<uid_t>()>;
  // The process's effective uid and logind's active sessions.
  PeerPolicy();
  PeerPolicy(uid_t self, SessionUsers sessionUsers);

  bool allows(uid_t peer) const;
  // The decision for an accepted loopback socket; a peer whose owner cannot be found is
  // refused.
  PeerDecision checkConnection(int fd) const;
  // The decision for an object another process made and this one opened (a shared
  // memory object, a file): its owner must be a user this process serves.
  PeerDecision checkOwner(int fd) const;

 private:
  uid_t self_;
  SessionUsers sessionUsers_;
};

// The log line of one refused peer: "Refused a local peer of uid N", "Refused a local peer
// that had gone before its owner was looked up" (its client closed its end first, as a probe of
// the port does), or, when the kernel could not be asked, "Refused a local peer: the peer lookup
// cannot open a socket-diagnostics netlink socket (Too many open files)". A server says its
// refusals through a RefusalLog, which counts the repeated ones.
std::string refusalText(const PeerDecision& decision);

// The process's policy.
const PeerPolicy& processPeerPolicy();

}  // namespace ulvor::platform::peercred
