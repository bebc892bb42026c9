/*
 * Calls a CCallControlListener as the core would and checks the messages it hands to its sender,
 * its reports to the hub and its log lines. RecordingSender takes the adapter's place: its fields
 * set the active device, the preferred flag and the outcome of a send. Several tests change those
 * fields between calls to reach the other branch, so the order of their steps matters.
 */
#include "SecureIpcBridge/CCallControlListener.h"

#include <gtest/gtest.h>

#include "Doubles.h"

namespace {
using namespace talv_sdk::secureipc_bridge;
using talv_sdk::internal::secure_ipc::CIPCMessage;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
namespace k = talv_sdk::internal::secure_ipc;

// Records every message, even when result is false, so a test can inspect one whose sending is
// reported as failed.
class RecordingSender : public ISecureIpcBridgeInterface {
 public:
  std::string GetActiveDeviceInstanceId() override { return activeDevice; }
  bool GetPreferredSPStatus() override {
    // Counted so that a test can tell whether the listener asked for the flag at all.
    ++preferredAsked;
    return preferred;
  }
  bool SendIPCMessage(const CIPCMessage& m) override {
    sent.push_back(m);
    return result;
  }
  std::string activeDevice;
  bool preferred = false;
  int preferredAsked = 0;
  bool result = true;
  std::vector<CIPCMessage> sent;
};

class Listener : public ::testing::Test {
 protected:
  std::shared_ptr<secureipc_test::RecordingLogHub> log = std::make_shared<secureipc_test::RecordingLogHub>();
  secureipc_test::RecordingHub hub;
  RecordingSender sender;
  // Declared last because it is given the addresses of the sender and the hub, which therefore
  // also outlive it.
  CCallControlListener listener{&sender, &hub, log};
};

// Only LoggedInStandalone counts as logged in. The two statuses that involve the SDK are still
// reported to client and hub, as false, with an extra log line saying that they are unsupported; a
// plain logout gives false without that line.
TEST_F(Listener, LoginStatusReachesClientAndHub) {
  struct Case {
    talv::callcontrol::sdk::LoginStatus status;
    bool flag;
    bool unsupported;
  } cases[] = {{talv::callcontrol::sdk::LoggedInStandalone, true, false},
               {talv::callcontrol::sdk::LoggedOut, false, false},
               {talv::callcontrol::sdk::LoggedInWithSdk, false, true},
               {talv::callcontrol::sdk::ConnectingToSdk, false, true}};
  // Set once before the loop: the listener must keep all three values over the four status
  // changes.
  listener.SetSoftphoneName("Phone");
  listener.SetSoftphoneBrand("Brand");
  listener.SetSoftphoneVersion("9");
  for (const auto& c : cases) {
    log->Clear();
    sender.sent.clear();
    hub.logins.clear();
    listener.LoginStatusChanged(c.status);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].messageId, k::MSG_SP_LOGIN_STATUS);
    EXPECT_EQ(sender.sent[0].loginStatus, c.flag) << c.status;
    EXPECT_EQ(hub.logins, (std::vector<secureipc_test::LoginReport>{{"Phone", "Brand", "9", c.flag}}));
    EXPECT_TRUE(log->Has(LOG_INFO, std::string("send MSG_SP_LOGIN_STATUS: ") + (c.flag ? "true" : "false")));
    EXPECT_EQ(log->Has(LOG_INFO, "Unsupported login status"), c.unsupported) << c.status;
  }
}

TEST_F(Listener, LoginStatusBeforeAnyLoginGivesTheHubEmptyStrings) {
  listener.LoginStatusChanged(talv::callcontrol::sdk::LoggedInStandalone);
  EXPECT_EQ(hub.logins, (std::vector<secureipc_test::LoginReport>{{"", "", "", true}}));
}

TEST_F(Listener, CallCommandsAndHeadsetEventsBecomeTheirMessages) {
  using Call = void (CCallControlListener::*)(const std::string&);
  // Each row ties a listener method to its message type and log texts. All rows run twice, with
  // the send succeeding and failing; the failure line may appear only in the second run.
  struct CallCase {
    Call call;
    std::int32_t id;
    const char* entry;
    const char* failure;
  } calls[] = {
      {&CCallControlListener::AcceptCall, k::MSG_HS_ACCEPT_CALL, "AcceptCall from talv: ", "MSG_HS_ACCEPT_CALL event failed to send"},
      {&CCallControlListener::EndCall, k::MSG_HS_END_CALL, "EndCall from talv: ", "MSG_HS_END_CALL event failed to send"},
      {&CCallControlListener::ResumeCall, k::MSG_HS_RESUME_CALL, "ResumeCall from talv: ", "MSG_HS_RESUME_CALL event failed to send"},
      {&CCallControlListener::RejectCall, k::MSG_HS_REJECT_CALL, "RejectCall from talv: ", "MSG_HS_REJECT_CALL event failed to send"},
      {&CCallControlListener::HoldCall, k::MSG_HS_HOLD_CALL, "HoldCall from talv: ", "MSG_HS_HOLD_CALL event failed to send"},
  };
  for (const auto& c : calls) {
    for (bool ok : {true, false}) {
      sender.sent.clear();
      log->Clear();
      sender.result = ok;
      (listener.*c.call)("");
      ASSERT_EQ(sender.sent.size(), 1u);
      EXPECT_EQ(sender.sent[0].messageId, c.id);
      // An empty call id is not rejected: the message goes out with the id as it was given.
      EXPECT_EQ(sender.sent[0].callId, "");
      EXPECT_TRUE(log->Has(LOG_INFO, c.entry));
      EXPECT_EQ(log->Has(LOG_INFO, c.failure), !ok) << c.entry;
    }
  }
  using Event = void (CCallControlListener::*)(const HeadsetInfoSt&);
  struct EventCase {
    Event call;
    std::int32_t id;
    const char* entry;
    const char* failure;
  } events[] = {
      {&CCallControlListener::HeadsetAvailable, k::MSG_HS_AVAILABLE, "HeadsetAvailable from talv: hs1", "HeadsetAvailable event failed to send"},
      {&CCallControlListener::HeadsetRemoved, k::MSG_HS_REMOVED, "HeadsetRemoved from talv: hs1", "HeadsetRemoved event failed to send"},
      {&CCallControlListener::HeadsetConnected, k::MSG_HS_CONNECTED, "HeadsetConnected from talv: hs1", "HeadsetConnected event failed to send"},
      {&CCallControlListener::HeadsetDisconnected, k::MSG_HS_DISCONNECTED, "HeadsetDisconnected from talv: hs1", "HeadsetDisconnected event failed to send"},
  };
  HeadsetInfoSt headset{"hs1", "Name", "Friendly", "SN", 99, -5, 42};
  for (const auto& e : events) {
    for (bool ok : {true, false}) {
      sender.sent.clear();
      log->Clear();
      sender.result = ok;
      (listener.*e.call)(headset);
      ASSERT_EQ(sender.sent.size(), 1u);
      EXPECT_EQ(sender.sent[0].messageId, e.id);
      // The strings change places on the way: "Friendly" and "SN" move ahead of "Name". The
      // numbers -5 and 42 become decimal text, the 99 does not appear, and the fifth value stays
      // empty.
      EXPECT_EQ(sender.sent[0].headsetInfo, k::IpcHeadsetInfo("hs1", "Friendly", "SN", "Name", "", "-5", "42"));
      EXPECT_TRUE(log->Has(LOG_INFO, e.entry));
      EXPECT_EQ(log->Has(LOG_INFO, e.failure), !ok) << e.entry;
    }
  }
}

TEST_F(Listener, MuteIsSentWithItsDigit) {
  listener.SetMuteStatus(true);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].messageId, k::MSG_HS_CALL_MUTE);
  EXPECT_TRUE(sender.sent[0].muteStatus);
  EXPECT_TRUE(log->Has(LOG_INFO, "SetMuteStatus from talv: 1"));
}

// The same call is made twice, and only the preferred flag differs. Without it nothing is sent and
// an error line is logged; with it the message carries the device id and leaves the other headset
// values empty.
TEST_F(Listener, OffHookGoesOnlyToThePreferredSoftphone) {
  listener.OffHook("dev");
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(log->Has(LOG_ERROR, "Ignoring offhook event, since it is not set as preferred SP"));
  sender.preferred = true;
  listener.OffHook("dev");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].messageId, k::MSG_HS_OFFHOOK);
  EXPECT_EQ(sender.sent[0].headsetInfo, k::IpcHeadsetInfo("dev", "", "", "", "", "", ""));
}

TEST_F(Listener, RedialCarriesTheActiveDeviceOfThePreferredSoftphone) {
  sender.preferred = true;
  listener.Redial("");
  EXPECT_TRUE(sender.sent.empty());
  // With both the argument and the active device empty, the listener gives up before it asks for
  // the preferred flag, although that is true here.
  EXPECT_EQ(sender.preferredAsked, 0);
  EXPECT_TRUE(log->Has(LOG_INFO, "Ignore redial as it is not a preferred SP"));
  sender.activeDevice = "active";
  sender.result = false;
  // The argument differs from the active device on purpose: the message must carry "active", not
  // "other".
  listener.Redial("other");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].messageId, k::MSG_HS_REDIAL);
  EXPECT_EQ(sender.sent[0].headsetInfo.deviceInstanceId, "active");
  EXPECT_TRUE(log->Has(LOG_INFO, "Sent Redial event to Default Softphone"));
  sender.preferred = false;
  listener.Redial("other");
  // Still the one message from the step before, so the redial without the preferred flag added
  // none.
  EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(Listener, SystemInformationAndMuteRequestSendNothing) {
  listener.ResponseSystemInformation("X", "1.0");
  listener.RequestMuteStatus();
  EXPECT_TRUE(sender.sent.empty());
  // The whole log is compared, so RequestMuteStatus must leave no line either.
  EXPECT_EQ(log->Texts(), std::vector<std::string>{"3 Product Name: X, Version: 1.0"});
  EXPECT_EQ(log->Lines()[0].function, "talv_sdk::secureipc_bridge::CCallControlListener::ResponseSystemInformation");
}

}  // namespace
