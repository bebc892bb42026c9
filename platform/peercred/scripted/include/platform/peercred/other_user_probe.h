#pragma once
// For tests: a client of another local user. A child process drops to nobody's uid and
// gid, connects to 127.0.0.1:port, sends the given bytes and reads until the server
// closes the connection or the wait ends; the parent gets what it saw. Needs root (the
// suites run as root in CI); header only (target PlatformPeerCredProbe).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulvor::platform::peercred::testing {

inline constexpr uid_t kOtherUser = 65534;  // nobody

struct ProbeResult {
  bool connected = false;
  bool closed = false;  // the server ended the connection (end of stream or reset)
  std::string reply;    // every byte the server sent first
};

inline bool canProbeAsOtherUser() { return ::geteuid() == 0; }

inline ProbeResult probeAsOtherUser(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds wait) {
  int pipeFds[2];
  ProbeResult result;
  if (::pipe(pipeFds) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // Only async-signal-safe calls from here on: the parent may have other threads.
    char status[2] = {0, 0};
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in in{};
      in.sin_family = AF_INET;
      in.sin_port = htons(port);
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) {
        status[0] = 1;
        if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        std::size_t got = 0;
        const long waitMs = static_cast<long>(wait.count());
        for (;;) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, static_cast<int>(waitMs)) <= 0) break;
          const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
          if (n <= 0) {
            status[1] = 1;
            break;
          }
          got += static_cast<std::size_t>(n);
          if (got == sizeof buffer) break;
        }
        (void)!::write(pipeFds[1], status, 2);
        (void)!::write(pipeFds[1], buffer, got);
        ::_exit(0);
      }
    }
    (void)!::write(pipeFds[1], status, 2);
    ::_exit(1);
  }
  ::close(pipeFds[1]);
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int exitStatus = 0;
  ::waitpid(child, &exitStatus, 0);
  if (all.size() < 2) return result;
  result.connected = all[0] != 0;
  result.closed = all[1] != 0;
  result.reply = all.substr(2);
  return result;
}

}  // namespace ulvor::platform::peercred::testing
