#include "platform/peercred/peer_policy.h"

#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/peercred/socket_table.h"

namespace ulvor::platform::peercred {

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

PeerPolicy::PeerPolicy() : PeerPolicy(::geteuid(), activeSessionUsers) {}

PeerPolicy::PeerPolicy(uid_t self, SessionUsers sessionUsers) : self_(self), sessionUsers_(std::move(sessionUsers)) {}

bool PeerPolicy::allows(uid_t peer) const {
  if (peer == self_) return true;
  // A service running as root serves the user in front of the machine, asked at each
  // connection: the active session changes with logins and user switches.
  if (self_ != 0 || !sessionUsers_) return false;
  const auto users = sessionUsers_();
  return std::find(users.begin(), users.end(), peer) != users.end();
}

PeerDecision PeerPolicy::checkConnection(int fd) const {
  PeerDecision decision;
  decision.uid = peerOwner(fd);
  decision.allowed = decision.uid && allows(*decision.uid);
  return decision;
}

std::string refusalText(const PeerDecision& decision) {
  return decision.uid ? "Refused a local peer of uid " + std::to_string(*decision.uid)
                      : std::string("Refused a local peer whose owner was not found");
}

PeerDecision PeerPolicy::checkOwner(int fd) const {
  PeerDecision decision;
  struct stat st {};
  if (::fstat(fd, &st) == 0) decision.uid = st.st_uid;
  decision.allowed = decision.uid && allows(*decision.uid);
  return decision;
}

const PeerPolicy& processPeerPolicy() {
  static const PeerPolicy policy;
  return policy;
}

}  // namespace ulvor::platform::peercred
