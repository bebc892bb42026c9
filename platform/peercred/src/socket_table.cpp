#include "platform/peercred/socket_table.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace ulvor::platform::peercred {
namespace {

// One end of a connection in the tables' terms: an IPv6 address (IPv4 ones mapped into
// ::ffff:0:0/96, as a dual-stack socket sees them) and a port.
struct End {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const End&) const = default;
};

std::optional<End> endOf(const sockaddr_storage& storage) {
  End end;
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    end.address[10] = end.address[11] = 0xff;
    std::memcpy(end.address.data() + 12, &in.sin_addr, 4);
    end.port = ntohs(in.sin_port);
    return end;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    std::memcpy(end.address.data(), &in6.sin6_addr, 16);
    end.port = ntohs(in6.sin6_port);
    return end;
  }
  return std::nullopt;
}

template <typename T>
bool parseHex(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each
// 32-bit word of the address as the number it is in memory, so the word's bytes in
// memory are the address's bytes in network order.
std::optional<End> parseEnd(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = text.substr(0, colon);
  End end;
  if (!parseHex(text.substr(colon + 1), end.port)) return std::nullopt;
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  const std::size_t words = address.size() / 8;
  std::uint8_t* into = words == 1 ? end.address.data() + 12 : end.address.data();
  if (words == 1) end.address[10] = end.address[11] = 0xff;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word = 0;
    if (!parseHex(address.substr(i * 8, 8), word)) return std::nullopt;
    std::memcpy(into + 4 * i, &word, 4);
  }
  return end;
}

// A table's text; a table the kernel does not have (no IPv6) reads as empty. Nothing, with
// the cause in `problem`, when it cannot be read.
std::optional<std::string> readTable(const char* path, std::string& problem) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    problem = std::string("cannot open ") + path + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = std::string("cannot read ") + path + " (" + std::strerror(errno) + ")";
    break;
  }
  ::close(fd);
  if (!problem.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<uid_t> findPeerOwner(std::string_view table, const sockaddr_storage& peer,
                                   const sockaddr_storage& ours) {
  const auto peerEnd = endOf(peer);
  const auto ourEnd = endOf(ours);
  if (!peerEnd || !ourEnd) return std::nullopt;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (parseEnd(local) != peerEnd || parseEnd(remote) != ourEnd) continue;
    unsigned long inodeNumber = 0;
    const auto parsedInode = std::from_chars(inode.data(), inode.data() + inode.size(), inodeNumber);
    if (parsedInode.ec != std::errc() || inodeNumber == 0) return std::nullopt;
    uid_t owner = 0;
    const auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
    if (ec != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
    return owner;
  }
  return std::nullopt;
}

PeerLookup lookUpPeerOwner(int fd) {
  PeerLookup lookup;
  sockaddr_storage peer{};
  sockaddr_storage ours{};
  socklen_t peerSize = sizeof peer;
  socklen_t ourSize = sizeof ours;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return lookup;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ourSize) != 0) return lookup;
  // The peer's socket is in the table of its own family, which may differ from ours when
  // a dual-stack socket took an IPv4 connection.
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const auto table = readTable(path, lookup.problem);
    if (!table) return lookup;
    if ((lookup.owner = findPeerOwner(*table, peer, ours))) return lookup;
  }
  return lookup;
}

std::optional<uid_t> peerOwner(int fd) { return lookUpPeerOwner(fd).owner; }

}  // namespace ulvor::platform::peercred
