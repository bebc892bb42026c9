/*
 * Exercises the websocket softphone adapter without a network, calling the methods its connection
 * handler would call and reading the results from a recording core. A login makes the adapter
 * create a core object under the softphone's name, later softphone events are passed to that
 * object, and a logout, a close or the adapter's own end releases it. The adapter's listener holds
 * the current and incoming call ids, which several events update as a side effect. Tests therefore
 * check the return code, the response text, the core's events and those ids together. The core's
 * sessions and its next-creation setting are shared beyond one adapter, so adapters are replaced
 * and settings restored between uses.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SdkTestSupport/RecordingLogHub.h"
#include "WebSoftphoneBridge/CWSCallControlListener.h"
#include "ProductInfoCases.h"
#include "WebSoftphoneBridge/CWebSocketSFEvents.h"
#include "WsDoubles.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace websoftphone_test;
using Adapter = talv_sdk::websocketsfadapter::CWebSocketSFEvents<talv_sdk::wsadapter::TlsConfig>;
namespace core = talv::callcontrol::sdk;
using Events = std::vector<core::SoftphoneEvent>;

class WsAdapterTest : public ::testing::Test {
 protected:
  // The creation mode is not part of the fixture, so it is put back for the tests that follow one
  // that changed it.
  void TearDown() override { core::SetNextCreation(core::NextCreation::Object); }
  std::shared_ptr<core::CallControlSession> session() const { return core::FindCallControlSession("ws-1"); }
  void login() {
    std::string response;
    // A fatal assertion inside a helper returns from the helper alone, so the calling test goes on
    // after a failed login.
    ASSERT_EQ(adapter->WSSoftPhoneConnectionChanged(true, response), WCW::WCW_SUCCESS);
  }
  void logout() {
    std::string response;
    ASSERT_EQ(adapter->WSSoftPhoneConnectionChanged(false, response), WCW::WCW_SUCCESS);
  }
  Events events() const {
    auto s = session();
    // An empty list can mean no session or a session without events; tests that need to know also
    // check session().
    return s ? s->Events() : Events{};
  }

  FakeWsHandler handler;
  FakeWsAdapter owner;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingHubListener hub;
  // Being declared last, the adapter is destroyed first, before the handler, owner and hub it was
  // constructed with.
  std::unique_ptr<Adapter> adapter = std::make_unique<Adapter>(handler, owner, "WSS SoftPhone 0", hub, log);
};

// Follows one adapter from its provisional name through registration, a repeated login, a logout
// and a fresh login.
TEST_F(WsAdapterTest, RegistrationRenamesAndLoginCreatesOneObjectUnderTheHandlersId) {
  EXPECT_EQ(adapter->GetSoftphoneName(), "WSS SoftPhone 0");
  EXPECT_FALSE(adapter->GetPreferredSPStatus());
  std::string response;
  EXPECT_EQ(adapter->WSSoftPhoneRegister("ws-1", "icon", true, false, true, response), WCW::WCW_SUCCESS);
  EXPECT_EQ(adapter->GetSoftphoneName(), "ws-1");
  // Only the middle flag passed above is false, and it is the off-hook one that shows 0 here.
  EXPECT_EQ(log->count("WSSoftPhoneRegister-SP:ws-1 kstrSFICon:icon KbRedialSupport:1 kbOffHookSupport:0 "
                       "kbMuteSupport: 1"),
            1u);
  login();
  login();
  ASSERT_NE(session(), nullptr);
  // The second login repeats the event but reuses the existing object, so there is still one live
  // session.
  EXPECT_EQ(core::LiveCallControlSessions().size(), 1u);
  EXPECT_EQ(session()->Info().brand, "");
  EXPECT_EQ(session()->Info().version, "");
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedIn", ""}}));
  // The core's object drives this adapter's listener.
  EXPECT_EQ(session()->Listener().get(), &adapter->Listener());

  // This reference keeps the old object alive after the core has dropped it. Its last event can
  // then still be read, and the object created later cannot get the same address and pass for the
  // old one.
  const auto first = session();
  logout();
  EXPECT_EQ(first->Events().back(), (core::SoftphoneEvent{"SoftphoneLoggedOut", ""}));
  EXPECT_EQ(session(), nullptr);
  EXPECT_FALSE(adapter->HasCallControlInterface());
  login();
  ASSERT_NE(session(), nullptr);
  EXPECT_NE(session(), first);
  // A single login event shows that the new object starts with an empty history and does not
  // continue the old one.
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""}}));
}

TEST_F(WsAdapterTest, ACloseAfterLogoutOnlyLogs) {
  login();
  logout();
  // The count is taken after the logout so that the lines written by the close can be addressed by
  // position.
  const auto before = log->lines().size();
  adapter->SendLogoutEvent();
  const auto lines = log->lines();
  // Exactly two lines are added, so a close with no core object left goes through the same logging
  // but does no further reporting.
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before].text, "Send logout event");
  EXPECT_EQ(lines[before + 1].text, "Delete call control interface instance");
  // The function name is compared as literal text, template argument included, so changing how it
  // is logged breaks this test.
  EXPECT_EQ(lines[before].function,
            "talv_sdk::websocketsfadapter::CWebSocketSF<struct websocketpp::config::asio_tls>::SendLogoutEvent");
}

TEST_F(WsAdapterTest, ACloseLogsTheSoftphoneOut) {
  login();
  // Held so that the events stay readable once the core no longer lists the session.
  const auto live = session();
  adapter->SendLogoutEvent();
  EXPECT_EQ(live->Events(), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  EXPECT_EQ(session(), nullptr);
}

TEST_F(WsAdapterTest, CallsBeforeLoginOrWithoutEventHandlerAreRefused) {
  struct Case {
    const char* name;
    core::NextCreation creation;
    bool login;
  };
  // There are three ways to lack an event handler: no login yet, a login for which the core gives
  // no object, and an object without a handler. The login itself succeeds in the last two.
  for (const auto& c : {Case{"before login", core::NextCreation::Object, false},
                        Case{"no object", core::NextCreation::NoObject, true},
                        Case{"no event handler", core::NextCreation::NoEventHandler, true}}) {
    SCOPED_TRACE(c.name);
    adapter = std::make_unique<Adapter>(handler, owner, "ws-1", hub, log);
    // The mode is set before the login because the core's object is created there, not when the
    // adapter is constructed.
    core::SetNextCreation(c.creation);
    if (c.login) login();
    std::string response;
    // A new call is the one event here that reports the missing handler to the softphone, with a
    // failure code and a text.
    EXPECT_EQ(adapter->CallCreated(WCW::CALL_DIRECTION_INCOMING, "c1", response), WCW::WCW_FAILURE);
    EXPECT_EQ(response, "Call control interface is not initialized.");
    // Every other event is taken without reaching the core.
    EXPECT_EQ(adapter->CallAccepted("c1", WCW::CALL_DIRECTION_INCOMING, response), WCW::WCW_SUCCESS);
    // The listener's current call is updated even though no event reached the core.
    EXPECT_EQ(adapter->Listener().CurrentCallID(), "c1");
    EXPECT_EQ(events(), Events{});
  }
  // The log is shared by the loop, so this is the total over the three cases.
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "SoftphoneEventHandler is null"), 3u);
}

// The softphone's call, conference and status events: result, text, core events and the
// listener's call ids, from a logged-in softphone with "c0" current and "c1" incoming.
TEST_F(WsAdapterTest, CallAndStatusEvents) {
  using Op = std::function<WCW::WCWErrorCodes(Adapter&, std::string&)>;
  // One softphone event with everything it may change. The muted flag sets what the handler
  // reports and is false unless a case gives it.
  struct Case {
    const char* name;
    Op op;
    WCW::WCWErrorCodes code;
    std::string response;
    Events core;
    std::string current;
    std::string incoming;
    bool muted = false;
  };
  constexpr auto in = WCW::CALL_DIRECTION_INCOMING;
  constexpr auto out = WCW::CALL_DIRECTION_OUTGOING;
  // Both endings start with a space because they are appended to a sentence that names the
  // message.
  const std::string bad = " The CallID is invalid or there is no CallID in the message.";
  const std::string badConf = " The ConfId is invalid or there is no ConfID in the message.";
  // Accepting "c1" makes it current and clears the incoming id, while accepting "c5" leaves "c1"
  // incoming. Ending, rejecting, failing or holding a call clears the current id whatever id is
  // given, so ending "c9" also drops "c0". Conference events leave both ids alone. An outgoing or
  // resumed call repeats the mute state when muted, an incoming one does not. An empty id is
  // refused before anything changes, except for a failed call and a do-not-disturb accept, which
  // pass it on.
  const std::vector<Case> cases = {
      {"incoming", [&](auto& a, auto& r) { return a.CallCreated(in, "c2", r); }, WCW::WCW_SUCCESS, "",
       {{"IncomingCall", "c2"}}, "c0", "c2"},
      {"incoming muted", [&](auto& a, auto& r) { return a.CallCreated(in, "c2", r); }, WCW::WCW_SUCCESS, "",
       {{"IncomingCall", "c2"}}, "c0", "c2", true},
      {"outgoing", [&](auto& a, auto& r) { return a.CallCreated(out, "c2", r); }, WCW::WCW_SUCCESS, "",
       {{"OutgoingCall", "c2"}}, "c0", "c1"},
      {"outgoing muted", [&](auto& a, auto& r) { return a.CallCreated(out, "c2", r); }, WCW::WCW_SUCCESS, "",
       {{"OutgoingCall", "c2"}, {"MuteStatusChanged", "true"}}, "c0", "c1", true},
      {"no direction", [&](auto& a, auto& r) { return a.CallCreated(WCW::CALL_DIRECTION_NONE, "c2", r); },
       WCW::WCW_SUCCESS, "", {}, "c0", "c1"},
      {"created empty", [&](auto& a, auto& r) { return a.CallCreated(in, "", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call creation message." + bad, {}, "c0", "c1"},
      {"accepted", [&](auto& a, auto& r) { return a.CallAccepted("c1", in, r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c1"}}, "c1", ""},
      {"accepted other", [&](auto& a, auto& r) { return a.CallAccepted("c5", in, r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c5"}}, "c5", "c1"},
      {"accepted empty", [&](auto& a, auto& r) { return a.CallAccepted("", in, r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Accepted message." + bad, {}, "c0", "c1"},
      {"ended", [&](auto& a, auto& r) { return a.CallEnded("c1", r); }, WCW::WCW_SUCCESS, "", {{"CallEnded", "c1"}},
       "", ""},
      {"ended other clears current", [&](auto& a, auto& r) { return a.CallEnded("c9", r); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", "c9"}}, "", "c1"},
      {"ended empty", [&](auto& a, auto& r) { return a.CallEnded("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Ended message." + bad, {}, "c0", "c1"},
      {"rejected", [&](auto& a, auto& r) { return a.CallRejected("c1", r); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", "c1"}}, "", ""},
      {"rejected empty", [&](auto& a, auto& r) { return a.CallRejected("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Rejected message." + bad, {}, "c0", "c1"},
      {"held other clears current", [&](auto& a, auto& r) { return a.CallHeld("c9", r); }, WCW::WCW_SUCCESS, "",
       {{"CallHeld", "c9"}}, "", "c1"},
      {"held empty", [&](auto& a, auto& r) { return a.CallHeld("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Held message." + bad, {}, "c0", "c1"},
      {"resumed", [&](auto& a, auto& r) { return a.CallResumed("c3", r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c3"}}, "c3", "c1"},
      {"resumed muted", [&](auto& a, auto& r) { return a.CallResumed("c3", r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "c3"}, {"MuteStatusChanged", "true"}}, "c3", "c1", true},
      {"resumed empty", [&](auto& a, auto& r) { return a.CallResumed("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Call Resumed message." + bad, {}, "c0", "c1"},
      {"failed empty", [&](auto& a, auto& r) { return a.CallFailed("", r); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", ""}}, "", "c1"},
      {"dnd accepted", [&](auto& a, auto& r) { return a.DNDCallAccepted("", in, r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", ""}}, "c0", "c1"},
      {"conf created", [&](auto& a, auto& r) { return a.ConfCallCreated("7", r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "7"}}, "c0", "c1"},
      {"conf created empty", [&](auto& a, auto& r) { return a.ConfCallCreated("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Conference Call creation message." + bad, {}, "c0", "c1"},
      {"conf ended", [&](auto& a, auto& r) { return a.ConfCallEnded("7", r); }, WCW::WCW_SUCCESS, "",
       {{"CallEnded", "7"}}, "c0", "c1"},
      {"conf ended empty", [&](auto& a, auto& r) { return a.ConfCallEnded("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Conference Call End message." + bad, {}, "c0", "c1"},
      {"conf hold", [&](auto& a, auto& r) { return a.ConfCallOnHold("7", r); }, WCW::WCW_SUCCESS, "",
       {{"CallHeld", "7"}}, "c0", "c1"},
      {"conf hold empty", [&](auto& a, auto& r) { return a.ConfCallOnHold("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Conference Call hold message." + badConf, {}, "c0", "c1"},
      {"conf resumed muted", [&](auto& a, auto& r) { return a.ConfCallResumed("7", r); }, WCW::WCW_SUCCESS, "",
       {{"CallActive", "7"}, {"MuteStatusChanged", "true"}}, "c0", "c1", true},
      {"conf resumed empty", [&](auto& a, auto& r) { return a.ConfCallResumed("", r); }, WCW::WCW_INVALID_CALL_ID,
       "Invalid Held Conference Call Resumed message." + badConf, {}, "c0", "c1"},
      {"muted", [&](auto& a, auto& r) { return a.CallMuted(true, r); }, WCW::WCW_SUCCESS, "",
       {{"MuteStatusChanged", "true"}}, "c0", "c1"},
      {"presence", [&](auto& a, auto&) { return a.SetPresenceRequest("ws-1", "Busy"); }, WCW::WCW_SUCCESS, "",
       {{"PresenceChanged", "Busy"}}, "c0", "c1"},
      {"im", [&](auto& a, auto&) { return a.SetIMNotification(); }, WCW::WCW_SUCCESS, "", {{"NewIMNotification", ""}},
       "c0", "c1"},
      {"presenting", [&](auto& a, auto&) { return a.SetPresentingStatus(true); }, WCW::WCW_SUCCESS, "",
       {{"PresentingStatusChanged", "true"}}, "c0", "c1"},
      {"dnd", [&](auto& a, auto&) { return a.SetDNDStatus(false); }, WCW::WCW_SUCCESS, "",
       {{"DNDStatusChanged", "false"}}, "c0", "c1"},
      {"off-hook answer", [&](auto& a, auto& r) { return a.OffHookResponse(3, r); }, WCW::WCW_SUCCESS, "", {}, "c0",
       "c1"},
      {"redial answer", [&](auto& a, auto& r) { return a.RedialLastUserResponse(3, "Bob", r); }, WCW::WCW_SUCCESS, "",
       {}, "c0", "c1"},
      {"logging", [&](auto& a, auto& r) { return a.EnableLogging("x.log", r); }, WCW::WCW_SUCCESS, "", {}, "c0",
       "c1"},
      {"unregister", [&](auto& a, auto& r) { return a.WSSoftPhoneUnRegister(r); }, WCW::WCW_SUCCESS, "", {}, "c0",
       "c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The new adapter is constructed before the old one is destroyed. The old one's end releases
    // its core session, so the login below creates a new "ws-1" session with an empty history.
    adapter = std::make_unique<Adapter>(handler, owner, "ws-1", hub, log);
    handler.muted = c.muted;
    login();
    // The ids are set after the login, giving each case the same starting point of "c0" current
    // and "c1" incoming.
    adapter->Listener().SetCurrentCallID("c0");
    adapter->Listener().SetIncomingCallID("c1");
    std::string response;
    EXPECT_EQ(c.op(*adapter, response), c.code);
    EXPECT_EQ(response, c.response);
    auto seen = events();
    // Erasing the first element of an empty vector is undefined, so a missing login event has to
    // stop the test here.
    ASSERT_FALSE(seen.empty());
    seen.erase(seen.begin());  // the login
    EXPECT_EQ(seen, c.core);
    EXPECT_EQ(adapter->Listener().CurrentCallID(), c.current);
    EXPECT_EQ(adapter->Listener().IncomingCallID(), c.incoming);
  }
}

TEST_F(WsAdapterTest, ActiveDeviceIsTheListedHeadsetOfThatPathIgnoringCase) {
  struct Case {
    std::string path;
    std::string event;
    std::string active;
  };
  // The event text is the status, a space and the headset id, so an unmatched path leaves "false"
  // with a trailing space. The listed headset has the path VID_abc&PID_001f, which the upper-case
  // spelling in the last case matches.
  const std::vector<Case> cases = {
      {"", "false ", ""},
      {"VID_1&PID_0002", "false ", ""},
      {"VID_ABC&PID_001F", "true A", "A"},
  };
  login();
  adapter->Listener().HeadsetAvailable(headset("A", 0xABC, 0x1F));
  // The cases share one adapter and one session, so just the newest event is compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string response;
    EXPECT_EQ(adapter->ActiveDeviceChanged(2, c.path, response), WCW::WCW_SUCCESS);
    EXPECT_EQ(events().back(), (core::SoftphoneEvent{"ActiveDeviceChanged", c.event}));
    EXPECT_EQ(adapter->Listener().ActiveDeviceID(), c.active);
  }
}

TEST_F(WsAdapterTest, SystemInformationFillsNameAndVersionOnly) {
  // The third output starts with a value of its own, so that a call which wrote to it would be
  // noticed.
  std::string name, version, third = "kept", response;
  EXPECT_EQ(adapter->GetSystemInformation(name, version, third, response), WCW::WCW_SUCCESS);
  EXPECT_EQ(name, "TALVSDK");
  EXPECT_EQ(version, "12.13.0.7441");
  EXPECT_EQ(third, "kept");
  // A version block that cannot be read, or that lacks a field, leaves both as they were.
  for (const auto& c : websoftphone_test::unusableProductInfo()) {
    SCOPED_TRACE(c.what);
    // The product information source is a constructor argument, so each unusable block needs its
    // own adapter. It is never logged in and creates no core session.
    Adapter other(handler, owner, "WSS SoftPhone 1", hub, log, c.source());
    std::string failedName = "before", failedVersion = "before";
    EXPECT_EQ(other.GetSystemInformation(failedName, failedVersion, third, response), WCW::WCW_SYSINFO_UNAVAILABLE);
    // Joining the two strings checks both at once: a change to either one breaks the match.
    EXPECT_EQ(failedName + failedVersion, "beforebefore");
  }
}

TEST_F(WsAdapterTest, TheAdaptersEndReleasesTheCoresObjectAndListener) {
  login();
  // A weak reference does not prolong the listener's life, and the temporary session pointer ends
  // with this statement. The test therefore holds nothing that could hide a leak.
  std::weak_ptr<core::ICallControlListener> listener = session()->Listener();
  adapter.reset();
  EXPECT_EQ(session(), nullptr);
  // An expired reference means that neither the core nor the adapter still holds the listener.
  EXPECT_TRUE(listener.expired());
}

}  // namespace
