// The Avaya adapter against the scripted headset object on a private session bus, with
// the client's processes in the test's own proc folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "AvayaBridge/AvayaSettings.h"
#include "AvayaBridge/CAvayaConnection.h"
#include "AvayaBridge/CAvayaConnectionManager.h"
#include "AvayaBridge/CAvayaImpl.h"
#include "AvayaTestSupport/ScriptedAvayaHeadset.h"
#include "DirectAdapterFrameSuite.h"
#include "FrameTestDoubles.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/sim/private_dbus.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace ulvor::platform::com;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::avayabridge::CAvayaImpl;

// Every test program run has a session bus of its own, so that no adapter reaches a
// real client object.
class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override { m_bus = std::make_unique<ulvor::platform::sim::PrivateDbus>(ulvor::platform::sim::bus_kind_e::session); }
  void TearDown() override { m_bus.reset(); }

 private:
  std::unique_ptr<ulvor::platform::sim::PrivateDbus> m_bus;
};
const auto* const g_bus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// True once `condition` holds; false when it still doesn't after a bound meant for a
// broken test, not a speed check.
bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const adapter_frame_test::DirectAdapterFrameCase kAvayaCase{
    "Avaya",
    [](std::shared_ptr<talv_sdk::loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& brand, std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder)
        -> std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> {
      return CAvayaImpl::CreateInstance(std::move(logger), name, version, brand, std::move(finder));
    },
    [](const std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>& adapter) {
      std::static_pointer_cast<CAvayaImpl>(adapter)->Destroy();
    },
    false};

}  // namespace

namespace adapter_frame_test {
INSTANTIATE_TEST_SUITE_P(Avaya, DirectAdapterFrameTest, ::testing::Values(kAvayaCase));
}  // namespace adapter_frame_test

namespace {

constexpr const char* kName = "Avaya one-X Communicator";
constexpr const char* kConnection = "talv_sdk::avayabridge::CAvayaConnection::";

class AvayaTest : public ::testing::Test {
 protected:
  AvayaTest() { talv_sdk::avayabridge::SetAvayaPollInterval(std::chrono::milliseconds(5)); }
  ~AvayaTest() override {
    if (adapter) adapter->Destroy();
    adapter.reset();
    talv_sdk::avayabridge::SetAvayaPollInterval(talv_sdk::avayabridge::kAvayaPollInterval);
  }

  // The adapter, attached to the scripted client that runs.
  void makeAttached() {
    env.startProcess(4100, "onexcui.exe");
    adapter = CAvayaImpl::CreateInstance(logger, kName, "6.2", "Avaya", finder);
    ASSERT_TRUE(eventually([&] { return !headset->calls().empty(); }));
    ASSERT_EQ(headset->calls(), std::vector<std::string>{"Attach"});
    ASSERT_TRUE(eventually([&] { return coreEvents().size() == 1; }));
    ASSERT_EQ(headset->subscribers(), 1u);
  }
  std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener() const {
    return talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  }
  static std::vector<SoftphoneEvent> coreEvents() {
    const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
    return session ? session->Events() : std::vector<SoftphoneEvent>{};
  }
  bool logged(const std::string& text) const { return logger->has(text); }

  sdk_test::SdkTestEnvironment env;
  std::unique_ptr<avaya_test::ScriptedAvayaHeadset> headset = std::make_unique<avaya_test::ScriptedAvayaHeadset>();
  std::shared_ptr<adapter_frame_test::RecordingLogHub> logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
  std::shared_ptr<adapter_frame_test::RecordingFinder> finder = std::make_shared<adapter_frame_test::RecordingFinder>();
  std::shared_ptr<CAvayaImpl> adapter;
};

TEST_F(AvayaTest, CallIdsAreConvertedByBaseZeroRulesToSixteenBits) {
  makeAttached();
  const std::pair<const char*, const char*> rows[] = {
      {"0x10", "AcceptCall 16"}, {"010", "AcceptCall 8"},       {"abc", "AcceptCall 0"},
      {"-1", "AcceptCall 65535"}, {"70000", "AcceptCall 4464"}, {"17", "AcceptCall 17"},
  };
  std::vector<std::string> expected{"Attach"};
  for (const auto& [text, call] : rows) {
    listener()->AcceptCall(text);
    expected.push_back(call);
    EXPECT_TRUE(logged(std::string("Incoming call accepted from headset = ") + text)) << text;
  }
  EXPECT_EQ(headset->calls(), expected);
}

TEST_F(AvayaTest, HeadsetCommandsReachTheClientOrAreRefused) {
  makeAttached();
  struct Row {
    std::function<void(talv::callcontrol::sdk::ICallControlListener&)> command;
    const char* call;  // "" when no call reaches the client
    const char* line;  // the connection's line, "LOG_...:text"
  };
  const Row rows[] = {
      {[](auto& l) { l.AcceptCall("5"); }, "AcceptCall 5", "LOG_INFO:Incoming call accepted from headset = 5"},
      {[](auto& l) { l.EndCall("6"); }, "EndCall 6", "LOG_INFO:End call accepted from headset = 6"},
      {[](auto& l) { l.HoldCall("7"); }, "HoldCall 7", "LOG_INFO:Hold call from headset = 7"},
      {[](auto& l) { l.ResumeCall("8"); }, "ResumeCall 8", "LOG_INFO:Resume call from headset = 8"},
      {[](auto& l) { l.SetMuteStatus(true); }, "MuteCall 1 1", "LOG_INFO:mute call from headset = "},
      {[](auto& l) { l.SetMuteStatus(false); }, "UnmuteCall 1 1", "LOG_INFO:unmute call from headset = "},
      {[](auto& l) { l.RejectCall("9"); }, "", "LOG_ERROR: reject call from headset is not supported"},
      {[](auto& l) { l.Redial(""); }, "", "LOG_ERROR: redial call from headset is not supported"},
  };
  adapter->SetPreferredSPStatus(true);
  std::vector<std::string> expected{"Attach"};
  for (const auto& row : rows) {
    const auto before = logger->lines().size();
    row.command(*listener());
    if (*row.call) expected.push_back(row.call);
    const auto lines = logger->lines();
    std::vector<std::string> connection;
    for (std::size_t i = before; i < lines.size(); ++i) {
      const auto at = lines[i].find(std::string(kConnection) + "SendAvayaData:");
      if (at != std::string::npos)
        connection.push_back(lines[i].substr(0, at) + lines[i].substr(at + std::string(kConnection).size() + 14));
    }
    EXPECT_EQ(connection, (std::vector<std::string>{"LOG_INFO:Send data to softphone -Start", row.line,
                                                    "LOG_INFO:Send data to softphone -End"}))
        << row.line;
  }
  EXPECT_EQ(headset->calls(), expected);
  // Empty ids are not forwarded; a redial of a softphone that is not preferred stops early.
  listener()->AcceptCall("");
  adapter->SetPreferredSPStatus(false);
  listener()->Redial("");
  EXPECT_EQ(headset->calls(), expected);
  EXPECT_TRUE(logger->has("Softphone not set as Preferred SP."));
}

TEST_F(AvayaTest, ClientEventsBecomeCoreEventsByDispatchId) {
  makeAttached();
  struct Row {
    DISPID id;
    Value value;
    SoftphoneEvent event;  // name "" when the event changes nothing
  };
  const Row rows[] = {
      {3, Value::I2(11), {"IncomingCall", "11"}},   {2, Value::I2(11), {"CallActive", "11"}},
      {5, Value::I2(11), {"CallHeld", "11"}},       {6, Value::I2(11), {"CallActive", "11"}},
      {7, Value::I2(1), {"MuteStatusChanged", "true"}}, {7, Value::I2(0), {"MuteStatusChanged", "false"}},
      {4, Value::I2(11), {"CallEnded", "11"}},      {0, Value::I2(11), {"", ""}},
      {8, Value::I2(11), {"", ""}},                  {1, Value::I4(40000), {"OutgoingCall", "-25536"}},
  };
  std::vector<SoftphoneEvent> expected{{"SoftphoneLoggedIn", ""}};
  for (const auto& row : rows) {
    ASSERT_TRUE(headset->fire(row.id, {row.value}));
    if (!row.event.name.empty()) expected.push_back(row.event);
  }
  ASSERT_TRUE(eventually([&] { return coreEvents().size() >= expected.size(); }));
  EXPECT_EQ(coreEvents(), expected);
  EXPECT_TRUE(logged("Mute Status Updated 0"));
  // The redial goes with the last outgoing call's id and is refused by the connection.
  adapter->SetPreferredSPStatus(true);
  listener()->Redial("");
  EXPECT_EQ(headset->calls(), std::vector<std::string>{"Attach"});
  EXPECT_TRUE(logged(" redial call from headset is not supported"));
}

TEST_F(AvayaTest, AnEventIsReadOnlyWhenItsFirstArgumentIsAnInteger) {
  makeAttached();
  const std::vector<Value> lists[] = {
      {},
      {Value::Text("12")},
      {Value::R8(12.0)},
      {Value{VT_I2, std::monostate{}}},
  };
  for (const auto& args : lists) ASSERT_TRUE(headset->fire(3, args));
  // Extra arguments after an integer are not read.
  ASSERT_TRUE(headset->fire(3, {Value::I2(12), Value::Text("extra"), Value::I4(99)}));
  ASSERT_TRUE(eventually([&] { return coreEvents().size() >= 2; }));
  EXPECT_EQ(coreEvents(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}, {"IncomingCall", "12"}}));
  EXPECT_EQ(logger->withText("Event 3 without an integer value is ignored").size(), std::size(lists));
}

TEST_F(AvayaTest, AttachesWhileTheClientRunsAndClosesWhenItGoes) {
  adapter = CAvayaImpl::CreateInstance(logger, kName, "6.2", "Avaya", finder);
  ASSERT_TRUE(eventually([&] { return headset->subscribers() == 1; }));
  EXPECT_TRUE(logged("Attach successful"));
  EXPECT_TRUE(headset->calls().empty());  // no client process yet
  for (const char* process : {"AvayaCommunicator.exe", "ccad.exe"}) {
    env.startProcess(4200, process);
    ASSERT_TRUE(eventually([&] { return coreEvents().size() % 2 == 1; })) << process;
    env.stopProcess(4200);
    ASSERT_TRUE(eventually([&] { return logged("close connection"); }));
    break;  // after a close the interface is gone: see below
  }
  EXPECT_EQ(coreEvents(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  const auto lines = logger->lines();
  const auto logout = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Sending logout event") != std::string::npos;
  });
  const auto close = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("close connection") != std::string::npos;
  });
  EXPECT_LT(logout, close);
  // A command without the interface fails with the pointer's error and still ends.
  listener()->HoldCall("3");
  EXPECT_TRUE(logger->has("Invalid pointer"));
  // The client comes back: the closed connection's next attach finds no interface, and the
  // worker ends, as the adapter has always done; the hub makes the adapter anew.
  env.startProcess(4300, "OneXAgentUI.exe");
  ASSERT_TRUE(eventually([&] {
    return !logger->withText("Invalid pointer").empty() &&
           logger->lines().back().find("RegisterAvayaMessage") != std::string::npos;
  }));
  EXPECT_EQ(headset->calls(), std::vector<std::string>{"Attach"});
  EXPECT_EQ(coreEvents().size(), 2u);
}

TEST_F(AvayaTest, WithoutTheClientsObjectOrAttachTheAdapterStaysLoggedOut) {
  headset->answer("Attach", E_FAIL);
  env.startProcess(4400, "onexcui.exe");
  adapter = CAvayaImpl::CreateInstance(logger, kName, "6.2", "Avaya", finder);
  ASSERT_TRUE(eventually([&] { return logged("Unspecified error"); }));
  EXPECT_EQ(logger->withText("Unspecified error").at(0).rfind("LOG_ERROR:", 0), 0u);
  EXPECT_EQ(headset->calls(), std::vector<std::string>{"Attach"});
  adapter->Destroy();
  adapter.reset();
  EXPECT_TRUE(coreEvents().empty());

  headset.reset();  // no program serves the client's class
  adapter = CAvayaImpl::CreateInstance(logger, kName, "6.2", "Avaya", finder);
  ASSERT_TRUE(eventually([&] { return logged("Attach unsuccessful"); }));
  EXPECT_TRUE(coreEvents().empty());
}

TEST_F(AvayaTest, DestroyUnsubscribesTheSinkAndNothingReachesTheCoreAfterwards) {
  makeAttached();
  adapter->Destroy();
  EXPECT_EQ(headset->subscribers(), 0u);
  EXPECT_TRUE(logged("Destroying Avaya Connection"));
  const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
  ASSERT_TRUE(session);  // the test still holds the adapter
  headset->fire(3, {Value::I2(1)});
  adapter.reset();
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession(kName));
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  // Not told of a logout on its own end.
  EXPECT_FALSE(logged("Sending logout event"));
}

// The connection's worker, by its name, among this process's threads.
bool clientWorkerRuns() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "avaya-client") return true;
  }
  return false;
}

// An adapter object that ends without Destroy() (the process's one, at exit) ends its
// connection first: its worker stops, and an event the client is delivering reaches the
// core before the core's object goes.
TEST_F(AvayaTest, WithoutDestroyTheConnectionEndsBeforeTheCallControl) {
  env.startProcess(4100, "onexcui.exe");
  auto own = std::make_shared<CAvayaImpl>(logger, kName, "6.2", "Avaya", finder);
  ASSERT_TRUE(eventually([&] { return coreEvents().size() == 1; }));
  ASSERT_TRUE(clientWorkerRuns());
  const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
  ASSERT_TRUE(session);

  logger->holdAt("Creating Avaya Incoming Call 9");
  std::thread client([&] { headset->fire(3, {Value::I2(9)}); });
  ASSERT_TRUE(logger->waitHeld());
  std::thread ending([&] { own.reset(); });
  // The end's first step shows: the worker stopped, or (out of order) the core's object gone.
  ASSERT_TRUE(eventually([&] { return !clientWorkerRuns() || !talv::callcontrol::sdk::FindCallControlSession(kName); }));
  EXPECT_TRUE(talv::callcontrol::sdk::FindCallControlSession(kName));
  logger->release();
  ending.join();
  client.join();
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession(kName));
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}, {"IncomingCall", "9"}}));
  EXPECT_EQ(headset->subscribers(), 0u);
}

TEST_F(AvayaTest, AClientThatHasGoneFailsTheCommandWithItsError) {
  makeAttached();
  headset.reset();
  listener()->EndCall("4");
  const auto lines = logger->lines();
  const auto failed = std::find(lines.begin(), lines.end(),
                                std::string("LOG_ERROR:") + kConnection + "SendAvayaData:The RPC server is unavailable.");
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(failed + 1, lines.end());
  EXPECT_EQ(*(failed + 1), std::string("LOG_INFO:") + kConnection + "SendAvayaData:Send data to softphone -End");
  EXPECT_TRUE(coreEvents().size() == 1);  // nothing reported for the failed command
}

TEST(AvayaEventValue, ReadsTheFirstIntegerEntryOnly) {
  VARIANT entries[2];
  VariantInit(&entries[0]);
  VariantInit(&entries[1]);
  DISPPARAMS params{entries, nullptr, 0, 0};
  EXPECT_FALSE(talv_sdk::avayabridge::AvayaEventValue(nullptr));
  EXPECT_FALSE(talv_sdk::avayabridge::AvayaEventValue(&params));
  params.cArgs = 1;
  EXPECT_FALSE(talv_sdk::avayabridge::AvayaEventValue(&params));  // VT_EMPTY
  entries[0].vt = VT_I4;
  entries[0].lVal = 65535;
  EXPECT_EQ(talv_sdk::avayabridge::AvayaEventValue(&params), std::int16_t{-1});
  entries[0].vt = VT_I2;
  entries[0].iVal = 300;
  EXPECT_EQ(talv_sdk::avayabridge::AvayaEventValue(&params), std::int16_t{300});
}

}  // namespace
