#include "platform/peercred/socket_table.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ulvor::platform::peercred {
namespace {

// One end of a connection as a socket-diagnostics request names it: an IPv4 address (an IPv4
// one a dual-stack socket sees mapped into ::ffff:0:0/96 too, which the kernel keeps in the
// same table) or an IPv6 one, and a port, all in network order.
struct End {
  std::uint8_t family = AF_UNSPEC;
  std::array<std::uint32_t, 4> address{};
  std::uint16_t port = 0;
};

bool endOf(const sockaddr_storage& storage, End& end) {
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    end.family = AF_INET;
    end.address[0] = in.sin_addr.s_addr;
    end.port = in.sin_port;
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    end.port = in6.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      end.family = AF_INET;
      std::memcpy(end.address.data(), in6.sin6_addr.s6_addr + 12, 4);
    } else {
      end.family = AF_INET6;
      std::memcpy(end.address.data(), in6.sin6_addr.s6_addr, 16);
    }
    return true;
  }
  return false;
}

enum class Seen { live, gone, failed };

struct Asked {
  Seen seen = Seen::failed;
  uid_t uid = 0;
};

std::string withCause(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

// Asks the kernel for the TCP socket whose own end is `local` and whose far end is `remote`.
// The kernel answers while it takes the request, so the answer is read without waiting.
Asked ask(int diag, const End& local, const End& remote, std::uint32_t sequence, std::string& problem) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  auto& request = message.request;
  request.sdiag_family = local.family;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = local.port;
  request.id.idiag_dport = remote.port;
  std::memcpy(request.id.idiag_src, local.address.data(), sizeof request.id.idiag_src);
  std::memcpy(request.id.idiag_dst, remote.address.data(), sizeof request.id.idiag_dst);
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message))
      break;
    if (errno == EINTR) continue;
    problem = withCause("cannot ask the kernel's socket diagnostics", errno);
    return {};
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t got = 0;
  do got = ::recv(diag, answer, sizeof answer, MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    problem = withCause("has no answer from the kernel's socket diagnostics", errno);
    return {};
  }
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  auto length = static_cast<unsigned>(got);
  for (; NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
    if (header->nlmsg_seq != sequence) continue;
    if (header->nlmsg_type == NLMSG_ERROR) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) break;
      const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      // No such socket: its process closed it and the kernel has let it go.
      if (error == ENOENT) return {Seen::gone};
      problem = withCause("is refused by the kernel's socket diagnostics", error);
      return {};
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    const auto& socket = *static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // A socket without an inode is one its process has closed (a closing or time-wait end,
    // which the kernel shows as root's); a listener is what the kernel names when no
    // connection has that address pair and something listens on the peer's port.
    if (socket.idiag_inode == 0 || socket.idiag_state == TCP_LISTEN || socket.id.idiag_sport != local.port ||
        socket.id.idiag_dport != remote.port)
      return {Seen::gone};
    return {Seen::live, socket.idiag_uid};
  }
  problem = "cannot read the kernel's socket-diagnostics answer";
  return {};
}

}  // namespace

PeerLookup lookUpPeerOwner(int fd) {
  PeerLookup lookup;
  sockaddr_storage peerAddress{};
  sockaddr_storage ourAddress{};
  socklen_t peerSize = sizeof peerAddress;
  socklen_t ourSize = sizeof ourAddress;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peerAddress), &peerSize) != 0) return lookup;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ourAddress), &ourSize) != 0) return lookup;
  End peer;
  End ours;
  if (!endOf(peerAddress, peer) || !endOf(ourAddress, ours) || peer.family != ours.family) return lookup;
  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) {
    lookup.problem = withCause("cannot open a socket-diagnostics netlink socket", errno);
    return lookup;
  }
  const auto asked = ask(diag, peer, ours, 1, lookup.problem);
  if (asked.seen == Seen::live) {
    lookup.owner = asked.uid;
  } else if (asked.seen == Seen::gone && lookup.problem.empty()) {
    // A kernel without TCP socket diagnostics finds no socket at all: our own end, which this
    // process holds, tells a peer that has gone from a kernel that cannot say. A peer that
    // resets its end takes ours out of the table too, and ours is no longer connected then.
    socklen_t size = sizeof peerAddress;
    if (ask(diag, ours, peer, 2, lookup.problem).seen == Seen::gone && lookup.problem.empty() &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peerAddress), &size) == 0)
      lookup.problem = "finds no TCP socket in the kernel's socket diagnostics, not even its own";
  }
  ::close(diag);
  return lookup;
}

std::optional<uid_t> peerOwner(int fd) { return lookUpPeerOwner(fd).owner; }

}  // namespace ulvor::platform::peercred
