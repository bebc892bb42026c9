#pragma once
// Which local users may reach the program's local servers: its own user and root (the
// agent's system service reaches each user's SDK host; root may do all a peer could do
// anyway) and, when the program runs as root (a system service), the users with an active
// login session (logind). checkConnection is the one call a server makes for an accepted
// socket, before it reads a byte. Any thread may call these.
#include <sys/types.h>

#include <atomic>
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
  // Why the owner could not be looked up (the socket tables could not be read), when that
  // was why; and whether an earlier refusal of this policy's said so already, no lookup
  // having succeeded since.
  std::string lookupProblem;
  bool problemSaid = false;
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
  // Whether a refusal said why lookups fail since the last one that succeeded: a server out
  // of descriptors refuses every connection for that one cause, said once.
  mutable std::atomic<bool> lookupProblemSaid_{false};
};

// The log line of a refused peer: "Refused a local peer of uid N" (or "... whose owner
// was not found"); when the lookup could not read the socket tables, "Refused local peers:
// the peer lookup cannot open /proc/net/tcp (Too many open files)" at its first refusal and
// empty at the next ones until a lookup succeeds again. A caller logs a text that is not empty.
std::string refusalText(const PeerDecision& decision);

// The process's policy.
const PeerPolicy& processPeerPolicy();

}  // namespace ulvor::platform::peercred
