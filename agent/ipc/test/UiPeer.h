#pragma once
// For tests: a UI client of the agent's UI server over TLS on loopback that reads only when
// told to, as a UI that hangs with its socket open does: it opens its websocket, then sends
// requests without reading their answers, or reads the frames that came (a ping's pong, the
// server's close). It trusts any certificate. Blocking, with time-outs on every wait; one
// test thread uses it. Header only.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ulvor::ulvorlink::testing {

class UiPeer {
 public:
  // A frame the server sent.
  struct Frame {
    int opcode = 0;
    std::string payload;
  };

  explicit UiPeer(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A read or a write that waits this long ends with an error instead of hanging the test.
    setWait(SO_RCVTIMEO, std::chrono::seconds(60));
    setWait(SO_SNDTIMEO, std::chrono::seconds(60));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
    context_.reset(SSL_CTX_new(TLS_client_method()));
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    if (SSL_connect(ssl_.get()) != 1) fail("TLS handshake");
    writeAll(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The answer's head, a byte at a time so that nothing after it is read.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c = 0;
      if (SSL_read(ssl_.get(), &c, 1) != 1) fail("upgrade answer");
      head += c;
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0) fail("upgrade refused: " + head);
  }
  ~UiPeer() = default;
  UiPeer(const UiPeer&) = delete;
  UiPeer& operator=(const UiPeer&) = delete;

  // Sends the text as frames of the opcode (text, or ping), again and again, reading nothing,
  // until `count` frames went or a write has taken in nothing for `stall` (the server no longer
  // reads this client: its frames wait in the socket buffers) or `stop` is set. The bytes sent.
  std::size_t flood(const std::string& text, std::size_t count, std::chrono::milliseconds stall,
                    const std::atomic<bool>& stop, int opcode = 0x1) {
    setWait(SO_SNDTIMEO, std::chrono::milliseconds(50));
    const auto one = frame(opcode, text);
    std::string batch;
    while (batch.size() < 16 * 1024) batch += one;
    const std::size_t perBatch = batch.size() / one.size();
    std::size_t sent = 0;
    auto progress = std::chrono::steady_clock::now();
    for (std::size_t frames = 0; frames < count && !stop;) {
      const int wrote = SSL_write(ssl_.get(), batch.data(), static_cast<int>(batch.size()));
      if (wrote > 0) {
        sent += static_cast<std::size_t>(wrote);
        frames += perBatch;
        progress = std::chrono::steady_clock::now();
        continue;
      }
      // A write cut short by the time-out is repeated with the same bytes, as TLS requires.
      if (SSL_get_error(ssl_.get(), wrote) != SSL_ERROR_WANT_WRITE) break;
      if (std::chrono::steady_clock::now() - progress > stall) break;
    }
    setWait(SO_SNDTIMEO, std::chrono::seconds(60));
    return sent;
  }

  void send(int opcode, const std::string& payload) { writeAll(frame(opcode, payload)); }
  // Sends the frames, each an opcode and its payload, in one write.
  void send(const std::vector<std::pair<int, std::string>>& frames) {
    std::string bytes;
    for (const auto& [opcode, payload] : frames) bytes += frame(opcode, payload);
    writeAll(bytes);
  }

  // True once what the server sends has begun to arrive, none of it read.
  bool waitArriving(std::chrono::milliseconds limit) {
    if (SSL_pending(ssl_.get()) > 0) return true;
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
  }

  // The next frame the server sent; nothing when the connection ended or the wait ran out.
  std::optional<Frame> read() {
    unsigned char head[2];
    if (!readAll(head, 2)) return std::nullopt;
    std::uint64_t size = head[1] & 0x7f;
    if (size >= 126) {
      unsigned char more[8];
      const int n = size == 126 ? 2 : 8;
      if (!readAll(more, n)) return std::nullopt;
      size = 0;
      for (int i = 0; i < n; ++i) size = (size << 8) | more[i];
    }
    Frame f;
    f.opcode = head[0] & 0x0f;
    f.payload.resize(size);
    if (size > 0 && !readAll(f.payload.data(), size)) return std::nullopt;
    return f;
  }

  // Reads on past every other frame to the server's close: its code and reason, or nothing
  // when the connection ended without one. `textRead`, when given, adds up the payloads of the
  // text frames read on the way.
  std::optional<std::pair<int, std::string>> closeFrame(std::size_t* textRead = nullptr) {
    while (auto f = read()) {
      if (f->opcode == 0x1 && textRead != nullptr) *textRead += f->payload.size();
      if (f->opcode != 0x8) continue;
      if (f->payload.size() < 2) return std::make_pair(0, std::string());
      const int code = (static_cast<unsigned char>(f->payload[0]) << 8) | static_cast<unsigned char>(f->payload[1]);
      return std::make_pair(code, f->payload.substr(2));
    }
    return std::nullopt;
  }

 private:
  struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  // A client frame: masked, as every client frame is.
  static std::string frame(int opcode, const std::string& payload) {
    static constexpr unsigned char kMask[4] = {0x11, 0x22, 0x33, 0x44};
    std::string out;
    out += static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
      out += static_cast<char>(0x80 | payload.size());
    } else {
      out += static_cast<char>(0x80 | 126);
      out += static_cast<char>((payload.size() >> 8) & 0xff);
      out += static_cast<char>(payload.size() & 0xff);
    }
    out.append(reinterpret_cast<const char*>(kMask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ kMask[i % 4]);
    return out;
  }

  void setWait(int option, std::chrono::milliseconds wait) {
    const timeval value{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, option, &value, sizeof value);
  }
  [[noreturn]] void fail(const std::string& what) { throw std::runtime_error("UI peer: " + what); }
  void writeAll(const std::string& bytes) {
    if (SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
      fail("write");
  }
  bool readAll(void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
      const int got = SSL_read(ssl_.get(), at, static_cast<int>(size));
      if (got <= 0) return false;
      at += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  struct Socket {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Socket() { ::close(fd); }
  };

  // Closed after the TLS connection over it is freed.
  Socket socket_;
  const int fd_ = socket_.fd;
  std::unique_ptr<SSL_CTX, ContextFree> context_;
  std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace ulvor::ulvorlink::testing
