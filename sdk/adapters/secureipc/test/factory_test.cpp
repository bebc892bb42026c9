// The factory, its adapters and the server end to end: the scripted client peer runs as
// a process of its own and talks to them through real shared memory.
#include "SecureIpcBridge/CSecureIpcBridgeFactory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Doubles.h"
#include "PeerProcess.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/trayicons/scripted_tray_icons.h"

namespace {
using namespace talv_sdk::secureipcbridgefactory;
using secureipc_test::PeerProcess;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
namespace cc = talv::callcontrol::sdk;

// Upper limit for a single wait, not a delay: waitUntil returns as soon as its condition holds.
constexpr auto kPatience = std::chrono::seconds(30);

// Polls every 20 ms. The condition is tested before the deadline on each round, so one that comes
// true during the last sleep still counts, and one that already holds costs no wait. False means
// that the time ran out.
template <class P>
bool waitUntil(P predicate) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> eventNames(const std::shared_ptr<cc::CallControlSession>& s) {
  std::vector<std::string> out;
  for (const auto& e : s->Events()) out.push_back(e.detail.empty() ? e.name : e.name + " " + e.detail);
  return out;
}

// Gives one line of the peer's script, newline included. The name is pasted into the JSON
// unescaped, so it must hold no quotes or backslashes.
std::string login(const std::string& name) {
  return "send {\"MessageId\":\"MSG_SP_LOGIN\",\"SoftphoneName\":\"" + name +
         "\",\"SoftphoneBrandName\":\"Brand\",\"SoftphoneVersion\":\"1\"}\n";
}

// Test constants only; real ones are provisioned with the SDK.
const char* kKeyLines =
    "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n"
    "KeyConstantB = fedcba9876543210FEDCBA9876543210\n";

class EndToEnd : public ::testing::Test {
 protected:
  // The settings are written before the factory is made, so that they are in place when it starts.
  EndToEnd() {
    env.writeSecureIpcSettings(kKeyLines);
    factory = std::make_shared<CSecureIpcBridgeFactory>(log, hub, hub, tray);
  }
  ~EndToEnd() override {
    // Some tests have already destroyed the instance, so this can be a second call on the same
    // factory; it must do no harm.
    if (factory) factory->DestroyInstance();
    factory.reset();
    hub.adapters.clear();
    // A channel can outlive the factory, as it does after a legacy client, so the files are
    // removed here. Removing one that does not exist is no error.
    std::filesystem::remove("/dev/shm/" + env.secureIpcSharedMemoryName());
    std::filesystem::remove("/dev/shm/" + env.secureIpcMutexName());
  }
  // The seed becomes the peer's --id, so clients that are to count as different need different
  // seeds.
  std::unique_ptr<PeerProcess> peer(int seed, const std::string& script) {
    return std::make_unique<PeerProcess>(env.secureIpcSharedMemoryName(), env.secureIpcMutexName(), conf(), seed,
                                         script);
  }
  std::string conf() const { return (env.programData() / "TALVSDK" / "SDKCore" / "secureipc.conf").string(); }
  std::string goFile(const std::string& name) const { return (env.root() / name).string(); }
  // Releases a peer that stands at a wait-file line with this path. The temporary stream is closed
  // at the end of the statement, so the file is complete by then.
  void go(const std::string& name) { std::ofstream(goFile(name)) << "go"; }

  // Declared first and so destroyed last: the environment outlasts the factory and the doubles.
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<secureipc_test::RecordingLogHub> log = std::make_shared<secureipc_test::RecordingLogHub>();
  secureipc_test::RecordingHub hub;
  std::shared_ptr<ulvor::platform::trayicons::ScriptedTrayIcons> tray =
      std::make_shared<ulvor::platform::trayicons::ScriptedTrayIcons>();
  std::shared_ptr<CSecureIpcBridgeFactory> factory;
};

// Plays one full round for each version from 1 to 4. Every round uses a softphone name of its own,
// so the lookup cannot find the session of an earlier round.
TEST_F(EndToEnd, EachHandshakeVersionLogsInReportsCallsAndGetsHeadsetCommands) {
  for (int version = 1; version <= 4; ++version) {
    const std::string name = "Phone v" + std::to_string(version);
    auto client = peer(version, "connect " + std::to_string(version) + "\n" + login(name) +
                                    "send {\"MessageId\":\"MSG_INCOMING_CALL\",\"CallId\":\"c" + std::to_string(version) +
                                    "\"}\nexpect MSG_HS_ACCEPT_CALL\ndisconnect\n");
    std::shared_ptr<cc::CallControlSession> session;
    ASSERT_TRUE(waitUntil([&] {
      session = cc::FindCallControlSession(name);
      return session && session->Events().size() >= 2;
    })) << version;
    EXPECT_EQ(eventNames(session), (std::vector<std::string>{"SoftphoneLoggedIn", "IncomingCall c" + std::to_string(version)}));
    // Travels from the session's listener through the adapter and the server to the peer. It has
    // to come before Wait, because the script stands at its expect line until the command arrives.
    session->Listener()->AcceptCall("c" + std::to_string(version));
    ASSERT_EQ(client->Wait(), 0) << client->Output();
    // The run of spaces belongs to the text that the peer prints; the search is literal.
    EXPECT_NE(client->Output().find("\"MessageId\": \"MSG_HS_ACCEPT_CALL\",     \"CallId\": \"c" + std::to_string(version)),
              std::string::npos)
        << client->Output();
    // The disconnection logs out twice: the factory's logout, then the adapter's end.
    ASSERT_TRUE(waitUntil([&] { return session->Events().size() >= 4; }));
    EXPECT_EQ(eventNames(session)[2], "SoftphoneLoggedOut");
    EXPECT_EQ(eventNames(session)[3], "SoftphoneLoggedOut");
    EXPECT_TRUE(hub.Adapters().empty());
  }
}

// The script contains no login, so the reply cannot depend on a session.
TEST_F(EndToEnd, SystemInformationIsAnsweredBeforeAnyLogin) {
  auto client = peer(1, "connect 4\nsend {\"MessageId\":\"MSG_SYSTEM_INFO\"}\nexpect MSG_SYSTEM_INFO\ndisconnect\n");
  ASSERT_EQ(client->Wait(), 0) << client->Output();
  EXPECT_NE(client->Output().find("\"ProductName\": \"TALVSDK\",     \"Version\": \"12.13.0.7441\""), std::string::npos)
      << client->Output();
}

// The wait-file lines keep both clients connected until the test releases them. That way the first
// adapter goes because of the second login, not because its client left.
TEST_F(EndToEnd, ALoginUnderAnotherClientsNameEvictsThatClientsAdapter) {
  auto first = peer(1, "connect 4\n" + login("Phone") + "wait-file " + goFile("first") +
                           "\nsend {\"MessageId\":\"MSG_INCOMING_CALL\",\"CallId\":\"late\"}\ndisconnect\n");
  ASSERT_TRUE(waitUntil([&] { return cc::FindCallControlSession("Phone") != nullptr; }));
  auto second = peer(2, "connect 4\n" + login("Phone") + "wait-file " + goFile("second") + "\ndisconnect\n");
  ASSERT_TRUE(waitUntil([&] { return log->Has(LOG_ERROR, "Remove SP adapter from CSecureIpcBridgeFactory"); }));
  // The log line alone does not prove that the removal is complete, so the session list and the
  // hub are polled as well.
  ASSERT_TRUE(waitUntil([&] { return cc::LiveCallControlSessions().size() == 1 && hub.Adapters().size() == 1; }));
  EXPECT_EQ(factory->AdapterCount(), 1u);
  go("first");
  ASSERT_EQ(first->Wait(), 0) << first->Output();
  // The first client sends its late call before it disconnects. Once the line for the
  // disconnection is there, the line for the call must be there too and needs no wait of its own.
  ASSERT_TRUE(waitUntil([&] { return log->Has(LOG_ERROR, "SP Adapter not found"); }));
  EXPECT_TRUE(log->Has(LOG_ERROR, "No SP adapters associated with client to process SP events"));
  // The late disconnection of the evicted client must not take the second client's adapter with
  // it.
  EXPECT_EQ(hub.Adapters().size(), 1u);
  go("second");
  ASSERT_EQ(second->Wait(), 0) << second->Output();
  ASSERT_TRUE(waitUntil([&] { return hub.Adapters().empty(); }));
}

// The peer process lives on at its wait-file line, and its script has no disconnect. The adapter
// can therefore only vanish because the stamps stopped.
TEST_F(EndToEnd, AClientThatStopsStampingIsRemoved) {
  auto client = peer(3, "connect 4\n" + login("Quiet") + "stop-stamping\nwait-file " + goFile("quiet") + "\n");
  ASSERT_TRUE(waitUntil([&] { return hub.Adapters().size() == 1 && cc::FindCallControlSession("Quiet"); }));
  ASSERT_TRUE(waitUntil([&] { return hub.Adapters().empty(); }));
  EXPECT_EQ(factory->AdapterCount(), 0u);
  EXPECT_TRUE(cc::LiveCallControlSessions().empty());
  go("quiet");
  EXPECT_EQ(client->Wait(), 0) << client->Output();
}

TEST_F(EndToEnd, ACoreWithoutObjectOrHandlerLeavesTheClientsEventsSkipped) {
  int seed = 4;
  for (auto next : {cc::NextCreation::NoObject, cc::NextCreation::NoEventHandler}) {
    log->Clear();
    cc::SetNextCreation(next);
    // A fresh seed for each round makes the second client a different one from the first.
    auto client = peer(seed++, "connect 4\n" + login("Bare") +
                                   "send {\"MessageId\":\"MSG_END_CALL\",\"CallId\":\"x\"}\n"
                                   "send {\"MessageId\":\"MSG_SYSTEM_INFO\"}\nexpect MSG_SYSTEM_INFO\ndisconnect\n");
    ASSERT_EQ(client->Wait(), 0) << client->Output();
    ASSERT_TRUE(waitUntil([&] { return log->Has(LOG_ERROR, "SP Adapter not found") || hub.Adapters().empty(); }));
    // The login and the ended call are skipped, while the system information request is still
    // answered. The log is cleared in each round, so the count is 2 both times.
    EXPECT_EQ(log->Count(LOG_ERROR, "No talv event handler (no login yet, or talv gave none); event skipped"), 2);
  }
}

// After a client of version 4 the shared memory file disappears with the factory; after one of
// version 2 it stays and is left to the fixture's destructor.
TEST_F(EndToEnd, ShutdownRemovesTheChannelUnlessALegacyClientConnected) {
  const auto shm = "/dev/shm/" + env.secureIpcSharedMemoryName();
  {
    auto client = peer(5, "connect 4\ndisconnect\n");
    ASSERT_EQ(client->Wait(), 0) << client->Output();
  }
  // The client has already left, so the file belongs to the running factory and not to the
  // connection.
  ASSERT_TRUE(std::filesystem::exists(shm));
  factory->DestroyInstance();
  EXPECT_FALSE(std::filesystem::exists(shm));
  factory = std::make_shared<CSecureIpcBridgeFactory>(log, hub, hub, tray);
  {
    auto client = peer(6, "connect 2\ndisconnect\n");
    ASSERT_EQ(client->Wait(), 0) << client->Output();
  }
  factory->DestroyInstance();
  EXPECT_TRUE(std::filesystem::exists(shm));
}

// The factory's own rules, driven through its server-listener face.
class Factory : public EndToEnd {
 protected:
  // Sixteen equal bytes, so id(1) and id(2) differ and the same number always names the same
  // client.
  static std::vector<std::uint8_t> id(std::uint8_t n) { return std::vector<std::uint8_t>(16, n); }
  void connect(std::uint8_t n) { factory->OnClientConnectionStatusChanged(id(n), true); }
  // Calls the factory directly on the test's thread, so the results can be checked right away,
  // without waitUntil.
  void loginAs(std::uint8_t n, const std::string& name) {
    talv_sdk::internal::secure_ipc::CIPCMessage m(talv_sdk::internal::secure_ipc::MSG_SP_LOGIN);
    m.softphoneName = name;
    factory->OnMessageReceived(id(n), m);
  }
};

TEST_F(Factory, ASecondConnectionOfOneClientKeepsItsAdapter) {
  connect(1);
  connect(1);
  EXPECT_TRUE(log->Has(LOG_INFO, "Redundant client connection"));
  EXPECT_EQ(factory->AdapterCount(), 1u);
  ASSERT_EQ(hub.Adapters().size(), 1u);
  // An adapter exists from the connection on, and its name is empty until a login arrives.
  EXPECT_EQ(hub.Adapters()[0]->GetSoftphoneName(), "");
}

TEST_F(Factory, ALoginEvictsOnlyOtherClientsOfExactlyTheSameName) {
  struct Case {
    const char* existing;
    const char* login;
    // The name comparison is exact: "phone" does not evict "Phone". Two empty names do match, so a
    // client that has not logged in yet is evicted by a login with an empty name.
    bool evicted;
  } cases[] = {{"Phone", "Phone", true}, {"Phone", "phone", false}, {"", "", true}, {"Other", "Phone", false}};
  for (const auto& c : cases) {
    connect(1);
    connect(2);
    // For the row with an empty name client 1 just connects, which already leaves its name empty.
    if (*c.existing) loginAs(1, c.existing);
    loginAs(2, c.login);
    EXPECT_EQ(factory->AdapterCount(), c.evicted ? 1u : 2u) << c.existing << "/" << c.login;
    EXPECT_EQ(hub.Adapters().size(), c.evicted ? 1u : 2u) << c.existing << "/" << c.login;
    // Disconnecting both clients brings the count back to 0 for the next row. For an evicted
    // client this is a disconnection without an adapter, which is only logged.
    factory->OnClientConnectionStatusChanged(id(1), false);
    factory->OnClientConnectionStatusChanged(id(2), false);
    EXPECT_EQ(factory->AdapterCount(), 0u);
  }
}

TEST_F(Factory, ALoginNeverEvictsItsOwnClient) {
  connect(1);
  loginAs(1, "Phone");
  loginAs(1, "Phone");
  // The adapter already bears the name of the second login, but it belongs to the same client id
  // and so stays.
  EXPECT_EQ(factory->AdapterCount(), 1u);
  EXPECT_FALSE(log->Has(LOG_ERROR, "Remove SP adapter from SP factory"));
}

TEST_F(Factory, UnknownClientsAreLoggedAndIgnored) {
  factory->OnClientConnectionStatusChanged(id(9), false);
  EXPECT_TRUE(log->Has(LOG_ERROR, "SP Adapter not found"));
  loginAs(9, "Phone");
  EXPECT_TRUE(log->Has(LOG_ERROR, "No SP adapters associated with client to process SP events"));
  EXPECT_TRUE(hub.Adapters().empty());
}

TEST(FactoryInstance, ASecondCreateInstanceGivesTheRunningFactory) {
  sdk_test::SdkTestEnvironment env;
  secureipc_test::RecordingHub hub;
  auto logger = std::make_shared<talv_sdk::loghub::CLogHub>("SecureIpc", true, "Debug");
  const auto first = CSecureIpcBridgeFactory::createInstance(logger, hub, hub);
  EXPECT_EQ(CSecureIpcBridgeFactory::createInstance(logger, hub, hub), first);
  first->DestroyInstance();
  first->DestroyInstance();  // nothing left to end
  const auto next = CSecureIpcBridgeFactory::createInstance(logger, hub, hub);
  // Holding on to the first factory keeps its address in use, so a new one cannot compare equal by
  // chance.
  EXPECT_NE(next, first);
  next->DestroyInstance();
  logger->resetLogHub();
  const auto lines = sdk_test::logMessages(env.sdkLogFile("SecureIpc"));
  // Three calls of createInstance leave two version lines: a line is written when a factory
  // starts, not when the running one is handed out again.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("TALVSDK Version: 1.18.0.5035") != std::string::npos; }),
            2);
}

}  // namespace
