#pragma once
// For tests: many idle clients of one local server, as a process that opens connections and
// sends nothing (a stuck or hostile UI) makes them: each connection holds one of the server's
// descriptors until the server closes it. The test tells how many the server has closed.
// Header only (target PlatformPeerCredProbe); made and used on the test's thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ulvor::platform::peercred::testing {

class IdleClients {
 public:
  // Opens `count` connections to 127.0.0.1:port; the kernel completes each before the server
  // accepts it, so all are open when this returns (fewer when a connect fails).
  IdleClients(std::uint16_t port, std::size_t count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        break;
      }
      fds_.push_back(fd);
    }
  }
  ~IdleClients() { close(); }
  IdleClients(const IdleClients&) = delete;
  IdleClients& operator=(const IdleClients&) = delete;

  std::size_t opened() const { return fds_.size(); }

  // True once the server has closed at least `wanted` of the connections (an end of stream
  // or a reset: the clients never send, so nothing else makes one readable); false when the
  // time ran out first.
  bool serverClosed(std::size_t wanted, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (closedNow() >= wanted) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // How many of the connections the server has closed so far.
  std::size_t closedNow() const {
    std::vector<pollfd> polled;
    for (const int fd : fds_) polled.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
    if (::poll(polled.data(), polled.size(), 0) < 0) return 0;
    std::size_t closed = 0;
    for (const auto& p : polled) closed += (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0 ? 1 : 0;
    return closed;
  }

  void close() {
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }

  // A probe of the port, as a script waiting for a server makes one: it connects and closes at
  // once, before the server has looked at it.
  static void probe(std::uint16_t port) { IdleClients(port, 1).close(); }

 private:
  std::vector<int> fds_;
};

// How a server's log says a refused peer that had gone before it was looked up.
inline constexpr const char* kGonePeer = "that had gone before";

// Where the log says the first refusal of a peer still there (a refusal line that is not of a
// peer that had gone), npos when there is none.
inline std::size_t firstRefusalOfAPeerThere(const std::string& log) {
  for (auto at = log.find("Refused"); at != std::string::npos; at = log.find("Refused", at + 1)) {
    const auto end = log.find('\n', at);
    if (log.substr(at, end == std::string::npos ? std::string::npos : end - at).find(kGonePeer) == std::string::npos)
      return at;
  }
  return std::string::npos;
}

}  // namespace ulvor::platform::peercred::testing
