// talv-sdk-host as its own process with far more clients on its UI clients' port than it holds
// at once: thousands that ask and never read, a few more than it has descriptors left to
// accept, or another user's that open and close connections as fast as they can. It holds a
// bound of them and closes the rest at once, says each cause in one line (another user's
// refusals in a line a kind an interval), stays within its memory bound, answers a UI that
// reads meanwhile or once descriptors are free, and stops in its usual time.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "UiBridge/CWebSocketServer.h"
#include "UiTestSupport.h"
#include "platform/acceptgate/accept_gate.h"
#include "platform/peercred/idle_clients.h"
#include "platform/peercred/other_user_churn.h"
#include "platform/peercred/refusal_log.h"
#include "platform/sim/flooding_clients.h"
#include "platform/sim/process_status.h"

namespace {

using namespace uibridge_test;
using sdk_host_test::HostProcess;
using sdk_host_test::kPatience;

const std::string kHeartbeat = request("heartBeatMsg");
const std::string kAlive = response("heartBeatMsg", R"({"status":"alive"})");
// The clients of a flood, each with its requests, and what all together may cost the host.
constexpr std::size_t kFlooders = 3000;
constexpr std::size_t kRequestsEach = 400;
constexpr std::size_t kWithinIdle = 128u << 20;
// Connections a program holds open while its open-file limit is below what they take, and that
// limit: far above what the program holds without them, far below what it holds with them.
constexpr std::size_t kHeldClients = 80;
constexpr rlim_t kLowLimit = 48;
constexpr const char* kRefusal = "Closing new connections at once: the UI clients' server on 127.0.0.1:41090";
constexpr const char* kAcceptCause =
    "Cannot accept connections on the UI clients' server on 127.0.0.1:41090 (Too many open files)";
// A stop waits kStopCloseWaitMs for the clients' closing handshakes, which a client that never
// reads leaves unanswered; the rest of a stop is short.
constexpr auto kUsualStop = std::chrono::milliseconds(talv_sdk::uibridge::kStopCloseWaitMs) + std::chrono::seconds(10);

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
  return found;
}

// Another user's processes that churn connections: one that opens and closes them as fast as
// its loop can (the host finds each peer gone when it looks), one that waits for the host's
// close each time (the host finds its owner); and the fresh UIs of the served user beside them,
// each answered within kAnsweredWithin (a UI's handshake and first answer take milliseconds;
// one whose connection waited behind the churn's would wait for its connection's retries).
constexpr std::uint16_t kAgentUiPort = 58009;
constexpr std::size_t kClosingChurners = 1;
constexpr std::size_t kWaitingChurners = 1;
constexpr int kFreshUis = 60;
constexpr auto kAnsweredWithin = std::chrono::seconds(3);

// The answer to the request: the first response among the messages that follow it (the
// notifications pushed meanwhile come between), its time stamp replaced; "" when none comes.
std::string answer(TestClient& client, const std::string& text) {
  auto at = client.messageCount();
  client.send(text);
  for (std::string message; !(message = client.message(at)).empty(); ++at)
    if (message.find(R"("type":"response")") != std::string::npos) return withoutTimestamp(message);
  return "";
}

// Lowers the running program's soft open-file limit below what it holds, as work of its own that
// held the rest would leave it: no new descriptor until it holds fewer than kLowLimit. The peer
// lookup at the accept needs a descriptor of its own, so clients alone leave the last one to
// the accept and the lookup's open is what fails.
void leaveNoDescriptorFree(pid_t pid) {
  std::error_code ec;
  std::size_t open = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++open;
  ASSERT_GT(open, kLowLimit) << "the program holds too few descriptors";
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = kLowLimit;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
}

template <typename Condition>
bool eventuallyWithin(std::chrono::seconds limit, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class HostConnectionBoundTest : public ::testing::Test {
 protected:
  // The host's SDK log, its kept files too, one text.
  std::string sdkLog() const {
    std::string all;
    const auto current = env.sdkLogFile("TalvCallControlSdk");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(current.parent_path(), ec), last; !ec && it != last; it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (name.rfind(current.stem().string(), 0) != 0 || it->path().extension() != ".log") continue;
      for (const auto& line : sdk_test::logMessages(it->path())) all += line + "\n";
    }
    return all;
  }

  // True once a new UI is served: its websocket opened and its heartbeat answered. A
  // connection closed at once, while the host has no descriptor for it, is tried again.
  bool aNewUiIsServed() const {
    return eventuallyWithin(std::chrono::duration_cast<std::chrono::seconds>(kPatience), [&] {
      TestClient ui(port);
      return ui.waitState(TestClient::State::open) && withoutTimestamp(ui.message(0)) == kConnected &&
             answer(ui, kHeartbeat) == kAlive;
    });
  }

  std::size_t logLines() const {
    const auto log = sdkLog();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // The log's lines once it has said all it had to of what came before: the host ends a UI's
  // connection after its close, and says so, on threads of its own.
  std::size_t settledLogLines() const {
    auto seen = logLines();
    for (int quiet = 0; quiet < 5;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto now = logLines();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
    return seen;
  }

  // How long a fresh UI took to be served (its websocket opened and its heartbeat answered);
  // none when it was not.
  std::optional<std::chrono::milliseconds> serveAFreshUi() const {
    const auto start = std::chrono::steady_clock::now();
    TestClient ui(port);
    if (!ui.waitState(TestClient::State::open) || withoutTimestamp(ui.message(0)) != kConnected ||
        answer(ui, kHeartbeat) != kAlive)
      return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  sdk_test::SdkTestEnvironment env;
  const std::uint16_t port = talv_sdk::uibridge::kUiListenPort;
};

TEST_F(HostConnectionBoundTest, ThousandsOfClientsThatNeverReadAreHeldToABoundWhileAReadingUiIsAnsweredAndTheHostStops) {
  // The flood needs a descriptor for each of its clients.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_GT(limit.rlim_cur, kFlooders + 64) << "the test cannot open its clients";

  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  TestClient ui(port);
  ASSERT_TRUE(ui.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(ui.message(0)), kConnected);
  EXPECT_EQ(answer(ui, kHeartbeat), kAlive);
  const auto idle = ulvor::platform::sim::residentBytes(host.pid());
  ASSERT_GT(idle, 0u);

  ulvor::platform::sim::FloodingClients flood(port, kFlooders, kHeartbeat, kRequestsEach);
  ASSERT_EQ(flood.connected(), kFlooders);
  // At most the bound held, the reading UI among them; the rest closed before their handshake,
  // said in a line, not a line each.
  EXPECT_LT(flood.handshaken(), ulvor::platform::acceptgate::kMaxHeldConnections);
  EXPECT_GT(flood.handshaken(), 0u);
  ASSERT_TRUE(eventually([&] { return count(sdkLog(), kRefusal) > 0; }));
  EXPECT_LT(count(sdkLog(), kRefusal), kFlooders - flood.handshaken());
  // Meanwhile the UI that reads is answered.
  EXPECT_EQ(answer(ui, kHeartbeat), kAlive);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // AddressSanitizer keeps freed memory resident in its quarantine, and ThreadSanitizer keeps
  // shadow memory resident beside every byte the host touches, several times its size: there the
  // resident size says nothing of what the host holds, and the plain build measures it.
  const auto peak = ulvor::platform::sim::peakResidentBytes(host.pid());
  EXPECT_LT(peak, idle + kWithinIdle) << "the host's resident size reached " << peak << " bytes, " << idle
                                      << " when idle";
#endif
  // SIGTERM ends it in its usual time, the flood still there.
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << "the stop took " << host.stop_took().count() << " ms";
}

TEST_F(HostConnectionBoundTest, OutOfDescriptorsAtTheAcceptTheCauseIsSaidOnceAndANewUiIsServedOnceTheyAreFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime needs descriptors of its own (its check of an object's type opens a
  // pipe, its leak check reads /proc at exit): a process left with none is checked in the plain
  // build only.
  GTEST_SKIP() << "a process left without descriptors is checked in the plain build";
#endif
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady()) << host.output();
  {
    // Clients whose websockets the host holds open, each a descriptor of its.
    ulvor::platform::sim::FloodingClients held(port, kHeldClients, kHeartbeat, 0);
    ASSERT_EQ(held.handshaken(), kHeldClients);
    leaveNoDescriptorFree(host.pid());
    // The next client finds no descriptor to be accepted with.
    ulvor::platform::peercred::testing::IdleClients knocking(port, 1);
    ASSERT_TRUE(eventually([&] { return count(sdkLog(), kAcceptCause) > 0; })) << host.output();
  }
  // They gone, descriptors are free again and the host accepts again.
  EXPECT_TRUE(aNewUiIsServed()) << host.output();
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << host.output();
  // Said once, however often the accept was tried again.
  EXPECT_EQ(count(sdkLog(), kAcceptCause), 1u) << host.output();
}

// No agent runs meanwhile: its call-control client would be one more client of the host's, in
// its log and, gone before it is looked up, among its refusals. The agent's port is held first,
// as every test that holds both holds them.
struct AgentPortHeld {
  sdk_test::FixedPortLock agentPort{kAgentUiPort};
};
class HostChurnTest : private AgentPortHeld, public HostConnectionBoundTest {};

TEST_F(HostChurnTest, AnotherUsersChurnLeavesEveryFreshUiAnsweredAndCostsTheLogALineAKindAnInterval) {
  if (!ulvor::platform::peercred::testing::canProbeAsOtherUser()) GTEST_SKIP() << "needs root to connect as another user";
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady()) << host.output();
  // What the same fresh UIs make the log say without a churn.
  const auto atStart = settledLogLines();
  for (int i = 0; i < kFreshUis; ++i) ASSERT_TRUE(serveAFreshUi()) << host.output();
  const auto beforeChurn = settledLogLines();
  const auto uisSay = beforeChurn - atStart;

  const auto began = std::chrono::steady_clock::now();
  ulvor::platform::peercred::testing::OtherUserChurn churn(port, kClosingChurners, kWaitingChurners);
  ASSERT_EQ(churn.processes(), kClosingChurners + kWaitingChurners);
  ASSERT_TRUE(eventually([&] { return churn.started() + churn.failed() == churn.processes(); }));
  ASSERT_EQ(churn.failed(), 0u);

  std::vector<std::string> late;
  for (int i = 0; i < kFreshUis; ++i) {
    const auto took = serveAFreshUi();
    if (!took || *took > kAnsweredWithin)
      late.push_back(took ? std::to_string(took->count()) + " ms" : std::string("never"));
  }
  const auto duringUis = churn.connections();
  churn.stop();
  const auto made = churn.connections();
  EXPECT_TRUE(late.empty()) << late.size() << " of " << kFreshUis << " fresh UIs late: "
                            << ::testing::PrintToString(late) << " beside " << made << " churned connections";
  // The churn went on while the UIs came, and its connections were all closed by the host.
  EXPECT_GT(duringUis, 0u);
  EXPECT_GT(churn.closedByTheServer(), 0u);

  // Every churned connection is refused and counted, said by the end of the interval after the
  // churn's last: none waits behind the others to be accepted.
  using ulvor::platform::peercred::testing::refusalsSaid;
  ASSERT_TRUE(eventuallyWithin(std::chrono::duration_cast<std::chrono::seconds>(kPatience),
                               [&] { return refusalsSaid(sdkLog()).refused >= made; }))
      << refusalsSaid(sdkLog()).refused << " of " << made << " refusals said";
  const auto took = std::chrono::steady_clock::now() - began;
  const auto said = refusalsSaid(sdkLog());
  EXPECT_EQ(said.refused, made);
  // Two kinds (the other user's uid, and peers gone before they were looked up): each said at
  // once, then a line each interval it lasted, then its last count.
  const auto intervals = static_cast<std::size_t>(took / ulvor::platform::peercred::kRefusalInterval);
  EXPECT_LE(said.lines, 2 * (2 + intervals)) << said.lines << " lines for " << made << " refusals";
  // Beside them the log says what the UIs say, as it did without the churn, and what one or
  // two UIs say (the last one's end, still to come, or the host's own lines meanwhile): nothing
  // of the churned connections.
  EXPECT_LE(logLines() - beforeChurn, uisSay + 2 * (uisSay / kFreshUis) + said.lines)
      << uisSay << " lines for " << kFreshUis << " UIs without the churn";
  EXPECT_EQ(count(sdkLog(), kRefusal), 0u);
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << host.output();
}

}  // namespace
