#pragma once
// The owner of the far end of a loopback TCP connection, asked of the kernel for that one
// socket: a socket-diagnostics request (NETLINK_SOCK_DIAG, as `ss` makes it) names the peer's
// address and port as the socket's own end and ours as its far end, and the kernel answers
// with the uid of the process that made it. The kernel finds it in its connection hash, so a
// lookup costs the same however many sockets the machine has. One netlink socket a lookup,
// opened and closed by it; any thread may call these.
#include <sys/types.h>

#include <optional>
#include <string>

namespace ulvor::platform::peercred {

struct PeerLookup {
  // None when the peer has gone: no socket is at its end any more, or only one its process
  // has closed already (a closing or time-wait end, whose uid the kernel no longer knows).
  std::optional<uid_t> owner;
  // Why the kernel could not be asked, when it could not: "cannot open a socket-diagnostics
  // netlink socket (Too many open files)" (a process out of descriptors); empty otherwise.
  std::string problem;
};

// The owner of a connected socket's peer; none when it is not a TCP socket over IPv4 or IPv6.
PeerLookup lookUpPeerOwner(int fd);
std::optional<uid_t> peerOwner(int fd);

}  // namespace ulvor::platform::peercred
