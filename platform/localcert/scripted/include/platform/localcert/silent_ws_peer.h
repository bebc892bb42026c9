#pragma once
// For tests: a websocket peer of a local server, plain or TLS, on loopback, that opens its
// websocket, sends a close and from then on answers nothing: neither TLS's close nor
// anything else, and it never closes its own end while it lives. After the server's end it
// can write one byte more, to learn whether the server still reads. Blocking; one test
// thread uses it. Header only (target PlatformSilentWsPeer).
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace ulvor::platform::localcert::testing {

class SilentWsPeer {
 public:
  SilentWsPeer(std::uint16_t port, bool secure) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
    if (secure) {
      m_context.reset(SSL_CTX_new(TLS_client_method()));
      m_ssl.reset(SSL_new(m_context.get()));
      SSL_set_fd(m_ssl.get(), m_fd);
      if (SSL_connect(m_ssl.get()) != 1) fail("TLS handshake");
    }
    write(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The answer's head, a byte at a time so that nothing after it is read.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c = 0;
      if (read(&c, 1) != 1) fail("upgrade answer");
      head += c;
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0) fail("upgrade refused: " + head);
  }
  ~SilentWsPeer() { ::close(m_fd); }
  SilentWsPeer(const SilentWsPeer&) = delete;
  SilentWsPeer& operator=(const SilentWsPeer&) = delete;

  // A close with status 1000, masked as every client frame is.
  void sendClose() {
    constexpr unsigned char kMask[4] = {0x11, 0x22, 0x33, 0x44};
    const unsigned char frame[] = {0x88,     0x82,     kMask[0],        kMask[1],
                                   kMask[2], kMask[3], 0x03 ^ kMask[0], 0xE8 ^ kMask[1]};
    write(std::string(reinterpret_cast<const char*>(frame), sizeof frame));
  }

  // Takes in what comes, unread by TLS and unanswered, until the server ends the TCP
  // connection (true) or the limit passes.
  bool waitForTheEnd(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{m_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      char buffer[4096];
      const auto got = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (got == 0) return true;
      if (got < 0) return false;
    }
  }

  // After the end: whether the server has let go of the connection both ways. The peer
  // writes one byte, too few for any record or frame: a server that has closed both ways
  // answers it with a reset (true), one still reading takes it in and answers nothing. The
  // peer writes only once, as a server that took the byte in and closed then would answer a
  // second write with a reset too.
  bool isResetOnItsNextWrite(std::chrono::milliseconds limit) {
    const char byte = 0x17;
    if (::send(m_fd, &byte, 1, MSG_NOSIGNAL) != 1) return errno == ECONNRESET || errno == EPIPE;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Only an error or a hang-up wakes a poll that asks for nothing; the end already read
      // would wake one that asks for input at once, again and again.
      pollfd p{m_fd, 0, 0};
      const int woken = ::poll(&p, 1, static_cast<int>(left.count()));
      if (woken < 0 && errno == EINTR) continue;
      if (woken != 1) return false;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
      // A reset that comes after the server's end reads as a broken pipe.
      return error == ECONNRESET || error == EPIPE;
    }
  }

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  [[noreturn]] void fail(const std::string& what) {
    ::close(m_fd);
    throw std::runtime_error("silent peer: " + what);
  }
  void write(const std::string& bytes) {
    const long sent = m_ssl ? SSL_write(m_ssl.get(), bytes.data(), static_cast<int>(bytes.size()))
                            : ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent != static_cast<long>(bytes.size())) fail("write");
  }
  long read(char* into, std::size_t size) {
    return m_ssl ? SSL_read(m_ssl.get(), into, static_cast<int>(size)) : ::recv(m_fd, into, size, 0);
  }

  int m_fd;
  std::unique_ptr<SSL_CTX, ContextFree> m_context;
  std::unique_ptr<SSL, SslFree> m_ssl;
};

}  // namespace ulvor::platform::localcert::testing
