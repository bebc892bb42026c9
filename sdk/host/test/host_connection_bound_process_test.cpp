// talv-sdk-host as its own process with far more clients on its UI clients' port than it holds
// at once: thousands that ask and never read, a few more than it has descriptors left to
// accept, or another user's that open and close connections as fast as they can; or with more
// clients on its web listener's ports than its table of descriptors holds, which leave the UI
// port the descriptors kept for it. It holds a bound of them and closes the rest at once, says
// each cause in one line (another user's refusals in a line a kind an interval), stays within
// its memory bound, pauses between its tries of an accept that finds no descriptor, answers a
// UI that reads meanwhile, within a second while the crowd it holds floods it, or once
// descriptors are free, and stops in its usual time; a plain start and stop says no error and
// waits for no pause of its accept loops.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "UiBridge/CWebSocketServer.h"
#include "UiTestSupport.h"
#include "WsTestClient.h"
#include "platform/acceptgate/accept_gate.h"
#include "platform/peercred/idle_clients.h"
#include "platform/peercred/other_user_churn.h"
#include "platform/peercred/refusal_log.h"
#include "platform/sim/flooding_clients.h"
#include "platform/sim/process_status.h"
#include "platform/sim/silent_crowd.h"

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
// Test constants only; real ones are provisioned with the SDK.
constexpr const char* kKeyConstants =
    "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n"
    "KeyConstantB = fedcba9876543210FEDCBA9876543210\n";
// The secure IPC channel's transport says at the error level that it makes its mutex, as it does
// at a start on a fresh machine.
constexpr const char* kMutexMade = "[CSecureIPCSharedMemLockUnlock]creat secure IPC shared mem mutex";
using sdk_host_test::kUsualStop;

// The web listener's websocket ports, plain and TLS.
constexpr std::uint16_t kPlainWebsocketPorts[] = {41087, 41083};
constexpr std::uint16_t kSecureWebsocketPorts[] = {41088, 41084};
// How soon a UI is served beside any crowd.
constexpr auto kUiServedWithin = std::chrono::seconds(3);
// What a crowd's client waits for its handshake: the host takes or closes each at once.
constexpr auto kCrowdHandshake = std::chrono::seconds(2);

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

// The processor time the program uses over `wall` of waiting: a loop that pauses between its
// tries uses a small share of it, one that spins all of it.
std::chrono::duration<double> processorTimeOver(pid_t pid, std::chrono::seconds wall) {
  const auto before = ulvor::platform::sim::cpuTime(pid);
  std::this_thread::sleep_for(wall);
  return ulvor::platform::sim::cpuTime(pid) - before;
}
constexpr auto kWatched = std::chrono::seconds(2);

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

  // The log's lines by their kind, digits left out: what a failure shows of what the log said.
  std::map<std::string, std::size_t> lineKinds() const {
    std::map<std::string, std::size_t> kinds;
    const auto log = sdkLog();
    for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
      end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string kind;
      for (auto i = at; i < end; ++i)
        if (log[i] < '0' || log[i] > '9') kind += log[i];
      ++kinds[kind];
    }
    return kinds;
  }
  static std::string grownKinds(const std::map<std::string, std::size_t>& before,
                                const std::map<std::string, std::size_t>& after) {
    std::string grown;
    for (const auto& [kind, n] : after) {
      const auto it = before.find(kind);
      const auto was = it == before.end() ? 0 : it->second;
      if (n > was) grown += "\n  " + std::to_string(n - was) + " x " + kind;
    }
    return grown;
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

TEST_F(HostConnectionBoundTest, AUiConnectedBeforeACrowdIsAnsweredWithinASecondWhileTheCrowdIsHeldWithItsRequests) {
  // The crowd needs a descriptor for each of its clients.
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
  const std::string settings = request("getCCSettings");
  const auto expected = answer(ui, settings);
  ASSERT_NE(expected, "");

  // Then a crowd of the user's processes: the host holds as many as its bound leaves beside the
  // UI, and each of those sends its requests all at once and reads nothing.
  ulvor::platform::sim::SilentCrowd crowd(port, kFlooders);
  EXPECT_EQ(crowd.size() + 1, ulvor::platform::acceptgate::kMaxHeldConnections);
  ASSERT_EQ(crowd.send(settings, kRequestsEach), crowd.size());
  // The UI's requests meanwhile wait for a turn of each other client, not for the crowd's
  // requests that came before them: each is answered within a second, as a UI that works is.
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("request " + std::to_string(n));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(answer(ui, settings), expected);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(1))
        << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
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
    // It is tried again after a pause, not at once: the host does not spin on the client waiting.
    const auto used = processorTimeOver(host.pid(), kWatched);
    EXPECT_LT(used, std::chrono::duration<double>(kWatched) / 4)
        << "the host used " << used.count() << " s of processor time in " << kWatched.count()
        << " s out of descriptors";
  }
  // They gone, descriptors are free again and the host accepts again.
  EXPECT_TRUE(aNewUiIsServed()) << host.output();
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << host.output();
  // Said once, however often the accept was tried again.
  EXPECT_EQ(count(sdkLog(), kAcceptCause), 1u) << host.output();
}

TEST_F(HostConnectionBoundTest, APlainStartAndStopSaysNoErrorAndTheStopWaitsForNoPauseOfTheAcceptLoops) {
  // Every service set up: the secure IPC channel's keys are there.
  env.writeSecureIpcSettings(kKeyConstants);
  HostProcess host({"--make-certificate"}, {{"ALLUSERSPROFILE", env.programData().string()}});
  ASSERT_TRUE(host.waitReady()) << host.output();
  ASSERT_EQ(host.stop(SIGTERM, kUsualStop), 0) << host.output();
  std::string errors;
  for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk")))
    if ((line.rfind("LOG_ERROR:", 0) == 0 || line.rfind("LOG_FATAL:", 0) == 0) &&
        line.find(kMutexMade) == std::string::npos)
      errors += line + "\n";
  EXPECT_EQ(errors, "");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // An idle host's stop ends its accept loops at once, none of them pausing to try again; a
  // sanitizer's own work at the exit (its leak check, its reports) is part of the stop there.
  EXPECT_LT(host.stop_took(), ulvor::platform::acceptgate::kAcceptRetry) << host.stop_took().count() << " ms";
#endif
}

// The host's table of descriptors, and the softphones tried on each websocket port of its web
// listener, more than the table holds: at the host's own table the listener's bound holds them,
// at a service's usual one the descriptors it keeps for the UI port and the rest of the host.
struct WebCrowd {
  const char* name;
  rlim_t table;
  std::size_t softphonesEach;
  bool reachesTheReserve;
};

void PrintTo(const WebCrowd& crowd, std::ostream* out) { *out << crowd.name; }

// No agent runs meanwhile: its call-control client would be one more client of the host's, in
// its log and, gone before it is looked up, among its refusals or a crowd's lines. The agent's
// port is held first, as every test that holds both holds them.
struct AgentPortHeld {
  sdk_test::FixedPortLock agentPort{kAgentUiPort};
};

class HostWebCrowdTest : private AgentPortHeld,
                         public HostConnectionBoundTest,
                         public ::testing::WithParamInterface<WebCrowd> {};

TEST_P(HostWebCrowdTest, SoftphonesTriedPastTheTableOfDescriptorsLeaveTheUiPortItsOwnAndAUiIsServedAtOnce) {
  const auto crowd = GetParam();
  // The clients need a descriptor each.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_GT(limit.rlim_cur, 4 * crowd.softphonesEach + 256) << "the test cannot open its clients";
  using Softphone = weblistener_test::WsTestClient<false>;

  HostProcess host({"--make-certificate"}, {{"ALLUSERSPROFILE", env.programData().string()}});
  ASSERT_TRUE(host.waitReady()) << host.output();
  rlimit table{};
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &table), 0);
  table.rlim_cur = crowd.table;
  ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, &table, nullptr), 0);
  // A softphone that reads, there before the crowd; what its opening says is what each softphone
  // let in says.
  const auto atStart = settledLogLines();
  Softphone early(kPlainWebsocketPorts[0]);
  ASSERT_TRUE(early.waitState(Softphone::State::open));
  ASSERT_NE(early.message(0).find("SocketConnected"), std::string::npos);
  const auto beforeCrowd = settledLogLines();
  const auto softphoneSays = beforeCrowd - atStart;
  const auto kindsBeforeCrowd = lineKinds();
  // The websocket ports' gates' own lines in the log: a connection closed at once, or an accept
  // that found no descriptor, and the counts of those that came after.
  const auto gateLines = [this] {
    static const std::regex gate(
        "(Closing new connections at once: |Closed [0-9]+ more new connections? at once in the last [0-9]+ s: "
        "|Cannot accept connections on |Failed [0-9]+ more accepts? on )the websocket listener on ");
    const auto log = sdkLog();
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), gate), std::sregex_iterator()));
  };
  const auto gateBefore = gateLines();
  const auto crowdStart = std::chrono::steady_clock::now();
  [[maybe_unused]] const auto idle = ulvor::platform::sim::residentBytes(host.pid());

  // Softphones that never read, on every websocket port.
  using ulvor::platform::sim::FloodingClients;
  std::vector<std::unique_ptr<FloodingClients>> crowds;
  for (const auto port : kPlainWebsocketPorts)
    crowds.push_back(std::make_unique<FloodingClients>(port, crowd.softphonesEach, "", 0, kCrowdHandshake,
                                                       FloodingClients::Transport::kPlain));
  for (const auto port : kSecureWebsocketPorts)
    crowds.push_back(std::make_unique<FloodingClients>(port, crowd.softphonesEach, "", 0, kCrowdHandshake));
  std::size_t letIn = 0;
  for (const auto& each : crowds) {
    EXPECT_EQ(each->connected(), crowd.softphonesEach);
    EXPECT_LE(each->handshaken(), ulvor::platform::acceptgate::kMaxHeldConnections);
    letIn += each->handshaken();
  }
  // Those turned away, by a port's bound or by the descriptors kept, cost the log no line but
  // the gate's own; those let in what the early one did. A gate says each of its three causes (its
  // bound, the descriptors it keeps, an accept without a descriptor) at its first, and then a count
  // an interval, however many it lets in between.
  const auto turnedAway = 4 * crowd.softphonesEach - letIn;
  EXPECT_GT(turnedAway, 0u);
  const auto crowdSays = settledLogLines() - beforeCrowd;
  const auto gateSays = gateLines() - gateBefore;
  const auto intervals = static_cast<std::size_t>((std::chrono::steady_clock::now() - crowdStart) /
                                                  ulvor::platform::peercred::kRefusalInterval) +
                         1;
  constexpr std::size_t kGateCauses = 3;
  constexpr std::size_t kPorts = std::size(kPlainWebsocketPorts) + std::size(kSecureWebsocketPorts);
  EXPECT_LE(crowdSays - gateSays, letIn * softphoneSays)
      << crowdSays << " lines, " << gateSays << " of them the gates', for " << letIn << " softphones let in, "
      << softphoneSays << " each, and " << turnedAway << " turned away; the lines said:"
      << grownKinds(kindsBeforeCrowd, lineKinds());
  // A cause's first line and a count line an interval, of each port.
  EXPECT_LE(gateSays, kGateCauses * kPorts * 2 * intervals)
      << gateSays << " lines of the gates for " << turnedAway << " turned away and " << letIn << " let in";
  // Every softphone of the crowd taken or closed, a new UI is served at once.
  const auto asked = std::chrono::steady_clock::now();
  {
    TestClient ui(port);
    EXPECT_TRUE(ui.waitState(TestClient::State::open));
    EXPECT_EQ(withoutTimestamp(ui.message(0)), kConnected);
    EXPECT_EQ(answer(ui, kHeartbeat), kAlive);
  }
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(took, kUiServedWithin) << std::chrono::duration<double>(took).count() << " s";
  if (crowd.reachesTheReserve) {
    // The crowd reached the descriptors kept for the rest of the host, said in a line.
    const std::string kept = "descriptors under the open-file limit of " + std::to_string(crowd.table);
    EXPECT_TRUE(eventually([&] { return count(sdkLog(), kept) > 0; })) << host.output();
  }
  // The softphone there before is served on; one more is closed at once.
  auto at = early.frameCount();
  early.send(R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Early","ProtocolVersion":"2.0"})");
  std::string acknowledged;
  for (std::string text; acknowledged.empty() && !(text = early.message(at)).empty(); ++at)
    if (text.find(R"("EventType":"Acknowledgement")") != std::string::npos) acknowledged = text;
  EXPECT_NE(acknowledged, "");
  Softphone late(kPlainWebsocketPorts[0]);
  EXPECT_TRUE(late.waitState(Softphone::State::failed));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // AddressSanitizer's quarantine and ThreadSanitizer's shadow memory make the resident size say
  // nothing of what the host holds; the plain build measures it.
  const auto peak = ulvor::platform::sim::peakResidentBytes(host.pid());
  EXPECT_LT(peak, idle + kWithinIdle) << "the host's resident size reached " << peak << " bytes, " << idle
                                      << " when idle";
#endif
  // The crowd still there.
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << host.output();
}

INSTANTIATE_TEST_SUITE_P(Tables, HostWebCrowdTest,
                         ::testing::Values(WebCrowd{"TheHostsOwn", 2048, 520, false},
                                           WebCrowd{"AServicesUsual", 1024, 300, true}),
                         [](const ::testing::TestParamInfo<WebCrowd>& info) { return info.param.name; });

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

// A port whose bound the served user's clients fill, and another user's churn on it beside
// them: the bound turns every churned connection away before the peer lookup, and such a
// connection costs the host no task of its executor and no line but the bound's own, said once.
struct FullPort {
  const char* name;
  std::uint16_t port;
  ulvor::platform::sim::FloodingClients::Transport transport;
};

void PrintTo(const FullPort& row, std::ostream* out) { *out << row.name; }

// The clients the served user holds: the bound and a few it turns away, so that it is full.
constexpr std::size_t kPastTheBound = 8;
// How long the churn goes on, and what it may add to the log: the bound's count, and a line or
// two the host says of its own meanwhile.
constexpr auto kChurnFor = std::chrono::seconds(3);
constexpr std::size_t kFewLines = 4;
// The thread that runs the host's tasks.
constexpr const char* kExecutor = "sdk-executor";

class HostFullPortChurnTest : public HostChurnTest, public ::testing::WithParamInterface<FullPort> {};

TEST_P(HostFullPortChurnTest, AnotherUsersChurnPastTheBoundCostsNoTaskAndNoLineButTheBoundsOwn) {
  if (!ulvor::platform::peercred::testing::canProbeAsOtherUser()) GTEST_SKIP() << "needs root to connect as another user";
  const auto& row = GetParam();
  using ulvor::platform::acceptgate::kMaxHeldConnections;
  using ulvor::platform::sim::threadCpuTime;
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady()) << host.output();
  // The port may take its first client a moment after the host says it is ready.
  using ulvor::platform::sim::FloodingClients;
  ASSERT_TRUE(eventually([&] { return FloodingClients(row.port, 1, "", 0, kCrowdHandshake, row.transport).handshaken() == 1; }))
      << host.output();
  FloodingClients held(row.port, kMaxHeldConnections + kPastTheBound, "", 0, kCrowdHandshake, row.transport);
  ASSERT_EQ(held.connected(), kMaxHeldConnections + kPastTheBound);
  ASSERT_LE(held.handshaken(), kMaxHeldConnections);
  const std::string bound = "Closing new connections at once: the ";
  ASSERT_TRUE(eventually([&] { return count(sdkLog(), bound) > 0; })) << host.output();
  const auto before = settledLogLines();
  const auto executorBefore = threadCpuTime(host.pid(), kExecutor);
  ASSERT_TRUE(executorBefore) << "the host has no thread " << kExecutor;

  std::uint64_t made = 0;
  {
    ulvor::platform::peercred::testing::OtherUserChurn churn(row.port, kClosingChurners, kWaitingChurners);
    ASSERT_TRUE(eventually([&] { return churn.started() + churn.failed() == churn.processes(); }));
    ASSERT_EQ(churn.failed(), 0u);
    std::this_thread::sleep_for(kChurnFor);
    churn.stop();
    made = churn.connections();
    EXPECT_GT(churn.closedByTheServer(), 0u);
  }
  const auto executorUsed = threadCpuTime(host.pid(), kExecutor).value_or(*executorBefore) - *executorBefore;
  const auto grown = settledLogLines() - before;
  EXPECT_LE(grown, kFewLines) << grown << " lines for " << made << " connections turned away";
  // Idle beside the churn: a task a connection would keep it busy for a share of it.
  EXPECT_LT(executorUsed, std::chrono::duration<double>(kChurnFor) / 20)
      << "the executor used " << executorUsed.count() << " s of processor time over " << made
      << " connections turned away";
  // Every one turned away by the bound, said once and then counted: none reached the peer lookup.
  EXPECT_EQ(count(sdkLog(), bound), 1u);
  EXPECT_EQ(ulvor::platform::peercred::testing::refusalsSaid(sdkLog()).refused, 0u);
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << host.output();
}

INSTANTIATE_TEST_SUITE_P(
    Ports, HostFullPortChurnTest,
    ::testing::Values(FullPort{"UiClients", talv_sdk::uibridge::kUiListenPort,
                               ulvor::platform::sim::FloodingClients::Transport::kTls},
                      FullPort{"PlainWebsocket", kPlainWebsocketPorts[0],
                               ulvor::platform::sim::FloodingClients::Transport::kPlain}),
    [](const ::testing::TestParamInfo<FullPort>& info) { return info.param.name; });

}  // namespace
