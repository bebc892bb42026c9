#include <gtest/gtest.h>

#include <functional>

#include "SdkTestSupport/RecordingLogHub.h"
#include "WebSoftphoneBridge/CWSCallControlListener.h"
#include "WsDoubles.h"

namespace {

using namespace websoftphone_test;
using Listener = talv_sdk::websocketsfadapter::CWSCallControlListener<talv_sdk::wsadapter::PlainConfig>;
using Calls = std::vector<std::string>;

class WsListenerTest : public ::testing::Test {
 protected:
  void loggedIn() { listener->SetSoftphoneEventHandler(events); }
  void withHeadsets() {
    listener->HeadsetAvailable(headset("A", 0xABC, 0x1F));
    listener->HeadsetAvailable(headset("B", 0x4B, 0x12345));
    handler.take();
  }

  FakeWsHandler handler;
  FakeWsAdapter adapter;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingHubListener hub;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>(handler, adapter, hub, log);
};

TEST_F(WsListenerTest, HeadsetsAreListedOnceAndFoundByPathIgnoringCase) {
  handler.protocol = "2.0";
  listener->HeadsetAvailable(headset("A", 0xABC, 0x1F));
  listener->HeadsetAvailable(headset("A", 0xABC, 0x1F));
  listener->HeadsetAvailable(headset("C", 0xABC, 0x5));
  listener->HeadsetRemoved(headset("Z", 0x1, 0x2));
  EXPECT_EQ(handler.take(), (Calls{"Available(Name A,Name A,VID_abc&PID_001f,1)",
                                   "Available(Name C,Name C,VID_abc&PID_0005,1)",
                                   "Available(Name Z,Name Z,VID_1&PID_0002,0)"}));
  EXPECT_EQ(listener->FindHeadsetIdByPath("VID_ABC&PID_001F"), "A");
  EXPECT_EQ(listener->FindHeadsetIdByPath("VID_abc&PID_0005"), "C");
  EXPECT_EQ(listener->FindHeadsetIdByPath("VID_abc&PID_0006"), "");
  EXPECT_EQ(listener->FindHeadsetPath("C"), "VID_abc&PID_0005");
  EXPECT_EQ(listener->FindHeadsetPath("c"), "");
  listener->HeadsetRemoved(headset("A", 0xABC, 0x1F));
  EXPECT_EQ(listener->FindHeadsetIdByPath("VID_abc&PID_001f"), "");
  EXPECT_EQ(log->count("Headset Aadded"), 2u);
}

TEST_F(WsListenerTest, AProtocol1SoftphoneGetsConnectionButNoAvailabilityMessages) {
  loggedIn();
  listener->SetMuteState(true);
  listener->HeadsetAvailable(headset("A", 0xABC, 0x1F));
  listener->HeadsetConnected(headset("A", 0xABC, 0x1F));
  listener->HeadsetDisconnected(headset("A", 0xABC, 0x1F));
  listener->HeadsetRemoved(headset("A", 0xABC, 0x1F));
  EXPECT_EQ(handler.take(), (Calls{"Connection(Name A,Name A,VID_abc&PID_001f,1)",
                                   "Connection(Name A,Name A,VID_abc&PID_001f,0)"}));
  // The connection brings the mute state to the core.
  EXPECT_EQ(events->take(), (Calls{"MuteStatusChanged 1"}));
}

// The core's call commands: the message to the softphone, and for protocol "1.0" the
// core's bookkeeping, from a state with call "c1" current and the softphone muted.
TEST_F(WsListenerTest, CallCommandsByProtocolVersion) {
  struct Case {
    const char* name;
    std::string protocol;
    std::function<void(Listener&)> op;
    Calls sent;
    Calls core;
    std::string currentAfter;
    bool mutedAfter;
  };
  const std::vector<Case> cases = {
      {"accept 1.0", "1.0", [](auto& l) { l.AcceptCall("c1"); }, {"Accept(c1)"},
       {"CallActive c1", "MuteStatusChanged 0"}, "c1", false},
      {"accept 2.0", "2.0", [](auto& l) { l.AcceptCall("c1"); }, {"Accept(c1)"}, {}, "c1", true},
      {"hold current 1.0", "1.0", [](auto& l) { l.HoldCall("c1"); }, {"Hold(c1)"},
       {"CallHeld c1", "MuteStatusChanged 0"}, "", true},
      {"hold other 1.0", "1.0", [](auto& l) { l.HoldCall("c2"); }, {"Hold(c2)"},
       {"CallHeld c2", "MuteStatusChanged 0"}, "c1", true},
      {"hold 2.0", "2.0", [](auto& l) { l.HoldCall("c1"); }, {"Hold(c1)"}, {}, "c1", true},
      {"resume 1.0", "1.0", [](auto& l) { l.ResumeCall("c2"); }, {"Resume(c2)"},
       {"CallActive c2", "MuteStatusChanged 1"}, "c1", true},
      {"resume 2.0", "2.0", [](auto& l) { l.ResumeCall("c2"); }, {"Resume(c2)"}, {}, "c1", true},
      {"end current 1.0", "1.0", [](auto& l) { l.EndCall("c1"); }, {"End(c1,0,0)"},
       {"MuteStatusChanged 0", "CallEnded c1"}, "", false},
      {"end other 1.0", "1.0", [](auto& l) { l.EndCall("c2"); }, {"End(c2,0,0)"}, {"CallEnded c2"}, "c1", true},
      {"end 2.0", "2.0", [](auto& l) { l.EndCall("c1"); }, {"End(c1,0,0)"}, {}, "c1", true},
      {"reject 1.0", "1.0", [](auto& l) { l.RejectCall("c2"); }, {"End(c2,1,0)"}, {"CallEnded c2"}, "c1", true},
      {"reject 2.0", "2.0", [](auto& l) { l.RejectCall("c2"); }, {"End(c2,1,0)"}, {}, "c1", true},
      {"unmute 1.0", "1.0", [](auto& l) { l.SetMuteStatus(false); }, {"Mute(0)"}, {"MuteStatusChanged 0"}, "c1",
       false},
      {"unmute 2.0", "2.0", [](auto& l) { l.SetMuteStatus(false); }, {"Mute(0)"}, {}, "c1", true},
      {"mute status asked", "1.0", [](auto& l) { l.RequestMuteStatus(); }, {}, {}, "c1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler.protocol = c.protocol;
    listener = std::make_shared<Listener>(handler, adapter, hub, log);
    loggedIn();
    listener->SetCurrentCallID("c1");
    listener->SetMuteState(true);
    c.op(*listener);
    EXPECT_EQ(handler.take(), c.sent);
    EXPECT_EQ(events->take(), c.core);
    EXPECT_EQ(listener->CurrentCallID(), c.currentAfter);
    EXPECT_EQ(listener->MuteState(), c.mutedAfter);
  }
}

TEST_F(WsListenerTest, WithoutEventHandlerCommandsStillReachTheSoftphone) {
  listener->AcceptCall("c1");
  listener->EndCall("c1");
  listener->SetMuteStatus(true);
  EXPECT_EQ(handler.take(), (Calls{"Accept(c1)", "End(c1,0,0)", "Mute(1)"}));
  EXPECT_EQ(events->take(), Calls{});
}

// Off-hook from a headset: the preferred gate, the device gate, the incoming call and
// the softphone's active device.
TEST_F(WsListenerTest, OffHookGates) {
  struct Case {
    const char* name;
    bool preferred;
    std::string device;
    std::string incoming;
    std::string active;
    std::string protocol;
    Calls sent;
    Calls core;
  };
  const std::vector<Case> cases = {
      {"not preferred", false, "A", "c7", "", "1.0", {}, {}},
      {"unknown device", true, "Q", "c7", "", "1.0", {}, {}},
      {"active device, no call", true, "A", "", "A", "1.0", {}, {}},
      {"other device, no call", true, "B", "", "A", "1.0", {"OffHook(1,VID_4b&PID_12345)"}, {}},
      {"no active device, no call", true, "A", "", "", "2.0", {"OffHook(1,VID_abc&PID_001f)"}, {}},
      {"active device, call 1.0", true, "A", "c7", "A", "1.0", {"InCallAcceptOffHook(c7,VID_abc&PID_001f)"},
       {"CallActive c7"}},
      {"active device, call 2.0", true, "A", "c7", "A", "2.0", {"InCallAcceptOffHook(c7,VID_abc&PID_001f)"}, {}},
      {"other device, call", true, "B", "c7", "A", "2.0",
       {"InCallAcceptOffHook(c7,VID_4b&PID_12345)", "OffHook(1,VID_4b&PID_12345)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler.protocol = c.protocol;
    listener = std::make_shared<Listener>(handler, adapter, hub, log);
    adapter.responseId = 0;
    adapter.preferred = c.preferred;
    loggedIn();
    withHeadsets();
    listener->SetIncomingCallID(c.incoming);
    listener->SetActiveDeviceID(c.active);
    listener->OffHook(c.device);
    EXPECT_EQ(handler.take(), c.sent);
    EXPECT_EQ(events->take(), c.core);
    if (c.protocol == "1.0" && !c.core.empty()) {
      EXPECT_EQ(listener->CurrentCallID(), c.incoming);
    }
  }
  EXPECT_EQ(log->count("Ignoring offHook event, since it is not set as preferred SP"), 1u);
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Offhook event received from unknown device Q"), 1u);
}

TEST_F(WsListenerTest, RequestsCarryOneFreshResponseIdEach) {
  withHeadsets();
  listener->OffHook("A");
  listener->Redial("B");
  listener->OffHook("B");
  EXPECT_EQ(handler.take(), (Calls{"OffHook(1,VID_abc&PID_001f)", "Redial(2,VID_4b&PID_12345)",
                                   "OffHook(3,VID_4b&PID_12345)"}));
}

TEST_F(WsListenerTest, RedialGates) {
  struct Case {
    const char* name;
    bool preferred;
    bool supported;
    std::string device;
    Calls sent;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"not preferred", false, true, "A", {}, "Ignoring redail event, since it is not set as preferred SP"},
      {"not supported", true, false, "A", {}, "Failed to send redail event"},
      {"unknown device", true, true, "Q", {}, "Redial event received from unknown device Q"},
      {"sent", true, true, "A", {"Redial(1,VID_abc&PID_001f)"}, "Sent Redial event to Default Softphone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener = std::make_shared<Listener>(handler, adapter, hub, log);
    adapter.responseId = 0;
    adapter.preferred = c.preferred;
    handler.redial = c.supported;
    withHeadsets();
    listener->Redial(c.device);
    EXPECT_EQ(handler.take(), c.sent);
    EXPECT_GE(log->count(c.line), 1u);
  }
}

TEST_F(WsListenerTest, LoginStatusTellsTheHubWithTheHandlersIdentity) {
  struct Case {
    int status;
    std::string hub;
    std::string line;
  };
  const std::vector<Case> cases = {
      {1, "Login ws-1,Brand,4.2,1", "LoggedIn"},
      {0, "Login ws-1,Brand,4.2,0", "LoggedOut"},
      {2, "Login ws-1,Brand,4.2,0", "Unsupported login status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    listener->LoginStatusChanged(static_cast<talv::callcontrol::sdk::LoginStatus>(c.status));
    EXPECT_EQ(hub.take(), Calls{c.hub});
    EXPECT_EQ(log->lines().back().text, c.line);
  }
  // The identity is read at the time of the call: a registration in between shows.
  handler.id = "Renamed";
  listener->LoginStatusChanged(talv::callcontrol::sdk::LoggedInStandalone);
  EXPECT_EQ(hub.take(), Calls{"Login Renamed,Brand,4.2,1"});
}

TEST_F(WsListenerTest, IncomingCallIdIsClearedOnlyByItsOwnId) {
  listener->SetIncomingCallID("c1");
  listener->ClearIncomingCallID("c2");
  EXPECT_EQ(listener->IncomingCallID(), "c1");
  listener->ClearIncomingCallID("c1");
  EXPECT_EQ(listener->IncomingCallID(), "");
}

TEST_F(WsListenerTest, LogContextNamesTheConfiguration) {
  listener->OffHook("A");
  ASSERT_FALSE(log->lines().empty());
  EXPECT_EQ(log->lines().front().function,
            "talv_sdk::websocketsfadapter::CWSCallControlListener<struct websocketpp::config::asio>::OffHook");
}

}  // namespace
