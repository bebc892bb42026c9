#pragma once
// For tests: a websocket client of a local server, plain or over TLS 1.2, written by hand, that
// never reads what the server sends it (but for the one small frame it may ask for, or all of it
// up to the server's close when the test asks): it writes its frames as fast as the kernel takes
// them, on a thread of its own, for a bounded number of bytes. Its receive buffer is small, so
// that the server's writes to it wait almost at once. Header only (target
// PlatformFloodingClients); made and used on the test's thread, its writer on its own.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/flooding_clients.h"

namespace ulvor::platform::sim {

class NeverReadingWsClient {
 public:
  using Transport = FloodingClients::Transport;

  // The receive buffer: what its socket holds before the server's writes to it wait.
  static constexpr int kReceiveBuffer = 4096;

  // `patience`: how long a read of its own waits (a failure's bound, not the server's pace).
  NeverReadingWsClient(std::uint16_t port, std::chrono::seconds patience, Transport transport = Transport::kPlain)
      : m_port(port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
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
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    if (transport == Transport::kPlain) {
      m_open = ::send(m_fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(upgrade.size()) &&
               FloodingClients::upgraded(m_fd);
      return;
    }
    m_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_fd);
    if (SSL_connect(m_ssl) != 1 ||
        SSL_write(m_ssl, upgrade.data(), static_cast<int>(upgrade.size())) != static_cast<int>(upgrade.size()))
      return;
    while (m_input.find("\r\n\r\n") == std::string::npos)
      if (!readMore(kReadChunk)) return;
    m_open = m_input.rfind("HTTP/1.1 101", 0) == 0;
    m_input.erase(0, m_input.find("\r\n\r\n") + 4);
  }
  ~NeverReadingWsClient() {
    leave();
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
  }
  NeverReadingWsClient(const NeverReadingWsClient&) = delete;
  NeverReadingWsClient& operator=(const NeverReadingWsClient&) = delete;

  bool open() const { return m_open; }

  // "127.0.0.1:<port>", as the server names this client.
  std::string name() const { return "127.0.0.1:" + std::to_string(ownPort()); }

  // The bytes of what was sent to this client that the kernels hold: in the server's socket, not
  // yet sent or not yet acknowledged, and in this client's, not yet read. Over TLS they are
  // records, each longer than the frames it carries.
  std::size_t heldByKernels() const {
    int unread = 0;
    ::ioctl(m_fd, FIONREAD, &unread);
    const auto own = ownPort();
    // The server's end of this connection: local port the server's, remote port this client's.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      const auto port = [](const std::string& field) {
        return std::stoul(field.substr(field.find(':') + 1), nullptr, 16);
      };
      if (local.empty() || remote.empty() || queues.empty()) continue;
      if (port(local) != m_port || port(remote) != own) continue;
      return static_cast<std::size_t>(unread) + std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return static_cast<std::size_t>(unread);
  }

  // Before the flood: sends one text frame and reads the server's next frame, a text frame of
  // less than 126 bytes; its payload, or "" when none such comes within the patience.
  std::string exchange(const std::string& text) {
    if (!write(FloodingClients::maskedText(text))) return "";
    std::string head;
    if (!readExactly(2, head) || static_cast<unsigned char>(head[0]) != 0x81 ||
        static_cast<unsigned char>(head[1]) >= 126)
      return "";
    std::string payload;
    return readExactly(static_cast<unsigned char>(head[1]), payload) ? payload : "";
  }

  // Writes the frames, in turn, over and over until `budget` bytes of them are written, the
  // connection ends or it leaves.
  void flood(const std::vector<std::string>& each, std::size_t budget) {
    std::string frames;
    while (frames.size() < 16 * 1024)
      for (const auto& frame : each) frames += frame;
    m_flooding = true;
    m_writer = std::thread([this, frames, budget] {
      if (m_ssl != nullptr) {
        // A write after the server has gone fails rather than ending the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (m_written < budget && !m_leaving && SSL_write(m_ssl, frames.data(), static_cast<int>(frames.size())) > 0)
          m_written += frames.size();
        m_flooding = false;
        return;
      }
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
  void flood(const std::string& frame, std::size_t budget) { flood(std::vector<std::string>{frame}, budget); }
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

  // Reads everything the server sent up to its close frame: the close's code and reason, or
  // 0 when the connection ended without one.
  int readToTheClose(std::string& reason) {
    // Reading at last as a client that was only slow would, with a receive buffer of the usual
    // size: with one smaller than a segment the server's kernel sends a window at each probe of
    // its persist timer, a few KiB a second, and the close would wait minutes behind it.
    const int usual = 1 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &usual, sizeof usual);
    for (;;) {
      std::size_t at = 0;
      if (m_input.size() >= 2) {
        const int opcode = static_cast<unsigned char>(m_input[0]) & 0x0f;
        std::uint64_t length = static_cast<unsigned char>(m_input[1]) & 0x7f;
        std::size_t head = 2;
        if (length >= 126) {
          const std::size_t extended = length == 126 ? 2 : 8;
          if (m_input.size() >= head + extended) {
            length = 0;
            for (std::size_t i = 0; i < extended; ++i)
              length = (length << 8) | static_cast<unsigned char>(m_input[2 + i]);
          }
          head += extended;
        }
        if (m_input.size() >= head && m_input.size() - head >= length) {
          if (opcode == 0x8) {
            const std::string payload = m_input.substr(head, static_cast<std::size_t>(length));
            if (payload.size() < 2) return 0;
            reason = payload.substr(2);
            return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
          }
          at = head + static_cast<std::size_t>(length);
        }
      }
      if (at > 0) m_input.erase(0, at);
      else if (!readMore(kReadChunk)) return 0;
    }
  }

  // Ends its connection as a client that is killed does, what the server sent unread (which
  // resets the connection). A write that waits returns first.
  void leave() {
    m_leaving = true;
    if (m_fd < 0) return;
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_writer.joinable()) m_writer.join();
    ::close(m_fd);
    m_fd = -1;
  }

 private:
  static constexpr std::size_t kReadChunk = 16 * 1024;

  std::uint16_t ownPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  bool write(const std::string& bytes) {
    if (m_ssl != nullptr) return SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Takes at most `most` more bytes of the connection into what it has read.
  bool readMore(std::size_t most) {
    char buffer[kReadChunk];
    const auto size = std::min(most, sizeof buffer);
    const long got = m_ssl != nullptr ? SSL_read(m_ssl, buffer, static_cast<int>(size)) : ::recv(m_fd, buffer, size, 0);
    if (got <= 0) return false;
    m_input.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // The next `size` bytes of the connection, no more taken from it.
  bool readExactly(std::size_t size, std::string& into) {
    while (m_input.size() < size)
      if (!readMore(size - m_input.size())) return false;
    into = m_input.substr(0, size);
    m_input.erase(0, size);
    return true;
  }

  std::uint16_t m_port = 0;
  int m_fd = -1;
  bool m_open = false;
  SSL_CTX* m_context = nullptr;
  SSL* m_ssl = nullptr;
  std::string m_input;
  std::thread m_writer;
  std::atomic<std::size_t> m_written{0};
  std::atomic<bool> m_flooding{false};
  std::atomic<bool> m_leaving{false};
};

}  // namespace ulvor::platform::sim
