#pragma once
// The owner of the far end of a loopback TCP connection, read from the kernel's socket
// tables (/proc/net/tcp and /proc/net/tcp6): the row whose local end is the peer's
// address and port and whose remote end is ours carries the uid of the process that
// made the peer's socket. Pure functions and file reads; any thread may call them.
#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace ulvor::platform::peercred {

// The uid of the peer's socket owner in a table's text (the format of /proc/net/tcp or
// tcp6), or nothing when no live socket matches: a row without an inode is a socket its
// process has closed already (a closed or time-wait end, whose uid the kernel shows as 0).
std::optional<uid_t> findPeerOwner(std::string_view table, const sockaddr_storage& peer,
                                   const sockaddr_storage& ours);

struct PeerLookup {
  std::optional<uid_t> owner;
  // Why the tables could not be read, when they could not: "cannot open /proc/net/tcp (Too
  // many open files)" (a process out of descriptors); empty otherwise.
  std::string problem;
};

// The same for a connected socket, from its own addresses and the system's tables; no owner
// when it is not a TCP socket over IPv4 or IPv6, no row matches or a table cannot be read.
PeerLookup lookUpPeerOwner(int fd);
std::optional<uid_t> peerOwner(int fd);

}  // namespace ulvor::platform::peercred
