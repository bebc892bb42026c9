#pragma once
// For tests: a plain websocket client of a local server, written by hand, that never reads what
// the server sends it (but for the one small frame it may ask for): it writes its frames as fast
// as the kernel takes them, on a thread of its own, for a bounded number of bytes. Its receive
// buffer is small, so that the server's writes to it wait almost at once. Header only (target
// PlatformFloodingClients); made and used on the test's thread, its writer on its own.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/sim/flooding_clients.h"

namespace ulvor::platform::sim {

class NeverReadingWsClient {
 public:
  // The receive buffer: what its socket holds before the server's writes to it wait.
  static constexpr int kReceiveBuffer = 4096;

  // `patience`: how long a read of its own waits (a failure's bound, not the server's pace).
  NeverReadingWsClient(std::uint16_t port, std::chrono::seconds patience) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before the connection, so the window it offers is that small from the start.
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    const timeval wait{static_cast<time_t>(patience.count()), 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    m_open = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             ::send(m_fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(upgrade.size()) &&
             FloodingClients::upgraded(m_fd);
  }
  ~NeverReadingWsClient() { leave(); }
  NeverReadingWsClient(const NeverReadingWsClient&) = delete;
  NeverReadingWsClient& operator=(const NeverReadingWsClient&) = delete;

  bool open() const { return m_open; }

  // Before the flood: sends one text frame and reads the server's next frame, a text frame of
  // less than 126 bytes; its payload, or "" when none such comes within the patience.
  std::string exchange(const std::string& text) {
    const std::string frame = FloodingClients::maskedText(text);
    if (::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return "";
    unsigned char head[2] = {};
    if (!readAll(head, sizeof head) || head[0] != 0x81 || head[1] >= 126) return "";
    std::string payload(head[1], '\0');
    return readAll(payload.data(), payload.size()) ? payload : "";
  }

  // Writes the frame over and over until `budget` bytes are written, the connection ends or it
  // leaves.
  void flood(const std::string& frame, std::size_t budget) {
    std::string frames;
    while (frames.size() < 16 * 1024) frames += frame;
    m_flooding = true;
    m_writer = std::thread([this, frames, budget] {
      while (m_written < budget && !m_leaving) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t sent = ::send(m_fd, frames.data(), frames.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN) break;
        if (sent > 0) m_written += static_cast<std::size_t>(sent);
      }
      m_flooding = false;
    });
  }
  std::size_t written() const { return m_written; }
  // True once the flood's writes have waited a whole second: the server takes no more of it;
  // false once it has written its whole budget, or when the server has gone on taking it for
  // `limit`.
  template <typename Duration>
  bool floodStalls(Duration limit) const {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (std::size_t before = m_written; m_flooding && std::chrono::steady_clock::now() < end; before = m_written) {
      std::this_thread::sleep_for(1s);
      if (m_flooding && m_written == before) return true;
    }
    return false;
  }

  // Ends its connection as a client that is killed does, what the server sent unread.
  void leave() {
    m_leaving = true;
    if (m_fd < 0) return;
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_writer.joinable()) m_writer.join();
    ::close(m_fd);
    m_fd = -1;
  }

 private:
  bool readAll(void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = ::recv(m_fd, at + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  int m_fd = -1;
  bool m_open = false;
  std::thread m_writer;
  std::atomic<std::size_t> m_written{0};
  std::atomic<bool> m_flooding{false};
  std::atomic<bool> m_leaving{false};
};

}  // namespace ulvor::platform::sim
