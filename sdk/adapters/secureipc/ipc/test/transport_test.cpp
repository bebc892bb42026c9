#include "SecureIpc/CSharedMemIPCServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/interprocess/shared_memory_object.hpp>
#include <cstring>
#include <filesystem>
#include <functional>

#include "SecureIpcPeer/SharedMemClient.h"
#include "SecureIpcPeer/TestDoubles.h"

namespace {
using namespace talv_sdk::internal::secure_ipc_server::shared_mem;
using secureipc_test::Bytes;
using secureipc_test::IdBytes;
using secureipc_test::MakeClientId;
using secureipc_test::SharedMemClient;
using secureipc_test::TextBytes;

struct Event {
  std::string what;
  Bytes id;
  int version = 0;
  Bytes data;
};

class RecordingListener : public ISharedMemIPCServerListener {
 public:
  void OnClientConnectionStatusChanged(const Bytes& id, bool connected, int version) override {
    events.push_back({connected ? "connected" : "removed", id, version, {}});
    if (onCall) onCall();
  }
  void OnMessageReceived(const Bytes& id, const Bytes& data) override {
    events.push_back({"message", id, 0, data});
    if (onCall) onCall();
  }
  std::vector<Event> events;
  std::function<void()> onCall;
};

std::string uniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return std::string("ulvor-sipc-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

class Transport : public ::testing::Test {
 protected:
  Transport() {
    options.sharedMemoryName = uniqueName("mem");
    options.mutexName = uniqueName("mutex");
    options.clock = &clock;
    options.startThread = false;
  }
  ~Transport() override { reset(); }
  void reset() {
    client.reset();
    server.reset();
    listener.events.clear();
    boost::interprocess::shared_memory_object::remove(options.sharedMemoryName.c_str());
    boost::interprocess::shared_memory_object::remove(options.mutexName.c_str());
  }
  void start() {
    server = std::make_unique<CSharedMemIPCServer>(listener, &log, options);
    client = std::make_unique<SharedMemClient>(options.sharedMemoryName, options.mutexName);
  }
  // What the server wrote for that client, as texts.
  std::vector<std::string> taken(const ClientId& id) {
    std::vector<std::string> out;
    for (const auto& b : client->TakeForClient(id)) out.push_back(secureipc_test::BytesText(b));
    return out;
  }

  secureipc_test::ManualClock clock;
  secureipc_test::RecordingIpcLogger log;
  RecordingListener listener;
  SharedMemOptions options;
  std::unique_ptr<CSharedMemIPCServer> server;
  std::unique_ptr<SharedMemClient> client;
  const ClientId id = MakeClientId(1);
};

TEST_F(Transport, AnswersEachHandshakeText) {
  struct Case {
    std::string request;
    int version;
    const char* reply;
    bool legacy;
  } cases[] = {
      {"Connection Request V1.0", 1, "Connection Established V1.0", true},
      {"Connection Request V2.0", 2, "Connection Established V2.0", true},
      {"Connection Request V3.0", 3, "Connection Established V3.0", true},
      {"Connection Request V4.0", 4, "Connection Established V4.0", false},
      {"Connection Request V1.0!", 4, "Connection Established V4.0", false},
      {"xyConnection Request", 4, "Connection Established V4.0", false},
  };
  for (const auto& c : cases) {
    reset();
    start();
    client->WriteToServer(id, TextBytes(c.request));
    server->RunPass();
    ASSERT_EQ(listener.events.size(), 1u) << c.request;
    EXPECT_EQ(listener.events[0].what, "connected");
    EXPECT_EQ(listener.events[0].version, c.version) << c.request;
    server->RunPass();
    EXPECT_EQ(taken(id), std::vector<std::string>{c.reply}) << c.request;
    EXPECT_EQ(server->LegacyClientSeen(), c.legacy) << c.request;
  }
}

TEST_F(Transport, ARepeatedRequestIsAnsweredAgainAndWhatTheListenerSendsComesFirst) {
  start();
  listener.onCall = [&] { server->SendMessage(IdBytes(id), TextBytes("hello")); };
  for (int round = 0; round < 2; ++round) {
    client->WriteToServer(id, TextBytes("Connection Request V4.0"));
    server->RunPass();
    server->RunPass();
    EXPECT_EQ(taken(id), (std::vector<std::string>{"hello", "Connection Established V4.0"})) << round;
  }
  EXPECT_EQ(listener.events.size(), 2u);
}

TEST_F(Transport, TheDisconnectTextRemovesTheClientButOneByteMoreIsAMessage) {
  start();
  ASSERT_TRUE(client->ClaimEntry(id, clock.NowMs()));
  client->WriteToServer(id, TextBytes("Connection Disconnected!"));
  client->WriteToServer(id, TextBytes("Connection Disconnected"));
  server->RunPass();
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_EQ(listener.events[0].what, "message");
  EXPECT_EQ(listener.events[1].what, "removed");
  EXPECT_EQ(listener.events[1].version, 0);
  EXPECT_EQ(client->Layout().clients[0].inUse, 0);
}

TEST_F(Transport, MessagesAreHandledInSlotOrder) {
  start();
  const ClientId other = MakeClientId(2);
  // Slots 0 and 1 hold mail for another client; the server's own land after them.
  client->Layout().messages[0].state = 1;
  client->WriteToServer(id, TextBytes("first written"));  // slot 1
  client->Layout().messages[0].state = 0;
  client->WriteToServer(other, TextBytes("second written"));  // slot 0
  server->RunPass();
  ASSERT_EQ(listener.events.size(), 2u);
  EXPECT_EQ(secureipc_test::BytesText(listener.events[0].data), "second written");
  EXPECT_EQ(secureipc_test::BytesText(listener.events[1].data), "first written");
}

TEST_F(Transport, LivenessHoldsUpToFiveThousandMilliseconds) {
  struct Case {
    std::int64_t age;
    bool removed;
  } cases[] = {{4999, false}, {5000, false}, {5001, true}, {-100, false}};
  for (const auto& c : cases) {
    reset();
    start();
    ASSERT_TRUE(client->ClaimEntry(id, clock.NowMs() - c.age));
    server->RunPass();
    EXPECT_EQ(listener.events.size(), c.removed ? 1u : 0u) << c.age;
    EXPECT_EQ(client->Layout().clients[0].inUse, c.removed ? 0 : 1) << c.age;
  }
}

TEST_F(Transport, AHeldMutexIsRecoveredOnlyWhenItsStampIsOverTwoSecondsOld) {
  struct Case {
    std::int64_t age;
    bool recovered;
  } cases[] = {{1999, false}, {2000, false}, {2001, true}};
  for (const auto& c : cases) {
    reset();
    log.Clear();
    start();
    ASSERT_TRUE(client->TryLock());
    std::atomic_ref<std::int64_t>(client->Layout().lockTime).store(clock.NowMs() - c.age);
    client->WriteToServer(id, TextBytes("payload"));
    server->RunPass();
    EXPECT_EQ(log.Has(2, "Secure IPC shared mem lock recovery start"), c.recovered) << c.age;
    EXPECT_EQ(listener.events.size(), c.recovered ? 1u : 0u) << c.age;
    EXPECT_EQ(client->Layout().recoveryInProgress, 0);
  }
}

TEST_F(Transport, NoRecoveryWhileAnotherPartyRecovers) {
  start();
  ASSERT_TRUE(client->TryLock());
  std::atomic_ref<std::int64_t>(client->Layout().lockTime).store(clock.NowMs() - 10000);
  client->Layout().recoveryInProgress = 1;
  server->RunPass();
  EXPECT_FALSE(log.Has(2, "Secure IPC shared mem lock recovery start"));
}

TEST_F(Transport, EveryListenerCallSeesAFreshLockStamp) {
  start();
  std::vector<std::int64_t> ages;
  listener.onCall = [&] {
    ages.push_back(clock.NowMs() - std::atomic_ref<std::int64_t>(client->Layout().lockTime).load());
    clock.Advance(1500);  // a slow listener
  };
  for (int i = 0; i < 3; ++i) client->WriteToServer(id, TextBytes("message " + std::to_string(i)));
  server->RunPass();
  EXPECT_EQ(ages, (std::vector<std::int64_t>{0, 0, 0}));
}

TEST_F(Transport, AFullPoolDropsEachQueuedRecordAndTriesTheRest) {
  start();
  for (auto& slot : client->Layout().messages) slot.state = 1;
  EXPECT_TRUE(server->SendMessage(IdBytes(id), TextBytes("a")));
  EXPECT_TRUE(server->SendMessage(IdBytes(id), TextBytes("b")));
  server->RunPass();
  EXPECT_EQ(log.Count("[CSharedMemIPCServer-SendDataToClient] Can't send, message queue is full."), 2);
}

TEST_F(Transport, ServerMessagesCarryAtMostOneThousandTwentyThreeBytes) {
  start();
  EXPECT_TRUE(server->SendMessage(IdBytes(id), Bytes(1023, 'a')));
  EXPECT_FALSE(server->SendMessage(IdBytes(id), Bytes(1024, 'a')));
  EXPECT_TRUE(log.Has(3, "[CSharedMemIPCServer-SendMessage]Can't send, buffer size exceeds fixed maximum message size"));
  server->RunPass();
  const auto got = client->TakeForClient(id);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 1023u);
}

TEST_F(Transport, ASlotLongerThanItsPayloadIsDroppedUnread) {
  start();
  client->WriteToServer(id, TextBytes("Connection Request V4.0"), 5000u);
  server->RunPass();
  EXPECT_TRUE(listener.events.empty());
  EXPECT_TRUE(log.HasPrefix(3, "[CSharedMemIPCServer-ReadClientDataFromSharedMemory] Message length exceeds the slot"));
  EXPECT_EQ(client->Layout().messages[0].state, 0u);
}

TEST_F(Transport, RemovingAClientClearsItsSlotsEvenWithoutEntry) {
  start();
  server->SendMessage(IdBytes(id), TextBytes("unread"));
  server->RunPass();
  ASSERT_EQ(client->Layout().messages[0].state, 1u);
  client->WriteToServer(id, TextBytes("Connection Disconnected"));
  server->RunPass();
  EXPECT_TRUE(log.Has(3, "[CSharedMemIPCServer] client not present"));
  EXPECT_EQ(client->Layout().messages[0].state, 0u);
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0].what, "removed");
}

mode_t modeOf(const std::string& name) {
  struct stat st{};
  EXPECT_EQ(::stat(("/dev/shm/" + name).c_str(), &st), 0) << name;
  return st.st_mode & 0777;
}

TEST_F(Transport, CreatedObjectsGetTheirModeWhateverTheUmaskAndOpenedOnesKeepTheirs) {
  const mode_t old = ::umask(0);
  start();
  ::umask(old);
  EXPECT_EQ(modeOf(options.sharedMemoryName), 0600u);
  EXPECT_EQ(modeOf(options.mutexName), 0600u);
  server.reset();
  // An object that exists keeps its mode and content; only its size is set.
  {
    using namespace boost::interprocess;
    shared_memory_object pre(create_only, options.sharedMemoryName.c_str(), read_write, permissions(0640));
    ::fchmod(pre.get_mapping_handle().handle, 0640);
    pre.truncate(16);
  }
  options.objectMode = 0666;
  start();
  EXPECT_EQ(modeOf(options.sharedMemoryName), 0640u);
  EXPECT_TRUE(log.Has(1, "Message Queue shared mem: Opened"));
}

TEST_F(Transport, AnObjectOfAnotherUserIsNeverTalkedThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
  {
    using namespace boost::interprocess;
    shared_memory_object pre(create_only, options.sharedMemoryName.c_str(), read_write, permissions(0666));
    ::fchmod(pre.get_mapping_handle().handle, 0666);
    ASSERT_EQ(::fchown(pre.get_mapping_handle().handle, 65534, 65534), 0);
    pre.truncate(16);
  }
  server = std::make_unique<CSharedMemIPCServer>(listener, &log, options);
  EXPECT_TRUE(log.Has(talv_sdk::internal::secure_ipc::kIpcLogError, "Exception on shared memory open/create:Refused a local peer of uid 65534"));
  EXPECT_FALSE(log.Has(talv_sdk::internal::secure_ipc::kIpcLogInfo, "Message Queue shared mem: Opened"));
}

TEST_F(Transport, AnExistingObjectIsNotZeroed) {
  start();
  client->WriteToServer(MakeClientId(5), TextBytes("for the server"));
  client->Layout().messages[0].state = 7;
  std::memcpy(client->Layout().messages[0].receiverId, "someone-else-000", 16);
  // A second transport on the same names opens what is there.
  RecordingListener second;
  CSharedMemIPCServer again(second, &log, options);
  EXPECT_EQ(client->Layout().messages[0].state, 7u);
}

TEST_F(Transport, ShutdownRemovesTheObjectUnlessALegacyClientConnected) {
  for (bool legacy : {false, true}) {
    reset();
    start();
    client->WriteToServer(id, TextBytes(legacy ? "Connection Request V2.0" : "Connection Request V4.0"));
    server->RunPass();
    server.reset();
    client.reset();
    EXPECT_EQ(std::filesystem::exists("/dev/shm/" + options.sharedMemoryName), legacy) << legacy;
    boost::interprocess::shared_memory_object::remove(options.sharedMemoryName.c_str());
  }
}

TEST(TransportIds, FormatsAClientIdInFourGroups) {
  EXPECT_EQ(FormatClientId(IdBytes(MakeClientId(1))), "10111213-14151617-18191a1b-1c1d1e1f");
}

}  // namespace
