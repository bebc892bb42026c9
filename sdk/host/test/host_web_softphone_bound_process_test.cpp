// talv-sdk-host as its own process with websocket softphones on the web listener: one that
// sends requests and never reads their acknowledgements is read no further and not buffered
// while a softphone beside it that reads gets every answer in order; while one floods and
// twenty open at once, or while TLS clients handshake on the secure ports as fast as they can, a
// REST request and another softphone's request wait for none of them; and one secure port's
// handshakes run on several threads at once.
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "WebListenerClients.h"
#include "WsTestClient.h"
#include "platform/sim/child_program.h"
#include "platform/sim/flooding_clients.h"
#include "platform/sim/never_reading_ws_client.h"
#include "platform/sim/process_status.h"

namespace {

using namespace std::chrono_literals;
using namespace web_listener_test;
using sdk_host_test::HostProcess;
using ulvor::platform::sim::ChildProgram;
using ulvor::platform::sim::FloodingClients;
using ulvor::platform::sim::NeverReadingWsClient;
using Softphone = weblistener_test::WsTestClient<false>;

constexpr std::uint16_t kWsPlmPort = 41083;
constexpr std::uint16_t kWssPort = 41088;
// A softphone's request the host answers with an acknowledgement that carries the call id.
std::string systemInformation(const std::string& callId) {
  return R"({"Event":"SystemInformation","EventType":"Request","CallID":")" + callId + R"("})";
}

// Sends the requests at once, then reads their acknowledgements: true when each comes, in the
// order of the requests.
bool answeredInOrder(Softphone& softphone, std::size_t requests) {
  const auto first = softphone.frameCount();
  for (std::size_t i = 0; i < requests; ++i) softphone.send(systemInformation(std::to_string(i)));
  for (std::size_t i = 0; i < requests; ++i) {
    const auto ack = softphone.message(first + i);
    if (ack.find(R"("CallID":")" + std::to_string(i) + R"(")") == std::string::npos ||
        ack.find(R"("Event":"SystemInformation")") == std::string::npos) {
      ADD_FAILURE() << "answer " << i << " was: " << ack;
      return false;
    }
  }
  return true;
}

// A softphone's registration and its login, as it sends them once connected.
std::string establish(const std::string& name) {
  return R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Softphone::)" + name +
         R"(","ProtocolVersion":"2.0"})";
}
const std::string kLogin = R"({"Event":"SPLoggedIn","EventType":"Request"})";

// A softphone connected and greeted: its first frame is the host's connection notification.
std::unique_ptr<Softphone> greeted(std::uint16_t port) {
  auto softphone = std::make_unique<Softphone>(port);
  if (!softphone->waitState(Softphone::State::open) || softphone->message(0).empty()) return nullptr;
  return softphone;
}

class HostWebSoftphoneBoundTest : public WebListenerProcessTest {
 protected:
  // The listener's variables, with the held memory measured as it is.
  std::map<std::string, std::string> measuredVariables() const {
    auto all = ulvor::platform::sim::heldMemoryOnly();
    for (const auto& [name, value] : variables()) all[name] = value;
    return all;
  }
};

TEST_F(HostWebSoftphoneBoundTest, ASoftphoneThatNeverReadsIsNotBufferedWhileOneThatReadsGetsEveryAnswerInOrder) {
  HostProcess host({"--make-certificate"}, measuredVariables());
  ASSERT_TRUE(host.waitReady());
  auto reader = greeted(kWsPort);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(answeredInOrder(*reader, 10));

  const long before = static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024);
  ASSERT_GT(before, 0);
  constexpr std::size_t kBudget = 32 * 1024 * 1024;
  NeverReadingWsClient flooder(kWsPort, kAnswerPatience);
  ASSERT_TRUE(flooder.open());
  flooder.flood(FloodingClients::maskedText(systemInformation("1")), kBudget);
  // The host stops reading it: its further requests stay in the kernel's buffers.
  EXPECT_TRUE(flooder.floodStalls(sdk_host_test::kWaitLimit)) << flooder.written() << " bytes of requests taken";
  // Not buffered: had the host kept the requests or their acknowledgements, its memory would
  // have risen by at least what it took in; it rose by far less.
#if !defined(__SANITIZE_THREAD__)
  // (Under ThreadSanitizer the host's shadow memory grows resident beside all it touches.)
  const long rise = static_cast<long>(ulvor::platform::sim::residentBytes(host.pid()) / 1024) - before;
  EXPECT_LT(rise, static_cast<long>(kBudget / 1024 / 4))
      << "the host's memory rose by " << rise << " KiB for " << flooder.written() << " bytes of requests";
#endif
  // Meanwhile the softphone beside it that reads gets every answer, in order.
  EXPECT_TRUE(answeredInOrder(*reader, 200));
  flooder.leave();
  // What it left waiting goes with it.
  EXPECT_TRUE(answeredInOrder(*reader, 10));
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0);
}

// The middle of the times, in milliseconds.
long median(std::vector<long> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? 0 : times[times.size() / 2];
}

// How long the exchange took, in milliseconds.
template <typename Exchange>
long timed(Exchange exchange) {
  const auto start = std::chrono::steady_clock::now();
  exchange();
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// One plain GET and one softphone request, each answered, their times added to `rest` and
// `softphone`.
template <typename Asking>
void timeAGetAndASoftphonesRequest(Asking& asking, int round, std::vector<long>& rest, std::vector<long>& softphone) {
  std::string answer;
  rest.push_back(timed([&] { answer = plainAnswer(kHttpPort); }));
  EXPECT_TRUE(answered(answer)) << answer;
  const auto at = asking.frameCount();
  softphone.push_back(timed([&] {
    asking.send(systemInformation(std::to_string(round)));
    answer = asking.message(at);
  }));
  EXPECT_NE(answer.find(R"("Event":"SystemInformation")"), std::string::npos) << answer;
}

// What a user notices as a wait: a request that waited behind another client's softphone
// messages or openings takes longer.
constexpr long kUnnoticedMs = 50;

TEST_F(HostWebSoftphoneBoundTest, WhileOneSoftphoneFloodsAndTwentyOpenARestRequestAndASoftphonesRequestWaitForNone) {
  HostProcess host({"--make-certificate"}, variables());
  ASSERT_TRUE(host.waitReady());
  auto asking = greeted(kWsPlmPort);
  ASSERT_TRUE(asking);
  ASSERT_TRUE(answeredInOrder(*asking, 1));

  // The flood registers a softphone, logs it in and out and ends it, over and over: each of
  // its messages is work for the core.
  std::string cycle;
  for (const auto& event : {establish("Flood"), kLogin, std::string(R"({"Event":"SPLoggedOut","EventType":"Request"})"),
                            std::string(R"({"Event":"TerminateConnection","EventType":"Request"})")})
    cycle += FloodingClients::maskedText(event);
  NeverReadingWsClient flooder(kWsPort, kAnswerPatience);
  ASSERT_TRUE(flooder.open());
  flooder.flood(cycle, 256 * 1024 * 1024);
  std::vector<long> rest, softphone;
  for (int round = 0; round < 5; ++round) {
    // Twenty softphones open at once, each on a thread of its own, while the requests go.
    std::vector<std::unique_ptr<Softphone>> opening(20);
    std::vector<std::thread> openers;
    for (std::size_t i = 0; i < opening.size(); ++i)
      openers.emplace_back([&opening, i, round] {
        opening[i] = std::make_unique<Softphone>(kWsPort);
        if (!opening[i]->waitState(Softphone::State::open)) return;
        opening[i]->send(establish("Opening" + std::to_string(round) + "-" + std::to_string(i)));
        opening[i]->send(kLogin);
      });
    for (int i = 0; i < 4; ++i) timeAGetAndASoftphonesRequest(*asking, round, rest, softphone);
    for (auto& opener : openers) opener.join();
    for (auto& each : opening) {
      EXPECT_TRUE(each->waitState(Softphone::State::open));
      EXPECT_FALSE(each->message(0).empty()) << "a softphone opening beside the flood is not greeted";
    }
  }
  EXPECT_LT(median(rest), kUnnoticedMs) << "GET on " << kHttpPort;
  EXPECT_LT(median(softphone), kUnnoticedMs) << "a softphone's request on " << kWsPlmPort;
  flooder.leave();
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0);
}

// A real TLS client process, OpenSSL's own, making full handshakes on the port one after the
// other as fast as it can until it is stopped.
std::unique_ptr<ChildProgram> handshaking(std::uint16_t port) {
  return std::make_unique<ChildProgram>(
      "/usr/bin/openssl",
      std::vector<std::string>{"s_time", "-connect", "127.0.0.1:" + std::to_string(port), "-new", "-time", "600"},
      std::map<std::string, std::string>{}, std::nullopt, ChildProgram::errors_t::joined);
}

// Whether a TLS client's handshake on the port completes, as a browser's before its request.
bool handshook(std::uint16_t port) {
  const int fd = connectTo(port);
  if (fd < 0) return false;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(context ? SSL_new(context.get()) : nullptr, &SSL_free);
  const bool done = ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_connect(ssl.get()) == 1;
  ::close(fd);
  return done;
}

// A handshake takes the host's processor a while: with clients handshaking on the secure ports
// as fast as they can, a handshake there waits for theirs. A plain request and a plain
// softphone's request wait for none of them: each is answered in less than half the time a
// client's handshake on a flooded port takes meanwhile, where on one thread for every port each
// would wait as long as that handshake.
TEST_F(HostWebSoftphoneBoundTest, WhileClientsHandshakeOnTheSecurePortsARestRequestAndASoftphonesRequestWaitForNone) {
  constexpr int kHandshakersAPort = 6;
  HostProcess host({"--make-certificate"}, variables());
  ASSERT_TRUE(host.waitReady());
  auto asking = greeted(kWsPort);
  ASSERT_TRUE(asking);
  ASSERT_TRUE(answeredInOrder(*asking, 1));
  std::vector<std::unique_ptr<ChildProgram>> handshakers;
  for (const auto port : {kHttpsPort, kWssPort})
    for (int i = 0; i < kHandshakersAPort; ++i) handshakers.push_back(handshaking(port));
  std::vector<long> rest, softphone, handshake;
  for (int round = 0; round < 40; ++round) {
    bool done = false;
    handshake.push_back(timed([&] { done = handshook(round % 2 == 0 ? kHttpsPort : kWssPort); }));
    EXPECT_TRUE(done);
    timeAGetAndASoftphonesRequest(*asking, round, rest, softphone);
  }
  handshakers.clear();
  const auto waited = median(handshake);
  EXPECT_LT(2 * median(rest), waited) << "a GET on " << kHttpPort << " beside handshakes of " << waited << " ms";
  EXPECT_LT(2 * median(softphone), waited) << "a softphone's request on " << kWsPort << " beside handshakes of "
                                           << waited << " ms";
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0);
}

// The processor time each of the secure ports' threads has had, in seconds: they are named
// "web-tls", then "web-tls-1", "web-tls-2" and on.
std::vector<double> secureThreadTimes(pid_t host) {
  std::vector<double> times;
  for (int place = 0;; ++place) {
    const auto used = ulvor::platform::sim::threadCpuTime(
        host, place == 0 ? std::string("web-tls") : "web-tls-" + std::to_string(place));
    if (!used) return times;
    times.push_back(used->count());
  }
}

// A handshake takes the host's processor a few milliseconds: the handshakes of one secure port
// run on several threads at once, so that clients handshaking again and again hold up no other
// client of their port on one thread. With clients handshaking as fast as they can on one
// secure port, 41086 and then 41088, the port's work is shared by more than one thread; where
// one thread served a port, it did all of it.
TEST_F(HostWebSoftphoneBoundTest, TheHandshakesOfOneSecurePortRunOnSeveralThreads) {
  constexpr int kHandshakers = 6;
  // Some hundreds of handshakes.
  constexpr double kWorkSeconds = 1.0;
  HostProcess host({"--make-certificate"}, variables());
  ASSERT_TRUE(host.waitReady());
  for (const auto port : {kHttpsPort, kWssPort}) {
    SCOPED_TRACE("port " + std::to_string(port));
    const auto before = secureThreadTimes(host.pid());
    auto since = [&] {
      auto times = secureThreadTimes(host.pid());
      for (std::size_t i = 0; i < times.size() && i < before.size(); ++i) times[i] -= before[i];
      return times;
    };
    auto all = [](const std::vector<double>& times) {
      double sum = 0;
      for (const double t : times) sum += t;
      return sum;
    };
    std::vector<std::unique_ptr<ChildProgram>> handshakers;
    for (int i = 0; i < kHandshakers; ++i) handshakers.push_back(handshaking(port));
    const auto until = std::chrono::steady_clock::now() + sdk_host_test::kWaitLimit;
    while (all(since()) < kWorkSeconds && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    handshakers.clear();
    const auto times = since();
    const double work = all(times);
    ASSERT_GE(work, kWorkSeconds) << "the handshakers never ran";
    // A thread that took a tenth of the port's work or more shares it.
    const auto sharing = std::count_if(times.begin(), times.end(), [&](double t) { return t >= work / 10; });
    std::string shares;
    for (const double t : times) shares += " " + std::to_string(t);
    EXPECT_GE(sharing, 2) << "the seconds of the secure ports' threads:" << shares;
  }
  EXPECT_EQ(host.stop(SIGTERM, kPatience), 0);
}

}  // namespace
