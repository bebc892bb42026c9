// talv-sdk-host as its own process with clients of the web listener's REST ports that drip a
// request head one byte a second and never end it (a slow or hostile client), or that come
// when the host has no descriptor left: the other clients of every web port are answered
// meanwhile, the host's memory stays near its idle size, the cause of refused accepts is said
// once, and SIGTERM ends the host.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "HostProcess.h"
#include "WebListenerClients.h"
#include "WsTestClient.h"
#include "platform/peercred/refusal_log.h"
#include "platform/sim/process_status.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace web_listener_test;
using sdk_host_test::HostProcess;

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

// How long the processor time of a host out of descriptors is watched: a loop that pauses
// between its tries of an accept uses a small share of it, one that spins all of it.
constexpr std::chrono::milliseconds kWatched = 2s;

class HostWebListenerTest : public WebListenerProcessTest {};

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
// queue: each port's gate says the cause at once and counts the accepts tried again after it,
// a line an interval, however long the outage lasts and whatever is let in between; once
// descriptors are free, the client that waited is served.
TEST_F(HostWebListenerTest, AnAcceptWithoutDescriptorsSaysItsCauseOnceAndTheWaitingClientIsServedLater) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime needs descriptors of its own (its check of an object's type opens a
  // pipe), so a process left with none is checked in the plain build only.
  GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
#endif
  const std::string cause =
      "Cannot accept connections on the REST listener on 127.0.0.1:41085 (Too many open files); trying again";
  const std::string counted = " on the REST listener on 127.0.0.1:41085 in the last ";
  const std::string wsCause =
      "Cannot accept connections on the websocket listener on 127.0.0.1:41087 (Too many open files); trying again";
  using WsClient = weblistener_test::WsTestClient<false>;
  HostProcess host({"--make-certificate"}, variables());
  ASSERT_TRUE(host.waitReady()) << host.output();
  ASSERT_TRUE(answered(plainAnswer(kHttpPort)));
  rlimit usual{};
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &usual), 0);

  const auto outages = std::chrono::steady_clock::now();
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
    // The second outage may come within the first one's interval, its accepts then counted.
    if (outage == 1) {
      ASSERT_TRUE(waitLogLines(cause, 1));
    }
    if (softphone) {
      ASSERT_TRUE(waitLogLines(wsCause, 1));
    }
    // The accepts are tried again after a pause meanwhile, not at once: the host does not spin
    // on the client waiting, and the clients are not answered.
    const auto processor = ulvor::platform::sim::cpuTime(host.pid());
    EXPECT_FALSE(reader.answerBegins(kWatched));
    const auto used = ulvor::platform::sim::cpuTime(host.pid()) - processor;
    EXPECT_LT(used, std::chrono::duration<double>(kWatched) / 4)
        << "the host used " << used.count() << " s of processor time in " << kWatched.count() << " ms";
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
  // The gates say their last counts as the host ends. Each outage was said: the second said at
  // once again, or counted beside the first's tries; the tries of each were counted, not said.
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0) << host.output();
  const std::size_t first = logLines(cause);
  const std::size_t counts = logLines(counted);
  const auto intervals =
      static_cast<std::size_t>((std::chrono::steady_clock::now() - outages) / ulvor::platform::peercred::kRefusalInterval);
  EXPECT_GE(first, 1u);
  EXPECT_LE(first, 2u);
  // A count an interval and the last as the gate goes.
  EXPECT_GE(counts, 1u);
  EXPECT_LE(counts, intervals + 1) << first << " first lines";
  EXPECT_EQ(logLines(wsCause), 1u);
}

}  // namespace
