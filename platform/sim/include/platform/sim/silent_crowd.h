#pragma once
// For tests: a crowd of clients of one local TLS websocket server, as processes of the user make
// them: each connects, makes its TLS handshake, asks for the websocket and reads the server's
// answer to that, then sends requests only when told to and never reads anything after. A
// connection the server closes first (past its bound) is not one of the crowd. Header only
// (target PlatformFloodingClients); made and used on the test's thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ulvor::platform::sim {

class SilentCrowd {
 public:
  // A handshake, a read of the upgrade's answer or a write waits at most `limit` (a failure's
  // bound, not the server's pace).
  SilentCrowd(std::uint16_t port, std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60))
      : context_(SSL_CTX_new(TLS_client_method())) {
    // A write to a connection the server has closed fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    const std::string upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{static_cast<time_t>(limit.count()), 0};
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      SSL* ssl = nullptr;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1 || !upgraded(ssl, upgrade)) {
          SSL_free(ssl);
          ssl = nullptr;
        }
      }
      if (!ssl) {
        ::close(fd);
        continue;
      }
      members_.push_back({fd, ssl});
    }
  }
  ~SilentCrowd() {
    // Freed without a TLS close: each connection ends with its end unsaid.
    for (const auto& member : members_) {
      SSL_free(member.ssl);
      ::close(member.fd);
    }
    SSL_CTX_free(context_);
  }
  SilentCrowd(const SilentCrowd&) = delete;
  SilentCrowd& operator=(const SilentCrowd&) = delete;

  // The clients whose websockets the server opened.
  std::size_t size() const { return members_.size(); }

  // Each client sends the text `requests` times as text frames, in one write, one client after
  // the other; none reads the answers. The clients whose writes went whole.
  std::size_t send(const std::string& request, std::size_t requests) {
    std::string frames;
    for (std::size_t i = 0; i < requests; ++i) frames += maskedText(request);
    std::size_t sent = 0;
    for (const auto& member : members_)
      sent += SSL_write(member.ssl, frames.data(), static_cast<int>(frames.size())) == static_cast<int>(frames.size());
    return sent;
  }

 private:
  struct Member {
    int fd;
    SSL* ssl;
  };

  // Sends the upgrade and reads the answer's head, a byte at a time so that nothing after it
  // is read: true for a 101.
  static bool upgraded(SSL* ssl, const std::string& upgrade) {
    if (SSL_write(ssl, upgrade.data(), static_cast<int>(upgrade.size())) != static_cast<int>(upgrade.size()))
      return false;
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c = 0;
      if (SSL_read(ssl, &c, 1) != 1) return false;
      head += c;
    }
    return head.rfind("HTTP/1.1 101", 0) == 0;
  }

  static std::string maskedText(const std::string& payload) {
    static constexpr unsigned char kMask[4] = {0x1f, 0x2e, 0x3d, 0x4c};
    std::string frame(1, static_cast<char>(0x81));
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>((payload.size() >> 8) & 0xff);
      frame += static_cast<char>(payload.size() & 0xff);
    }
    frame.append(reinterpret_cast<const char*>(kMask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ kMask[i % 4]);
    return frame;
  }

  SSL_CTX* context_;
  std::vector<Member> members_;
};

}  // namespace ulvor::platform::sim
