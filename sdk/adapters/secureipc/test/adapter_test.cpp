/*
 * Feeds softphone messages straight into a CSecureIpcBridge, with no client process or shared
 * memory, and checks what comes out on the other sides. Calls towards the core show up as events
 * of a CallControlSession found by softphone name; replies, hub reports and log lines land in the
 * recording doubles. The opposite direction is driven through the adapter's Listener. Most cases
 * begin with a login message, since the session is created by it.
 */
#include "SecureIpcBridge/CSecureIpcBridge.h"

#include <gtest/gtest.h>

#include "Doubles.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/trayicons/scripted_tray_icons.h"
#include "SdkTestSupport/SdkTestEnvironment.h"

namespace {
using namespace talv_sdk::secureipc_bridge;
using talv_sdk::internal::secure_ipc::CIPCMessage;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
namespace k = talv_sdk::internal::secure_ipc;
namespace cc = talv::callcontrol::sdk;

// The default brand and version are the values that the hub report in the first test expects back.
CIPCMessage login(const std::string& name, const std::string& brand = "Brand", const std::string& version = "2.0") {
  CIPCMessage m(k::MSG_SP_LOGIN);
  m.softphoneName = name;
  m.softphoneBrandName = brand;
  m.softphoneVersion = version;
  return m;
}

// Flattens each event to one string so that a whole history can be compared at once: name and
// detail joined by a space, as in "IncomingCall c1", or the bare name when there is no detail, as
// in "NewIMNotification".
std::vector<std::string> eventNames(const std::shared_ptr<cc::CallControlSession>& s) {
  std::vector<std::string> out;
  for (const auto& e : s->Events()) out.push_back(e.detail.empty() ? e.name : e.name + " " + e.detail);
  return out;
}

class Adapter : public ::testing::Test {
 protected:
  // Ends the adapter while the doubles it was built with are still there. A test that has already
  // reset it loses nothing, as resetting an empty pointer does nothing.
  ~Adapter() override { adapter.reset(); }
  // Further adapters share the id, server, log, hub and tray of the first, so their log lines and
  // sent messages land in the same doubles.
  std::shared_ptr<CSecureIpcBridge> make() { return std::make_shared<CSecureIpcBridge>(id, server, log, hub, tray); }
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<ulvor::platform::trayicons::ScriptedTrayIcons> tray =
      std::make_shared<ulvor::platform::trayicons::ScriptedTrayIcons>();
  std::shared_ptr<secureipc_test::RecordingLogHub> log = std::make_shared<secureipc_test::RecordingLogHub>();
  std::shared_ptr<secureipc_test::RecordingServer> server = std::make_shared<secureipc_test::RecordingServer>();
  secureipc_test::RecordingHub hub;
  std::vector<std::uint8_t> id = std::vector<std::uint8_t>(16, 7);
  // Must stay the last member: make() reads the others, and members are initialised in the order
  // of their declaration.
  std::shared_ptr<CSecureIpcBridge> adapter = make();
};

// Brand and version do not reach the core's session, but the adapter keeps them: they come back in
// the hub report once the core announces the login status.
TEST_F(Adapter, LoginCreatesTheCoreObjectWithTheNameOnly) {
  adapter->HandleSoftphoneEvents(login("Phone A"));
  const auto session = cc::FindCallControlSession("Phone A");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Info().brand, "");
  EXPECT_EQ(session->Info().version, "");
  EXPECT_EQ(eventNames(session), std::vector<std::string>{"SoftphoneLoggedIn"});
  EXPECT_EQ(adapter->GetSoftphoneName(), "Phone A");
  adapter->Listener().LoginStatusChanged(cc::LoggedInStandalone);
  // The exact comparison also shows that the login message and the status change together give one
  // report, not two.
  EXPECT_EQ(hub.logins, (std::vector<secureipc_test::LoginReport>{{"Phone A", "Brand", "2.0", true}}));
}

TEST_F(Adapter, ASecondLoginLogsInAgainWithoutASecondObject) {
  adapter->HandleSoftphoneEvents(login("Phone A"));
  adapter->HandleSoftphoneEvents(login("Phone A", "B2", "3"));
  EXPECT_EQ(cc::LiveCallControlSessions().size(), 1u);
  EXPECT_EQ(eventNames(cc::FindCallControlSession("Phone A")),
            (std::vector<std::string>{"SoftphoneLoggedIn", "SoftphoneLoggedIn"}));
}

TEST_F(Adapter, EachSoftphoneEventReachesTheCoreOnce) {
  adapter->HandleSoftphoneEvents(login("Phone A"));
  const auto session = cc::FindCallControlSession("Phone A");
  // Builds a message of the given type and lets the caller's lambda fill in just the fields which
  // that type uses.
  auto with = [](std::int32_t id, auto set) {
    CIPCMessage m(id);
    set(m);
    return m;
  };
  adapter->HandleSoftphoneEvents(with(k::MSG_INCOMING_CALL, [](auto& m) { m.callId = "c1"; }));
  adapter->HandleSoftphoneEvents(with(k::MSG_OUTGOING_CALL, [](auto& m) { m.callId = "c2"; }));
  adapter->HandleSoftphoneEvents(with(k::MSG_ACTIVE_CALL, [](auto& m) { m.callId = "c1"; }));
  adapter->HandleSoftphoneEvents(with(k::MSG_HOLD_CALL, [](auto& m) { m.callId = "c1"; }));
  adapter->HandleSoftphoneEvents(with(k::MSG_END_CALL, [](auto& m) { m.callId = "c1"; }));
  adapter->HandleSoftphoneEvents(with(k::MSG_SP_MUTE, [](auto& m) { m.muteStatus = true; }));
  // Two fields end up in one event: supportedDevice true and the id "dev9" become the detail "true
  // dev9". The id is also kept for GetActiveDeviceInstanceId.
  adapter->HandleSoftphoneEvents(with(k::MSG_SP_ACTIVE_DEVICE_CHANGED, [](auto& m) {
    m.headsetInfo.deviceInstanceId = "dev9";
    m.supportedDevice = true;
  }));
  adapter->HandleSoftphoneEvents(with(k::MSG_SP_PRESENTING_STATUS, [](auto& m) { m.presentingStatus = true; }));
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_SP_IM_EVENT));
  adapter->HandleSoftphoneEvents(with(k::MSG_SP_PRESENCE, [](auto& m) { m.presence = "Away"; }));
  adapter->HandleSoftphoneEvents(with(k::MSG_SP_DNDSTATUS, [](auto& m) { m.dndStatus = true; }));
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_HS_ACCEPT_CALL));  // flows the other way: ignored
  // Compares the full history: the login and eleven further messages give twelve events in the
  // order sent, so a duplicate, a lost event or a trace of the ignored headset command would fail
  // here.
  EXPECT_EQ(eventNames(session),
            (std::vector<std::string>{"SoftphoneLoggedIn", "IncomingCall c1", "OutgoingCall c2", "CallActive c1",
                                      "CallHeld c1", "CallEnded c1", "MuteStatusChanged true",
                                      "ActiveDeviceChanged true dev9", "PresentingStatusChanged true",
                                      "NewIMNotification", "PresenceChanged Away", "DNDStatusChanged true"}));
  EXPECT_TRUE(log->Has(LOG_INFO, "SendMuteStatus to talv: 1"));
  EXPECT_EQ(adapter->GetActiveDeviceInstanceId(), "dev9");
}

TEST_F(Adapter, EventsBeforeLoginAreSkippedWithAnErrorLine) {
  CIPCMessage call(k::MSG_INCOMING_CALL);
  call.callId = "c1";
  adapter->HandleSoftphoneEvents(call);
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_SP_IM_EVENT));
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_SP_LOG_OUT));
  // Three messages came in but only two skip lines are expected, so one of them passes without
  // such a line.
  EXPECT_EQ(log->Count(LOG_ERROR, "No talv event handler (no login yet, or talv gave none); event skipped"), 2);
  EXPECT_FALSE(log->Has(LOG_INFO, "SendLogoutEvent to talv"));
  EXPECT_TRUE(cc::LiveCallControlSessions().empty());
}

TEST_F(Adapter, ACoreThatGivesNoObjectOrNoHandlerLeavesEventsSkipped) {
  // Both ways in which the core can fail must look alike to later events; only a missing object
  // adds a log line of its own.
  for (auto next : {cc::NextCreation::NoObject, cc::NextCreation::NoEventHandler}) {
    log->Clear();
    auto fresh = make();
    // Has to be set before the login, because handling the login is what asks the core for a
    // session.
    cc::SetNextCreation(next);
    fresh->HandleSoftphoneEvents(login("Phone B"));
    CIPCMessage call(k::MSG_INCOMING_CALL);
    call.callId = "c1";
    fresh->HandleSoftphoneEvents(call);
    // The log was cleared for this round, so the two lines stem from the login and the call.
    EXPECT_EQ(log->Count(LOG_ERROR, "No talv event handler (no login yet, or talv gave none); event skipped"), 2);
    EXPECT_EQ(log->Has(LOG_ERROR, "talv gave no call control interface for softphone: Phone B"),
              next == cc::NextCreation::NoObject);
    // Ending the adapter inside the round lets the next check cover its destructor too: without a
    // handler, no logout is sent.
    fresh.reset();
    EXPECT_FALSE(log->Has(LOG_INFO, "SendLogoutEvent to talv"));
  }
}

TEST_F(Adapter, SystemInformationIsAnsweredWithoutLogin) {
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_SYSTEM_INFO));
  ASSERT_EQ(server->sent.size(), 1u);
  // The reply is addressed to the id the adapter was constructed with, here sixteen bytes of 7.
  EXPECT_EQ(server->sent[0].first, id);
  EXPECT_EQ(server->sent[0].second.messageId, k::MSG_SYSTEM_INFO);
  EXPECT_EQ(server->sent[0].second.productName, "TALVSDK");
  EXPECT_EQ(server->sent[0].second.version, "12.13.0.7441");
}

TEST_F(Adapter, SendReportsWhetherTheServerQueued) {
  EXPECT_TRUE(adapter->SendIPCMessage(CIPCMessage(k::MSG_HS_END_CALL)));
  server->result = false;
  EXPECT_FALSE(adapter->SendIPCMessage(CIPCMessage(k::MSG_HS_END_CALL)));
  // The listener has no return value to pass a failed send on with, so the log line is the only
  // sign of it.
  adapter->Listener().EndCall("c1");
  EXPECT_TRUE(log->Has(LOG_INFO, "MSG_HS_END_CALL event failed to send"));
}

TEST_F(Adapter, LogoutClearsTheNameAndTheDestructorLogsOutOnceMore) {
  adapter->HandleSoftphoneEvents(login("Phone A"));
  // The pointer is taken before the logout because the session then leaves the live list, while
  // its events must still be readable after the adapter has gone.
  const auto session = cc::FindCallControlSession("Phone A");
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_SP_LOG_OUT));
  EXPECT_EQ(adapter->GetSoftphoneName(), "");
  EXPECT_TRUE(cc::LiveCallControlSessions().empty());
  adapter.reset();
  EXPECT_EQ(eventNames(session),
            (std::vector<std::string>{"SoftphoneLoggedIn", "SoftphoneLoggedOut", "SoftphoneLoggedOut"}));
}

// An empty name is reported as an error yet does not stop the login: a session under the empty
// name exists afterwards.
TEST_F(Adapter, AnEmptyNameLogsAndGoesOn) {
  adapter->HandleSoftphoneEvents(login(""));
  EXPECT_TRUE(log->Has(LOG_ERROR, "Invalid softphone name"));
  EXPECT_TRUE(cc::FindCallControlSession(""));
}

TEST_F(Adapter, OnlyCiscoJabberStartsThePresenceFinder) {
  adapter->HandleSoftphoneEvents(login("cisco jabber"));
  // Has to be checked before the second adapter logs in, since both write to the same log.
  EXPECT_FALSE(log->Has(LOG_INFO, "CJPresenceFinder constructor"));
  auto jabber = make();
  jabber->HandleSoftphoneEvents(login("Cisco Jabber"));
  EXPECT_TRUE(log->Has(LOG_INFO, "CJPresenceFinder constructor"));
  const auto session = cc::FindCallControlSession("Cisco Jabber");
  ASSERT_TRUE(session);
  // The presence comes first in the history, ahead of the login event.
  EXPECT_EQ(eventNames(session)[0], "PresenceChanged Available");
  // The adapter itself is still alive here, so it is the logout that ends the finder.
  jabber->HandleSoftphoneEvents(CIPCMessage(k::MSG_SP_LOG_OUT));
  EXPECT_TRUE(log->Has(LOG_INFO, "CJPresenceFinder destructor"));
}

TEST_F(Adapter, TheHubSeesThePreferredFlagAndNoDeviceStateEffect) {
  EXPECT_FALSE(adapter->GetPreferredSPStatus());
  adapter->SetPreferredSPStatus(true);
  adapter->NotifyDeviceState("dev", "state");
  EXPECT_TRUE(adapter->GetPreferredSPStatus());
  EXPECT_TRUE(server->sent.empty());
}

}  // namespace
