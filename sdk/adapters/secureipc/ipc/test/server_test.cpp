#include "SecureIpc/CSecureIPCServer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/interprocess/shared_memory_object.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "SecureIpcPeer/ClientPeer.h"
#include "SecureIpcPeer/TestDoubles.h"

namespace {
using namespace talv_sdk::internal::secure_ipc;
using namespace talv_sdk::internal::secure_ipc_server;
using secureipc_test::ClientPeer;
using secureipc_test::IdBytes;
using secureipc_test::MakeClientId;

constexpr auto kPatience = std::chrono::seconds(20);

template <class P>
bool waitUntil(P predicate) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class RecordingServerListener : public ISecureIPCServerListener {
 public:
  void OnClientConnectionStatusChanged(const Bytes& id, bool connected) override {
    std::lock_guard lock(mutex);
    changes.emplace_back(id, connected);
    if (onConnect && connected) onConnect(id);
  }
  void OnMessageReceived(const Bytes& id, const CIPCMessage& message) override {
    std::lock_guard lock(mutex);
    messages.emplace_back(id, message);
  }
  std::size_t changeCount() {
    std::lock_guard lock(mutex);
    return changes.size();
  }
  std::size_t messageCount() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
  std::mutex mutex;
  std::vector<std::pair<Bytes, bool>> changes;
  std::vector<std::pair<Bytes, CIPCMessage>> messages;
  std::function<void(const Bytes&)> onConnect;
};

SecureIpcSettings testSettings() {
  static std::atomic<int> counter{0};
  SecureIpcSettings s;
  s.keys = {"0123456789abcdef0123456789ABCDEF", "fedcba9876543210FEDCBA9876543210"};
  const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  s.sharedMemoryName = "ulvor-sipc-server-mem-" + suffix;
  s.mutexName = "ulvor-sipc-server-mutex-" + suffix;
  return s;
}

class Server : public ::testing::Test {
 protected:
  Server() : settings(testSettings()), server(std::make_shared<CSecureIPCServer>(listener, logShared, settings)) {}
  ~Server() override {
    server->DestroyInstance();
    boost::interprocess::shared_memory_object::remove(settings.sharedMemoryName.c_str());
    boost::interprocess::shared_memory_object::remove(settings.mutexName.c_str());
  }
  std::shared_ptr<secureipc_test::RecordingIpcLogger> logShared = std::make_shared<secureipc_test::RecordingIpcLogger>();
  secureipc_test::RecordingIpcLogger& log = *logShared;
  RecordingServerListener listener;
  SecureIpcSettings settings;
  std::shared_ptr<CSecureIPCServer> server;
};

TEST_F(Server, EachVersionGetsItsCryptorAndItsMessagesArriveDecoded) {
  struct Case {
    int version;
    const char* line;
  } cases[] = {{1, "IPC version 1 client connected"},
               {2, "IPC version 2 client connected"},
               {3, "IPC version 3 or higher client connected"},
               {4, "IPC version 3 or higher client connected"}};
  std::uint8_t seed = 1;
  for (const auto& c : cases) {
    ClientPeer peer(settings, MakeClientId(seed++));
    ASSERT_TRUE(peer.RequestConnection(c.version));
    ASSERT_TRUE(peer.WaitFor("Connection Established V" + std::to_string(c.version) + ".0", kPatience));
    EXPECT_TRUE(log.Has(1, c.line));
    const std::size_t before = listener.messageCount();
    ASSERT_TRUE(peer.SendJson(R"({"MessageId":"MSG_INCOMING_CALL","CallId":"call-7"})"));
    ASSERT_TRUE(waitUntil([&] { return listener.messageCount() > before; }));
    std::lock_guard lock(listener.mutex);
    EXPECT_EQ(listener.messages.back().first, IdBytes(peer.Id()));
    EXPECT_EQ(listener.messages.back().second.messageId, MSG_INCOMING_CALL);
    EXPECT_EQ(listener.messages.back().second.callId, "call-7");
  }
}

TEST_F(Server, ASendFromTheConnectCallbackFindsTheCryptorAndComesBeforeTheAnswer) {
  {
    // The server's thread reads it under the same lock.
    std::lock_guard lock(listener.mutex);
    listener.onConnect = [&](const Bytes& id) {
      CIPCMessage m(MSG_SP_LOGIN_STATUS);
      m.loginStatus = true;
      EXPECT_TRUE(server->SendMessage(id, m));
    };
  }
  ClientPeer peer(settings, MakeClientId(9));
  ASSERT_TRUE(peer.RequestConnection(4));
  ASSERT_TRUE(peer.WaitFor("Connection Established V4.0", kPatience));
  ASSERT_EQ(peer.Received().size(), 2u);
  EXPECT_NE(peer.Received()[0].find("\"MSG_SP_LOGIN_STATUS\""), std::string::npos) << peer.Received()[0];
}

TEST_F(Server, AMessageThatFailsToDecryptIsDroppedWithAnErrorLine) {
  ClientPeer peer(settings, MakeClientId(3));
  ASSERT_TRUE(peer.RequestConnection(4));
  ASSERT_TRUE(peer.WaitFor("Connection Established V4.0", kPatience));
  ASSERT_TRUE(peer.SendPlain(secureipc_test::TextBytes("not encrypted at all")));
  ASSERT_TRUE(waitUntil([&] { return log.HasPrefix(3, "[CSecureIPCServer] Message from the client could not be decrypted"); }));
  EXPECT_EQ(listener.messageCount(), 0u);
}

TEST_F(Server, AMessageFromAnUnconnectedClientIsDropped) {
  ClientPeer peer(settings, MakeClientId(4));
  ASSERT_TRUE(peer.SendPlain(secureipc_test::TextBytes("whatever it holds")));
  ASSERT_TRUE(waitUntil([&] {
    return log.Has(2, "[CSecureIPCServer] Cryptor instance not found for the client to decrypt the message");
  }));
  EXPECT_EQ(listener.messageCount(), 0u);
  EXPECT_FALSE(server->SendMessage(IdBytes(peer.Id()), CIPCMessage(MSG_HS_ACCEPT_CALL)));
  EXPECT_TRUE(log.Has(2, "[CSecureIPCServer] Cryptor instance not found for the client to encrypt the message"));
}

TEST_F(Server, ADisconnectedClientLosesItsCryptor) {
  ClientPeer peer(settings, MakeClientId(5));
  ASSERT_TRUE(peer.RequestConnection(3));
  ASSERT_TRUE(peer.WaitFor("Connection Established V3.0", kPatience));
  ASSERT_TRUE(peer.Disconnect());
  ASSERT_TRUE(waitUntil([&] { return listener.changeCount() == 2; }));
  EXPECT_TRUE(log.Has(1, "Remove cryptor engine from the list on connection status removed"));
  EXPECT_FALSE(server->SendMessage(IdBytes(peer.Id()), CIPCMessage(MSG_HS_ACCEPT_CALL)));
}

TEST_F(Server, AfterDestroyNothingIsSentOrDisconnected) {
  ClientPeer peer(settings, MakeClientId(6));
  ASSERT_TRUE(peer.RequestConnection(4));
  ASSERT_TRUE(peer.WaitFor("Connection Established V4.0", kPatience));
  server->DestroyInstance();
  EXPECT_FALSE(server->SendMessage(IdBytes(peer.Id()), CIPCMessage(MSG_HS_ACCEPT_CALL)));
  EXPECT_TRUE(log.Has(2, "[CSecureIPCServer] Shared memory is not available. Unable to send message."));
  server->DisconnectClient(IdBytes(peer.Id()));
  EXPECT_TRUE(log.Has(2, "[CSecureIPCServer] Shared memory is not availble. Unable to disconnect client"));
}

TEST_F(Server, AMessageTooLongToEncryptIsNotQueued) {
  ClientPeer peer(settings, MakeClientId(7));
  ASSERT_TRUE(peer.RequestConnection(4));
  ASSERT_TRUE(peer.WaitFor("Connection Established V4.0", kPatience));
  CIPCMessage m(MSG_HS_ACCEPT_CALL);
  m.callId = std::string(600, 'c');
  EXPECT_FALSE(server->SendMessage(IdBytes(peer.Id()), m));
  EXPECT_TRUE(log.HasPrefix(3, "[CSecureIPCServer] Message for the client could not be encrypted, not sent: "));
}

TEST(ServerInstance, GetInstanceGivesOneServerAndItsVersion) {
  auto log = std::make_shared<secureipc_test::RecordingIpcLogger>();
  RecordingServerListener listener;
  const auto settings = testSettings();
  const auto first = CSecureIPCServer::GetInstance(listener, log, settings);
  const auto unused = testSettings();
  const auto second = CSecureIPCServer::GetInstance(listener, log, unused);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetIPCLibraryVersion(), "1.18.0.5035");
  first->DestroyInstance();
  EXPECT_NE(CSecureIPCServer::GetInstance(listener, log, settings), first);
  CSecureIPCServer::GetInstance(listener, log, settings)->DestroyInstance();
  for (const auto& s : {settings, unused}) {
    boost::interprocess::shared_memory_object::remove(s.sharedMemoryName.c_str());
    boost::interprocess::shared_memory_object::remove(s.mutexName.c_str());
  }
}

}  // namespace
