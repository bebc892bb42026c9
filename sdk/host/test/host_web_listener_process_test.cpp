// talv-sdk-host as its own process with clients of the web listener's REST ports that drip a
// request head one byte a second and never end it (a slow or hostile client), or that come
// when the host has no descriptor left: the other clients of every web port are answered
// meanwhile, the host's memory stays near its idle size, the cause of refused accepts is said
// once, and SIGTERM ends the host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "WsTestClient.h"
#include "platform/sim/process_status.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sdk_host_test::HostProcess;

constexpr std::uint16_t kHttpPort = 41085;
constexpr std::uint16_t kHttpPlmPort = 41081;
constexpr std::uint16_t kHttpsPort = 41086;
constexpr std::uint16_t kWsPort = 41087;

// How long a client waits for the host's answer: far more than any request takes, far less
// than a dripped head holds a thread of the host's without a bound of its own.
constexpr auto kAnswerPatience = 10s;
// A patient bound on what takes the host a moment: its start, its stop, the first bytes of 200
// slow clients.
constexpr auto kPatience = 60s;

int connectTo(std::uint16_t port) {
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
const std::string kRequest = "GET /status/now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// What a plain REST client reads for its request, up to the host's close; "" when the host
// did not answer within the patience.
std::string plainAnswer(std::uint16_t port) {
  const int fd = connectTo(port);
  if (fd < 0) return "";
  std::string answer;
  if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kRequest.size())) {
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

// The same over TLS, as a browser's REST client on the secure port.
std::string secureAnswer(std::uint16_t port) {
  const int fd = connectTo(port);
  if (fd < 0) return "";
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  std::string answer;
  if (SSL_connect(ssl) == 1 && SSL_write(ssl, kRequest.data(), static_cast<int>(kRequest.size())) > 0) {
    char buffer[4096];
    for (int got; (got = SSL_read(ssl, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
  return answer;
}

bool answered(const std::string& answer) { return answer.rfind("HTTP/1.1 ", 0) == 0; }

// Clients of one port that each send a request head one byte a second and never end it; one
// the host closes comes back at once, as a client that retries does, so that as many drip all
// along. The bytes go out on a thread of its own.
class Drippers {
 public:
  Drippers(std::uint16_t port, std::size_t count) : m_port(port) {
    for (std::size_t i = 0; i < count; ++i) m_clients.push_back({connectTo(port), 0});
    m_thread = std::thread([this] { run(); });
  }
  ~Drippers() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (const auto& client : m_clients)
      if (client.fd >= 0) ::close(client.fd);
  }
  Drippers(const Drippers&) = delete;
  Drippers& operator=(const Drippers&) = delete;

  std::size_t clients() const { return m_clients.size(); }
  // How many of them the host has closed, over all their comings.
  std::size_t closedByHost() const { return m_closed; }
  // True once every client has been given `rounds` bytes to send, one a second.
  bool waitSent(std::size_t rounds) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, kPatience, [&] { return m_rounds >= rounds; });
  }

 private:
  struct Client {
    int fd;
    std::size_t sent;
  };

  static bool closedByTheHost(int fd) {
    // The host never sends to a client whose head has not ended but to end it.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0;
  }

  void run() {
    const std::string head = "GET /drovane/callcontroller/Dripper/call HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ";
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
      lock.unlock();
      for (auto& client : m_clients) {
        if (client.fd < 0 || closedByTheHost(client.fd)) {
          if (client.fd >= 0) {
            ::close(client.fd);
            ++m_closed;
          }
          client = {connectTo(m_port), 0};
          if (client.fd < 0) continue;
        }
        const char byte = client.sent < head.size() ? head[client.sent] : 'a';
        if (::send(client.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++client.sent;
      }
      lock.lock();
      ++m_rounds;
      m_wake.notify_all();
      m_wake.wait_for(lock, 1s, [&] { return m_stopping; });
    }
  }

  const std::uint16_t m_port;
  std::vector<Client> m_clients;
  std::atomic<std::size_t> m_closed{0};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::size_t m_rounds = 0;
  bool m_stopping = false;
  std::thread m_thread;
};

// The lowest descriptor number the process has free.
int lowestFreeDescriptor(pid_t pid) {
  std::set<int> used;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    used.insert(std::stoi(entry.path().filename().string()));
  int free = 0;
  while (used.count(free) != 0) ++free;
  return free;
}

// Sets the process's soft open-file limit, its hard one kept; the limit bounds the numbers of
// its new descriptors, so a limit at its lowest free one leaves it none.
bool setSoftOpenFileLimit(pid_t pid, rlim_t soft) {
  rlimit now{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &now) != 0) return false;
  now.rlim_cur = soft;
  return ::prlimit(pid, RLIMIT_NOFILE, &now, nullptr) == 0;
}

// A REST client whose request is sent as soon as its connection is, and whose answer is read
// when the test asks.
class WaitingReader {
 public:
  explicit WaitingReader(std::uint16_t port) : m_fd(connectTo(port)) {
    if (m_fd >= 0) ::send(m_fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
  }
  ~WaitingReader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  WaitingReader(const WaitingReader&) = delete;
  WaitingReader& operator=(const WaitingReader&) = delete;
  bool connected() const { return m_fd >= 0; }
  // Whether the host has begun to answer within `limit`.
  bool answerBegins(std::chrono::milliseconds limit) const {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }
  std::string answer() {
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<std::size_t>(got));
    return all;
  }

 private:
  int m_fd;
};

class HostWebListenerTest : public ::testing::Test {
 protected:
  // The web listener's secure ports take the pair the host makes under the test's data root.
  std::map<std::string, std::string> variables() const {
    return {{"ALLUSERSPROFILE", env.programData().string()}};
  }

  // The host's log lines holding `text`, in every log file it wrote.
  std::size_t logLines(const std::string& text) const {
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

TEST_F(HostWebListenerTest, EveryWebPortAnswersWhileTwoHundredHeadsDripAndSigtermEndsTheHost) {
  HostProcess host({"--make-certificate"}, variables());
  ASSERT_TRUE(host.waitReady()) << host.output();
  ASSERT_TRUE(answered(plainAnswer(kHttpPort)));
  ASSERT_TRUE(answered(secureAnswer(kHttpsPort)));
  [[maybe_unused]] const long idle = static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024);

  Drippers slow(kHttpPort, 200);
  Drippers slowPlm(kHttpPlmPort, 20);
  // Every slow client holds what the host gives a connection whose head is coming.
  ASSERT_TRUE(slow.waitSent(3));

  // The readers come while the heads drip, until the host has closed as many slow clients as
  // there are (each head is bounded as a whole, not byte by byte), and each is answered.
  const auto end = std::chrono::steady_clock::now() + kPatience;
  int rounds = 0;
  std::set<std::string> unanswered;
  while (slow.closedByHost() < slow.clients() || slowPlm.closedByHost() < slowPlm.clients()) {
    if (std::chrono::steady_clock::now() > end) break;
    ++rounds;
    if (!answered(plainAnswer(kHttpPort))) unanswered.insert("41085");
    if (!answered(plainAnswer(kHttpPlmPort))) unanswered.insert("41081");
    if (!answered(secureAnswer(kHttpsPort))) unanswered.insert("41086");
    weblistener_test::WsTestClient<false> ws(kWsPort);
    if (!ws.waitState(weblistener_test::WsTestClient<false>::State::open) ||
        ws.message(0).find("SocketConnected") == std::string::npos)
      unanswered.insert("41087");
    if (!unanswered.empty()) break;
  }
  EXPECT_TRUE(unanswered.empty()) << "unanswered on " << *unanswered.begin() << " in round " << rounds;
  EXPECT_GE(slow.closedByHost(), slow.clients());
  EXPECT_GE(slowPlm.closedByHost(), slowPlm.clients());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // What the host holds for the slow clients is small; AddressSanitizer's quarantine keeps
  // freed memory resident and ThreadSanitizer's shadow grows with every memory it watches, so
  // their builds read no size.
  EXPECT_LT(static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024) - idle, 64 * 1024);
#endif
  // With the heads still dripping.
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0) << host.output();
}

// A host out of descriptors cannot accept a REST or websocket client, which waits in the port's
// queue: the cause is said once however often the accept is tried again, and again only after
// an accept succeeded; once descriptors are free, the client that waited is served.
TEST_F(HostWebListenerTest, AnAcceptWithoutDescriptorsSaysItsCauseOnceAndTheWaitingClientIsServedLater) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime needs descriptors of its own (its check of an object's type opens a
  // pipe), so a process left with none is checked in the plain build only.
  GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
#endif
  const std::string cause = "The REST listener on 127.0.0.1:41085 cannot accept connections: Too many open files";
  const std::string wsCause =
      "Cannot accept connections on the websocket listener on 127.0.0.1:41087 (Too many open files); trying again";
  using WsClient = weblistener_test::WsTestClient<false>;
  HostProcess host({"--make-certificate"}, variables());
  ASSERT_TRUE(host.waitReady()) << host.output();
  ASSERT_TRUE(answered(plainAnswer(kHttpPort)));
  rlimit usual{};
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &usual), 0);

  for (std::size_t outage = 1; outage <= 2; ++outage) {
    SCOPED_TRACE("outage " + std::to_string(outage));
    // At its lowest free descriptor; one that a thread of the host's held for a moment, and
    // let go of as the limit came, lowers it again.
    for (int free = lowestFreeDescriptor(host.pid()), was = -1; free != was; free = lowestFreeDescriptor(host.pid())) {
      ASSERT_TRUE(setSoftOpenFileLimit(host.pid(), static_cast<rlim_t>(free)));
      was = free;
      std::this_thread::sleep_for(100ms);
    }
    WaitingReader reader(kHttpPort);
    ASSERT_TRUE(reader.connected());
    // The first time, a websocket softphone comes too.
    const auto softphone = outage == 1 ? std::make_unique<WsClient>(kWsPort) : nullptr;
    ASSERT_TRUE(waitLogLines(cause, outage)) << logLines(cause);
    if (softphone) {
      ASSERT_TRUE(waitLogLines(wsCause, 1));
    }
    // The accepts are tried again and again meanwhile; the clients are not answered.
    EXPECT_FALSE(reader.answerBegins(1s));
    if (softphone) {
      EXPECT_EQ(softphone->state(), WsClient::State::connecting);
    }
    ASSERT_TRUE(setSoftOpenFileLimit(host.pid(), usual.rlim_cur));
    EXPECT_TRUE(answered(reader.answer()));
    if (softphone) {
      EXPECT_TRUE(softphone->waitState(WsClient::State::open));
      EXPECT_NE(softphone->message(0).find("SocketConnected"), std::string::npos);
    }
  }
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0) << host.output();
  EXPECT_EQ(logLines(cause), 2u);
  EXPECT_EQ(logLines(wsCause), 1u);
}

}  // namespace
