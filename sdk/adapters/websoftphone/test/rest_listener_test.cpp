/*
 * Drives the REST call-control listener directly, with a fake softphone side, a recording event
 * sink and a recording hub in place of its neighbours. Calls made on the listener come out as text
 * entries in these doubles, and the tests compare the entries and their order. Taking entries also
 * empties the double, so a test takes once to discard its preparation and again to see the result.
 * The larger tests run tables of cases, each on a fresh listener, because the current call,
 * incoming call, mute and active device ids persist between calls.
 */
#include <gtest/gtest.h>

#include <functional>

#include "RestDoubles.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "WebSoftphoneBridge/CRESTCallControlListener.h"
#include "WebSoftphoneBridge/HeadsetPath.h"

namespace {

using namespace websoftphone_test;
using talv_sdk::restadapter::CRESTCallControlListener;
using Calls = std::vector<std::string>;

// The listener is declared last because its initializer uses the headset side, the hub and the
// log, which must already be constructed.
class RestListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener.SetSoftphoneName("Web One");
    listener.SetSoftphoneBrand("Brand");
    listener.SetSoftphoneVersion("3.1");
  }
  void loggedIn() { listener.SetSoftphoneEventHandler(events); }
  void withHeadsets() {
    listener.HeadsetAvailable(headset("A", 0xABC, 0x3B0));
    listener.HeadsetAvailable(headset("B", 0x47F, 0x12345));
    // The two announcements are discarded here, so a later take shows just what the test itself
    // caused.
    headsetSide->take();
  }

  std::shared_ptr<FakeRestHeadsetSide> headsetSide = std::make_shared<FakeRestHeadsetSide>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingHubListener hub;
  CRESTCallControlListener listener{headsetSide, hub, log};
};

// The vendor is printed in lower-case hexadecimal without padding, the product with at least four
// digits: 0x3B0 gives 03b0, 0 gives 0000, and 0x12345 keeps its five digits. The last argument of
// SameHeadsetPath decides whether letter case is ignored.
TEST(HeadsetPath, VendorWithoutPaddingProductToFourDigits) {
  EXPECT_EQ(talv_sdk::websoftphonebridge::BuildHeadsetPath(0xABC, 0x3B0), "VID_abc&PID_03b0");
  EXPECT_EQ(talv_sdk::websoftphonebridge::BuildHeadsetPath(0x47F, 0x12345), "VID_47f&PID_12345");
  EXPECT_EQ(talv_sdk::websoftphonebridge::BuildHeadsetPath(0, 0), "VID_0&PID_0000");
  EXPECT_TRUE(talv_sdk::websoftphonebridge::SameHeadsetPath("VID_ABC&pid_03B0", "VID_abc&PID_03b0", true));
  EXPECT_FALSE(talv_sdk::websoftphonebridge::SameHeadsetPath("VID_ABC&pid_03B0", "VID_abc&PID_03b0", false));
}

TEST_F(RestListenerTest, HeadsetsAreAnnouncedOnceByPathAndRemovedEvenWhenUnknown) {
  listener.HeadsetAvailable(headset("A", 0xABC, 0x3B0));
  listener.HeadsetAvailable(headset("A", 0xABC, 0x3B0));
  listener.HeadsetRemoved(headset("Z", 0x1, 0x2));
  listener.HeadsetConnected(headset("A", 0xABC, 0x3B0));
  listener.HeadsetDisconnected(headset("A", 0xABC, 0x3B0));
  // The second HeadsetAvailable for "A" adds no entry, while removing the unlisted "Z" is still
  // announced. The numbers are product and then vendor in decimal, 944 for 0x3B0 and 2748 for
  // 0xABC, and the last one is 1 for an arrival and 0 for a removal.
  EXPECT_EQ(headsetSide->take(), (Calls{"Available(Name A,VID_abc&PID_03b0,A,SNA,944,2748,1)",
                                        "Available(Name Z,VID_1&PID_0002,Z,SNZ,2,1,0)",
                                        "Connection(Name A,Name A,VID_abc&PID_03b0,1)",
                                        "Connection(Name A,Name A,VID_abc&PID_03b0,0)"}));
  EXPECT_EQ(listener.FindHeadsetIdByPath("VID_abc&PID_03b0"), "A");
  // This lookup respects letter case, so the upper-case spelling of a listed path finds nothing
  // and gives an empty id.
  EXPECT_EQ(listener.FindHeadsetIdByPath("VID_ABC&PID_03B0"), "");
  listener.HeadsetRemoved(headset("A", 0xABC, 0x3B0));
  EXPECT_EQ(listener.FindHeadsetPath("A"), "");
}

TEST_F(RestListenerTest, AFailedAnnouncementIsLoggedAndTheHeadsetStaysListed) {
  headsetSide->sendResult = false;
  listener.HeadsetAvailable(headset("A", 0xABC, 0x3B0));
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Sending HeadsetAvailable event to softphone is failed"), 1u);
  // The headset is kept although the send failed, so later commands can still translate its id
  // into a path.
  EXPECT_EQ(listener.FindHeadsetPath("A"), "VID_abc&PID_03b0");
}

TEST_F(RestListenerTest, LoginStatusReachesTheHubWithTheSoftphonesIdentity) {
  listener.LoginStatusChanged(talv::callcontrol::sdk::LoggedInStandalone);
  listener.LoginStatusChanged(talv::callcontrol::sdk::LoggedInWithSdk);
  listener.LoginStatusChanged(talv::callcontrol::sdk::LoggedOut);
  // Only the standalone login is passed on as 1. One of the three values is also logged as
  // unsupported, yet each of them reaches the hub.
  EXPECT_EQ(hub.take(), (Calls{"Login Web One,Brand,3.1,1", "Login Web One,Brand,3.1,0", "Login Web One,Brand,3.1,0"}));
  EXPECT_EQ(log->count("Unsupported login status"), 1u);
}

// The core's call commands: what goes to the softphone, what to the core, what state is left.
TEST_F(RestListenerTest, CallCommandsFromTheHeadset) {
  struct Case {
    const char* name;
    // Preparation for the case, run with the event sink already attached; it may be empty, which
    // is checked before the call.
    std::function<void(CRESTCallControlListener&)> before;
    std::function<void(CRESTCallControlListener&)> command;
    Calls toSoftphone;
    Calls toCore;
    std::string currentAfter;
  };
  // Holding or ending the current call reports mute off before the call event and clears the
  // current id; with "c1" current, the same command for "c2" reports just the call event and
  // leaves "c1". Accept and resume report CallActive first and then the mute state as it stands,
  // so a resume while muted gives 1. A rejection goes out as End with its first flag set, and it
  // keeps the current id.
  const std::vector<Case> cases = {
      {"accept", {}, [](auto& l) { l.AcceptCall("c1"); }, {"Accept(c1)"}, {"CallActive c1", "MuteStatusChanged 0"}, "c1"},
      {"hold current while muted",
       [](auto& l) {
         l.SetCurrentCallID("c1");
         l.SetMuteState(true);
       },
       [](auto& l) { l.HoldCall("c1"); }, {"Hold(c1)"}, {"MuteStatusChanged 0", "CallHeld c1"}, ""},
      {"hold other call", [](auto& l) { l.SetCurrentCallID("c1"); }, [](auto& l) { l.HoldCall("c2"); }, {"Hold(c2)"},
       {"CallHeld c2"}, "c1"},
      {"resume syncs mute",
       [](auto& l) { l.SetMuteState(true); },
       [](auto& l) { l.ResumeCall("c1"); }, {"Resume(c1)"}, {"CallActive c1", "MuteStatusChanged 1"}, "c1"},
      {"end current", [](auto& l) { l.SetCurrentCallID("c1"); }, [](auto& l) { l.EndCall("c1"); },
       {"End(c1,0,0)"}, {"MuteStatusChanged 0", "CallEnded c1"}, ""},
      {"end other", [](auto& l) { l.SetCurrentCallID("c1"); }, [](auto& l) { l.EndCall("c2"); }, {"End(c2,0,0)"},
       {"CallEnded c2"}, "c1"},
      {"reject", [](auto& l) { l.SetCurrentCallID("c1"); }, [](auto& l) { l.RejectCall("c1"); }, {"End(c1,1,0)"},
       {"CallEnded c1"}, "c1"},
      {"mute", {}, [](auto& l) { l.SetMuteStatus(true); }, {"Mute(1)"}, {"MuteStatusChanged 1"}, ""},
      {"request mute does nothing", {}, [](auto& l) { l.RequestMuteStatus(); }, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto side = std::make_shared<FakeRestHeadsetSide>();
    auto sink = std::make_shared<RecordingEvents>();
    CRESTCallControlListener l(side, hub, log);
    l.SetSoftphoneEventHandler(sink);
    if (c.before) c.before(l);
    // Events raised by the preparation are dropped. The softphone side is not emptied, so a
    // preparation step that sent something there would fail the case.
    sink->take();
    c.command(l);
    EXPECT_EQ(side->take(), c.toSoftphone);
    EXPECT_EQ(sink->take(), c.toCore);
    EXPECT_EQ(l.CurrentCallID(), c.currentAfter);
  }
}

TEST_F(RestListenerTest, WithoutAnEventHandlerCommandsStillReachTheSoftphone) {
  listener.AcceptCall("c1");
  listener.SetMuteStatus(true);
  EXPECT_EQ(headsetSide->take(), (Calls{"Accept(c1)", "Mute(1)"}));
  // The commands are forwarded, but the listener's own call id and mute state change only together
  // with a report to the core, so both stay at their initial values here.
  EXPECT_EQ(listener.CurrentCallID(), "");
  EXPECT_FALSE(listener.MuteState());
}

TEST_F(RestListenerTest, OffHookAnswersTheRingingCallAndTakesOtherHeadsets) {
  struct Case {
    const char* name;
    bool preferred;
    std::string incoming;
    std::string activeId;
    std::string pressed;
    Calls toSoftphone;
    Calls toCore;
  };
  // Two decisions are independent. A ringing call is accepted from whichever known headset was
  // pressed, and an OffHook request follows when that headset is not the active one. With "c1"
  // ringing, "A" active and "B" pressed, both messages go out, the accept first; with "A" pressed,
  // just the accept. With no active headset, any known one counts as different.
  const std::vector<Case> cases = {
      {"not preferred", false, "c1", "", "A", {}, {}},
      {"unknown headset", true, "c1", "", "Q", {}, {}},
      {"ringing on active headset", true, "c1", "A", "A", {"InCallAcceptOffHook(c1,VID_abc&PID_03b0)"}, {"CallActive c1"}},
      {"ringing on other headset", true, "c1", "A", "B",
       {"InCallAcceptOffHook(c1,VID_47f&PID_12345)", "OffHook(-1,VID_47f&PID_12345)"}, {"CallActive c1"}},
      {"idle other headset", true, "", "A", "B", {"OffHook(-1,VID_47f&PID_12345)"}, {}},
      {"idle, no active headset", true, "", "", "A", {"OffHook(-1,VID_abc&PID_03b0)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto side = std::make_shared<FakeRestHeadsetSide>();
    auto sink = std::make_shared<RecordingEvents>();
    CRESTCallControlListener l(side, hub, log);
    l.HeadsetAvailable(headset("A", 0xABC, 0x3B0));
    l.HeadsetAvailable(headset("B", 0x47F, 0x12345));
    // Drops the two availability announcements so that the comparison below starts from an empty
    // list.
    side->take();
    l.SetSoftphoneEventHandler(sink);
    l.SetPreferredStatus(c.preferred);
    l.SetIncomingCallID(c.incoming);
    l.SetActiveDeviceID(c.activeId);
    l.OffHook(c.pressed);
    EXPECT_EQ(side->take(), c.toSoftphone);
    EXPECT_EQ(sink->take(), c.toCore);
    // Answering through off-hook does not clear the incoming id; it stays as the case set it.
    EXPECT_EQ(l.IncomingCallID(), c.incoming);
  }
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Offhook event received from unknown device Q"), 1u);
}

TEST_F(RestListenerTest, RedialGates) {
  withHeadsets();
  listener.Redial("A");  // not preferred
  listener.SetPreferredStatus(true);
  headsetSide->redialSupported = false;
  listener.Redial("A");
  // Support is restored before the unknown id is tried, so that the id is the sole reason for the
  // third refusal.
  headsetSide->redialSupported = true;
  listener.Redial("Q");
  EXPECT_TRUE(headsetSide->take().empty());
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Failed to send redail event"), 1u);
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Redial event received from unknown device Q"), 1u);
  // With the preference set, redial supported and the headset listed, the request goes out with
  // the path of "B".
  listener.Redial("B");
  EXPECT_EQ(headsetSide->take(), (Calls{"Redial(-1,VID_47f&PID_12345)"}));
}

}  // namespace
