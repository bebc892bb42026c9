/*
 * Tests CWebSocketServer over real loopback TLS connections: starting, stopping, failed binds,
 * sending, and closing with peers that do or don't cooperate. The fixture installs its TLS and
 * open handlers before a test calls StartListening. The open handler stores connection handles
 * under a mutex, and the test bodies poll for them because connections open asynchronously.
 * TestClient plays a well-behaved peer, while RawTlsClient reads single frames and leaves the
 * close handshake unanswered.
 */
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "RawTlsClient.h"
#include "UiBridge/CWebSocketServer.h"
#include "UiTestSupport.h"

namespace uibridge_test {
namespace {

using talv_sdk::loghub::LOG_FATAL;

// The server alone, with handlers of the test's own.
class WebSocketServerTest : public ::testing::Test {
 protected:
  WebSocketServerTest() {
    writeTestCertificate(env.root() / "cert.pem", env.root() / "key.pem");
    // Reads both PEM files each time it runs, so they must be written first and env must outlive
    // the server.
    server.SetTLSInitHandler([this](ConnectionHandle) {
      auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
      context->use_certificate_chain_file((env.root() / "cert.pem").string());
      context->use_private_key_file((env.root() / "key.pem").string(), asio::ssl::context::pem);
      return context;
    });
    server.SetOpenHandler([this](ConnectionHandle hdl) {
      std::lock_guard lock(mutex);
      opened.push_back(hdl);
    });
  }

  // Port 0 lets the system pick a free port, so the real one is known only while the server
  // listens; GetServer() is null before a start and after a stop.
  std::uint16_t listeningPort() {
    std::error_code ec;
    return server.GetServer()->get_local_endpoint(ec).port();
  }
  // Before any connection has opened this returns an empty handle, whose expired() is true, so
  // callers can poll on that.
  ConnectionHandle firstOpened() {
    std::lock_guard lock(mutex);
    return opened.empty() ? ConnectionHandle() : opened.front();
  }

  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<RecordingLogHub> log = std::make_shared<RecordingLogHub>();
  std::mutex mutex;
  std::vector<ConnectionHandle> opened;
  // Declared last so that it is destroyed first, while the env, mutex and opened members its
  // handlers use still exist.
  CWebSocketServer server{"127.0.0.1", 0, log};
};

TEST_F(WebSocketServerTest, DoesNothingBeforeItListens) {
  EXPECT_FALSE(server.GetServer());
  EXPECT_FALSE(server.DoesConnectionHandleExist(ConnectionHandle()));
  server.Send(ConnectionHandle(), "text");
  server.CloseConnection(ConnectionHandle());
  EXPECT_EQ(log->count(LOG_FATAL, ""), 0u);
  EXPECT_EQ(log->count("Creating Websocket server 127.0.0.1 with port number 0"), 1u);
}

TEST_F(WebSocketServerTest, AWithoutTlsHandlerGivesNoContext) {
  CWebSocketServer bare("127.0.0.1", 0, log);
  EXPECT_EQ(bare.OnTLSInit(ConnectionHandle()), nullptr);
}

TEST_F(WebSocketServerTest, StartingTwiceMakesOneServerAndThread) {
  std::string error;
  ASSERT_TRUE(server.StartListening(error));
  const auto first = server.GetServer();
  EXPECT_TRUE(server.StartListening(error));
  EXPECT_EQ(server.GetServer(), first);
  EXPECT_TRUE(error.empty());
  // The accept line may be logged after StartListening returns, hence the wait; two starts must
  // still give just one.
  EXPECT_TRUE(eventually([&] { return log->count("Start Accept") == 1; }));
  server.StopListening();
  EXPECT_FALSE(server.GetServer());
}

TEST_F(WebSocketServerTest, ListensAgainAfterAStop) {
  std::string error;
  ASSERT_TRUE(server.StartListening(error));
  server.StopListening();
  ASSERT_TRUE(server.StartListening(error));
  // The port is asked for again because the second start may have been given a different one.
  TestClient client(listeningPort());
  EXPECT_TRUE(client.waitState(TestClient::State::open));
  server.StopListening();
}

TEST_F(WebSocketServerTest, ATakenPortThrowsAndLeavesNoHalfMadeServer) {
  std::string error;
  ASSERT_TRUE(server.StartListening(error));
  CWebSocketServer second("127.0.0.1", listeningPort(), log);
  EXPECT_ANY_THROW(second.StartListening(error));
  EXPECT_FALSE(second.GetServer());
  server.StopListening();
}

TEST_F(WebSocketServerTest, AnInvalidAddressThrows) {
  CWebSocketServer wrong("not an address", 0, log);
  std::string error;
  EXPECT_ANY_THROW(wrong.StartListening(error));
  EXPECT_FALSE(wrong.GetServer());
}

TEST_F(WebSocketServerTest, ConnectionsAreTrackedUntilTheyClose) {
  std::string error;
  ASSERT_TRUE(server.StartListening(error));
  auto client = std::make_unique<TestClient>(listeningPort());
  ASSERT_TRUE(client->waitState(TestClient::State::open));
  // The client can see the connection open before the server's open handler has stored the handle.
  ASSERT_TRUE(eventually([&] { return !firstOpened().expired(); }));
  const auto hdl = firstOpened();
  EXPECT_TRUE(server.DoesConnectionHandleExist(hdl));
  // The explicit length 13 (5 + 1 + 7) keeps the bytes after the NUL in the string; both the
  // client and the log are expected to see only the part before it.
  server.Send(hdl, std::string("hello\0 hidden", 13));
  EXPECT_EQ(client->message(0), "hello");
  EXPECT_EQ(log->count("Send: hello"), 1u);
  server.CloseConnection(hdl);
  ASSERT_TRUE(client->waitState(TestClient::State::closed));
  EXPECT_EQ(client->closeCode(), websocketpp::close::status::normal);
  client.reset();
  // The handle is weak, so the copy in hdl does not keep the connection alive; the calls below
  // need it to be gone.
  ASSERT_TRUE(eventually([&] { return !server.DoesConnectionHandleExist(hdl); }));
  server.Send(hdl, "late");
  EXPECT_EQ(log->count(LOG_FATAL, "Exception in sending data: "), 1u);
  server.CloseConnection(hdl);
  EXPECT_EQ(log->count(LOG_FATAL, "Exception in closing connection: "), 1u);
  server.StopListening();
}

TEST_F(WebSocketServerTest, AConnectionStillExistsWhileItCloses) {
  std::string error;
  ASSERT_TRUE(server.StartListening(error));
  // A peer that reads the close frame and never answers it keeps the connection closing.
  RawTlsClient client(listeningPort());
  ASSERT_TRUE(client.upgrade());
  ASSERT_TRUE(eventually([&] { return !firstOpened().expired(); }));
  const auto hdl = firstOpened();
  server.CloseConnection(hdl);
  int opcode = 0;
  std::string payload;
  ASSERT_TRUE(client.readFrame(opcode, payload));
  EXPECT_EQ(opcode, websocketpp::frame::opcode::close);
  ASSERT_GE(payload.size(), 2u);
  // A close payload starts with the status in network byte order: 1000 arrives as 0x03 0xE8, and 3
  // * 256 + 232 = 1000. Without the unsigned casts, 0xE8 could sign-extend and spoil the result.
  EXPECT_EQ((static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]),
            websocketpp::close::status::normal);
  EXPECT_TRUE(server.DoesConnectionHandleExist(hdl));
  client.shutdown();
  EXPECT_TRUE(eventually([&] { return !server.DoesConnectionHandleExist(hdl); }));
  server.StopListening();
}

TEST_F(WebSocketServerTest, AStopEndsEvenWhenAPeerNeverAnswersTheClose) {
  std::string error;
  ASSERT_TRUE(server.StartListening(error));
  RawTlsClient client(listeningPort());
  ASSERT_TRUE(client.upgrade());
  ASSERT_TRUE(eventually([&] { return !firstOpened().expired(); }));
  // Stopping runs on its own thread so that this one can read the close frame meanwhile; the join
  // below returns only if the stop ends without the peer's answer.
  std::thread stopper([&] { server.StopListening(); });
  int opcode = 0;
  std::string payload;
  ASSERT_TRUE(client.readFrame(opcode, payload));
  EXPECT_EQ(opcode, websocketpp::frame::opcode::close);
  // A stop closes with 1001, unlike CloseConnection, which sends 1000.
  EXPECT_EQ((static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]),
            websocketpp::close::status::going_away);
  stopper.join();
  EXPECT_FALSE(server.GetServer());
  // The connection ended with the loop.
  EXPECT_FALSE(client.readFrame(opcode, payload));
}

}  // namespace
}  // namespace uibridge_test
