// talv-sdk-host as its own process with a UI client that never reads what the host sends it
// (a hung UI with its socket open, or any process of the user): the host holds a bounded
// amount for it, serves its other clients meanwhile and stops in its usual time.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "UiBridge/CWebSocketServer.h"
#include "UiTestSupport.h"
#include "platform/sim/never_reading_ws_client.h"
#include "platform/sim/process_status.h"
#include "platform/wsclientbound/bounds.h"

namespace {

using namespace uibridge_test;
using sdk_host_test::HostProcess;
using talv_sdk::uibridge::CWebSocketServer;
using ulvor::platform::sim::FloodingClients;
using ulvor::platform::sim::NeverReadingWsClient;

// A UI client over TLS 1.2 which never reads what the host sends it: it writes frames
// (requests, pings) as fast as the kernel takes them, or nothing at all, and reads only when the
// test asks it to take everything up to the host's close.
class NeverReadingClient : public NeverReadingWsClient {
 public:
  explicit NeverReadingClient(std::uint16_t port) : NeverReadingWsClient(port, kWaitLimit, Transport::kTls) {}
};

// A change of the call-control settings, which the host saves and pushes to every client.
std::string settingsChange(const std::string& softphone) {
  return request("setCCSettings", R"({"DefaultSP":{"SPName":")" + softphone + R"("}})");
}

// Sends the request and returns its answer, the first response among the messages that follow
// (the notifications pushed meanwhile come between), its time stamp replaced; "" when none comes.
std::string answer(TestClient& client, const std::string& text) {
  auto at = client.messageCount();
  client.send(text);
  for (std::string message; !(message = client.message(at)).empty(); ++at)
    if (message.find(R"("type":"response")") != std::string::npos) return withoutTimestamp(message);
  return "";
}

const std::string kHeartbeat = request("heartBeatMsg");
const std::string kAlive = response("heartBeatMsg", R"({"status":"alive"})");

using sdk_host_test::kUsualStop;

class HostClientBacklogTest : public ::testing::Test {
 protected:
  // How often the SDK log, in its kept files too, holds the line of the server with that text.
  std::size_t serverLines(const std::string& text) const {
    std::size_t found = 0;
    const std::string end = ":" + text;
    const auto current = env.sdkLogFile("TalvCallControlSdk");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(current.parent_path(), ec), last; !ec && it != last; it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (name.rfind(current.stem().string(), 0) != 0 || it->path().extension() != ".log") continue;
      for (const auto& line : sdk_test::logMessages(it->path()))
        found += line.find("CWebSocketServer::") != std::string::npos && line.size() >= end.size() &&
                 line.compare(line.size() - end.size(), end.size(), end) == 0;
    }
    return found;
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  sdk_test::SdkTestEnvironment env;
  const std::uint16_t port = talv_sdk::uibridge::kUiListenPort;
};

TEST_F(HostClientBacklogTest, AClientThatNeverReadsIsNotBufferedOthersAreServedAndTheHostStopsInItsUsualTime) {
  HostProcess host({"--make-certificate"}, ulvor::platform::sim::heldMemoryOnly());
  ASSERT_TRUE(host.waitReady());
  TestClient other(port);
  ASSERT_TRUE(other.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(other.message(0)), kConnected);
  EXPECT_EQ(answer(other, kHeartbeat), kAlive);

  // Requests the host saves and answers (and pushes to every client), or pings, each a few
  // dozen bytes, far more of them than the kernel's buffers between the two ends hold.
  const std::vector<std::string> changes = {FloodingClients::maskedText(settingsChange("One")),
                                            FloodingClients::maskedText(settingsChange("Two"))};
  const std::vector<std::string> pings = {FloodingClients::maskedFrame("still there?", 0x9)};
  constexpr std::size_t kBudget = 64 * 1024 * 1024;
  const struct {
    const char* what;
    const std::vector<std::string>& frames;
    bool leaves;
  } rows[] = {{"sends requests and leaves", changes, true},
              {"pings and leaves", pings, true},
              {"sends requests and stays until the stop", changes, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("a client that never reads ") + row.what);
    const long before = static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024);
    ASSERT_GT(before, 0);
    NeverReadingClient flooder(port);
    ASSERT_TRUE(flooder.open());
    flooder.flood(row.frames, kBudget);
    // The host stops reading it: its further frames stay in the kernel's buffers.
    EXPECT_TRUE(flooder.floodStalls(kWaitLimit)) << flooder.written() << " bytes of frames taken";
    // Not buffered: had the host kept its requests or their answers, its memory would have
    // risen by at least what it took in; it rose by far less.
#if !defined(__SANITIZE_THREAD__)
    // (Under ThreadSanitizer the host's shadow memory grows resident beside all it touches.)
    const long rise = static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024) - before;
    EXPECT_LT(rise, static_cast<long>(kBudget / 1024 / 4))
        << "the host's memory rose by " << rise << " KiB for " << flooder.written() << " bytes of frames";
#endif
    // Meanwhile another client is answered.
    EXPECT_EQ(answer(other, kHeartbeat), kAlive);
    if (row.leaves) {
      flooder.leave();
      // What it left queued is dropped with it, not handled ahead of the others.
      EXPECT_EQ(answer(other, kHeartbeat), kAlive);
      continue;
    }
    EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0) << "the stop took " << host.stop_took().count() << " ms";
  }
}

TEST_F(HostClientBacklogTest, AClientThatLeavesWhatIsPushedToEveryClientUnreadIsClosedWith1008) {
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  TestClient setter(port);
  ASSERT_TRUE(setter.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(setter.message(0)), kConnected);
  // Connected, and never reading the notification of it or anything after.
  NeverReadingClient hung(port);
  ASSERT_TRUE(hung.open());
  const std::string closed = "Closed a UI client (" + hung.name() + ") that left more than " +
                             std::to_string(ulvor::platform::wsclientbound::kMaxUnsentBytes) + " bytes of answers unread";

  // Each change is pushed to every client, the one that never reads among them: two
  // notifications of the longest default softphone the settings take, alternately. The
  // notifications' bytes, as the setter got them, are what was pushed to that client too.
  const std::string names[] = {std::string(256, 'a'), std::string(256, 'b')};
  std::size_t pushed = 0;
  std::size_t counted = setter.messageCount();
  // Far more than what one change pushes, which may reach one client before the other.
  constexpr std::size_t kOneChangeAtMost = 64 * 1024;
  // Once more was pushed to it than the bound and what the kernels hold of it (TLS records,
  // longer than the frames they carry), the host has held more than the bound for it.
  const auto pastTheBound = [&] {
    return pushed > ulvor::platform::wsclientbound::kMaxUnsentBytes + hung.heldByKernels() + kOneChangeAtMost;
  };
  for (std::size_t n = 0; !pastTheBound(); ++n) {
    ASSERT_LT(pushed, 4 * ulvor::platform::wsclientbound::kMaxUnsentBytes) << "the host kept all that was pushed to the client";
    ASSERT_NE(answer(setter, settingsChange(names[n % 2])), "");
    for (; counted < setter.messageCount(); ++counted) {
      const auto message = setter.message(counted);
      if (message.find(R"("type":"notification")") != std::string::npos) pushed += message.size();
    }
  }
  // Closed with the reason, which it reads after all that was sent before; the close waits
  // behind what it left unread for a bounded time only, and a client that has not taken all of
  // that by then (a loaded machine) finds its connection ended without it.
  std::string reason;
  const int code = hung.readToTheClose(reason);
  // Said in one line.
  ASSERT_TRUE(eventually([&] { return serverLines(closed) > 0; }));
  EXPECT_EQ(serverLines(closed), 1u);
  if (code != 0) {
    EXPECT_EQ(code, websocketpp::close::status::policy_violation) << pushed << " bytes pushed";
    EXPECT_EQ(reason, "answers left unread");
  }
  // The other client is served on.
  EXPECT_EQ(answer(setter, kHeartbeat), kAlive);
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0);
}

TEST_F(HostClientBacklogTest, AClientThatReadsGetsEveryAnswerInOrderOnAnOpenConnectionHoweverManyRequestsItPipelines) {
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  TestClient client(port);
  ASSERT_TRUE(client.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(client.message(0)), kConnected);
  // Far more in flight than the host lets wait to be handled, in rounds on one connection. Every
  // tenth an unknown command, numbered: its answer, an error naming it, shows the order.
  constexpr std::size_t kInFlight = 5000;
  constexpr std::size_t kRounds = 5;
  std::size_t at = 1;
  for (std::size_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> expected;
    for (std::size_t n = 0; n < kInFlight; ++n) {
      if (n % 10 != 9) {
        client.send(kHeartbeat);
        expected.push_back(kAlive);
        continue;
      }
      const std::string numbered = "probe" + std::to_string(round) + "_" + std::to_string(n);
      client.send(request(numbered));
      expected.push_back(response(numbered, R"({"error":"Invalid Command Received: )" + numbered + R"("})"));
    }
    std::size_t answered = 0;
    for (; answered < expected.size(); ++answered, ++at) {
      const auto message = client.message(at);
      if (message.empty()) break;
      if (withoutTimestamp(message) != expected[answered]) {
        ADD_FAILURE() << "answer " << answered << ": " << message << "\nwhere " << expected[answered] << " was due";
        break;
      }
    }
    ASSERT_EQ(answered, expected.size()) << "answers of the round, the client's close code " << client.closeCode();
  }
  // Still open, and still answered.
  EXPECT_EQ(answer(client, kHeartbeat), kAlive);
  EXPECT_EQ(client.closeCode(), 0);
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0);
}

TEST_F(HostClientBacklogTest, AClientThatReadsAndFloodsLargeRequestsHasFewOfThemKept) {
  HostProcess host({"--make-certificate"}, ulvor::platform::sim::heldMemoryOnly());
  ASSERT_TRUE(host.waitReady());
  TestClient client(port);
  ASSERT_TRUE(client.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(client.message(0)), kConnected);
  EXPECT_EQ(answer(client, kHeartbeat), kAlive);
  const long before = static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024);
  ASSERT_GT(before, 0);
  // Requests near the largest the host takes, all sent at once; the client reads every answer.
  const std::string large = request("heartBeatMsg", R"({"pad":")" + std::string(60 * 1024, 'x') + R"("})");
  constexpr std::size_t kRequests = 1000;
  const std::size_t flood = kRequests * large.size();
  std::size_t at = client.messageCount();
  for (std::size_t n = 0; n < kRequests; ++n) client.send(large);
  long most = before;
  std::size_t answered = 0;
  for (std::string message; answered < kRequests && !(message = client.message(at)).empty(); ++at) {
    answered += withoutTimestamp(message) == kAlive;
    most = std::max(most, static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024));
  }
  EXPECT_EQ(answered, kRequests);
  // Not buffered: had the host taken in the flood ahead of handling it, its memory would have
  // risen by at least the flood; a few of them at a time wait.
  EXPECT_LT(most - before, static_cast<long>(flood / 1024 / 4))
      << "the host's memory rose by " << most - before << " KiB for " << flood << " bytes of requests";
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0);
}

TEST_F(HostClientBacklogTest, TheRequestsAClientLeftWaitingWhenItWentAreNotApplied) {
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  TestClient observer(port);
  ASSERT_TRUE(observer.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(observer.message(0)), kConnected);
  // Setting changes, each pushed to every client once applied, all written at once; then the
  // client is killed, its socket closed with all that unread.
  constexpr std::size_t kChanges = 300;
  std::vector<std::string> changes;
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < kChanges; ++n) {
    changes.push_back(FloodingClients::maskedText(settingsChange("Leaver" + std::to_string(n))));
    bytes += changes.back().size();
  }
  {
    NeverReadingClient leaver(port);
    ASSERT_TRUE(leaver.open());
    leaver.flood(changes, bytes);
    ASSERT_TRUE(eventually([&] { return leaver.written() >= bytes; }));
    // Some of them applied: the host has read them.
    ASSERT_TRUE(eventually([&] {
      for (std::size_t n = 0; n < observer.messageCount(); ++n)
        if (observer.message(n).find(R"("SPName":"Leaver)") != std::string::npos) return true;
      return false;
    }));
    leaver.leave();
  }
  // Once the host has dropped the client (its close handled, on the executor after what was
  // queued before it), a change of the observer's own marks the time; then as many requests of
  // the observer as the client sent give what it left waiting turns to be applied in.
  std::size_t marked = 0;
  EXPECT_NE(answer(observer, settingsChange("Marker")), "");
  for (std::size_t n = observer.messageCount(); n-- > 0;)
    if (observer.message(n).find(R"("SPName":"Marker")") != std::string::npos) marked = n;
  ASSERT_GT(marked, 0u);
  for (std::size_t n = 0; n < kChanges; ++n) ASSERT_EQ(answer(observer, kHeartbeat), kAlive);
  std::size_t applied = 0;
  for (std::size_t n = marked; n < observer.messageCount(); ++n)
    applied += observer.message(n).find(R"("SPName":"Leaver)") != std::string::npos;
  // Those the host had begun when it learned of the close may still end; no turn of its
  // waiting requests comes.
  EXPECT_LT(applied, ulvor::platform::wsclientbound::kMaxWaitingRequests);
  EXPECT_EQ(host.stop(SIGTERM, kUsualStop), 0);
}

}  // namespace
