#include <gtest/gtest.h>

#include <poll.h>
#include <sys/time.h>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IncomingRequest.h"
#include "LoopHttpServer.h"
#include "RequestQueue.h"
#include "ListenerFixture.h"
#include "WebCallWatcher/CRestAPI.h"
#include "platform/peercred/other_user_probe.h"
#include "platform/sim/flooding_clients.h"
#include "platform/sim/never_reading_ws_client.h"
#include "platform/tcp/LoopbackTcp.h"

namespace {

using namespace weblistener_test;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
using Plain = WsTestClient<false>;
using Secure = WsTestClient<true>;

// A request any connected softphone has answered, and the answer.
constexpr const char* kProbe = R"({"Event":"Probe","EventType":"Request"})";
constexpr const char* kProbeAck = R"({"Event":"Probe","EventType":"Acknowledgement","ReturnCode":11})";

int nameNumber(const std::string& call) {
  // "GetWebSocketSFHandler(true,WSS SoftPhone N)"
  const auto at = call.rfind(' ');
  return std::stoi(call.substr(at + 1));
}

TEST_F(ListenerTest, EveryListenerServesOnLoopback) {
  start();
  for (const std::uint16_t port : {41085, 41081, 41086, 41082}) {
    const auto answer = httpRequest("POST", restUrl(port, "abc"));
    EXPECT_EQ(answer.code, CURLE_OK) << port;
    EXPECT_EQ(answer.status, 200) << port;
  }
  auto first = connect<false>(41087);
  auto second = connect<false>(41083);
  auto third = connect<true>(41084);
  auto fourth = connect<true>(41088);
  executor.Drain();
  std::vector<std::string> names;
  for (const auto& call : factory.calls()) {
    if (call.rfind("GetWebSocketSFHandler(true,WSS SoftPhone ", 0) == 0) names.push_back(call);
  }
  ASSERT_EQ(names.size(), 4u);
  // One count per transport, whichever server of the two is used.
  EXPECT_EQ(nameNumber(names[1]), nameNumber(names[0]) + 1);
  EXPECT_EQ(nameNumber(names[3]), nameNumber(names[2]) + 1);
  EXPECT_EQ(factory.plainSoftphones().size(), 2u);
  EXPECT_EQ(factory.tlsSoftphones().size(), 2u);
  EXPECT_EQ(std::string(kSocketConnected).size(), 69u);
}

// REST clients that connected and sent their requests before the services started all
// wait in the listening socket at once; each is taken and answered, none left for a
// later client to push through.
TEST_F(ListenerTest, ClientsWaitingBeforeTheStartAreEachAnswered) {
  manager = std::make_unique<WebCallWatcher::CWCWManager>(log, &factory, 41083, 41084, 41081, 41082);
  constexpr int kClientsPerPort = 6;
  const std::string request =
      "POST /drovane/callcontroller/abc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n";
  std::vector<std::pair<std::uint16_t, Poco::Net::StreamSocket>> clients;
  for (const std::uint16_t port : {41085, 41081}) {
    for (int i = 0; i < kClientsPerPort; ++i) {
      Poco::Net::StreamSocket client(Poco::Net::SocketAddress("127.0.0.1", port));
      client.sendBytes(request.data(), static_cast<int>(request.size()));
      client.setReceiveTimeout(Poco::Timespan(15, 0));
      clients.emplace_back(port, client);
    }
  }
  ASSERT_TRUE(manager->StartServices());
  for (auto& [port, client] : clients) {
    std::string answer;
    char buffer[512];
    try {
      for (int n; (n = client.receiveBytes(buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    } catch (const Poco::Exception& e) {
      ADD_FAILURE() << port << ": " << e.displayText();
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << port << ": " << answer;
  }
}

// A stop, or the end of the listener, that comes right after the start (its service
// thread perhaps not yet begun) ends it: nothing is left accepting.
TEST_F(ListenerTest, AStopOrAnEndRightAfterTheStartEndsTheListener) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    manager = std::make_unique<WebCallWatcher::CWCWManager>(log, &factory, 41083, 41084, 41081, 41082);
    ASSERT_TRUE(manager->StartServices());
    if (round % 2 == 0) {
      ASSERT_TRUE(manager->StopServices());
    }
    manager.reset();
    executor.Drain();
  }
}

TEST_F(ListenerTest, ListenersTakeNoOtherAddress) {
  start();
  // The same ports are free on another loopback address: nothing listens there.
  for (const auto port : kListenerPorts) {
    Poco::Net::ServerSocket probe;
    EXPECT_NO_THROW(probe.bind(Poco::Net::SocketAddress("127.0.0.2", port), false)) << port;
  }
}

TEST_F(ListenerTest, StopClosesEveryConnectionWithListenerClosedAndASecondStopOnlyLogs) {
  start();
  auto plain = connect<false>(41087);
  auto secure = connect<true>(41088);
  executor.Drain();
  ASSERT_TRUE(manager->StopServices());
  ASSERT_TRUE(plain->waitState(Plain::State::closed));
  ASSERT_TRUE(secure->waitState(Secure::State::closed));
  EXPECT_EQ(plain->closeCode(), 1000);
  EXPECT_EQ(secure->closeCode(), 1000);
  EXPECT_EQ(plain->closeReason(), kListenerClosed);
  EXPECT_EQ(secure->closeReason(), kListenerClosed);
  EXPECT_EQ(std::string(kListenerClosed).size(), 83u);
  EXPECT_EQ(log->count(LOG_INFO, "stops accepting new connections"), 1u);
  executor.Drain();
  EXPECT_EQ(factory.count("WSConnectionClosed(plain)"), 1u);
  EXPECT_EQ(factory.count("WSConnectionClosed(tls)"), 1u);
  EXPECT_EQ(factory.plainSoftphones()[0]->IsSoftphoneLoggedIn(), false);

  const auto before = log->count(LOG_ERROR, "Connection error: ");
  ASSERT_TRUE(manager->StopServices());
  EXPECT_EQ(log->count(LOG_ERROR, "Connection error: "), before + 4);
  // Nothing listens any more.
  EXPECT_NE(httpRequest("POST", restUrl(41085, "abc")).code, CURLE_OK);
}

TEST_F(ListenerTest, AStopWithoutStartStillStopsAndADestroyWithoutStopJoins) {
  manager = std::make_unique<WebCallWatcher::CWCWManager>(log, &factory, 0, 0, 0, 0);
  ASSERT_TRUE(manager->StopServices());
  manager.reset();
  start();
  auto plain = connect<false>(41083);
  EXPECT_EQ(httpRequest("POST", restUrl(41085, "abc")).status, 200);
  // Destroyed while its service threads run and a softphone is connected: the threads
  // end before the manager goes.
  manager.reset();
  EXPECT_NE(httpRequest("POST", restUrl(41085, "abc")).code, CURLE_OK);
}

// The TLS context of Poco's process-wide SSL manager, whose default server context any Poco
// server of the process made without a context of its own takes; null when it holds none (it
// then has no application configuration to make one from).
Poco::Net::Context::Ptr processDefaultServerContext() {
  try {
    return Poco::Net::SSLManager::instance().defaultServerContext();
  } catch (const Poco::Exception&) {
    return nullptr;
  }
}

// A listener's HTTPS context reads that listener's pair at each client's hello: it ends with
// the listener however the listener ends, so that nothing in the process can reach the ended
// listener's pair through it, and a listener made later in the same process serves TLS on
// every secure port.
TEST_F(ListenerTest, AListenersTlsContextEndsWithItAndALaterListenerServesTls) {
  struct Ending {
    const char* name;
    bool httpsPortTaken;  // another program holds 41086, so no HTTPS server is made
    bool stopped;         // stopped before it is destroyed, as the web softphone adapter does
  };
  const Ending endings[] = {
      {"stopped and destroyed, its HTTPS port held by another program", true, true},
      {"destroyed without a stop while it serves", false, false},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    {
      std::optional<Poco::Net::ServerSocket> taken;
      if (ending.httpsPortTaken) {
        taken.emplace();
        taken->bind(Poco::Net::SocketAddress("127.0.0.1", 41086), true, false);
        taken->listen(1);
      }
      start();
      if (!ending.httpsPortTaken) {
        EXPECT_EQ(httpRequest("POST", restUrl(41086, "abc")).status, 200);
      }
      if (ending.stopped) {
        ASSERT_TRUE(manager->StopServices());
      }
      manager.reset();
      executor.Drain();
    }
    if (const auto left = processDefaultServerContext()) {
      ADD_FAILURE() << "the process's SSL manager keeps a TLS context past the listener that made it";
#if defined(__SANITIZE_ADDRESS__)
      // A handshake on it reads the ended listener's pair, which AddressSanitizer reports; in
      // other builds that read is undefined, so the check above is all they make.
      Poco::Net::SecureServerSocket other(left);
      other.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
      other.listen(1);
      std::thread client([port = other.address().port()] {
        (void)httpRequest("GET", "https://127.0.0.1:" + std::to_string(port) + "/");
      });
      try {
        Poco::Net::SecureStreamSocket accepted(other.acceptConnection());
        accepted.completeHandshake();
      } catch (const Poco::Exception&) {
      }
      client.join();
#endif
    }

    start();
    for (const std::uint16_t port : {41086, 41082}) {
      EXPECT_EQ(httpRequest("POST", restUrl(port, "abc")).status, 200) << port;
    }
    connect<true>(41088);
    connect<true>(41084);
    ASSERT_TRUE(manager->StopServices());
    manager.reset();
    executor.Drain();
  }
}

struct TakenPortCase {
  std::uint16_t port;
  bool constructorThrows;
  const char* errorLine;
  std::vector<std::uint16_t> serving;
  std::vector<std::uint16_t> notServing;
};

class TakenPort : public ListenerTest, public ::testing::WithParamInterface<TakenPortCase> {};

TEST_P(TakenPort, ATakenPortLeavesTheOthersServing) {
  // Another program's listener, as one that shares no port.
  Poco::Net::ServerSocket taken;
  taken.bind(Poco::Net::SocketAddress("127.0.0.1", GetParam().port), true, false);
  taken.listen(1);
  if (GetParam().constructorThrows) {
    EXPECT_ANY_THROW(WebCallWatcher::CWCWManager(log, &factory, 0, 0, 0, 0));
    return;
  }
  start();
  EXPECT_EQ(log->count(LOG_ERROR, GetParam().errorLine), 1u);
  for (const auto port : GetParam().serving) {
    if (port == 41087 || port == 41083) {
      connect<false>(port);
    } else if (port == 41088 || port == 41084) {
      connect<true>(port);
    } else {
      EXPECT_EQ(httpRequest("POST", restUrl(port, "abc")).status, 200) << port;
    }
  }
  for (const auto port : GetParam().notServing) {
    EXPECT_NE(httpRequest("POST", restUrl(port, "abc")).code, CURLE_OK) << port;
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, TakenPort,
                         ::testing::Values(TakenPortCase{41081, true, "", {}, {}},
                                           TakenPortCase{41085, true, "", {}, {}},
                                           TakenPortCase{41086, false, "PoCo error: ", {41085, 41087, 41088}, {41082}},
                                           TakenPortCase{41082, false, "PoCo error: ", {41086, 41083}, {}},
                                           TakenPortCase{41087, false, "connection error: ", {41083, 41084, 41081}, {}}),
                         [](const auto& info) { return "Port" + std::to_string(info.param.port); });

TEST_F(ListenerTest, SecureWebsocketsTakeTlsTwelveOnlyAndHttpsTakesThirteen) {
  start();
  Secure thirteen(41088, TLS1_3_VERSION, TLS1_3_VERSION);
  EXPECT_TRUE(thirteen.waitState(Secure::State::failed));
  // The failure work runs on the executor and registers nothing, whether or not the
  // connection still exists by then.
  ASSERT_TRUE(waitFor([&] { return log->count(LOG_INFO, "Soft phone connection through WebSocket Failed.") == 1; }));
  EXPECT_TRUE(factory.tlsSoftphones().empty());
  connect<true>(41084);
  const auto https = httpRequest("POST", restUrl(41086, "abc"), "", /*tls13Only=*/true);
  EXPECT_EQ(https.code, CURLE_OK);
  EXPECT_EQ(https.status, 200);
}

// A key removed after the start fails the very next secure handshake, also that of the
// connection the server made ready for its next client before the removal, on the secure
// websocket and HTTPS servers alike; a secure softphone connected before goes on, plain
// websockets are untouched, and once a pair is back it serves at once, without a restart.
TEST_F(ListenerTest, AKeyRemovedAfterStartFailsNewSecureConnectionsUntilAPairIsBack) {
  start();
  // Once it has taken a client, the server has its next connection ready.
  auto connected = connect<true>(41088);
  std::filesystem::remove(certificateFolder() / talv_sdk::common_utils::localPrivateKeyFileName());
  EXPECT_NE(httpRequest("POST", restUrl(41086, "abc")).code, CURLE_OK);
  Secure client(41088);
  EXPECT_TRUE(client.waitState(Secure::State::failed));
  const auto missing = (certificateFolder() / talv_sdk::common_utils::localPrivateKeyFileName()).string() + ": missing";
  std::size_t keyLines = 0;
  for (const auto& line : log->lines()) {
    keyLines += line.type == LOG_ERROR && line.function == "WebCallWatcher::WCWManagerImpl::OnTLSInit" &&
                line.text == "connection error: the certificate pair does not load: " + missing;
  }
  EXPECT_GE(keyLines, 2u);
  EXPECT_EQ(connected->request(kProbe), kProbeAck);
  connect<false>(41087);

  writeTestCertificate(certificateFolder() / talv_sdk::common_utils::localCertificateFileName(),
                       certificateFolder() / talv_sdk::common_utils::localPrivateKeyFileName());
  EXPECT_EQ(httpRequest("POST", restUrl(41086, "abc")).status, 200);
  connect<true>(41088);
}

// The manager's own answer to a frame that no handler takes: the payload after
// "WCW Manager : ", in the frame's opcode.
void expectTheFallbackAnswer(Plain& client) {
  EXPECT_EQ(client.request("abc"), "WCW Manager : abc");
  const auto before = client.frameCount();
  client.send("xyz", websocketpp::frame::opcode::binary);
  const auto answer = client.frame(before);
  EXPECT_EQ(answer.payload, "WCW Manager : xyz");
  EXPECT_EQ(answer.opcode, websocketpp::frame::opcode::binary);
}

TEST_F(ListenerTest, FramesOfAConnectionWithoutHandlerGetTheFallbackAnswer) {
  factory.withholdHandlers = true;
  start();
  auto client = connect<false>(41087);
  expectTheFallbackAnswer(*client);
}

// Once the hold for a connection's open work has run out, its frames are answered before that
// work has run.
TEST_F(ListenerTest, FramesReadBeforeTheOpenWorkHasRunGetTheFallbackAnswer) {
  start();
  executor.HoldNext();
  Plain client(41087);
  ASSERT_TRUE(client.waitState(Plain::State::open));
  ASSERT_TRUE(executor.WaitHeld());
  expectTheFallbackAnswer(client);
}

// A client that floods frames while its open work waits, and never reads their answers, is
// bounded as a softphone is: it is read no further, so its frames stay in the kernel's
// buffers, neither taken as work nor answered into memory, while another softphone is served.
// Whether the executor answers them (the answers wait unread) or is busy (the frames wait as
// work).
TEST_F(ListenerTest, AClientThatFloodsBeforeItsOpenWorkHasRunAndNeverReadsIsReadNoFurther) {
  start();
  auto other = connect<false>(41087);
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "executor busy" : "answers unread");
    executor.HoldNext();
    ulvor::platform::sim::NeverReadingWsClient flooder(41083,
                                                       std::chrono::duration_cast<std::chrono::seconds>(kWaitLimit));
    ASSERT_TRUE(flooder.open());
    ASSERT_TRUE(executor.WaitHeld());
    // Answered by the fallback: the hold has run out and the open work has still not run.
    ASSERT_EQ(flooder.exchange("abc"), "WCW Manager : abc");
    executor.SetBusy(busy);
    flooder.flood(ulvor::platform::sim::FloodingClients::maskedText(kProbe), 64 * 1024 * 1024);
    EXPECT_TRUE(flooder.floodStalls(kWaitLimit)) << flooder.written() << " bytes of frames taken";
    executor.SetBusy(false);
    EXPECT_EQ(other->request(kProbe), kProbeAck);
    flooder.leave();
    executor.ReleaseHeld();
    EXPECT_EQ(other->request(kProbe), kProbeAck);
  }
}

// A softphone whose open work the executor is slow to run holds up its own connection
// only: meanwhile a REST softphone and a second websocket softphone are answered and the
// held connection reads nothing; once its open work has run, its frames reach its handler
// in the order they came.
TEST_F(ListenerTest, ASlowOpenHoldsOnlyItsOwnConnection) {
  constexpr const char* kEstablish = R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Web"})";
  start();
  executor.HoldNext();
  Plain held(41083);
  ASSERT_TRUE(held.waitState(Plain::State::open));
  ASSERT_TRUE(executor.WaitHeld());
  held.send(kEstablish);
  held.send(kProbe);

  auto other = connect<false>(41087);
  EXPECT_EQ(other->request(kProbe), kProbeAck);
  EXPECT_EQ(httpRequest("POST", restUrl(41081, "Rest/login-logout"), R"({"SPName":"Rest"})").status, 200);
  const auto poll = httpRequest("GET", restUrl(41081, "Rest/CallEvents"));
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(poll.body, R"({"CallEvents":[]})");
  // Not a frame of the held connection was answered, by its handler or by the fallback.
  EXPECT_EQ(held.frameCount(), 0u);

  executor.ReleaseHeld();
  EXPECT_EQ(held.message(0), kSocketConnected);
  EXPECT_EQ(held.message(1), R"({"Event":"EstablishConnection","EventType":"Acknowledgement","ReturnCode":0})");
  EXPECT_EQ(held.message(2), kProbeAck);
  const auto softphones = factory.plainSoftphones();
  ASSERT_EQ(softphones.size(), 2u);
  EXPECT_EQ(softphones[1]->calls(), std::vector<std::string>{"WSSoftPhoneRegister(Web,,false,false,false)"});
}

TEST_F(ListenerTest, RestSoftphoneLogsInQueuesAndDrainsOverHttp) {
  start();
  const std::string login = R"({"SPName":"Web","OffHookSupport":"Yes","MuteSupport":"Yes"})";
  EXPECT_EQ(httpRequest("POST", restUrl(41085, "Web/login-logout"), login).status, 200);
  const auto created =
      httpRequest("POST", restUrl(41081, "Web/call"), R"({"CallID":"5","CallDirection":"Incoming"})");
  EXPECT_EQ(created.status, 200);
  const auto refused = httpRequest("PUT", restUrl(41086, "Web/holdcall"), "{}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"ErrorID":11,"ErrorString":"Invalid Json Message. Json Message doesn't contain call id field."})");
  auto handler = factory.GetRESTSFHandler(false, "Web");
  ASSERT_TRUE(handler);
  handler->SendCallAcceptEvent("5");
  handler->SendMuteEvent(true);
  const auto poll = httpRequest("GET", restUrl(41082, "Web/CallEvents?x=1"));
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(poll.body,
            R"({"CallEvents":[{"CallID":"5","Event":"InCallAccepted"},{"Event":"MuteSoftphone"}]})");
  EXPECT_EQ(httpRequest("GET", restUrl(41085, "Web/callevents")).body, R"({"CallEvents":[]})");
  EXPECT_EQ(factory.restAdapter("Web")->calls(),
            (std::vector<std::string>{"RESTSoftPhoneLogin(Web,,false,true,true)", "RESTSoftPhoneConnectionChanged(true)",
                                      "CallCreated(1,5)"}));
  // A softphone's own resource ends it: the terminate event, then the closing event.
  EXPECT_EQ(httpRequest("DELETE", restUrl(41085, "Web")).status, 200);
  EXPECT_EQ(factory.restAdapter("Web")->calls().back(), "RESTSoftPhoneTerminated(false)");
  EXPECT_EQ(handler->IsSoftphoneLoggedIn(), true);
}

TEST_F(ListenerTest, AnotherUsersConnectionIsClosedUnreadOnEveryPort) {
  namespace probe = ulvor::platform::peercred::testing;
  if (!probe::canProbeAsOtherUser()) GTEST_SKIP() << "connecting as another user needs root";
  start();
  // A plain server would answer this, a TLS one would answer it with an alert.
  const std::string request = "GET /abc HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const auto port : kListenerPorts) {
    const auto seen = probe::probeAsOtherUser(port, request, std::chrono::seconds(3));
    EXPECT_TRUE(seen.connected) << port;
    EXPECT_TRUE(seen.closed) << port;
    EXPECT_EQ(seen.reply, "") << port;
  }
  EXPECT_TRUE(waitFor([&] { return log->count("Refused a local peer of uid 65534") == kListenerPorts.size(); }));
  // The user's own softphones are served.
  EXPECT_EQ(httpRequest("POST", restUrl(41085, "abc")).status, 200);
  auto own = connect<false>(41087);
  // A refused connection was no softphone: no failure of one was handled on the executor, which
  // has run what was posted before the request above.
  EXPECT_EQ(log->count("Soft phone connection through WebSocket Failed."), 0u);
}

// Sends the bytes on a plain connection and reads until the server closes it.
std::string rawExchange(std::uint16_t port, const std::string& bytes) {
  const int fd = ::platform::tcp::ConnectLoopback(port);
  std::string answer;
  if (fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

// 16 MiB of small numbers: parsed whole, such a message would take some 40 times that.
std::string hugeJson() {
  std::string text = R"({"CallID":"1","Data":[0)";
  while (text.size() < 16 * 1024 * 1024) text += ",0";
  return text + "]}";
}

TEST_F(ListenerTest, AnOversizedMessageIsRefusedUnreadAndTheListenerServesOn) {
  start();
  for (const std::uint16_t port : {41085, 41081}) {
    // The head and the body's first bytes only: the answer comes without the rest read.
    const auto head = "POST /drovane/callcontroller/Web/call HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                      std::to_string(hugeJson().size()) + "\r\n\r\n" + hugeJson().substr(0, 4096);
    EXPECT_EQ(rawExchange(port, head).rfind("HTTP/1.1 413", 0), 0u) << port;
    EXPECT_EQ(httpRequest("POST", restUrl(port, "abc")).status, 200) << port;
  }
  for (const std::uint16_t port : {41087, 41084}) {
    SCOPED_TRACE(port);
    const bool secure = port == 41084;
    const auto check = [&](auto client) {
      client->send(hugeJson());
      ASSERT_TRUE(client->waitState(std::remove_reference_t<decltype(*client)>::State::closed));
      // The server's close frame races the client's own writing of the frame.
      EXPECT_TRUE(client->closeCode() == websocketpp::close::status::message_too_big ||
                  client->closeCode() == websocketpp::close::status::abnormal_close)
          << client->closeCode();
    };
    if (secure) check(connect<true>(port));
    else check(connect<false>(port));
  }
  auto again = connect<false>(41087);
  EXPECT_EQ(httpRequest("POST", restUrl(41081, "abc")).status, 200);
}

TEST_F(ListenerTest, ClientsThatNeverCompleteARequestAreClosed) {
  start();
  // A websocket client that never sends its upgrade request, a REST client that stops
  // inside its request's head.
  const auto open = [](std::uint16_t port, const std::string& bytes) {
    const int fd = ::platform::tcp::ConnectLoopback(port);
    EXPECT_GE(fd, 0);
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
  };
  const int silent = open(41087, "");
  const int halfway = open(41085, "POST /drovane/callcontroller/abc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  for (const int fd : {silent, halfway}) {
    // Closed by the server well within this wait (an error answer may come first).
    bool closed = false;
    for (pollfd p{fd, POLLIN, 0}; !closed && ::poll(&p, 1, 20000) == 1;) {
      char buffer[512];
      closed = ::recv(fd, buffer, sizeof buffer, 0) <= 0;
    }
    EXPECT_TRUE(closed);
    ::close(fd);
  }
}

// A REST client on a plain or secure port that sends its bytes in pieces, with pauses, and
// reads what the server sends until it closes.
class PieceClient {
 public:
  PieceClient(std::uint16_t port, bool secure) : m_fd(::platform::tcp::ConnectLoopback(port)) {
    m_connected = m_fd >= 0;
    if (!m_connected) return;
    const timeval patience{15, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (!secure) return;
    m_context = SSL_CTX_new(TLS_client_method());
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_fd);
    m_connected = SSL_connect(m_ssl) == 1;
  }
  ~PieceClient() {
    if (m_ssl != nullptr) SSL_free(m_ssl);
    if (m_context != nullptr) SSL_CTX_free(m_context);
    if (m_fd >= 0) ::close(m_fd);
  }
  PieceClient(const PieceClient&) = delete;
  PieceClient& operator=(const PieceClient&) = delete;

  bool connected() const { return m_connected; }
  int fd() const { return m_fd; }
  void send(const std::string& bytes) {
    const auto sent = m_ssl != nullptr ? SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()))
                                       : ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    EXPECT_EQ(sent, static_cast<ssize_t>(bytes.size()));
  }
  // What came, up to `until` when given, else up to the server's close.
  std::string read(const std::string& until = "") {
    std::string all;
    char buffer[4096];
    while (until.empty() || all.find(until) == std::string::npos) {
      const auto got = m_ssl != nullptr ? SSL_read(m_ssl, buffer, sizeof buffer) : ::recv(m_fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  }

 private:
  int m_fd;
  bool m_connected = false;
  SSL_CTX* m_context = nullptr;
  SSL* m_ssl = nullptr;
};

// What a client sends, piece by piece with a pause between pieces, as the softphone `id`, and
// how its one connection is answered.
struct PiecesCase {
  const char* name;
  std::function<std::vector<std::string>(const std::string& id)> pieces;
  const char* answer;  // how the answer begins; "" for a close without one
  // A piece the client waits for after its first piece, as a client that asks before its body.
  const char* interim = "";
  // Whether the softphone's log-in reached its handler.
  bool loggedIn = false;
};

std::string loginHead(const std::string& id, std::size_t length, const std::string& more = "") {
  return "POST /drovane/callcontroller/" + id + "/login-logout HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A softphone's log-in padded to `size` bytes; taken only when it came whole.
std::string loginBody(const std::string& id, std::size_t size) {
  std::string body = R"({"SPName":")" + id + R"(","MuteSupport":"Yes","Pad":")";
  body += std::string(size - body.size() - 2, 'x') + "\"}";
  return body;
}

// A request's head with a Content-Length header for each of `lengths`, as they are written.
std::string lengthsHead(const std::string& id, const std::vector<std::string>& lengths) {
  std::string head = "POST /drovane/callcontroller/" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& length : lengths) head += "Content-Length: " + length + "\r\n";
  return head + "\r\n";
}

// A head of `size` bytes, its padding in headers of the length HTTP's parser takes.
std::string longHead(const std::string& id, std::size_t size) {
  std::string head = "POST /drovane/callcontroller/" + id + " HTTP/1.1\r\n";
  for (int n = 0; head.size() + 4 < size; ++n) {
    const std::string name = "X-Pad" + std::to_string(n) + ": ";
    head += name + std::string(std::min<std::size_t>(4000, size - head.size() - name.size() - 4), 'x') + "\r\n";
  }
  return head + "\r\n";
}

std::vector<PiecesCase> piecesCases() {
  using Pieces = std::vector<std::string>;
  const auto bound = static_cast<std::size_t>(CRestAPI::kMaxBodyBytes);
  return {
      {"HeadAndBodyInPieces",
       [](const std::string& id) {
         const auto head = loginHead(id, 200);
         const auto body = loginBody(id, 200);
         return Pieces{head.substr(0, 20), head.substr(20), body.substr(0, 50), body.substr(50)};
       },
       "HTTP/1.1 200", "", true},
      {"BodyAtItsBound",
       [bound](const std::string& id) {
         const auto body = loginBody(id, bound);
         return Pieces{loginHead(id, bound), body.substr(0, 30000), body.substr(30000)};
       },
       "HTTP/1.1 200", "", true},
      {"BodyPastItsBound", [bound](const std::string& id) { return Pieces{loginHead(id, bound + 1), "{"}; },
       "HTTP/1.1 413"},
      {"ContinueAskedBeforeTheBody",
       [](const std::string& id) {
         return Pieces{loginHead(id, 200, "Expect: 100-continue\r\n"), loginBody(id, 200)};
       },
       "HTTP/1.1 200", "HTTP/1.1 100 Continue\r\n\r\n", true},
      {"HeadAtItsBound", [](const std::string& id) { return Pieces{longHead(id, WebCallWatcher::kMaxHeadBytes)}; },
       "HTTP/1.1 200"},
      {"HeadPastItsBound",
       [](const std::string& id) { return Pieces{longHead(id, WebCallWatcher::kMaxHeadBytes + 1)}; }, ""},
      {"HeadAtItsBoundWithoutItsEnd",
       [](const std::string& id) {
         std::string head = "POST /drovane/callcontroller/" + id + " HTTP/1.1\r\nX-Pad: ";
         head.resize(WebCallWatcher::kMaxHeadBytes, 'x');
         return Pieces{head};
       },
       ""},
      {"NoRequestLine", [](const std::string&) { return Pieces{std::string(40, 'x') + "\r\n\r\n"}; }, "HTTP/1.1 400"},
      {"ContentLengthNoNumber",
       [](const std::string& id) {
         return Pieces{"POST /drovane/callcontroller/" + id + " HTTP/1.1\r\nContent-Length: many\r\n\r\n"};
       },
       "HTTP/1.1 400"},
      // However the lengths are ordered, a head that gives two is framed by neither.
      {"ContentLengthsThatDifferShortFirst",
       [](const std::string& id) { return Pieces{lengthsHead(id, {"2", "40"}) + "{}"}; }, "HTTP/1.1 400"},
      {"ContentLengthsThatDifferLongFirst",
       [](const std::string& id) { return Pieces{lengthsHead(id, {"40", "2"}) + "{}"}; }, "HTTP/1.1 400"},
      {"ContentLengthWithASign", [](const std::string& id) { return Pieces{lengthsHead(id, {"+2"}) + "{}"}; },
       "HTTP/1.1 400"},
      {"ContentLengthsThatAgree", [](const std::string& id) { return Pieces{lengthsHead(id, {"2", "2"}) + "{}"}; },
       "HTTP/1.1 200"},
  };
}

void PrintTo(const PiecesCase& piecesCase, std::ostream* out) { *out << piecesCase.name; }

class RequestPieces : public ListenerTest, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(RequestPieces, AreServedOnceWholeWithinTheirBounds) {
  start();
  for (const std::uint16_t port : {41085, 41086}) {
    SCOPED_TRACE(port);
    const std::string id = "Web" + std::to_string(port);
    PieceClient client(port, port == 41086);
    ASSERT_TRUE(client.connected());
    const auto pieces = GetParam().pieces(id);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      client.send(pieces[i]);
      if (i == 0 && *GetParam().interim != '\0') {
        EXPECT_EQ(client.read(GetParam().interim), GetParam().interim);
      }
    }
    const auto sent = std::chrono::steady_clock::now();
    const std::string answer = client.read();
    // Answered, or closed as too long, as soon as it is: no request here waits for its deadline.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_LT(took, WebCallWatcher::kRequestDeadline) << "settled after " << took.count() << " ms";
    if (*GetParam().answer == '\0') {
      EXPECT_EQ(answer, "");
    } else {
      EXPECT_EQ(answer.rfind(GetParam().answer, 0), 0u) << answer.substr(0, 200);
    }
    if (GetParam().loggedIn) {
      // The log-in's body came whole to the softphone's handler.
      const auto adapter = factory.restAdapter(id);
      ASSERT_TRUE(adapter);
      ASSERT_FALSE(adapter->calls().empty());
      EXPECT_EQ(adapter->calls().front(), "RESTSoftPhoneLogin(" + id + ",,false,false,true)");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestPieces, ::testing::ValuesIn(piecesCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// While the executor starts nothing, as many whole requests as the pool has threads wait for
// it and as many more wait for a thread; those past them are closed unanswered, said once a
// wave, and the others are all answered once the executor is free again.
TEST_F(ListenerTest, RequestsPastThoseWaitingForThePoolAreClosedAndTheOthersAnswered) {
  start();
  ASSERT_EQ(httpRequest("POST", restUrl(41085, "first")).status, 200);
  const std::string line =
      "The REST listener on 127.0.0.1:41085 closes requests that find 64 others waiting for a thread of its pool";
  for (std::size_t wave = 1; wave <= 2; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    executor.SetBusy(true);
    const std::size_t held = WebCallWatcher::kPoolThreads + WebCallWatcher::kMaxWaitingRequests;
    const std::size_t past = 5;
    std::vector<std::unique_ptr<PieceClient>> clients;
    for (std::size_t n = 0; n < held + past; ++n) {
      clients.push_back(std::make_unique<PieceClient>(41085, false));
      ASSERT_TRUE(clients.back()->connected());
      clients.back()->send("POST /drovane/callcontroller/waiting" + std::to_string(n) +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (log->count(line) < wave && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The refused ones are closed while the executor is still busy.
    const auto closedNow = [&] {
      std::size_t closed = 0;
      for (auto& client : clients) {
        pollfd p{client->fd(), POLLIN, 0};
        closed += ::poll(&p, 1, 0) == 1;
      }
      return closed;
    };
    while (closedNow() < past && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::size_t closed = closedNow();
    executor.SetBusy(false);
    std::size_t answered = 0;
    std::size_t unanswered = 0;
    for (auto& client : clients) {
      const auto answer = client->read();
      answered += answer.rfind("HTTP/1.1 200", 0) == 0;
      unanswered += answer.empty();
    }
    EXPECT_EQ(closed, past);
    EXPECT_EQ(answered, held);
    EXPECT_EQ(unanswered, past);
    EXPECT_EQ(log->count(line), wave);
    EXPECT_EQ(httpRequest("POST", restUrl(41085, "after")).status, 200);
  }
}

// Requests that wait for a busy executor hold a thread of the pool each, and no more: an event
// poll, which the executor does not serve, is answered on a thread of its own while they wait.
TEST_F(ListenerTest, AnEventPollIsAnsweredWhileRequestsWaitForABusyExecutor) {
  start();
  ASSERT_EQ(httpRequest("POST", restUrl(41085, "Web/login-logout"), R"({"SPName":"Web"})").status, 200);
  executor.SetBusy(true);
  std::vector<std::unique_ptr<PieceClient>> waiting;
  for (int n = 0; n < 3; ++n) {
    waiting.push_back(std::make_unique<PieceClient>(41085, false));
    ASSERT_TRUE(waiting.back()->connected());
    waiting.back()->send("POST /drovane/callcontroller/waiting" + std::to_string(n) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  PieceClient events(41085, false);
  ASSERT_TRUE(events.connected());
  events.send("GET /drovane/callcontroller/Web/callevents HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(events.read().rfind("HTTP/1.1 200", 0), 0u);
  // Answered before any of those waiting was answered, or given up.
  std::size_t settled = 0;
  for (auto& client : waiting) {
    pollfd p{client->fd(), POLLIN, 0};
    settled += ::poll(&p, 1, 0) == 1;
  }
  EXPECT_EQ(settled, 0u);
  executor.SetBusy(false);
}

TEST_F(ListenerTest, WrongBrandGetsServiceUnavailable) {
  start();
  for (const char* path : {"/other/callcontroller/abc/call", "/"}) {
    const auto answer = httpRequest("PUT", "http://127.0.0.1:41085" + std::string(path), "{}");
    EXPECT_EQ(answer.status, 503) << path;
    EXPECT_EQ(answer.body, "") << path;
  }
}

}  // namespace
