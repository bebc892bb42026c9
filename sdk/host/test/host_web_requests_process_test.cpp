// talv-sdk-host as its own process with REST clients that are slow in every part of a request
// (its body, its TLS handshake, the head after a whole request line, a second head on a
// connection kept alive) or that go away halfway: every other client of every web port and
// every UI is answered within a second meanwhile, a client that has gone is closed at once,
// and the host says once, and again after a request came whole, why it closed the slow ones.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "WebListenerClients.h"
#include "WsTestClient.h"
#include "platform/acceptgate/accept_gate.h"
#include "platform/peercred/idle_clients.h"
#include "platform/sim/process_status.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace web_listener_test;
using sdk_host_test::HostProcess;
using Clock = std::chrono::steady_clock;

// What every client that reads is promised beside any crowd of slow ones.
constexpr auto kPromptly = 1s;
// How long the host waits for a whole request (its TLS handshake, head and body) from its
// accept, as README says.
constexpr auto kRequestDeadline = 5s;

const std::string kDeadlineLine = "closes connections whose request did not come whole within 5 s of their accept";

// A UI of the host's UI port that reads every answer.
class UiReader {
 public:
  UiReader() : m_client(kUiPort) {}
  bool connected() {
    return m_client.waitState(uibridge_test::TestClient::State::open) &&
           uibridge_test::withoutTimestamp(m_client.message(0)) == uibridge_test::kConnected;
  }
  // Whether the answer to one getCCSettings came.
  bool askSettings() {
    std::size_t at = m_client.messageCount();
    m_client.send(uibridge_test::request("getCCSettings"));
    for (std::string text; !(text = m_client.message(at)).empty(); ++at) {
      if (text.find(R"("cmd":"getCCSettings")") != std::string::npos &&
          text.find(R"("type":"response")") != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  uibridge_test::TestClient m_client;
};

// Asks each of the host's other clients once while the slow ones are slow: an open UI, a new
// UI, a plain REST client of both plain ports, a TLS one of both secure ports and a websocket
// softphone. The first that was not answered within the promise, with the time it took.
class Rounds {
 public:
  explicit Rounds(UiReader& open) : m_open(open) {}

  void once() {
    ++m_rounds;
    ask("the open UI on 41090", [&] { return m_open.askSettings(); });
    ask("a new UI on 41090", [] {
      UiReader fresh;
      return fresh.connected() && fresh.askSettings();
    });
    ask("41085", [] { return answered(plainAnswer(kHttpPort)); });
    ask("41081", [] { return answered(plainAnswer(kHttpPlmPort)); });
    ask("41086", [] { return answered(secureAnswer(kHttpsPort)); });
    ask("41082", [] { return answered(secureAnswer(kHttpsPlmPort)); });
    ask("41087", [] {
      weblistener_test::WsTestClient<false> softphone(kWsPort);
      return softphone.waitState(weblistener_test::WsTestClient<false>::State::open) &&
             softphone.message(0).find("SocketConnected") != std::string::npos;
    });
  }
  int rounds() const { return m_rounds; }
  // "" while every client was answered in time.
  const std::string& late() const { return m_late; }

 private:
  void ask(const std::string& who, const std::function<bool()>& client) {
    if (!m_late.empty()) return;
    const auto start = Clock::now();
    const bool ok = client();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (!ok || took > kPromptly)
      m_late = who + (ok ? " answered after " + std::to_string(took.count()) + " ms" : " unanswered") + " in round " +
               std::to_string(m_rounds);
  }

  UiReader& m_open;
  int m_rounds = 0;
  std::string m_late;
};

// The host's open descriptors that are sockets.
std::size_t socketsOf(pid_t pid) {
  std::size_t sockets = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code unread;
    sockets += fs::read_symlink(entry.path(), unread).string().rfind("socket:", 0) == 0;
  }
  return sockets;
}

// The host's open descriptors that are TCP connections on its local port (in the socket table
// of the namespace the test shares with it, and not listening): those of other ports, a
// fixture's own connection still closing among them, count for nothing.
std::size_t connectionsOn(pid_t pid, std::uint16_t port) {
  constexpr const char* kListening = "0A";
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    if (colon == std::string::npos || state == kListening) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert("socket:[" + inode + "]");
  }
  std::size_t held = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code unread;
    held += inodes.count(fs::read_symlink(entry.path(), unread).string());
  }
  return held;
}

class HostWebRequestsTest : public WebListenerProcessTest {
 protected:
  void SetUp() override {
    host.emplace(std::vector<std::string>{"--make-certificate"}, variables());
    ASSERT_TRUE(host->waitReady()) << host->output();
    // The listener's connection pool is made by its first request.
    ASSERT_TRUE(answered(plainAnswer(kHttpPort)));
    ASSERT_TRUE(answered(secureAnswer(kHttpsPort)));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->stop(SIGTERM, kPatience), 0) << host->output();
    }
  }
  // Asks every other client in rounds until `done` (at least `least` rounds), and says whether
  // each was answered in time.
  void askUntil(const std::function<bool()>& done, int least = 1) {
    UiReader open;
    ASSERT_TRUE(open.connected());
    Rounds rounds(open);
    const auto end = Clock::now() + kPatience;
    while ((rounds.rounds() < least || !done()) && Clock::now() < end && rounds.late().empty()) rounds.once();
    EXPECT_EQ(rounds.late(), "");
    EXPECT_TRUE(done()) << "after " << rounds.rounds() << " rounds";
  }

  std::optional<HostProcess> host;
};

// The request's head at once, its body then a byte a second: the body is read on the listener's
// loop, never on the SDK's executor, which every UI and REST request needs.
TEST_F(HostWebRequestsTest, RestBodiesDrippedAByteASecondHoldUpNoUiAndNoRequest) {
  Drippers slow(kHttpPort, 20,
                {SlowClient::Opening::kPlain,
                 "POST /drovane/callcontroller/x1/login-logout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16\r\n\r\n",
                 R"({"SPName":"x1")"});
  ASSERT_TRUE(slow.waitSent(2));
  askUntil([&] { return slow.closedByHost() >= slow.clients(); });
  EXPECT_EQ(slow.answeredByHost(), 0u);
}

// Clients that send their TLS hello and nothing more, and clients that complete their handshake
// and then drip their head: the handshake and the head are read on the listener's loop and
// bound as a plain head is, so none of them holds a thread of the listener's pool.
TEST_F(HostWebRequestsTest, SilentTlsHellosAndHeadsDrippedOverTlsHoldUpNoPort) {
  const auto start = Clock::now();
  Drippers hellos(kHttpsPort, 40, {SlowClient::Opening::kTlsHelloOnly, "", ""});
  Drippers heads(kHttpsPort, 40, {SlowClient::Opening::kTls, "", SlowClient{}.dripped});
  ASSERT_TRUE(heads.waitSent(2));
  askUntil([&] { return hellos.closedByHost() >= hellos.clients() && heads.closedByHost() >= heads.clients(); });
  // Each silent hello is closed at the deadline of its first coming, not held past it; the
  // rounds that ask meanwhile take a few seconds more.
  EXPECT_LT(Clock::now() - start, 3 * kRequestDeadline);
}

// A whole request line and then the headers a byte a second: the head is whole only at its
// empty line, so these clients are never answered and hold no thread.
TEST_F(HostWebRequestsTest, AHeadIsWholeOnlyAtItsEmptyLine) {
  Drippers slow(kHttpPlmPort, 20, {SlowClient::Opening::kPlain, "GET /status/now HTTP/1.1\r\n", "X-Drip: "});
  ASSERT_TRUE(slow.waitSent(2));
  askUntil([&] { return slow.closedByHost() >= slow.clients(); }, 6);
  EXPECT_EQ(slow.answeredByHost(), 0u);
}

// Clients that ask as HTTP/1.1 does by default, their connection kept alive, read their answer
// and then drip a second head: each connection serves one request and is closed with its
// answer, so no second head is ever waited for.
TEST_F(HostWebRequestsTest, EachConnectionIsClosedWithItsOneAnswer) {
  struct Client {
    int fd = -1;
    std::string answer;
    bool closed = false;
  };
  std::vector<Client> clients(60);
  const std::string keptAlive = "GET /status/now HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (auto& client : clients) {
    client.fd = connectTo(kHttpPlmPort);
    ASSERT_GE(client.fd, 0);
    ASSERT_EQ(::send(client.fd, keptAlive.data(), keptAlive.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(keptAlive.size()));
  }
  // Each reads its answer's head and its body of the length the head gives.
  for (auto& client : clients) {
    char buffer[4096];
    std::size_t whole = std::string::npos;
    while (whole == std::string::npos || client.answer.size() < whole) {
      const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
      ASSERT_GT(got, 0) << client.answer;
      client.answer.append(buffer, static_cast<std::size_t>(got));
      const auto end = client.answer.find("\r\n\r\n");
      if (whole != std::string::npos || end == std::string::npos) continue;
      const auto length = client.answer.find("Content-Length: ");
      ASSERT_NE(length, std::string::npos) << client.answer;
      whole = end + 4 + std::stoul(client.answer.substr(length + 16));
    }
    EXPECT_TRUE(answered(client.answer)) << client.answer;
    std::string lower = client.answer;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("\r\nconnection: close\r\n"), std::string::npos) << client.answer;
  }
  // The second heads drip, one byte a second, for less than the deadline of a request.
  const std::string second = "GET /status/now HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  UiReader open;
  ASSERT_TRUE(open.connected());
  Rounds rounds(open);
  for (std::size_t sent = 0; sent < 3; ++sent) {
    for (auto& client : clients) {
      if (client.closed) continue;
      pollfd p{client.fd, POLLIN | POLLRDHUP, 0};
      char byte = 0;
      if (::poll(&p, 1, 0) == 1 && ::recv(client.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
        client.closed = true;
        continue;
      }
      (void)!::send(client.fd, &second[sent], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    const auto next = Clock::now() + 1s;
    rounds.once();
    std::this_thread::sleep_until(next);
  }
  EXPECT_EQ(rounds.late(), "");
  std::size_t closed = 0;
  for (auto& client : clients) {
    closed += client.closed;
    ::close(client.fd);
  }
  EXPECT_EQ(closed, clients.size());
}

// Clients that send part of a head and go, by a close or a reset: each is closed at once, long
// before its deadline, and the listener's loop does not spin on a connection that has ended.
TEST_F(HostWebRequestsTest, AClientGoneBeforeItsHeadIsWholeIsClosedAtOnce) {
  std::vector<int> gone;
  const std::string part = "GET /status/now HTTP/1.1\r\nHost: 127";
  for (int i = 0; i < 100; ++i) {
    const int fd = connectTo(kHttpPlmPort);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    if (i % 2 == 1) {
      // Reset instead of closed.
      const linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    gone.push_back(fd);
  }
  // Every one of them is held by the host before it goes.
  const auto held = Clock::now() + kPatience;
  while (connectionsOn(host->pid(), kHttpPlmPort) < gone.size() && Clock::now() < held)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(connectionsOn(host->pid(), kHttpPlmPort), gone.size());
  // What the host holds beside them (a reset connection leaves the socket table while its
  // descriptor is open: the descriptors tell when it is closed).
  const std::size_t others = socketsOf(host->pid()) - gone.size();
  for (const int fd : gone) ::close(fd);
  const auto closedAt = Clock::now();
  const auto processor = ulvor::platform::sim::cpuTime(host->pid());
  // Closed at once: well within half their deadline.
  while (socketsOf(host->pid()) > others && Clock::now() < closedAt + kRequestDeadline / 2)
    std::this_thread::sleep_for(10ms);
  EXPECT_LE(socketsOf(host->pid()), others);
  // Past the deadline, the host has spent far less than one processor's time: nothing spun.
  std::this_thread::sleep_until(closedAt + kRequestDeadline);
  const auto spent = ulvor::platform::sim::cpuTime(host->pid()) - processor;
  EXPECT_LT(spent.count(), std::chrono::duration<double>(kRequestDeadline).count() / 2) << "s of processor time";
  EXPECT_TRUE(answered(plainAnswer(kHttpPlmPort)));
}

// The line that says why slow clients were closed is said once while they keep coming, and
// again for a wave that comes after a request came whole.
TEST_F(HostWebRequestsTest, TheDeadlineLineIsSaidAgainAfterARequestCameWhole) {
  const std::string line = "The REST listener on 127.0.0.1:41085 " + kDeadlineLine;
  for (std::size_t wave = 1; wave <= 2; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    {
      Drippers slow(kHttpPort, 3);
      ASSERT_TRUE(slow.waitAllClosed());
    }
    EXPECT_TRUE(waitLogLines(line, wave));
    EXPECT_EQ(logLines(line), wave);
    ASSERT_TRUE(answered(plainAnswer(kHttpPort)));
  }
}

// What a client reads that sends `first` (a head and its body's start), reads the start of its
// answer, and sends `rest`, the body's rest, while the answer comes, as a client uploading a
// body reads what comes meanwhile: "" when a send failed or no answer came.
std::string answerWhileSending(std::uint16_t port, bool secure, const std::string& first, const std::string& rest) {
  const int fd = connectTo(port);
  if (fd < 0) return "";
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, &SSL_free);
  if (secure) {
    ssl.reset(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), fd);
  }
  const auto put = [&](const char* bytes, std::size_t size) {
    return ssl ? SSL_write(ssl.get(), bytes, static_cast<int>(size)) == static_cast<int>(size)
               : ::send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  };
  const auto take = [&](std::string& into) {
    char buffer[4096];
    const auto got = ssl ? SSL_read(ssl.get(), buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
    return got > 0;
  };
  std::string answer;
  bool sent = (!ssl || SSL_connect(ssl.get()) == 1) && put(first.data(), first.size()) && take(answer);
  constexpr std::size_t kPiece = 16 * 1024;
  for (std::size_t at = 0; sent && at < rest.size(); at += kPiece)
    sent = put(rest.data() + at, std::min(kPiece, rest.size() - at));
  while (sent && take(answer)) {
  }
  ssl.reset();
  ::close(fd);
  return sent ? answer : "";
}

// Clients that send a body the host answers without reading (past the largest body it takes,
// or chunked) and go on sending it while they read the answer: every answer arrives on every
// REST port, plain or TLS, none lost to a reset of the bytes the host left unread.
TEST_F(HostWebRequestsTest, AnAnswerToABodyLeftUnreadReachesItsClientOnEveryPort) {
  const std::string path = "POST /drovane/callcontroller/x1/login-logout HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string pastTheBound(70 * 1024, 'x');
  const std::string chunk(20 * 1024, 'x');
  const struct {
    const char* name;
    std::string first;
    std::string rest;
    const char* answer;
  } bodies[] = {
      {"past the bound", path + "Content-Length: 71680\r\n\r\n" + pastTheBound.substr(0, 4096),
       pastTheBound.substr(4096), "HTTP/1.1 413"},
      {"chunked", path + "Transfer-Encoding: chunked\r\n\r\n5000\r\n" + chunk.substr(0, 4096),
       chunk.substr(4096) + "\r\n0\r\n\r\n", "HTTP/1.1 400"},
  };
  constexpr std::size_t kEach = 80;
  constexpr std::size_t kSideBySide = 8;
  for (const std::uint16_t port : {kHttpsPort, kHttpsPlmPort, kHttpPort, kHttpPlmPort}) {
    const bool secure = port == kHttpsPort || port == kHttpsPlmPort;
    for (const auto& body : bodies) {
      SCOPED_TRACE(std::to_string(port) + ", a body " + body.name);
      std::atomic<std::size_t> arrived{0};
      std::atomic<std::size_t> next{0};
      std::string other;
      std::mutex otherMutex;
      std::vector<std::thread> clients;
      for (std::size_t n = 0; n < kSideBySide; ++n) {
        clients.emplace_back([&] {
          while (next++ < kEach) {
            const auto answer = answerWhileSending(port, secure, body.first, body.rest);
            if (answer.rfind(body.answer, 0) == 0) {
              ++arrived;
            } else {
              std::lock_guard lock(otherMutex);
              other = answer.substr(0, 100);
            }
          }
        });
      }
      for (auto& client : clients) client.join();
      EXPECT_EQ(arrived.load(), kEach) << "another answer: \"" << other << "\"";
    }
  }
}

// Silent clients on REST ports, as many as the host's table of descriptors holds at a service's
// usual open-file limit: each port holds at most its bound of them, all together none of the
// descriptors kept for the UI servers, so that a new UI is served as promptly as ever.
struct RestCrowd {
  const char* name;
  std::vector<std::uint16_t> ports;
  std::size_t clientsEach;
  // What the host says of the crowd once it has turned its first away.
  const char* turnedAway;
};

void PrintTo(const RestCrowd& crowd, std::ostream* out) { *out << crowd.name; }

class HostRestCrowdTest : public HostWebRequestsTest, public ::testing::WithParamInterface<RestCrowd> {};

TEST_P(HostRestCrowdTest, SilentClientsPastTheTableOfDescriptorsLeaveTheUiServersTheirOwn) {
  constexpr rlim_t kUsualLimit = 1024;
  const auto& crowd = GetParam();
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &own);
  ASSERT_GT(own.rlim_cur, crowd.ports.size() * crowd.clientsEach + 256) << "the test cannot open its clients";
  rlimit table{};
  ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, nullptr, &table), 0);
  table.rlim_cur = kUsualLimit;
  ASSERT_EQ(::prlimit(host->pid(), RLIMIT_NOFILE, &table, nullptr), 0);
  const std::size_t before = socketsOf(host->pid());

  // Each port's clients come side by side with the others', as many processes' would, all
  // within the deadline of the first: a connect the port's full queue delays waits beside the
  // others.
  using ulvor::platform::peercred::testing::IdleClients;
  constexpr std::size_t kProcessesEach = 8;
  std::vector<std::unique_ptr<IdleClients>> clients(crowd.ports.size() * kProcessesEach);
  {
    std::vector<std::thread> opening;
    for (std::size_t n = 0; n < clients.size(); ++n)
      opening.emplace_back([&, n] {
        clients[n] = std::make_unique<IdleClients>(crowd.ports[n / kProcessesEach], crowd.clientsEach / kProcessesEach);
      });
    for (auto& thread : opening) thread.join();
  }
  for (std::size_t n = 0; n < clients.size(); ++n)
    EXPECT_EQ(clients[n]->opened(), crowd.clientsEach / kProcessesEach) << crowd.ports[n / kProcessesEach];
  // The crowd there, each port holds at most its bound of it (beside the socket a peer lookup
  // holds for a moment), and a new UI is served as promptly as ever.
  const auto held = socketsOf(host->pid());
  EXPECT_LE(held, before + 1 + crowd.ports.size() * ulvor::platform::acceptgate::kMaxHeldConnections)
      << held << " sockets held, " << before << " before the crowd";
  EXPECT_LT(held, kUsualLimit - ulvor::platform::acceptgate::kReservedDescriptors) << held << " sockets held";
  const auto asked = Clock::now();
  UiReader fresh;
  EXPECT_TRUE(fresh.connected() && fresh.askSettings());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  EXPECT_LT(took, kPromptly) << "a new UI served after " << took.count() << " ms";
  EXPECT_TRUE(waitLogLines(crowd.turnedAway, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, HostRestCrowdTest,
    ::testing::Values(RestCrowd{"OnePort", {kHttpPort}, 1000,
                                "Closing new connections at once: the REST listener on 127.0.0.1:41085 holds 256"},
                      RestCrowd{"EveryRestPort", {kHttpPort, kHttpPlmPort, kHttpsPort, kHttpsPlmPort}, 280,
                                "descriptors under the open-file limit of 1024"}),
    [](const ::testing::TestParamInfo<RestCrowd>& info) { return std::string(info.param.name); });

}  // namespace
