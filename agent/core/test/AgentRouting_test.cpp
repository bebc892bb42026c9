// Which handler takes which message type in which agent state.
#include "AgentTestSupport.h"

namespace agenttest {
namespace {

struct RouteCase {
  int state;
  int type;
  std::string expectedCall;  // on a stand-in ("" when none may be made)
  std::vector<int> expectedUi;
};

std::string describe(const RouteCase& c) {
  return "state " + std::to_string(c.state) + " type " + std::to_string(c.type);
}

class AgentRoutingTest : public AgentFixture {
 protected:
  bool anyStandinCalled(const std::string& call) {
    return configFlows->called(call) || updateFlows->called(call) || updates->called(call) || hub->called(call);
  }
  void resetRecords() {
    configFlows->clear();
    updateFlows->clear();
    updates->clear();
    ui.clear();
    logs->clear();
  }
};

TEST_F(AgentRoutingTest, MessageTypeReachesItsHandlerInEachState) {
  const std::vector<RouteCase> cases = {
      {AgentState_Idle, MSG_AA_SEND_HEARTBEAT, "sendHeartBeat", {}},
      {AgentState_UpgradePostpone, MSG_AA_SEND_HEARTBEAT, "sendHeartBeat", {2005}},
      {AgentState_Upgrade, MSG_AA_SEND_HEARTBEAT, "", {}},
      {AgentState_Idle, MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE, "startScheduleUpdate:Prod,1", {2006}},
      {AgentState_UpgradePostpone, MSG_AA_SCHEDULE_UPDATE_TIMER_AGENT, "startScheduleUpdate:Prod,1", {2006}},
      {AgentState_Upgrade, MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE, "", {}},
      {AgentState_Upgrade, MSG_AA_DEVICE_UPGRADE, "startDeviceUpgrade:dev-1", {}},
      {AgentState_Idle, MSG_AA_DEVICE_UPGRADE, "", {}},
      {AgentState_Idle, MSG_AA_DEVICE_UPDATE_SUCCESS, "handleDeviceUpdateSuccess:dev-1", {}},
      {AgentState_Upgrade, MSG_AA_DEVICE_UPDATE_FAILURE, "handleDeviceUpdateFailure:dev-1", {}},
      {AgentState_UpgradePostpone, MSG_AA_DEVICE_UPDATE_SUCCESS, "", {}},
      {AgentState_UpgradePostpone, MSG_AA_TRIGGER_POSTPONE_UPDATE, "startPostponeTimer:dev-1,Prod", {}},
      {AgentState_Upgrade, MSG_AA_HANDLE_UPDATE, "", {2095}},
      {AgentState_Idle, MSG_AA_HANDLE_DEVICE_CONFIG, "HandleDeviceConfig", {}},
      {AgentState_Idle, MSG_AA_SAVE_CONFIG, "saveChangedConfig:dev-1,mode", {}},
      {AgentState_Upgrade, MSG_AA_SAVE_CONFIG, "", {}},
      {AgentState_Idle, MSG_AA_RESET_CONFIG, "resetUserConfig:dev-1,Ring", {}},
      {AgentState_Upgrade, MSG_AA_CC_EVENT, "handleCCEvents:{}", {}},
      {AgentState_Idle, MSG_AA_APPLY_CONFIG, "applyConfig:dev-1,Ring,value", {}},
      {AgentState_Upgrade, MSG_AA_APPLY_CONFIG, "", {}},
      {AgentState_Idle, MSG_AA_HANDLE_SILENTUPDATE, "ProcessSilentUpdateStart:Prod", {}},
      {AgentState_UpgradePostpone, MSG_AA_HANDLE_SILENTUPDATE, "ProcessSilentUpdateStart:Prod", {}},
      {AgentState_Upgrade, MSG_AA_PAIRED_DEVICE_UPGRADE, "startPairedDeviceUpgrade:dev-1", {}},
      {AgentState_Upgrade, MSG_AA_INIT_UPGRADE, "initUpgrade:data,mode,false", {}},
      {AgentState_Upgrade, MSG_AA_PROCEED_FAILEDUPDATE, "proceedFailedUpdate:dev-1", {}},
      {AgentState_Upgrade, MSG_AA_DEVICE_UPDATE_COMPLETED, "handleDeviceUpdateCompleted:dev-1", {}},
      {AgentState_Idle, MSG_AA_VP_CONFIG_SUCCESS, "handleVPConfigSuccess:dev-1", {}},
      {AgentState_Upgrade, MSG_AA_POLLING_CRADLESTATUS, "pollCradleStatus:dev-1", {}},
      {AgentState_Upgrade, MSG_AA_WAIT_FOR_USB, "waitForUsb:dev-1", {}},
      {AgentState_Idle, MSG_AA_CANCEL_UPDATE, "ProcessForceUpdateList", {}},
      {AgentState_Idle, MSG_AA_CLOUD_UPDATE_NOTIFY, "getUpdateStatus", {}},
      {AgentState_Upgrade, MSG_AA_VP_CONFIG_FAIL, "", {7, 2002}},
      {AgentState_Idle, MSG_AA_APPLY_UPDATE, "applyUpdate:dev-1", {}},
      {AgentState_UpgradePostpone, MSG_AA_APPLY_UPDATE, "", {}},
      {AgentState_Idle, MSG_AA_UPDATERETRY_AD_DETAILS, "UpdateRetryADDetails:null", {}},
      {AgentState_Idle, MSG_AA_VIDEO_DEVICE_RESET_CONFIG, "videodeviceresetConfig:dev-1", {}},
      {AgentState_Idle, MSG_AA_APPLY_PAN_TILT_CONFIG, "ApplyPanTiltVideoConfig:dev-1,data,value", {}},
      {AgentState_UpgradePostpone, MSG_AA_DEVICE_STATUS_CHANGE, "handleHeadsetStatusSync:dev-1", {}},
      {AgentState_Idle, MSG_AA_FW_UPDATE_STATUS, "handleFwEventsCallback:16,mode,0,dev-1", {}},
      {AgentState_Upgrade, MSG_AA_COMPONENT_AVAILABLE, "handleComponentAvailable:dev-1", {}},
      {AgentState_Idle, MSG_IPC_NonUlvorDeviceConnected, "handle_NonUlvor_DeviceConnect:data", {}},
      {AgentState_Idle, MSG_IPC_NonUlvorDeviceDisconnected, "handle_NonUlvor_DeviceDisconnect:data", {}},
      {AgentState_Idle, MSG_IPC_HardwareConfigChange, "handleHardwareConfigChange:data,dev-1", {}},
      {AgentState_Upgrade, MSG_IPC_HardwareConfigChange, "", {}},
      {AgentState_Idle, MSG_IPC_ApplyDeviceSettings, "applyDeviceSettings:data", {}},
      {AgentState_Idle, MSG_AA_CLOSE_DEVENUMPOPUP, "startDeviceHandling", {2083}},
      {AgentState_Idle, MSG_AA_NONE, "", {}},
      {AgentState_Idle, MSG_AA_SHOW_INCOMPATIBLE_POP_UP, "", {}},
  };
  auto core = agent();
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    resetRecords();
    const int callsBefore = static_cast<int>(hub->calls().size());
    core->ChangeState(c.state);
    auto msg = message(c.type);
    msg->mDeviceID = "dev-1";
    msg->mIProduct = "Prod";
    msg->mUpdateTarget = 1;
    msg->updateMode = "mode";
    msg->Data = "data";
    msg->mConfigValue = c.type == MSG_AA_CC_EVENT ? "{}" : "value";
    msg->mConfig.FeatureName = "Ring";
    core->dispatchMessage(msg);
    if (!c.expectedCall.empty()) {
      EXPECT_TRUE(anyStandinCalled(c.expectedCall));
    } else {
      EXPECT_TRUE(configFlows->calls().empty());
      EXPECT_TRUE(updateFlows->calls().empty());
      EXPECT_EQ(static_cast<int>(hub->calls().size()), callsBefore);
    }
    EXPECT_EQ(ui.ids(), c.expectedUi);
    EXPECT_EQ(core->agentState(), c.state);
  }
}

TEST_F(AgentRoutingTest, MessageDroppedByStateIsLoggedAsWarning) {
  auto core = agent();
  core->ChangeState(AgentState_Upgrade);
  core->dispatchMessage(message(MSG_AA_APPLY_CONFIG));
  EXPECT_TRUE(logs->has(kLogWarn, "Ignore message type 16"));
  core->ChangeState(AgentState_Idle);
  core->dispatchMessage(message(MSG_AA_DEVICE_UPGRADE));
  EXPECT_TRUE(logs->has(kLogWarn, "Message type 6 dropped in state AgentState_Idle"));
}

TEST_F(AgentRoutingTest, UnknownStateHandlesNothing) {
  auto core = agent();
  core->ChangeState(3);
  core->dispatchMessage(message(MSG_AA_SEND_HEARTBEAT));
  EXPECT_TRUE(logs->has(kLogException, "Unknown State"));
  EXPECT_FALSE(configFlows->called("sendHeartBeat"));
}

TEST_F(AgentRoutingTest, ExitIsFinalAndTakesOnlyTheShutdown) {
  auto core = agent();
  core->ChangeState(AgentState_Exit);
  core->ChangeState(AgentState_Idle);
  EXPECT_EQ(core->agentState(), AgentState_Exit);
  EXPECT_TRUE(logs->hasText("Agent state is Exit, So can't change agent State"));
  core->dispatchMessage(message(MSG_AA_SEND_HEARTBEAT));
  EXPECT_TRUE(logs->has(kLogWarn, "Wrong Message"));
  EXPECT_FALSE(configFlows->called("sendHeartBeat"));
  EXPECT_TRUE(core->isRunning());
  core->dispatchMessage(message(MSG_AA_SHUTDOWN_AGENT));
  EXPECT_FALSE(core->isRunning());
  EXPECT_TRUE(callControl->called("shutDown"));
}

TEST_F(AgentRoutingTest, MuteNotificationForAKnownHeadsetOnly) {
  auto core = agent();
  auto msg = message(MSG_AA_MUTE_NOTIFICATION);
  msg->mDeviceID = "dev-7";
  ScriptedDeviceHub::Answers answers;
  answers.notifyMute = true;
  hub->setAnswers(answers);
  core->dispatchMessage(msg);
  EXPECT_EQ(ui.count(2093), 0);
  EXPECT_TRUE(logs->hasText("Ignoring device notification. No headset found matching instance IDdev-7"));
  addHeadset("dev-7");
  auto listed = core->FindDeviceFromDeviceID("dev-7")->clone();
  listed->configs = R"([{"FeatureName":"Mute_Notification_Trennic"}])";
  core->replaceListed(listed);
  msg->Data = "MUTED";
  core->dispatchMessage(msg);
  EXPECT_EQ(ui.count(2093), 1);
  // The hub decides from the headset's configurations.
  EXPECT_TRUE(hub->called(R"(shouldNotifyMute:dev-7,MUTED,[{"FeatureName":"Mute_Notification_Trennic"}])"));
}

TEST_F(AgentRoutingTest, DeviceRecordMissingAMemberCountsAsNoDevice) {
  auto core = agent();
  auto msg = message(MSG_IPC_DeviceConnected);
  msg->Data = R"({"deviceName":"Half","BtName":"B"})";
  core->dispatchMessage(msg);
  EXPECT_TRUE(core->getHeadsetList().empty());
  EXPECT_TRUE(logs->has(kLogWarn, "Headset info is null"));
  addHeadset("dev-1");
  ASSERT_EQ(core->getHeadsetList().size(), 1u);
  auto gone = message(MSG_IPC_DeviceDisconnected);
  gone->Data = deviceText("dev-1");
  core->dispatchMessage(gone);
  EXPECT_TRUE(core->getHeadsetList().empty());
  EXPECT_TRUE(configFlows->called("handleHSEvents:4,dev-1"));
}

TEST_F(AgentRoutingTest, BadJsonInAMessageIsConsumedAndLogged) {
  auto core = agent();
  auto msg = message(MSG_IPC_DeviceConnectionDetails);
  msg->Data = "{ not json";
  core->dispatchMessage(msg);
  EXPECT_FALSE(configFlows->called("SendDeviceConnectionDetails:{ not json"));
  EXPECT_EQ(logs->countAt(kLogException), 1);
  auto vp = message(MSG_AA_APPLY_VPCONFIG);
  vp->mDeviceID = "not json";
  core->dispatchMessage(vp);
  EXPECT_EQ(logs->countAt(kLogException), 2);
}

TEST_F(AgentRoutingTest, UserSessionEndResetsUpdateStateAndRefreshesUi) {
  auto core = agent();
  core->ChangeState(AgentState_Upgrade);
  core->dispatchMessage(message(MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION));
  EXPECT_EQ(core->agentState(), AgentState_Idle);
  EXPECT_TRUE(hub->called("cancelUpdate"));
  EXPECT_TRUE(updates->called("releaseSecondary"));
  EXPECT_TRUE(updateFlows->called("resetPostponeCount"));
  EXPECT_TRUE(updateFlows->called("clearUpdateVarible:true"));
  EXPECT_EQ(ui.ids(), std::vector<int>{2002});
}

TEST_F(AgentRoutingTest, UpdateProgressRaisesItsCallbackWithDeviceAndText) {
  auto core = agent();
  core->ChangeState(AgentState_Upgrade);
  auto msg = message(MSG_AA_FW_UPDATE_PROGRESS);
  msg->mDeviceID = "d";
  msg->Data = "Updating";
  msg->mEventId = 2;
  msg->mValue2 = 40;
  core->dispatchMessage(msg);
  const auto calls = ui.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 2);
  EXPECT_EQ(calls[0].value2, 40);
  EXPECT_EQ(calls[0].data, R"({"DeviceID":"d","DisplayText":"Updating"})");
}

}  // namespace
}  // namespace agenttest
