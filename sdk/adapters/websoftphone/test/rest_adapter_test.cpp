#include <gtest/gtest.h>

#include <functional>

#include <Poco/JSON/Object.h>

#include "ProductInfoCases.h"
#include "RestDoubles.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "WebSoftphoneBridge/CRESTCallControlListener.h"
#include "WebSoftphoneBridge/CRESTSoftPhone.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace websoftphone_test;
using talv_sdk::restsfadapter::CRESTSoftPhone;
namespace core = talv::callcontrol::sdk;
using Events = std::vector<core::SoftphoneEvent>;

class RestAdapterTest : public ::testing::Test {
 protected:
  void TearDown() override { core::SetNextCreation(core::NextCreation::Object); }
  std::shared_ptr<core::CallControlSession> session() const { return core::FindCallControlSession("webphone-1"); }
  void login() {
    std::string err;
    ASSERT_EQ(adapter->RESTSoftPhoneConnectionChanged(true, err), WCW::WCW_SUCCESS);
  }
  Events events() const {
    auto s = session();
    return s ? s->Events() : Events{};
  }

  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingHubListener hub;
  std::shared_ptr<CRESTSoftPhone> adapter = std::make_shared<CRESTSoftPhone>("webphone-1", "webphone-1", hub, log);
};

TEST_F(RestAdapterTest, LoginCreatesOneCallControlObjectUnderTheSoftphoneId) {
  login();
  login();
  ASSERT_NE(session(), nullptr);
  EXPECT_EQ(core::LiveCallControlSessions().size(), 1u);
  EXPECT_EQ(session()->Info().name, "webphone-1");
  EXPECT_EQ(session()->Info().brand, "");
  EXPECT_EQ(session()->Info().version, "");
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedIn", ""}}));
  std::string err;
  EXPECT_EQ(adapter->RESTSoftPhoneConnectionChanged(false, err), WCW::WCW_SUCCESS);
  EXPECT_EQ(session(), nullptr);
  // A logout without a login sends nothing and succeeds.
  EXPECT_EQ(adapter->RESTSoftPhoneConnectionChanged(false, err), WCW::WCW_SUCCESS);
  EXPECT_EQ(adapter->GetSoftphoneName(), "webphone-1");
}

TEST_F(RestAdapterTest, ACoreWithoutEventHandlerLeavesCallsRefused) {
  core::SetNextCreation(core::NextCreation::NoEventHandler);
  login();
  std::string err;
  EXPECT_EQ(adapter->CallCreated(1, "c1", err), WCW::WCW_FAILURE);
  EXPECT_EQ(err, "Call control interface is not initialized.");
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "SoftphoneEventHandler is null"), 1u);
}

// The softphone's call and conference requests: result, error text and what reaches the core.
TEST_F(RestAdapterTest, CallAndConferenceRequests) {
  using Op = std::function<WCW::WCWErrorCodes(CRESTSoftPhone&, std::string&)>;
  struct Case {
    const char* name;
    bool loggedIn;
    Op op;
    WCW::WCWErrorCodes code;
    std::string err;
    Events core;
  };
  const std::string bad = " The CallID is invalid or there is no CallID in the message.";
  const std::string badConf = " The ConfId is invalid or there is no ConfID in the message.";
  const std::vector<Case> cases = {
      {"incoming", true, [](auto& a, auto& e) { return a.CallCreated(1, "c1", e); }, WCW::WCW_SUCCESS, "",
       {{"IncomingCall", "c1"}}},
      {"outgoing", true, [](auto& a, auto& e) { return a.CallCreated(2, "c2", e); }, WCW::WCW_SUCCESS, "",
       {{"OutgoingCall", "c2"}}},
      {"other direction", true, [](auto& a, auto& e) { return a.CallCreated(0, "c3", e); }, WCW::WCW_SUCCESS, "", {}},
      {"created empty", false, [](auto& a, auto& e) { return a.CallCreated(1, "", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call creation message." + bad, {}},
      {"created before login", false, [](auto& a, auto& e) { return a.CallCreated(1, "c1", e); }, WCW::WCW_FAILURE,
       "Call control interface is not initialized.", {}},
      {"accepted", true, [](auto& a, auto& e) { return a.CallAccepted("c1", 1, e); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c1"}}},
      {"accepted empty", true, [](auto& a, auto& e) { return a.CallAccepted("", 1, e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Accepted message." + bad, {}},
      {"accepted before login", false, [](auto& a, auto& e) { return a.CallAccepted("c1", 1, e); }, WCW::WCW_SUCCESS,
       "", {}},
      {"rejected", true, [](auto& a, auto& e) { return a.CallRejected("c1", e); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", "c1"}}},
      {"rejected empty", true, [](auto& a, auto& e) { return a.CallRejected("", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Rejected message." + bad, {}},
      {"held", true, [](auto& a, auto& e) { return a.CallHeld("c1", e); }, WCW::WCW_SUCCESS, "", {{"CallHeld", "c1"}}},
      {"held empty", true, [](auto& a, auto& e) { return a.CallHeld("", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Held message." + bad, {}},
      {"resumed", true, [](auto& a, auto& e) { return a.CallResumed("c1", e); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c1"}}},
      {"resumed empty", true, [](auto& a, auto& e) { return a.CallResumed("", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Resumed message." + bad, {}},
      {"ended", true, [](auto& a, auto& e) { return a.CallEnded("c1", e); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", "c1"}}},
      {"ended empty", true, [](auto& a, auto& e) { return a.CallEnded("", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Ended message." + bad, {}},
      {"failed empty accepted", true, [](auto& a, auto& e) { return a.CallFailed("", e); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", ""}}},
      {"dnd accepted", true, [](auto& a, auto& e) { return a.DNDCallAccepted("c9", true, e); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c9"}}},
      {"conf created", true, [](auto& a, auto& e) { return a.ConfCallCreated("7", e); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "7"}}},
      {"conf created empty", true, [](auto& a, auto& e) { return a.ConfCallCreated("", e); },
       WCW::WCW_INVALID_CALL_ID, "Invalid Conference Call creation message." + bad, {}},
      {"conf ended", true, [](auto& a, auto& e) { return a.ConfCallEnded("7", e); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", "7"}}},
      {"conf ended empty", true, [](auto& a, auto& e) { return a.ConfCallEnded("", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Conference Call End message." + bad, {}},
      {"conf hold", true, [](auto& a, auto& e) { return a.ConfCallOnHold("7", e); }, WCW::WCW_SUCCESS, "",
       {{"CallHeld", "7"}}},
      {"conf hold empty", true, [](auto& a, auto& e) { return a.ConfCallOnHold("", e); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Conference Call hold message." + badConf, {}},
      {"conf resumed", true, [](auto& a, auto& e) { return a.ConfCallResumed("7", e); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "7"}}},
      {"conf resumed empty", true, [](auto& a, auto& e) { return a.ConfCallResumed("", e); },
       WCW::WCW_INVALID_CALL_ID, "Invalid Held Conference Call Resumed message." + badConf, {}},
      {"muted", true, [](auto& a, auto& e) { return a.CallMuted(true, e); }, WCW::WCW_SUCCESS, "",
       {{"MuteStatusChanged", "true"}}},
      {"presence", true, [](auto& a, auto&) { return a.SetPresenceRequest("x", "Busy"); }, WCW::WCW_SUCCESS, "",
       {{"PresenceChanged", "Busy"}}},
      {"im", true, [](auto& a, auto&) { return a.SetIMNotification(); }, WCW::WCW_SUCCESS, "",
       {{"NewIMNotification", ""}}},
      {"presenting", true, [](auto& a, auto&) { return a.SetPresentingStatus(true); }, WCW::WCW_SUCCESS, "",
       {{"PresentingStatusChanged", "true"}}},
      {"dnd", true, [](auto& a, auto&) { return a.SetDNDStatus(false); }, WCW::WCW_SUCCESS, "",
       {{"DNDStatusChanged", "false"}}},
      {"active device unknown", true, [](auto& a, auto& e) { return a.ActiveDeviceChanged(1, "VID_1&PID_0002", e); },
       WCW::WCW_SUCCESS, "", {{"ActiveDeviceChanged", "false "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHubListener hubListener;
    CRESTSoftPhone a("webphone-1", "webphone-1", hubListener, log);
    std::string err;
    if (c.loggedIn) {
      ASSERT_EQ(a.RESTSoftPhoneConnectionChanged(true, err), WCW::WCW_SUCCESS);
    }
    EXPECT_EQ(c.op(a, err), c.code);
    EXPECT_EQ(err, c.err);
    auto s = core::FindCallControlSession("webphone-1");
    Events seen = s ? s->Events() : Events{};
    if (!seen.empty() && seen.front().name == "SoftphoneLoggedIn") seen.erase(seen.begin());
    EXPECT_EQ(seen, c.core);
  }
}

TEST_F(RestAdapterTest, CallIdsFollowTheSoftphoneSoTheHeadsetAnswersTheRingingCall) {
  login();
  adapter->SetPreferredSPStatus(true);
  session()->Listener()->HeadsetAvailable(headset("A", 0xABC, 0x3B0));
  std::string err;
  adapter->CallCreated(1, "c1", err);
  auto& listener = adapter->Listener();
  EXPECT_EQ(listener.IncomingCallID(), "c1");
  adapter->CallAccepted("c1", 1, err);
  EXPECT_EQ(listener.IncomingCallID(), "");
  EXPECT_EQ(listener.CurrentCallID(), "c1");
  adapter->CallHeld("c1", err);
  EXPECT_EQ(listener.CurrentCallID(), "");
  adapter->CallResumed("c1", err);
  adapter->CallEnded("c2", err);
  EXPECT_EQ(listener.CurrentCallID(), "c1");
  adapter->CallEnded("c1", err);
  EXPECT_EQ(listener.CurrentCallID(), "");
  // The softphone's active headset, by its exact path.
  adapter->ActiveDeviceChanged(1, "VID_abc&PID_03b0", err);
  adapter->ActiveDeviceChanged(1, "VID_ABC&PID_03B0", err);
  const Events seen = events();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], (core::SoftphoneEvent{"ActiveDeviceChanged", "true A"}));
  EXPECT_EQ(seen.back(), (core::SoftphoneEvent{"ActiveDeviceChanged", "false "}));
}

TEST_F(RestAdapterTest, SystemInformationGivesTheProductAndFileVersion) {
  std::string name = "n", version = "v", file = "f";
  EXPECT_EQ(adapter->GetSystemInformation(name, version, file), WCW::WCW_SUCCESS);
  EXPECT_EQ(name, "TALVSDK");
  EXPECT_EQ(version, "12.13.0.7441");
  EXPECT_EQ(file, ULVOR_PROJECT_VERSION);
  // A version block that cannot be read, or that lacks a field, leaves all three as they were.
  auto cases = websoftphone_test::unusableProductInfo();
  cases.push_back({"no file version", true, {"TALVSDK", "1.2", ""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CRESTSoftPhone other("webphone-2", "webphone-2", hub, log, c.source());
    name = "n", version = "v", file = "f";
    EXPECT_EQ(other.GetSystemInformation(name, version, file), WCW::WCW_SYSINFO_UNAVAILABLE);
    EXPECT_EQ(name + version + file, "nvf");
  }
}

TEST_F(RestAdapterTest, TheHubsPreferenceGatesTheHeadsetsOffHook) {
  login();
  session()->Listener()->HeadsetAvailable(headset("A", 0xABC, 0x3B0));
  session()->Listener()->OffHook("A");
  EXPECT_EQ(log->count("Ignoring offHook event, since it is not set as preferred SP"), 1u);
  adapter->SetPreferredSPStatus(true);
  session()->Listener()->OffHook("A");
  EXPECT_EQ(log->count("Ignoring offHook event, since it is not set as preferred SP"), 1u);
}

// The hub knows the adapter by its REST id; the name its call control carries, which the UI
// lists and the user picks, is the REST id until the softphone logs in and its login name after.
TEST_F(RestAdapterTest, TheCallControlNameIsTheIdBeforeTheLoginAndTheLoginNameAfter) {
  EXPECT_EQ(adapter->GetCallControlName(), "webphone-1");
  Poco::SharedPtr<Poco::JSON::Object> login = new Poco::JSON::Object();
  login->set("SPName", "Web Phone");
  std::string err;
  ASSERT_EQ(adapter->GetRestHandler()->HandleMessage(WCW::EV_SF_LOGIN, login, err), WCW::WCW_SUCCESS) << err;
  ASSERT_TRUE(core::FindCallControlSession("Web Phone"));
  EXPECT_EQ(adapter->GetCallControlName(), "Web Phone");
  EXPECT_EQ(adapter->GetSoftphoneName(), "webphone-1");
}

}  // namespace
