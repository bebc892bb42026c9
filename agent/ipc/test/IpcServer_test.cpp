#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIPCServerCommIntf.h"
#include "IpcTestSupport.h"
#include "UiPeer.h"
#include "platform/localcert/silent_ws_peer.h"
#include "platform/peercred/other_user_probe.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ssl.hpp>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

namespace ulvor::ulvorlink::testing {
namespace {

using RawClient = websocketpp::client<websocketpp::config::asio_tls_client>;

// A websocket peer that can send what the transport's own client never does (binary
// frames) and closes as websocketpp does, with a close handshake; it trusts any certificate.
class RawPeer {
 public:
  explicit RawPeer(const std::string& port) {
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio();
    client_.set_tls_init_handler([](websocketpp::connection_hdl) {
      return std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    });
    client_.set_open_handler([this](websocketpp::connection_hdl) { open_ = true; });
    std::error_code ec;
    auto con = client_.get_connection("wss://127.0.0.1:" + port, ec);
    hdl_ = con->get_handle();
    client_.connect(con);
    thread_ = std::thread([this] { client_.run(); });
  }
  ~RawPeer() {
    client_.stop();
    thread_.join();
  }
  bool waitOpen() {
    return eventually([this] { return open_.load(); });
  }
  void send(const std::string& payload, websocketpp::frame::opcode::value op) {
    std::error_code ec;
    client_.send(hdl_, payload, op, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void close() {
    std::error_code ec;
    client_.close(hdl_, websocketpp::close::status::normal, "", ec);
    ASSERT_FALSE(ec) << ec.message();
  }

 private:
  RawClient client_;
  websocketpp::connection_hdl hdl_;
  std::atomic<bool> open_{false};
  std::thread thread_;
};

class IpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
    ASSERT_TRUE(server);
    handler = std::make_shared<RecordingHandler>();
    server->start(handler);
    ASSERT_TRUE(server->waitListening(std::chrono::seconds(20)));
  }

  std::unique_ptr<IIPCClientInterface> connect(RecordingListener& listener) {
    const auto opened = countLines(*env.logHub, "Websocket Connection Established");
    auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener);
    client->start();
    EXPECT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
    // The client can see the opening handshake done before the server has taken it in.
    EXPECT_TRUE(eventually([&] { return countLines(*env.logHub, "Websocket Connection Established") > opened; }));
    return client;
  }

  static web::json::value message(int id) {
    auto v = web::json::value::object();
    v["MessageID"] = web::json::value::number(id);
    return v;
  }

  IpcEnvironment env;
  std::shared_ptr<IIPCServerInterface> server;
  std::shared_ptr<RecordingHandler> handler;
};

TEST_F(IpcServerTest, MessagesReachTheHandlerAndFramesReachTheUi) {
  RecordingListener listener;
  auto client = connect(listener);
  ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2053,"MessageType":1,"Data":{"deviceid":"d1"}})"), 0);
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_EQ(handler->messages()[0], R"({"Data":{"deviceid":"d1"},"MessageID":2053,"MessageType":1})");

  auto frame = web::json::value::parse(R"({"MessageID":2002,"MessageType":2,"Data":{"a":"\u00e9"}})");
  EXPECT_EQ(server->getCommInterface()->SendCallbackfunction(frame), 0);
  ASSERT_TRUE(listener.waitCount(1));
  EXPECT_EQ(listener.messages()[0], frame.serialize());
  EXPECT_EQ(server->listeningEndpoint(), "127.0.0.1:" + env.port);
}

TEST_F(IpcServerTest, NeitherHandshakeHeadersNorPayloadsAreLogged) {
  RecordingListener listener;
  auto client = connect(listener);
  ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2084,"Data":{"Token":"secret-value"}})"), 0);
  ASSERT_TRUE(handler->waitCount(1));
  for (const auto& line : env.logHub->lines()) {
    EXPECT_EQ(line.text.find("secret-value"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("Sec-WebSocket-Key"), std::string::npos) << line.text;
  }
}

TEST_F(IpcServerTest, SendingWithoutAUiReturnsOne) {
  EXPECT_EQ(server->getCommInterface()->SendCallbackfunction(message(2011)), 1);
  EXPECT_EQ(countLines(*env.logHub, " No Client is avaliable"), 1u);
}

TEST_F(IpcServerTest, OnlyTheFirstUiIsServedAndItsCloseIsReported) {
  RecordingListener first, second, third;
  auto a = connect(first);
  auto b = connect(second);
  // What the second sends is dropped, said once for it however much it sends.
  const std::string dropped = "Dropping what a client other than the UI sends (127.0.0.1:";
  for (int n = 0; n < 3; ++n) ASSERT_EQ(b->sendDataToServer(R"({"MessageID":2049})"), 0);
  ASSERT_TRUE(eventually([&] { return hasLineContaining(*env.logHub, kLogInfo, dropped); }));
  ASSERT_EQ(server->getCommInterface()->SendCallbackfunction(message(2011)), 0);
  ASSERT_TRUE(first.waitCount(1));
  ASSERT_EQ(a->sendDataToServer(R"({"MessageID":2060})"), 0);
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_EQ(handler->messages(), std::vector<std::string>{R"({"MessageID":2060})"});
  std::size_t said = 0;
  for (const auto& line : env.logHub->lines()) said += line.text.find(dropped) != std::string::npos;
  EXPECT_EQ(said, 1u);
  EXPECT_EQ(countLines(*env.logHub, "Websocket message recieved"), 1u);

  // The first UI goes: the handler hears 2088; the second stays unrecorded; a new UI is served.
  ASSERT_EQ(a->close(), 0);
  ASSERT_TRUE(handler->waitCount(2));
  EXPECT_EQ(handler->messages()[1], R"({"MessageID":2088})");
  auto c = connect(third);
  ASSERT_EQ(c->sendDataToServer(R"({"MessageID":2062})"), 0);
  ASSERT_TRUE(handler->waitCount(3));
  EXPECT_EQ(handler->messages()[2], R"({"MessageID":2062})");
  ASSERT_EQ(server->getCommInterface()->SendCallbackfunction(message(2012)), 0);
  ASSERT_TRUE(third.waitCount(1));
  EXPECT_TRUE(second.messages().empty());
  b.reset();  // an unrecorded close changes nothing
  ASSERT_EQ(server->getCommInterface()->SendCallbackfunction(message(2013)), 0);
  ASSERT_TRUE(third.waitCount(2));
}

TEST_F(IpcServerTest, BadFramesAreDroppedAndTheNextGoodOneIsServed) {
  RecordingListener listener;
  auto client = connect(listener);
  const std::vector<std::string> bad = {"not json", "[1,2,3]", "42", R"({"MessageID":2071})", ""};
  std::size_t expected = 0;
  for (const auto& frame : bad) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(client->sendDataToServer(frame), 0);
    ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2049})"), 0);
    ASSERT_TRUE(handler->waitCount(++expected));
    EXPECT_EQ(handler->messages().back(), R"({"MessageID":2049})");
  }
  EXPECT_EQ(countLines(*env.logHub, "Received Exit message from UI"), 1u);

  // 2071 given as a text, and an object without MessageID, go on to the handler.
  ASSERT_EQ(client->sendDataToServer(R"({"MessageID":"2071"})"), 0);
  ASSERT_EQ(client->sendDataToServer(R"({"Data":{}})"), 0);
  ASSERT_TRUE(handler->waitCount(expected + 2));
  EXPECT_EQ(handler->messages()[expected], R"({"MessageID":"2071"})");
  EXPECT_EQ(handler->messages()[expected + 1], R"({"Data":{}})");
}

TEST_F(IpcServerTest, BinaryFramesAreDropped) {
  RawPeer peer(env.port);
  ASSERT_TRUE(peer.waitOpen());
  peer.send(R"({"MessageID":2050})", websocketpp::frame::opcode::binary);
  peer.send(R"({"MessageID":2049})", websocketpp::frame::opcode::text);
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_EQ(handler->messages(), std::vector<std::string>{R"({"MessageID":2049})"});
  EXPECT_TRUE(hasLineContaining(*env.logHub, kLogException, "not a text frame"));
}

TEST_F(IpcServerTest, AnOversizedFrameClosesOnlyThatConnection) {
  RecordingListener listener, next;
  auto client = connect(listener);
  // 16 MiB of small numbers: parsed whole, it would take some 40 times that.
  std::string huge = R"({"MessageID":2049,"Data":[0)";
  while (huge.size() < 16 * 1024 * 1024) huge += ",0";
  huge += "]}";
  ASSERT_EQ(client->sendDataToServer(huge), 0);
  ASSERT_TRUE(listener.waitClosed());
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_EQ(handler->messages()[0], R"({"MessageID":2088})");
  auto again = connect(next);
  ASSERT_EQ(again->sendDataToServer(R"({"MessageID":2049})"), 0);
  ASSERT_TRUE(handler->waitCount(2));
}

// A UI that closes ends the user's session as soon as its close handshake ends: the core
// hears 2088 within half a second of the UI's close, not once a wait for TLS's close has
// run out.
TEST_F(IpcServerTest, AUisCloseEndsTheSessionAtOnce) {
  RawPeer peer(env.port);
  ASSERT_TRUE(peer.waitOpen());
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  const auto closing = std::chrono::steady_clock::now();
  peer.close();
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
  EXPECT_EQ(handler->messages(), std::vector<std::string>{R"({"MessageID":2088})"});
}

// A UI that sends its close and then answers nothing, not even TLS's close, and keeps its
// end open is let go all the same: the session ends at once and the server ends the TCP
// connection itself, both ways, so that such a UI does not hold its connection: what the UI
// writes after the end is refused, not read.
TEST_F(IpcServerTest, AUiThatNeverAnswersTheCloseIsLetGoAtOnce) {
  platform::localcert::testing::SilentWsPeer peer(static_cast<std::uint16_t>(std::stoi(env.port)), true);
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  const auto closing = std::chrono::steady_clock::now();
  peer.sendClose();
  ASSERT_TRUE(peer.waitForTheEnd(std::chrono::seconds(20)));
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
  EXPECT_EQ(handler->messages(), std::vector<std::string>{R"({"MessageID":2088})"});
  EXPECT_TRUE(peer.isResetOnItsNextWrite(std::chrono::seconds(20)));
}

// What is pushed to a UI that reads nothing, and from how many of the agent's threads at once.
struct UnreadPushes {
  const char* what;
  std::size_t frameSize;
  int threads;
};

void PrintTo(const UnreadPushes& pushes, std::ostream* out) { *out << pushes.what; }

class IpcServerUnreadTest : public IpcServerTest, public ::testing::WithParamInterface<UnreadPushes> {};

// A UI that reads nothing while the agent pushes it frames (device events, device lists of tens
// of KiB, directory queries larger than the reading bound) holds no more of them than the bound,
// however large each is and however many threads push them: past it the server refuses the next
// frame, closes the UI with 1008 (policy violation) saying so in one line, and lets go of it, so
// the next UI is served.
TEST_P(IpcServerUnreadTest, AUiThatLeavesPushedFramesUnreadIsClosedWith1008AtTheBoundAndTheNextUiIsServed) {
  UiPeer peer(static_cast<std::uint16_t>(std::stoi(env.port)));
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  const std::string head = R"({"MessageID":2002,"Data":")";
  const std::string frame = head + std::string(GetParam().frameSize - head.size() - 2, 'd') + R"("})";
  // The bound the server names, 4 MiB.
  const std::string bound = "4194304";
  const std::size_t limit = std::stoul(bound);
  // Far more than the bound and than what the socket buffers take in between them.
  const std::size_t kPushed = std::max<std::size_t>(8 * limit, 300 * frame.size());
  std::atomic<std::size_t> pushed{0};
  std::vector<std::thread> pushers;
  for (int t = 0; t < GetParam().threads; ++t)
    pushers.emplace_back([&] {
      while (pushed < kPushed && server->getCommInterface()->SendCallbackText(frame) == 0) pushed += frame.size();
    });
  for (auto& pusher : pushers) pusher.join();
  ASSERT_LT(pushed, kPushed) << "the server kept every frame for a UI that reads nothing";
  // Not before the bound: all it took up to there it holds.
  EXPECT_GT(pushed, limit);
  EXPECT_TRUE(eventually([&] {
    return hasLineContaining(*env.logHub, kLogError, "Closed a UI client (127.0.0.1:") &&
           hasLineContaining(*env.logHub, kLogError,
                             ") that left more than " + bound + " bytes of answers unread");
  }));
  // Reading at last, the UI finds the frames the server kept and then its close.
  std::size_t read = 0;
  const auto close = peer.closeFrame(&read);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->first, 1008);
  EXPECT_EQ(close->second, "answers left unread");
  // Every frame the server took reached the UI but those it still held, not yet sent, when it
  // closed: never more than its bound beside the one large frame that goes out first, that frame,
  // and a frame of each thread taken as the bound was reached, wherever they waited.
  EXPECT_LE(pushed, read + limit + (GetParam().threads + 2) * frame.size())
      << "the server took " << pushed << " bytes of frames for a UI that read " << read;
  ASSERT_TRUE(handler->waitCount(1));
  EXPECT_EQ(handler->messages()[0], R"({"MessageID":2088})");

  RecordingListener next;
  auto client = connect(next);
  ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2049})"), 0);
  ASSERT_TRUE(handler->waitCount(2));
  ASSERT_EQ(server->getCommInterface()->SendCallbackText(frame), 0);
  ASSERT_TRUE(next.waitCount(1));
  EXPECT_EQ(next.messages()[0], frame);
}

INSTANTIATE_TEST_SUITE_P(Pushes, IpcServerUnreadTest,
                         ::testing::Values(UnreadPushes{"DeviceLists", 32 * 1024, 1},
                                           UnreadPushes{"DeviceListsFromEightThreads", 32 * 1024, 8},
                                           UnreadPushes{"FramesOf300KB", 300 * 1000, 1},
                                           UnreadPushes{"FramesOf1MB", 1000 * 1000, 1}),
                         [](const ::testing::TestParamInfo<UnreadPushes>& info) { return info.param.what; });

// Two answers in a row each far larger than the bound, as two directory queries are, go out
// whole to a UI that reads slowly, and a frame pushed behind them as well: the second and the
// frame come while the first is still going out, and the second, the next to go out whole, is
// counted apart from what waits beside it.
TEST_F(IpcServerTest, TwoAnswersLargerThanTheBoundInARowAndAFramePushedAfterThemReachAUiThatReadsSlowly) {
  UiPeer peer(static_cast<std::uint16_t>(std::stoi(env.port)));
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  const auto query = [](char fill) {
    return R"({"MessageID":2089,"Data":")" + std::string(12u << 20, fill) + R"("})";
  };
  const std::vector<std::string> frames = {query('a'), query('b'), R"({"MessageID":2002,"Data":"pushed"})"};
  ASSERT_EQ(server->getCommInterface()->SendCallbackText(frames[0]), 0);
  // The first is on its way, far more of it than the sockets take waiting for the UI to read.
  ASSERT_TRUE(peer.waitArriving(std::chrono::seconds(20)));
  ASSERT_EQ(server->getCommInterface()->SendCallbackText(frames[1]), 0);
  ASSERT_EQ(server->getCommInterface()->SendCallbackText(frames[2]), 0);
  for (const auto& frame : frames) {
    const auto got = peer.read();
    ASSERT_TRUE(got.has_value()) << "the connection ended";
    EXPECT_EQ(got->opcode, 0x1);
    EXPECT_TRUE(got->payload == frame) << got->payload.size() << " bytes came of " << frame.size();
  }
  // Still open: the next frame comes too.
  ASSERT_EQ(server->getCommInterface()->SendCallbackText(frames[2]), 0);
  const auto after = peer.read();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->payload, frames[2]);
  EXPECT_FALSE(hasLineContaining(*env.logHub, kLogError, "answers unread"));
}

// A handler that answers each message at once, on the server's thread, with the frame it is given.
class AnsweringHandler : public IIPCMessageHandler {
 public:
  AnsweringHandler(IIPCServerCommIntf* server, std::string answer) : server_(server), answer_(std::move(answer)) {}
  bool ResolveMessage(web::json::value) override { return server_->SendCallbackText(answer_) == 0; }
  bool setCallbackInterface(IIPCServerCommIntf*) const override { return true; }

 private:
  IIPCServerCommIntf* const server_;
  const std::string answer_;
};

// A handler that holds the server's thread with the first message it gets until released, as a
// request that takes long to handle does.
class HoldingHandler : public IIPCMessageHandler {
 public:
  bool ResolveMessage(web::json::value) override {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return true;
  }
  bool setCallbackInterface(IIPCServerCommIntf*) const override { return true; }
  bool waitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Frames pushed from many threads while the server's thread is busy and cannot hand them to the
// connection wait within the bound all the same: past it the next is refused, and the UI, which
// reads nothing, is closed with 1008 once the server's thread is free.
TEST(IpcServerBusyTest, FramesPushedWhileTheServersThreadIsBusyStayWithinTheBound) {
  IpcEnvironment env;
  auto server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  ASSERT_TRUE(server);
  const auto handler = std::make_shared<HoldingHandler>();
  server->start(handler);
  ASSERT_TRUE(server->waitListening(std::chrono::seconds(20)));
  UiPeer peer(static_cast<std::uint16_t>(std::stoi(env.port)));
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  peer.send(0x1, R"({"MessageID":2049})");
  ASSERT_TRUE(handler->waitHeld());
  const std::string frame = R"({"MessageID":2002,"Data":")" + std::string(32 * 1024, 'd') + R"("})";
  const std::size_t limit = 4194304;
  constexpr int kThreads = 8;
  const std::size_t kPushed = 8 * limit;
  std::atomic<std::size_t> pushed{0};
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t)
    pushers.emplace_back([&] {
      while (pushed < kPushed && server->getCommInterface()->SendCallbackText(frame) == 0) pushed += frame.size();
    });
  for (auto& pusher : pushers) pusher.join();
  handler->release();
  ASSERT_LT(pushed, kPushed) << "the server took every frame while its thread was busy";
  std::size_t read = 0;
  const auto close = peer.closeFrame(&read);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->first, 1008);
  EXPECT_LE(pushed, read + limit + (kThreads + 2) * frame.size())
      << "the server took " << pushed << " bytes of frames for a UI that read " << read;
}

// A UI that pings while more than the reading bound waits unsent for it gets no pong for those
// pings: kept, they would pile up for a UI that never reads. Once it has read what waited, its
// pings are answered again.
TEST(IpcServerPingTest, PingsThatComeWhileMoreThanTheReadingBoundWaitsGetNoPong) {
  IpcEnvironment env;
  auto server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  ASSERT_TRUE(server);
  // An answer larger than the reading bound, as a directory query is.
  const std::string answer = R"({"MessageID":2089,"Data":")" + std::string(300 * 1000, 'q') + R"("})";
  server->start(std::make_shared<AnsweringHandler>(server->getCommInterface(), answer));
  ASSERT_TRUE(server->waitListening(std::chrono::seconds(20)));
  UiPeer peer(static_cast<std::uint16_t>(std::stoi(env.port)));
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  // A request and then pings, in one write: the server reads the pings while the answer waits.
  constexpr int kPings = 40;
  std::vector<std::pair<int, std::string>> frames = {{0x1, R"({"MessageID":2049})"}};
  for (int n = 0; n < kPings; ++n) frames.emplace_back(0x9, std::to_string(n));
  peer.send(frames);
  // Read at last: the answer, then a ping of the UI's own, whose pong ends what is counted.
  const auto first = peer.read();
  ASSERT_TRUE(first.has_value());
  int pongs = 0;
  std::optional<UiPeer::Frame> next = first;
  for (; next && next->opcode != 0x1; next = peer.read()) pongs += next->opcode == 0xA;
  ASSERT_TRUE(next.has_value()) << "the connection ended";
  EXPECT_EQ(next->payload, answer);
  peer.send(0x9, "after");
  for (next = peer.read(); next && !(next->opcode == 0xA && next->payload == "after"); next = peer.read())
    pongs += next->opcode == 0xA;
  EXPECT_TRUE(next.has_value()) << "the ping after the answer got no pong";
  EXPECT_EQ(pongs, 0) << "pongs for pings that came while the answer waited";
}

TEST_F(IpcServerTest, AnotherUsersConnectionIsClosedBeforeItsHandshake) {
  namespace probe = ulvor::platform::peercred::testing;
  if (!probe::canProbeAsOtherUser()) GTEST_SKIP() << "connecting as another user needs root";
  const auto seen = probe::probeAsOtherUser(static_cast<std::uint16_t>(std::stoi(env.port)), "",
                                            std::chrono::seconds(3));
  EXPECT_TRUE(seen.connected);
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.reply, "");
  EXPECT_TRUE(eventually([&] { return hasLineContaining(*env.logHub, kLogError, "Refused a local peer of uid 65534"); }));
  // The user's own UI is served, and holds the one UI slot.
  RecordingListener listener;
  auto client = connect(listener);
  ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2049})"), 0);
  ASSERT_TRUE(handler->waitCount(1));
}

TEST_F(IpcServerTest, SendsFromSeveralThreadsAllArrive) {
  RecordingListener listener;
  auto client = connect(listener);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (server->getCommInterface()->SendCallbackfunction(message(t * 1000 + i)) != 0) ++failures;
    });
  for (auto& s : senders) s.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(listener.waitCount(kThreads * kEach));
}

TEST_F(IpcServerTest, AClientOfferingOnlyTls13CannotConnect) {
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_3_VERSION);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
  stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(env.port))});
  std::error_code ec;
  stream.handshake(asio::ssl::stream_base::client, ec);
  EXPECT_TRUE(ec);
}

TEST_F(IpcServerTest, StoppingEndsTheServerThread) {
  EXPECT_EQ(server->stopServer(), 0);
  server.reset();  // joins the thread
  EXPECT_FALSE(hasLineContaining(*env.logHub, kLogException, ""));
}

struct BadSetting {
  const char* address;
  const char* port;
  const char* reason;
};

class IpcServerSettingsTest : public ::testing::TestWithParam<BadSetting> {};

TEST_P(IpcServerSettingsTest, ABadAddressOrPortFailsTheServerNotTheProcess) {
  IpcEnvironment env;
  env.settings->setValue(kSettingServerIp, GetParam().address);
  env.settings->setValue(kSettingServerPort, GetParam().port);
  auto server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  ASSERT_TRUE(server);
  server->start(std::make_shared<RecordingHandler>());
  EXPECT_FALSE(server->waitListening(std::chrono::seconds(20)));
  EXPECT_TRUE(server->hasFailed());
  EXPECT_TRUE(hasLineContaining(*env.logHub, kLogException, GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Cases, IpcServerSettingsTest,
                         ::testing::Values(BadSetting{"127.0.0.1", "70000", "not a number from 1 to 65535"},
                                           BadSetting{"127.0.0.1", "0", "not a number from 1 to 65535"},
                                           BadSetting{"127.0.0.1", "", "not a number from 1 to 65535"},
                                           BadSetting{"127.0.0.1", "80a", "not a number from 1 to 65535"},
                                           BadSetting{"127.0.0.1", "-1", "not a number from 1 to 65535"},
                                           BadSetting{"localhost", "5000", "is not an IP address"},
                                           BadSetting{"10.1.2.3", "5000", "remote access is not allowed"},
                                           BadSetting{"0.0.0.0", "5000", "remote access is not allowed"}));

TEST(IpcServerPortTest, APortTakenFailsTheServerAndANewOneServesOnceFree) {
  IpcEnvironment env;
  auto first = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  first->start(std::make_shared<RecordingHandler>());
  ASSERT_TRUE(first->waitListening(std::chrono::seconds(20)));
  auto second = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  second->start(std::make_shared<RecordingHandler>());
  EXPECT_FALSE(second->waitListening(std::chrono::seconds(20)));
  EXPECT_TRUE(second->hasFailed());
  EXPECT_TRUE(hasLineContaining(*env.logHub, kLogException, "Cannot listen on 127.0.0.1:" + env.port));
  first.reset();
  auto third = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  third->start(std::make_shared<RecordingHandler>());
  EXPECT_TRUE(third->waitListening(std::chrono::seconds(20)));
}

TEST(IpcServerFactoryTest, OnlyTypeOneYieldsAServer) {
  IpcEnvironment env;
  EXPECT_FALSE(CIPCFactory::createServerInstance(IPC_SERVER_TYPE_NONE));
  EXPECT_TRUE(hasLineContaining(*env.logHub, kLogException, "Unknown server type"));
  EXPECT_FALSE(CIPCFactory::createServerInstance(static_cast<eIPCServerType>(7)));
  EXPECT_EQ(countLines(*env.logHub, "Unknown server type"), 2u);
}

TEST(IpcServerFactoryTest, AServerRemoteAddressIsAllowedOnlyBySetting) {
  IpcEnvironment env;
  env.settings->setValue(kSettingServerIp, "0.0.0.0");
  env.settings->setValue(kSettingServerAllowRemote, "true");
  auto server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  server->start(std::make_shared<RecordingHandler>());
  EXPECT_TRUE(server->waitListening(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
