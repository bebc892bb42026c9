#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "DirectAdapterFrameSuite.h"
#include "FrameTestDoubles.h"
#include "TelepoBridge/CTelepoConnection.h"
#include "TelepoBridge/CTelepoImpl.h"
#include "TelepoBridge/TelepoSettings.h"
#include "platform/mitelkit/MitelKitControl.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

namespace cc = talv::callcontrol::sdk;
namespace kit = mitel::control;
using adapter_frame_test::RecordingFinder;
using adapter_frame_test::RecordingLogHub;
using talv_sdk::telepobridge::CTelepoImpl;

const adapter_frame_test::DirectAdapterFrameCase kFrameCase{
    "Telepo",
    [](auto logger, const std::string& name, const std::string& version, const std::string& brand, auto finder) {
      return std::static_pointer_cast<talv_sdk::softphone_hub::ISPAdapterInterface>(
          CTelepoImpl::CreateInstance(std::move(logger), name, version, brand, std::move(finder)));
    },
    [](const auto& adapter) { std::static_pointer_cast<CTelepoImpl>(adapter)->Destroy(); },
    true,
    true,
    nullptr,
    // Telepo goes on without the core's object or handler and says nothing of it.
    false};

}  // namespace

namespace adapter_frame_test {
INSTANTIATE_TEST_SUITE_P(Telepo, DirectAdapterFrameTest, ::testing::Values(kFrameCase));
}

namespace {

std::vector<std::string> Events(const std::string& name) {
  std::vector<std::string> out;
  if (const auto s = cc::FindCallControlSession(name)) {
    for (const auto& e : s->Events()) out.push_back(e.detail.empty() ? e.name : e.name + " " + e.detail);
  }
  return out;
}

std::size_t Count(const std::vector<std::string>& v, const std::string& item) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), item));
}

// A Telepo adapter on the kit, whose engine finds what the test offers.
class TelepoTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "Telepo";
  TelepoTest() {
    kit::Reset();
    adapter = CTelepoImpl::CreateInstance(logger, kName, "9.1", "Telepo AB", finder);
    EXPECT_TRUE(kit::WaitUntil([] { return kit::RunningEngines() == 1; }));
  }
  ~TelepoTest() override {
    if (adapter) adapter->Destroy();
    kit::Reset();
  }
  std::vector<std::string> events() const { return Events(kName); }
  std::shared_ptr<cc::ICallControlListener> listener() const {
    const auto s = cc::FindCallControlSession(kName);
    return s ? s->Listener() : nullptr;
  }
  bool waitForLog(const std::string& text) const {
    return kit::WaitUntil([&] { return logger->has(text); });
  }
  // Offers a service and waits until the adapter has connected to it.
  void connect(std::uint32_t id) {
    const auto logins = Count(events(), "SoftphoneLoggedIn");
    kit::OfferService(id);
    ASSERT_TRUE(kit::WaitUntil([&] { return kit::ConnectedClients() == 1 && Count(events(), "SoftphoneLoggedIn") > logins; }));
  }
  std::vector<std::string> commandLines(const std::string& method) const {
    std::vector<std::string> out;
    const std::string prefix = "LOG_INFO:talv_sdk::telepobridge::CTelepoImpl::" + method + ":";
    for (const auto& line : logger->lines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
  }

  std::shared_ptr<RecordingLogHub> logger = std::make_shared<RecordingLogHub>();
  std::shared_ptr<RecordingFinder> finder = std::make_shared<RecordingFinder>();
  std::shared_ptr<CTelepoImpl> adapter;
};

TEST_F(TelepoTest, TheEngineStartsWithTheIdentityFromTheSettings) {
  EXPECT_EQ(kit::LastStartIdentity(), "1 c7305e92ab4d18f6e0c2d57b93a1f84e ulvor.example Ulvor Ulvor-headset Ulvor");
  adapter->Destroy();
  talv_sdk::telepobridge::SetTelepoEngineSettings({"0123456789abcdef0123456789abcdef", "vendor.test"});
  adapter = CTelepoImpl::CreateInstance(logger, kName, "9.1", "Telepo AB", finder);
  ASSERT_TRUE(kit::WaitUntil([] { return kit::RunningEngines() == 1; }));
  EXPECT_EQ(kit::LastStartIdentity(), "1 0123456789abcdef0123456789abcdef vendor.test Ulvor Ulvor-headset Ulvor");
  talv_sdk::telepobridge::SetTelepoEngineSettings({});
}

TEST_F(TelepoTest, OneServiceAtATimeAndANewOneAfterItWentAway) {
  connect(1);
  kit::OfferService(2);
  ASSERT_TRUE(waitForLog("Unable to connect: Service Id is not Zero"));
  EXPECT_EQ(kit::ConnectedClients(), 1);
  EXPECT_TRUE(logger->has("Received Service ID: 1 and Old service ID: 0"));

  kit::WithdrawService(1);
  ASSERT_TRUE(kit::WaitUntil([&] { return Count(events(), "SoftphoneLoggedOut") == 1; }));
  // The log-out is reported as the service goes; its client is let go on the kit's side after.
  EXPECT_TRUE(kit::WaitUntil([] { return kit::ConnectedClients() == 0; }));
  // Withdrawing a service the adapter never held changes nothing.
  kit::WithdrawService(2);
  connect(3);
  EXPECT_EQ(Count(events(), "SoftphoneLoggedOut"), 1u);
  EXPECT_EQ(Count(events(), "SoftphoneLoggedIn"), 2u);
}

TEST_F(TelepoTest, AConnectionErrorKeepsTheAcceptedServiceHeld) {
  const struct {
    const char* what;
    std::function<void()> fail;
    const char* line;
  } cases[] = {
      {"start fails", [] { kit::FailNextClientStart("no route"); }, "Error: no route Service id: 1"},
      {"registration fails", [] { kit::NextClientUnconnected(); }, "Error: Not connected to server Service id: 1"},
  };
  for (const auto& c : cases) {
    adapter->Destroy();
    kit::Reset();
    adapter = CTelepoImpl::CreateInstance(logger, kName, "9.1", "Telepo AB", finder);
    c.fail();
    kit::OfferService(1);
    ASSERT_TRUE(waitForLog(c.line)) << c.what;
    kit::OfferService(2);
    ASSERT_TRUE(kit::WaitUntil([&] { return logger->withText("Unable to connect: Service Id is not Zero").size() >= 1; }))
        << c.what;
    EXPECT_EQ(kit::ConnectedClients(), 0) << c.what;
    logger = std::make_shared<RecordingLogHub>();
  }
}

TEST_F(TelepoTest, ASignedInEngineLogsInTwiceAndSignInEventsFollow) {
  kit::SetSignedIn(true);
  kit::OfferService(1);
  ASSERT_TRUE(kit::WaitUntil([&] { return Count(events(), "SoftphoneLoggedIn") == 2; }));
  EXPECT_TRUE(logger->has("SoftPhone is running already"));
  ASSERT_TRUE(kit::FireEngine([](auto& e) { e.onSignedOut("user"); }));
  ASSERT_TRUE(kit::FireEngine([](auto& e) { e.onSigningInFailed("bad password"); }));
  ASSERT_TRUE(kit::FireEngine([](auto& e) { e.onSignedIn(); }));
  ASSERT_TRUE(kit::FireEngine([](auto& e) { e.onSigningIn(); }));
  EXPECT_EQ(events(), (std::vector<std::string>{"SoftphoneLoggedIn", "SoftphoneLoggedIn", "SoftphoneLoggedOut",
                                                "SoftphoneLoggedIn"}));
  EXPECT_TRUE(logger->has("Reason for SignIn Fail bad password"));
}

TEST_F(TelepoTest, EngineCallEventsReachTheCoreAndTheRestAreIgnored) {
  connect(1);
  using Sink = mitel::remoting::CallStateEventsIf;
  const struct {
    std::function<void(Sink&)> fire;
    std::vector<std::string> core;
  } rows[] = {
      {[](Sink& s) { s.onRinging("c1"); }, {"IncomingCall c1"}},
      {[](Sink& s) { s.onConnected("c1"); }, {"CallActive c1"}},
      {[](Sink& s) { s.onHolding("c1"); }, {"CallHeld c1"}},
      {[](Sink& s) { s.onResuming("c1"); }, {"CallActive c1"}},
      {[](Sink& s) { s.onSystemMicMuteChanged(true); }, {"MuteStatusChanged true"}},
      {[](Sink& s) { s.onTerminated("c1"); }, {"CallEnded c1"}},
      {[](Sink& s) { s.onCalling("c2"); }, {"OutgoingCall c2"}},
      {[](Sink& s) {
         s.onConnecting("c3"), s.onBusy("c3"), s.onDeclined("c3"), s.onFailed("c3", 486, "busy"), s.onOnHold("c3");
         s.onIdle("c3"), s.onDisconnecting("c3"), s.onDisconnected("c3"), s.onDeclining("c3"), s.onRemoteHold("c3");
         s.onTransferring("c3"), s.onBlindTransferring("c3"), s.onCallStateChanged("c3", 4);
       },
       {}},
  };
  for (const auto& row : rows) {
    const auto before = events().size();
    ASSERT_TRUE(kit::FireCallState(row.fire));
    const auto after = events();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()), row.core);
  }
  const auto before = events().size();
  ASSERT_TRUE(kit::FireLifecycle([](auto& l) { l.onCallCreated("c4"), l.onCallTerminated("c4"); }));
  EXPECT_EQ(events().size(), before);
}

TEST_F(TelepoTest, HeadsetCommandsBecomeRemoteCallsOnlyWhenConnected) {
  const struct {
    std::function<void(cc::ICallControlListener&)> command;
    const char* remote;  // "" for none
  } rows[] = {
      {[](auto& l) { l.AcceptCall("c1"); }, "answerCall c1"},
      {[](auto& l) { l.RejectCall("c1"); }, "declineCall c1"},
      {[](auto& l) { l.EndCall("c1"); }, "hangupCall c1"},
      {[](auto& l) { l.HoldCall("c1"); }, "holdCall c1"},
      {[](auto& l) { l.ResumeCall("c1"); }, "resumeCall c1"},
      {[](auto& l) { l.SetMuteStatus(true); }, "setSystemMicMuted 1"},
      {[](auto& l) { l.AcceptCall(""); }, ""},
      {[](auto& l) { l.OffHook("headset"); }, ""},
      {[](auto& l) { l.RequestMuteStatus(); }, ""},
  };
  const auto l = listener();
  ASSERT_TRUE(l);
  for (const auto& row : rows) row.command(*l);
  EXPECT_TRUE(kit::RemoteCalls().empty());
  EXPECT_TRUE(adapter->MuteCall(false));  // the adapter does not learn that nothing was sent

  connect(1);
  for (const auto& row : rows) {
    const auto before = kit::RemoteCalls().size();
    row.command(*l);
    const auto calls = kit::RemoteCalls();
    const std::vector<std::string> made(calls.begin() + static_cast<long>(before), calls.end());
    EXPECT_EQ(made, *row.remote ? std::vector<std::string>{row.remote} : std::vector<std::string>{});
  }
  // The adapter passes a call id on whenever it has a connection object, connected or not;
  // an empty one never leaves the listener.
  EXPECT_EQ(commandLines("AcceptCall"),
            (std::vector<std::string>{"Start", "Accept Call: c1", "End", "Start", "Accept Call: c1", "End"}));
}

TEST_F(TelepoTest, RedialNeedsPreferenceAndTheLastOutgoingCallsParty) {
  connect(1);
  EXPECT_FALSE(adapter->Redial("ignored"));
  EXPECT_EQ(logger->withText("Softphone not set as Preferred SP."),
            std::vector<std::string>{"LOG_ERROR:talv_sdk::telepobridge::CTelepoImpl::Redial:Softphone not set as Preferred SP."});
  adapter->SetPreferredSPStatus(true);
  EXPECT_FALSE(adapter->Redial("ignored"));  // no outgoing call yet

  kit::SetRemoteParty("o1", "+46 8 123");
  ASSERT_TRUE(kit::FireCallState([](auto& s) { s.onCalling("o1"); }));
  ASSERT_TRUE(kit::FireCallState([](auto& s) { s.onTerminated("o1"); }));
  // A later call without a remote party keeps the number.
  ASSERT_TRUE(kit::FireCallState([](auto& s) { s.onCalling("o2"); }));
  listener()->Redial("anything");
  EXPECT_EQ(kit::RemoteCalls().back(), "placeCall +46 8 123");
  EXPECT_TRUE(adapter->Redial("ignored"));
  listener()->Redial("");
  EXPECT_EQ(Count(kit::RemoteCalls(), "placeCall +46 8 123"), 2u);
}

TEST_F(TelepoTest, KitExceptionsAreLoggedNotThrown) {
  connect(1);
  kit::ThrowOnNextCall("answerCall", "link lost");
  EXPECT_NO_THROW(listener()->AcceptCall("c1"));
  EXPECT_EQ(logger->withText("Remote call failed: link lost"),
            std::vector<std::string>{
                "LOG_ERROR:talv_sdk::telepobridge::CTelepoConnection::AcceptCall:Remote call failed: link lost"});

  kit::ThrowOnNextCall("getRemotePartyId", "no party");
  ASSERT_TRUE(kit::FireCallState([](auto& s) { s.onCalling("o9"); }));
  EXPECT_EQ(events().back(), "OutgoingCall o9");
  EXPECT_EQ(logger->withText("Exception : no party"),
            std::vector<std::string>{"LOG_ERROR:talv_sdk::telepobridge::CCallStateEvents::onCalling:Exception : no party"});
}

TEST_F(TelepoTest, DestroyStopsTheEngineAtOnceAndANewAdapterListensAgain) {
  connect(1);
  adapter->Destroy();
  const auto callsBefore = kit::RemoteCalls().size();
  EXPECT_EQ(kit::RunningEngines(), 0);
  EXPECT_FALSE(kit::FireCallState([](auto& s) { s.onRinging("late"); }));
  EXPECT_FALSE(cc::FindCallControlSession(kName));
  // Nothing of the old connection answers headset commands.
  adapter->AcceptCall("c1");
  EXPECT_EQ(kit::RemoteCalls().size(), callsBefore);
  EXPECT_FALSE(adapter->MuteCall(true));
  // A second Destroy finds no instance and stops nothing twice.
  adapter->Destroy();
  EXPECT_EQ(logger->withText("Destroy Called").size(), 1u);

  adapter = CTelepoImpl::CreateInstance(logger, kName, "9.1", "Telepo AB", finder);
  // The service still offered is found again by the new engine.
  EXPECT_TRUE(kit::WaitUntil([&] { return kit::ConnectedClients() == 1 && Count(events(), "SoftphoneLoggedIn") == 1; }));
}

}  // namespace

namespace {

// The manager's callbacks one by one, with a client that counts its registrations.
class CountingClient : public mitel::MitelClient {
 public:
  void registerCallStateEventsListener(std::unique_ptr<mitel::remoting::CallStateEventsIf>) override { ++registrations; }
  void registerCallLifecycleEventsListener(std::unique_ptr<mitel::remoting::CallLifecycleEventsIf>) override {
    ++registrations;
  }
  void registerEngineEventsListener(std::unique_ptr<mitel::remoting::EngineEventsIf>) override { ++registrations; }
  bool isSignedIn() override { return false; }
  std::shared_ptr<mitel::CallService> callService() override { return nullptr; }
  int registrations = 0;
};

class CountingEvents : public talv_sdk::telepobridge::ITelepoSoftPhoneEvents {
 public:
  void ProcessIncomingCallEvent(const std::string_view&) override {}
  void ProcessOutgoingCallEvent(const std::string_view&) override {}
  void ProcessAcceptCallEvent(const std::string_view&) override {}
  void ProcessEndCallEvent(const std::string_view&) override {}
  void ProcessMuteEvent(bool) override {}
  void RequestLoginEvent() override { ++logins; }
  void RequestLogoutEvent() override { ++logouts; }
  void ProcessHoldActiveCallEvent(const std::string_view&) override {}
  void ProcessResumeHeldCallEvent(const std::string_view&) override {}
  void SetRedialNumber(const std::string_view&) override {}
  int logins = 0;
  int logouts = 0;
};

TEST(TelepoConnectionManager, OnlyTheHeldServiceConnectsAndDisconnects) {
  auto logger = std::make_shared<RecordingLogHub>();
  CountingEvents events;
  talv_sdk::telepobridge::CConnectionManager manager(logger, &events);
  auto client = std::make_shared<CountingClient>();
  const auto state = manager.State();

  EXPECT_TRUE(manager.shouldConnect(4, "engine"));
  manager.onConnected(5, client);  // not the held one
  manager.onConnected(4, nullptr);  // no client
  EXPECT_EQ(client->registrations, 0);
  EXPECT_EQ(events.logins, 0);
  EXPECT_FALSE(talv_sdk::telepobridge::CConnectionManager::ConnectedClient(state));

  manager.onConnected(4, client);
  EXPECT_EQ(client->registrations, 3);
  EXPECT_EQ(events.logins, 1);
  EXPECT_EQ(talv_sdk::telepobridge::CConnectionManager::ConnectedClient(state), client);

  manager.onConnectionError(4, "hiccup");
  EXPECT_TRUE(logger->has("Error: hiccup Service id: 4"));
  manager.onDisconnecting(5);
  EXPECT_EQ(events.logouts, 0);
  EXPECT_EQ(talv_sdk::telepobridge::CConnectionManager::ConnectedClient(state), client);
  manager.onDisconnecting(4);
  EXPECT_EQ(events.logouts, 1);
  EXPECT_FALSE(talv_sdk::telepobridge::CConnectionManager::ConnectedClient(state));
  EXPECT_TRUE(manager.shouldConnect(6, "engine"));
}

}  // namespace
