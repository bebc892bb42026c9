#pragma once
// Clients of talv-sdk-host's web listener for its process tests: REST clients that read their
// answer (plain and over TLS), slow clients that drip what they send and come back when the
// host closes them, and the fixture that starts the host on a fresh data root and reads its log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"

namespace web_listener_test {

using namespace std::chrono_literals;

inline constexpr std::uint16_t kHttpPort = 41085;
inline constexpr std::uint16_t kHttpPlmPort = 41081;
inline constexpr std::uint16_t kHttpsPort = 41086;
inline constexpr std::uint16_t kHttpsPlmPort = 41082;
inline constexpr std::uint16_t kWsPort = 41087;
inline constexpr std::uint16_t kUiPort = 41090;

// How long a client waits for the host's answer: far more than any request takes, far less
// than a dripped request held a thread of the host's without a bound of its own.
inline constexpr auto kAnswerPatience = 10s;
// A patient bound on what takes the host a moment: its start, its stop, the first bytes of 200
// slow clients.
inline constexpr auto kPatience = 60s;

// A connected loopback client whose reads and writes give up after the patience; -1 when the
// connection fails.
inline int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const timeval patience{std::chrono::duration_cast<std::chrono::seconds>(kAnswerPatience).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  return fd;
}

// A request the listener answers at once, on any of its REST ports.
inline const std::string kRequest = "GET /status/now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// What a plain REST client reads for `request`, up to the host's close; "" when the host did
// not answer within the patience.
inline std::string plainAnswer(std::uint16_t port, const std::string& request = kRequest) {
  const int fd = connectTo(port);
  if (fd < 0) return "";
  std::string answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

// The same over TLS, as a browser's REST client on a secure port.
inline std::string secureAnswer(std::uint16_t port, const std::string& request = kRequest) {
  const int fd = connectTo(port);
  if (fd < 0) return "";
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  std::string answer;
  if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
    char buffer[4096];
    for (int got; (got = SSL_read(ssl, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
  return answer;
}

inline bool answered(const std::string& answer) { return answer.rfind("HTTP/1.1 ", 0) == 0; }

// What each of a crowd of slow clients does on every coming: how it opens its connection,
// what it sends at once, and what it then sends one byte a second ('a' after the text, for
// ever). None of them ends its request.
struct SlowClient {
  enum class Opening {
    kPlain,
    kTlsHelloOnly,  // sends its TLS hello and nothing more, not even the rest of the handshake
    kTls,           // completes its TLS handshake, then sends over TLS
  };
  Opening opening = Opening::kPlain;
  std::string atOnce;
  std::string dripped = "GET /drovane/callcontroller/Dripper/call HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ";
};

// Clients of one port that each do as their script says; one the host closes comes back at
// once, as a client that retries does, so that as many are slow all along. Their bytes go out
// on a thread of their own.
class Drippers {
 public:
  Drippers(std::uint16_t port, std::size_t count, SlowClient script = {}) : m_port(port), m_script(std::move(script)) {
    m_tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(m_tls, SSL_VERIFY_NONE, nullptr);
    m_clients.resize(count);
    m_thread = std::thread([this] { run(); });
  }
  ~Drippers() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (auto& client : m_clients) end(client);
    SSL_CTX_free(m_tls);
  }
  Drippers(const Drippers&) = delete;
  Drippers& operator=(const Drippers&) = delete;

  std::size_t clients() const { return m_clients.size(); }
  // How many of them the host has closed, over all their comings.
  std::size_t closedByHost() const { return m_closed; }
  // How many times the host sent a plain one anything before closing it: an answer to a
  // request that never ended.
  std::size_t answeredByHost() const { return m_answered; }
  // True once every client has been given `rounds` bytes to send, one a second.
  bool waitSent(std::size_t rounds) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, kPatience, [&] { return m_rounds >= rounds; });
  }
  // True once the host has closed each of them at least once.
  bool waitAllClosed() {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, kPatience, [&] { return m_closed >= m_clients.size(); });
  }

 private:
  struct Client {
    int fd = -1;
    SSL* ssl = nullptr;
    // Its TLS handshake, taken a step a round (a crowd's handshakes go on side by side).
    bool handshaking = false;
    std::size_t sent = 0;
  };

  void end(Client& client) {
    if (client.ssl != nullptr) SSL_free(client.ssl);
    if (client.fd >= 0) ::close(client.fd);
    client = {};
  }

  // Whether the host has ended the connection, or (plain) sent anything on it.
  bool closedByTheHost(const Client& client) {
    const bool plain = m_script.opening == SlowClient::Opening::kPlain;
    // The host's side of a TLS handshake is no answer.
    pollfd p{client.fd, static_cast<short>(POLLRDHUP | (plain ? POLLIN : 0)), 0};
    if (::poll(&p, 1, 0) == 0) return false;
    char byte = 0;
    if (plain && ::recv(client.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1) ++m_answered;
    return true;
  }

  bool open(Client& client) {
    client.fd = connectTo(m_port);
    if (client.fd < 0) return false;
    if (m_script.opening == SlowClient::Opening::kPlain) return sendAtOnce(client);
    // Without blocking, a handshake's step sends what it can and waits for nothing; a hello
    // that is all it sends is its first step.
    ::fcntl(client.fd, F_SETFL, ::fcntl(client.fd, F_GETFL) | O_NONBLOCK);
    client.ssl = SSL_new(m_tls);
    SSL_set_fd(client.ssl, client.fd);
    client.handshaking = m_script.opening == SlowClient::Opening::kTls;
    SSL_connect(client.ssl);
    return true;
  }

  // One step of the handshake; false when it failed.
  bool shake(Client& client) {
    const int done = SSL_connect(client.ssl);
    if (done == 1) {
      client.handshaking = false;
      return sendAtOnce(client);
    }
    const int error = SSL_get_error(client.ssl, done);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  }

  bool sendAtOnce(Client& client) {
    return m_script.atOnce.empty() || sendBytes(client, m_script.atOnce.data(), m_script.atOnce.size());
  }

  bool sendBytes(Client& client, const char* bytes, std::size_t size) {
    if (client.ssl != nullptr) return SSL_write(client.ssl, bytes, static_cast<int>(size)) == static_cast<int>(size);
    return ::send(client.fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(size);
  }

  void run() {
    // A TLS write after the host has closed fails rather than ending the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const std::string& text = m_script.dripped;
    const bool drips = m_script.opening != SlowClient::Opening::kTlsHelloOnly;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
      lock.unlock();
      for (auto& client : m_clients) {
        if (client.fd < 0 || closedByTheHost(client)) {
          if (client.fd >= 0) {
            end(client);
            ++m_closed;
          }
          if (!open(client)) {
            end(client);
            continue;
          }
        }
        if (client.handshaking) {
          if (!shake(client)) end(client);
          continue;
        }
        const char byte = client.sent < text.size() ? text[client.sent] : 'a';
        if (drips && sendBytes(client, &byte, 1)) ++client.sent;
      }
      lock.lock();
      ++m_rounds;
      m_wake.notify_all();
      m_wake.wait_for(lock, 1s, [&] { return m_stopping; });
    }
  }

  const std::uint16_t m_port;
  const SlowClient m_script;
  SSL_CTX* m_tls = nullptr;
  std::vector<Client> m_clients;
  std::atomic<std::size_t> m_closed{0};
  std::atomic<std::size_t> m_answered{0};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::size_t m_rounds = 0;
  bool m_stopping = false;
  std::thread m_thread;
};

class WebListenerProcessTest : public ::testing::Test {
 protected:
  // The web listener's secure ports take the pair the host makes under the test's data root.
  std::map<std::string, std::string> variables() const {
    return {{"ALLUSERSPROFILE", env.programData().string()}};
  }

  // The host's log lines holding `text`, in every log file it wrote.
  std::size_t logLines(const std::string& text) const {
    namespace fs = std::filesystem;
    std::size_t found = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(env.programData() / "TALVSDK/SDKCore/Logs", ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() != ".log") continue;
      for (const auto& line : sdk_test::logMessages(it->path())) found += line.find(text) != std::string::npos;
    }
    return found;
  }
  bool waitLogLines(const std::string& text, std::size_t count) const {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (logLines(text) < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  sdk_test::SdkTestEnvironment env;
};

}  // namespace web_listener_test
