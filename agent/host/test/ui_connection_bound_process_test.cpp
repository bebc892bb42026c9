// The agent program as a process with far more clients on its UI port than it holds at once:
// thousands that ask and never read, a few more than it has descriptors left to accept, or
// another user's that open and close connections as fast as they can. It holds a bound of them
// and closes the rest at once, says each cause in one line (another user's refusals in a line a
// kind an interval), stays within its memory bound, answers the UI it serves within a second
// while the crowd it holds floods it, pauses between its tries of an accept that finds no
// descriptor, serves a new UI beside them or once they have gone and ends on SIGTERM as usual,
// its accept loop saying nothing of a plain stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "UiPeer.h"
#include "platform/acceptgate/accept_gate.h"
#include "platform/sim/flooding_clients.h"
#include "platform/peercred/idle_clients.h"
#include "platform/peercred/other_user_churn.h"
#include "platform/peercred/refusal_log.h"
#include "platform/sim/child_program.h"
#include "platform/sim/process_status.h"
#include "platform/sim/silent_crowd.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::sim::ChildProgram;

constexpr std::uint16_t kUiPort = 58009;
// A patient bound on the agent's start-up, stop and catching up, generous for the sanitizer builds.
constexpr auto kPatience = 90s;
constexpr const char* kStartupStatus = R"({"MessageID":2082})";
// The clients of a flood, each with its requests, and what all together may cost the agent.
constexpr std::size_t kFlooders = 3000;
constexpr std::size_t kRequestsEach = 400;
constexpr std::size_t kWithinIdle = 128u << 20;
// Connections a program holds open while its open-file limit is below what they take, and that
// limit: far above what the program holds without them, far below what it holds with them.
constexpr std::size_t kHeldClients = 80;
constexpr rlim_t kLowLimit = 48;
constexpr const char* kRefusal = "Closing new connections at once: the UI server on 127.0.0.1:58009";
constexpr const char* kAcceptCause = "Cannot accept connections on the UI server on 127.0.0.1:58009 (Too many open files)";

// Another user's processes that churn connections: one that opens and closes them as fast as
// its loop can (the agent finds each peer gone when it looks), one that waits for the agent's
// close each time (the agent finds its owner); and the fresh UIs of the served user beside
// them, one after the other as the agent serves one UI at a time, each served within
// kAnsweredWithin (a UI's handshake and first answer take milliseconds; one whose connection
// waited behind the churn's would wait for its connection's retries).
constexpr std::size_t kClosingChurners = 1;
constexpr std::size_t kWaitingChurners = 1;
constexpr int kFreshUis = 60;
constexpr auto kAnsweredWithin = 3s;

std::map<std::string, std::string> freshEnvironment(const fs::path& data) {
  fs::create_directories(data / "home");
  fs::create_directories(data / "runtime");
  fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  return {{"ALLUSERSPROFILE", (data / "ProgramData").string()},
          {"PROGRAMDATA", (data / "ProgramData").string()},
          {"LOCALAPPDATA", (data / "LocalAppData").string()},
          {"APPDATA", (data / "AppData").string()},
          {"HOME", (data / "home").string()},
          {"XDG_DATA_HOME", (data / "home/.local/share").string()},
          {"XDG_CONFIG_HOME", (data / "home/.config").string()},
          {"XDG_RUNTIME_DIR", (data / "runtime").string()}};
}

std::string agentLog(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
  return found;
}

template <typename Condition>
bool eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// True once a new UI is served: its websocket opened and its request answered. A connection
// closed at once, while the agent still holds others, is tried again.
bool aNewUiIsServed() {
  return eventually([] {
    try {
      UiPeer ui(kUiPort);
      ui.send(0x1, kStartupStatus);
      while (const auto frame = ui.read())
        if (frame->payload.find(R"("MessageID":2082)") != std::string::npos) return true;
    } catch (const std::runtime_error&) {
    }
    return false;
  });
}

// The processor time the program uses over `wall` of waiting: a loop that pauses between its
// tries uses a small share of it, one that spins all of it.
std::chrono::duration<double> processorTimeOver(pid_t pid, std::chrono::seconds wall) {
  const auto before = platform::sim::cpuTime(pid);
  std::this_thread::sleep_for(wall);
  return platform::sim::cpuTime(pid) - before;
}
constexpr auto kWatched = 2s;

// How long a fresh UI took to be served (its websocket opened and its request answered), after
// which it closes, waiting for the agent's close; none when it was not served.
std::optional<std::chrono::milliseconds> serveAFreshUi() {
  const auto start = std::chrono::steady_clock::now();
  try {
    UiPeer ui(kUiPort);
    ui.send(0x1, kStartupStatus);
    while (const auto frame = ui.read()) {
      if (frame->payload.find(R"("MessageID":2082)") == std::string::npos) continue;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      // A normal close (1000), so that the agent has let this UI go before the next comes.
      ui.send(0x8, std::string("\x03\xe8", 2));
      (void)ui.closeFrame();
      while (ui.read()) {
      }
      return took;
    }
  } catch (const std::runtime_error&) {
  }
  return std::nullopt;
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The log's lines once it has said all it had to of what came before: the agent ends a UI's
// session after its close, and says so, on threads of its own.
std::size_t settledLines(const fs::path& data) {
  auto seen = lines(agentLog(data));
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(200ms);
    const auto now = lines(agentLog(data));
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  return seen;
}

// Lowers the running program's soft open-file limit below what it holds, as work of its own that
// held the rest would leave it: no new descriptor until it holds fewer than kLowLimit. The peer
// lookup at the accept needs a descriptor of its own, so clients alone leave the last one to
// the accept and the lookup's open is what fails.
void leaveNoDescriptorFree(pid_t pid) {
  std::error_code ec;
  std::size_t open = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
    ++open;
  ASSERT_GT(open, kLowLimit) << "the program holds too few descriptors";
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = kLowLimit;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
}

// The flood needs a descriptor for each of its clients.
void raiseOwnOpenFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_GT(limit.rlim_cur, kFlooders + 64) << "the test cannot open its clients";
}

TEST(UiConnectionBoundProcessTest, ThousandsOfClientsThatNeverReadAreHeldToABoundAndANewUiIsServedOnceTheyHaveGone) {
  raiseOwnOpenFileLimit();
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-bound"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();
  const auto idle = platform::sim::residentBytes(agent.pid());
  ASSERT_GT(idle, 0u);

  {
    platform::sim::FloodingClients flood(kUiPort, kFlooders, kStartupStatus, kRequestsEach);
    ASSERT_EQ(flood.connected(), kFlooders);
    // At most the bound held; the rest closed before their handshake, said in a line, not a
    // line each.
    EXPECT_LE(flood.handshaken(), platform::acceptgate::kMaxHeldConnections);
    EXPECT_GT(flood.handshaken(), 0u);
    ASSERT_TRUE(eventually([&] { return count(agentLog(data), kRefusal) > 0; })) << agent.output();
    EXPECT_LT(count(agentLog(data), kRefusal), kFlooders - flood.handshaken());
  }
  // Once they have gone, a new UI is served.
  EXPECT_TRUE(aNewUiIsServed()) << agent.output();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // AddressSanitizer keeps freed memory resident in its quarantine, and ThreadSanitizer keeps
  // shadow memory resident beside every byte the agent touches, several times its size: there the
  // resident size says nothing of what the agent holds, and the plain build measures it.
  const auto peak = platform::sim::peakResidentBytes(agent.pid());
  EXPECT_LT(peak, idle + kWithinIdle) << "the agent's resident size reached " << peak << " bytes, " << idle
                                      << " when idle";
#endif

  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
  EXPECT_EQ(agentLog(data).find("did not finish in time"), std::string::npos) << agent.output();
}

TEST(UiConnectionBoundProcessTest, TheUiConnectedBeforeACrowdIsAnsweredWithinASecondWhileTheCrowdIsHeldWithItsRequests) {
  raiseOwnOpenFileLimit();
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-crowd"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();
  // The UI, connected first, is the one the agent serves.
  UiPeer ui(kUiPort);
  const auto answered = [&ui] {
    ui.send(0x1, kStartupStatus);
    while (const auto frame = ui.read())
      if (frame->payload.find(R"("MessageID":2082)") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(answered()) << agent.output();

  // Then a crowd of the user's processes: the agent holds as many as its bound leaves beside the
  // UI, and each of those sends its requests all at once and reads nothing.
  platform::sim::SilentCrowd crowd(kUiPort, kFlooders);
  EXPECT_EQ(crowd.size() + 1, platform::acceptgate::kMaxHeldConnections);
  ASSERT_EQ(crowd.send(kStartupStatus, kRequestsEach), crowd.size());
  // The UI's requests meanwhile wait for a turn of each other client, not for all the crowd sent
  // before them: each is answered within a second, as a UI that works is.
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("request " + std::to_string(n));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(answered()) << agent.output();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 1s) << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
  }
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
  // What the crowd sent is dropped, said once for each of its clients, not once a frame: the
  // log holds a line for each of the UI's four requests and one for each client of the crowd.
  const auto log = agentLog(data);
  EXPECT_EQ(count(log, "Websocket message recieved"), 4u);
  EXPECT_GT(count(log, "Dropping what a client other than the UI sends"), 0u);
  EXPECT_LE(count(log, "Dropping what a client other than the UI sends"), crowd.size());
}

TEST(UiConnectionBoundProcessTest, OutOfDescriptorsAtTheAcceptTheCauseIsSaidOnceAndANewUiIsServedOnceTheyAreFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime needs descriptors of its own (its check of an object's type opens a
  // pipe, its leak check reads /proc at exit): a process left with none is checked in the plain
  // build only.
  GTEST_SKIP() << "a process left without descriptors is checked in the plain build";
#endif
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-accept"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();

  {
    // Clients whose websockets the agent holds open, each a descriptor of its.
    platform::sim::FloodingClients held(kUiPort, kHeldClients, kStartupStatus, 0);
    ASSERT_EQ(held.handshaken(), kHeldClients);
    leaveNoDescriptorFree(agent.pid());
    // The next client finds no descriptor to be accepted with.
    platform::peercred::testing::IdleClients knocking(kUiPort, 1);
    ASSERT_TRUE(eventually([&] { return count(agentLog(data), kAcceptCause) > 0; })) << agent.output();
    // It is tried again after a pause, not at once: the agent does not spin on the client waiting.
    const auto used = processorTimeOver(agent.pid(), kWatched);
    EXPECT_LT(used, std::chrono::duration<double>(kWatched) / 4)
        << "the agent used " << used.count() << " s of processor time in " << kWatched.count()
        << " s out of descriptors";
  }
  // They gone, descriptors are free again and the agent accepts again.
  EXPECT_TRUE(aNewUiIsServed()) << agent.output();
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
  // Said once, however often the accept was tried again.
  EXPECT_EQ(count(agentLog(data), kAcceptCause), 1u) << agent.output();
}

TEST(UiConnectionBoundProcessTest, APlainStartAndStopSaysNothingOfTheUiServersAcceptLoop) {
  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-plain-stop"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();
  EXPECT_TRUE(aNewUiIsServed()) << agent.output();
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
  // Neither a refusal nor an accept's failure: the stop ends the loop unsaid.
  EXPECT_EQ(count(agentLog(data), "the UI server on 127.0.0.1:58009"), 0u) << agentLog(data);
}

TEST(UiConnectionBoundProcessTest, AnotherUsersChurnLeavesEveryFreshUiServedAndCostsTheLogALineAKindAnInterval) {
  if (!platform::peercred::testing::canProbeAsOtherUser()) GTEST_SKIP() << "needs root to connect as another user";
  sdk_test::FixedPortLock uiPort{kUiPort};
  // No SDK host runs meanwhile: the agent's call-control client would talk to it, in the
  // agent's log beside the UIs' lines. Held after the agent's port, as every test holds both.
  const sdk_test::HostPortLocks hostPorts;
  platform::sim::TempFolder temp{"agent-churn"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();
  // What the same fresh UIs make the log say without a churn.
  const auto atStart = settledLines(data);
  for (int i = 0; i < kFreshUis; ++i) ASSERT_TRUE(serveAFreshUi()) << agent.output();
  const auto beforeChurn = settledLines(data);
  const auto uisSay = beforeChurn - atStart;

  const auto began = std::chrono::steady_clock::now();
  platform::peercred::testing::OtherUserChurn churn(kUiPort, kClosingChurners, kWaitingChurners);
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
  // The churn went on while the UIs came, and its connections were all closed by the agent.
  EXPECT_GT(duringUis, 0u);
  EXPECT_GT(churn.closedByTheServer(), 0u);

  // Every churned connection is refused and counted, said by the end of the interval after the
  // churn's last: none waits behind the others to be accepted.
  using platform::peercred::testing::refusalsSaid;
  ASSERT_TRUE(eventually([&] { return refusalsSaid(agentLog(data)).refused >= made; }))
      << refusalsSaid(agentLog(data)).refused << " of " << made << " refusals said";
  const auto took = std::chrono::steady_clock::now() - began;
  const auto said = refusalsSaid(agentLog(data));
  EXPECT_EQ(said.refused, made);
  // Two kinds (the other user's uid, and peers gone before they were looked up): each said at
  // once, then a line each interval it lasted, then its last count.
  const auto intervals = static_cast<std::size_t>(took / platform::peercred::kRefusalInterval);
  EXPECT_LE(said.lines, 2 * (2 + intervals)) << said.lines << " lines for " << made << " refusals";
  // Beside them the log says what the UIs say, as it did without the churn, and what one or
  // two UIs say (the last one's end, still to come, or the agent's own lines meanwhile): nothing
  // of the churned connections.
  EXPECT_LE(lines(agentLog(data)) - beforeChurn, uisSay + 2 * (uisSay / kFreshUis) + said.lines)
      << uisSay << " lines for " << kFreshUis << " UIs without the churn";
  EXPECT_EQ(count(agentLog(data), kRefusal), 0u);
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
}

TEST(UiConnectionBoundProcessTest, AnotherUsersChurnPastTheBoundCostsTheLogNoLineButTheBoundsOwn) {
  if (!platform::peercred::testing::canProbeAsOtherUser()) GTEST_SKIP() << "needs root to connect as another user";
  raiseOwnOpenFileLimit();
  sdk_test::FixedPortLock uiPort{kUiPort};
  const sdk_test::HostPortLocks hostPorts;
  platform::sim::TempFolder temp{"agent-full-churn"};
  const auto data = temp.path() / "data";
  ChildProgram agent(ULVORLINK_AGENT_PATH, {"--console", "--make-certificate"}, freshEnvironment(data), std::nullopt,
                     ChildProgram::errors_t::joined);
  ASSERT_TRUE(agent.wait_for_line_holding("serves the UI", kPatience)) << agent.output();
  // The served user's clients fill the bound, and a few more are turned away.
  constexpr std::size_t kPastTheBound = 8;
  platform::sim::FloodingClients held(kUiPort, platform::acceptgate::kMaxHeldConnections + kPastTheBound, "", 0);
  ASSERT_LE(held.handshaken(), platform::acceptgate::kMaxHeldConnections);
  ASSERT_TRUE(eventually([&] { return count(agentLog(data), kRefusal) > 0; })) << agent.output();
  const auto before = settledLines(data);

  std::uint64_t made = 0;
  {
    platform::peercred::testing::OtherUserChurn churn(kUiPort, kClosingChurners, kWaitingChurners);
    ASSERT_TRUE(eventually([&] { return churn.started() + churn.failed() == churn.processes(); }));
    ASSERT_EQ(churn.failed(), 0u);
    std::this_thread::sleep_for(3s);
    churn.stop();
    made = churn.connections();
    EXPECT_GT(churn.closedByTheServer(), 0u);
  }
  // The bound's line, said once, its count, and a line or two the agent says of its own meanwhile.
  const auto grown = settledLines(data) - before;
  EXPECT_LE(grown, 4u) << grown << " lines for " << made << " connections turned away";
  EXPECT_EQ(count(agentLog(data), kRefusal), 1u);
  EXPECT_EQ(platform::peercred::testing::refusalsSaid(agentLog(data)).refused, 0u);
  EXPECT_EQ(agent.stop(SIGTERM, kPatience), 0) << agent.output();
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
