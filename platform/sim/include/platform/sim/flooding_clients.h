#pragma once
// For tests: many clients of one local websocket server, TLS or plain, as a process of the user
// that floods it makes them: each connects, makes its TLS handshake, asks for the websocket and
// sends its requests in one write, then reads nothing (a plain client only the head of the
// server's answer to its upgrade) and keeps its connection open until close(). A connection the
// server closes at once fails its handshake. Header only (target PlatformFloodingClients); made
// and used on the test's thread.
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

class FloodingClients {
 public:
  enum class Transport { kTls, kPlain };

  // A handshake or a write waits at most `limit` (a failure's bound, not the server's pace).
  FloodingClients(std::uint16_t port, std::size_t count, const std::string& request, std::size_t requests,
                  std::chrono::seconds limit = std::chrono::seconds(60), Transport transport = Transport::kTls) {
    // A write to a connection the server has closed fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    std::string message = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    for (std::size_t i = 0; i < requests; ++i) message += maskedText(request);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{static_cast<time_t>(limit.count()), 0};
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      fds_.push_back(fd);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) continue;
      ++connected_;
      if (transport == Transport::kPlain) {
        if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()) &&
            upgraded(fd))
          ++handshaken_;
        continue;
      }
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      // Freed without a TLS close: the connection stays open, its end unsaid.
      if (SSL_connect(ssl) == 1) {
        ++handshaken_;
        SSL_write(ssl, message.data(), static_cast<int>(message.size()));
      }
      SSL_free(ssl);
    }
    SSL_CTX_free(context);
  }
  ~FloodingClients() { close(); }
  FloodingClients(const FloodingClients&) = delete;
  FloodingClients& operator=(const FloodingClients&) = delete;

  std::size_t connected() const { return connected_; }
  // The connections whose handshake the server made (TLS, or a plain client's upgrade); the
  // others it closed first.
  std::size_t handshaken() const { return handshaken_; }

  void close() {
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }

  // Reads the head of the server's answer to the upgrade, and no further: true for a websocket.
  static bool upgraded(int fd) {
    std::string head;
    char byte = 0;
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1)
      head += byte;
    return head.rfind("HTTP/1.1 101", 0) == 0;
  }

  static std::string maskedText(const std::string& payload) { return maskedFrame(payload, 0x1); }
  // A client's frame of that opcode (0x1 text, 0x9 ping), masked as client frames are.
  static std::string maskedFrame(const std::string& payload, int opcode) {
    static constexpr unsigned char kMask[4] = {0x1f, 0x2e, 0x3d, 0x4c};
    std::string frame(1, static_cast<char>(0x80 | opcode));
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

 private:
  std::vector<int> fds_;
  std::size_t connected_ = 0;
  std::size_t handshaken_ = 0;
};

}  // namespace ulvor::platform::sim
