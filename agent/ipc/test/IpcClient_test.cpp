/*
 * Checks the client made by CIPCFactory, against a server in the same process where the case needs
 * one: when it is ready, how it reconnects, which certificate it accepts and how an attempt fails.
 * Connecting goes on in the background, so the tests poll with eventually, and outcomes without a
 * return value are read from the lines in env.logHub. Settings changed through env.settings count
 * from the next attempt.
 */
#include <gtest/gtest.h>

#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIPCServerCommIntf.h"
#include "IpcTestSupport.h"

namespace ulvor::ulvorlink::testing {
namespace {

class IpcClientTest : public ::testing::Test {
 protected:
  void startServer() {
    server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
    server->start(std::make_shared<RecordingHandler>());
    ASSERT_TRUE(server->waitListening(std::chrono::seconds(20)));
  }

  // Declared before server and so destroyed after it: the environment is still there while the
  // server goes down.
  IpcEnvironment env;
  std::shared_ptr<IIPCServerInterface> server;
};

TEST_F(IpcClientTest, IsReadyOnlyWhileOpenAndCanReconnect) {
  startServer();
  RecordingListener listener;
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener);
  EXPECT_FALSE(client->IsConnectionReady());
  EXPECT_EQ(client->sendDataToServer("{}"), 1);
  client->start();
  ASSERT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
  // A 0 from close() is not taken as the end of the connection; the listener's report of it is
  // awaited before readiness is checked again.
  ASSERT_EQ(client->close(), 0);
  ASSERT_TRUE(listener.waitClosed());
  EXPECT_FALSE(client->IsConnectionReady());
  client->ReInitalizeWebSocket();
  ASSERT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
  // One line for the one ReInitalizeWebSocket call: the first start() does not log it.
  EXPECT_EQ(countLines(*env.logHub, "Attempt to Reconnect Websocket"), 1u);
}

// Each attempt replaces the last, which may not have made its io_context yet: a
// replaced attempt never starts, and the last one still connects.
TEST_F(IpcClientTest, AttemptsReplacedBeforeTheyBeginDoNotStopAnything) {
  startServer();
  RecordingListener listener;
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener);
  client->start();
  for (int i = 0; i < 50; ++i) client->ReInitalizeWebSocket();
  EXPECT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
  EXPECT_EQ(countLines(*env.logHub, "Attempt to Reconnect Websocket"), 50u);
  // Destroys the client here, with server and listener still alive, so that tearing down after the
  // replaced attempts is part of the test.
  client.reset();
}

TEST_F(IpcClientTest, AServerWhoseCertificateIsNotTrustedIsRefused) {
  startServer();
  // A second certificate in a folder of its own: the server keeps serving the one in the secure
  // folder, which trust in this one cannot verify.
  const auto other = env.root.path() / "Other";
  ipc::writeSelfSignedCertificate(other);
  env.settings->setValue(kSettingClientCaFile, (other / kCertificateFileName).string());
  RecordingListener listener;
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener);
  client->start();
  ASSERT_TRUE(eventually([&] { return hasLineContaining(*env.logHub, kLogInfo, "could not connect because: "); }));
  EXPECT_FALSE(client->IsConnectionReady());
}

// The settings name the certificate to trust anew at each attempt; its text, when they
// give one, wins over the file.
TEST_F(IpcClientTest, EachAttemptTrustsTheCertificateTheSettingsGiveThen) {
  startServer();
  const auto other = env.root.path() / "Other";
  ipc::writeSelfSignedCertificate(other);
  env.settings->setValue(kSettingClientCaFile, (other / kCertificateFileName).string());
  RecordingListener listener;
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener);
  client->start();
  ASSERT_TRUE(eventually([&] { return hasLineContaining(*env.logHub, kLogInfo, "could not connect because: "); }));
  EXPECT_FALSE(client->IsConnectionReady());

  // The file setting still names the wrong certificate, so a connection now shows that the served
  // certificate's text took precedence.
  env.settings->setValue(kSettingClientCaText, TempDir::read(env.secureFolder() / kCertificateFileName));
  client->ReInitalizeWebSocket();
  EXPECT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
}

struct MissingSetting {
  const char* key;
  const char* reason;
};

class IpcClientSettingsTest : public ::testing::TestWithParam<MissingSetting> {};

TEST_P(IpcClientSettingsTest, AMissingSettingEndsTheAttempt) {
  IpcEnvironment env;
  // Blanks one setting the environment had filled. No server is started, since the attempt is
  // expected to end before it connects.
  env.settings->setValue(GetParam().key, "");
  RecordingListener listener;
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener);
  client->start();
  ASSERT_TRUE(eventually([&] {
    return hasLineContaining(*env.logHub, kLogInfo, std::string("could not create connection because: ") +
                                                         GetParam().reason);
  }));
  EXPECT_FALSE(client->IsConnectionReady());
}

// Port and address share one reason, so the log line does not tell which of them is missing.
INSTANTIATE_TEST_SUITE_P(Cases, IpcClientSettingsTest,
                         ::testing::Values(MissingSetting{kSettingClientPort, "the server's address or port"},
                                           MissingSetting{kSettingClientIp, "the server's address or port"},
                                           MissingSetting{kSettingClientCaFile, "no CA or pinned certificate"}));

TEST(IpcClientFactoryTest, OnlyTypeZeroYieldsAClient) {
  IpcEnvironment env;
  RecordingListener listener;
  EXPECT_FALSE(CIPCFactory::createClientInstance(static_cast<eIPCClientType>(1), &listener));
  EXPECT_EQ(countLines(*env.logHub, "Unknown client type"), 1u);
}

TEST_F(IpcClientTest, FramesWithoutAListenerAreLoggedAndDropped) {
  startServer();
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, nullptr);
  client->start();
  ASSERT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
  // The client can be ready before the server has recorded it, and a push with no recorded client
  // returns 1, so the server's own line is awaited first.
  ASSERT_TRUE(eventually([&] { return countLines(*env.logHub, "Did entry") == 1; }));
  ASSERT_EQ(server->getCommInterface()->SendCallbackfunction(web::json::value::object()), 0);
  EXPECT_TRUE(eventually([&] { return countLines(*env.logHub, "No Listener associated, Not processed") == 1; }));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
