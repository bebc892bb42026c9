// Device updates through the agent thread on the real update flows: the scripted hub
// takes the run and answers from its own event thread; the UI and the cloud are recorders.
#include "UpdateFlowsFixture.h"

namespace agenttest {
namespace {

using namespace std::chrono_literals;
using FwEvent = ScriptedDeviceHub::FwEvent;

TEST_F(UpdateFlowsTest, CloudUpdateRunsThroughTheHubToSuccessAndIsReported) {
  list({"hs1"});
  offerPackage();
  refreshOffers();
  hub->setUpdateScript({false, "", {{2, "Updating", 50, "hs1"}, {11, "Done", 100, "hs1"}, {0, "", 0, "hs1"}}});
  order(kModeCloud);
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST));
  drain();

  EXPECT_EQ(hubCalls("updateDevice:Cloud"), 1);
  const auto calls = ui.calls();
  const auto at = [&](int id, int v1) {
    return std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.id == id && c.value1 == v1; });
  };
  const auto shown = at(UIMessageID::MSG_IPC_UI_CB_PROGRESS_BAR, 1);
  const auto progress = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.id == 2 && c.value2 == 50; });
  const auto done = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.id == 0 && c.data == "hs1"; });
  ASSERT_NE(shown, calls.end());
  ASSERT_NE(progress, calls.end());
  ASSERT_NE(done, calls.end());
  EXPECT_LT(shown, progress);
  EXPECT_LT(progress, done);
  EXPECT_NE(progress->data.find("Updating"), std::string::npos);
  EXPECT_TRUE(uiHas(UIMessageID::MSG_IPC_UI_CB_PROGRESS_BAR, "hs1"));
  EXPECT_NE(at(UIMessageID::MSG_IPC_UI_CB_PROGRESS_BAR, 0), calls.end());

  const auto reports = cloudReports();
  ASSERT_EQ(reports.size(), 1u);
  const auto report = web::json::value::parse(reports.front());
  EXPECT_EQ(report.at("DeviceID").as_string(), "hs1");
  EXPECT_EQ(report.at("Updatestatus").as_string(), "Success");
  EXPECT_EQ(report.at("Reason").as_string(), "SuccessfullyUpdated");
  EXPECT_EQ(report.at("UploadID").as_integer(), 7);
  EXPECT_EQ(report.at("UpdateSchedularID").as_integer(), 9);
  const auto listSent =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.id == UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST; });
  ASSERT_NE(listSent, calls.end());
  EXPECT_NE(listSent->data.find("\"status\":2"), std::string::npos);
  EXPECT_EQ(agent()->agentState(), AgentState_Idle);
  EXPECT_TRUE(flows->currentUpdate().deviceId.empty());
}

TEST_F(UpdateFlowsTest, APackageThatFailsItsCheckNeverReachesTheHub) {
  struct Case {
    const char* what;
    std::string package;
    bool goodHash;
  };
  const Case cases[] = {
      {"hash differs", "pkg-zephyr", false},
      {"name leaves the package folder", "../pkg-zephyr", true},
      {"name is a path", "sub/pkg-zephyr", true},
  };
  int device = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = "hs" + std::to_string(++device);
    list({id});
    offerPackage(kSourceTagScheduled, c.package, c.goodHash);
    refreshOffers();
    ui.clear();
    cloud->clear();
    order(kModeCloud, id);
    ASSERT_TRUE(ui.wait(FWUEVT_UPDATE_FAILED_HASH_MISMATCH));
    drain();
    EXPECT_EQ(hubCalls("updateDevice:Cloud"), 0);
    // One failure reaches the UI, naming the device: the check's own.
    EXPECT_TRUE(uiHas(FWUEVT_UPDATE_FAILED_HASH_MISMATCH, id));
    EXPECT_EQ(ui.count(FWUEVT_UPDATE_FAILED_HASH_MISMATCH), 1);
    EXPECT_EQ(ui.count(FWUEVT_UPDATE_FAILED), 0);
    const auto reports = cloudReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().find("\"Updatestatus\":\"Failed\""), std::string::npos);
    EXPECT_NE(reports.front().find("\"Reason\":\"Internal Error\""), std::string::npos);
    // Nothing else is listed, so the run ends with the failure.
    ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST));
    drain();
    EXPECT_EQ(agent()->agentState(), AgentState_Idle);
  }
}

// One failure event from the hub in a run of each mode, and what the failure rules make of it.
struct FailureCase {
  const char* what;
  const char* mode;
  unsigned int event;
  const char* text;
  bool background;  // the device has an unfinished background transfer
  int expectUi;     // a UI callback that must come (-1: none)
  int refuseUi;     // a UI callback that must not come (-1: none)
  int state;        // the agent state afterwards
  const char* cloud;  // the cloud report's reason ("" none)
};

class UpdateFailureTest : public UpdateFlowsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailureTest, FailureEventsFollowTheirRule) {
  const auto& c = GetParam();
  list({"hs1"});
  offerPackage(std::string(c.mode) == kModeSilent ? kSourceTagSilent : kSourceTagScheduled);
  refreshOffers();
  hub->setUpdateScript({false, "", {}});
  if (std::string(c.mode) == kModeSilent) {
    agent()->onCloudUpdate(1, kProduct, 1);
  } else {
    order(c.mode);
  }
  // The order's entry is posted behind the first drain.
  drain();
  drain();
  ASSERT_EQ(hubCalls(std::string("updateDevice:") + c.mode), 1);
  if (c.background) {
    BackgroundOtaEntry entry;
    entry.version = kOffered;
    flows->setBackgroundEntry("hs1", entry);
  }
  ui.clear();
  cloud->clear();
  hub->sendEvents({{c.event, c.text, 0, "hs1"}});
  drain();
  drain();
  if (c.expectUi >= 0) {
    EXPECT_GT(ui.count(c.expectUi), 0) << c.expectUi;
  }
  if (c.refuseUi >= 0) {
    EXPECT_EQ(ui.count(c.refuseUi), 0) << c.refuseUi;
  }
  EXPECT_EQ(agent()->agentState(), c.state);
  const auto reports = cloudReports();
  if (std::string(c.cloud).empty()) {
    EXPECT_TRUE(reports.empty());
  } else {
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports.front().find(std::string("\"Reason\":\"") + c.cloud + "\""), std::string::npos);
  }
  if (c.expectUi == 2116) {
    EXPECT_FALSE(flows->backgroundEntry("hs1"));
  }
  // A run that ended leaves nothing holding the agent.
  if (c.state == AgentState_Idle) expectFreeForUpdates();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UpdateFailureTest,
    ::testing::Values(
        FailureCase{"usb needed waits for usb", kModeCloud, 1, kRequiresUsb, false, 2010, 1, AgentState_Upgrade, ""},
        FailureCase{"not docked waits for the cradle", kModeCloud, 1, kHeadsetNotDocked, false, 2021, 1,
                    AgentState_Upgrade, ""},
        FailureCase{"not docked in a silent run is a failure", kModeSilent, 1, kHeadsetNotDocked, false, 1, 2021,
                    AgentState_Idle, kHeadsetNotDocked},
        FailureCase{"invalid ringtone bundle ends the run", kModeLocalRingtone, 1, kBundleInvalid, false, 2090, 1,
                    AgentState_Idle, ""},
        FailureCase{"invalid bundle of a cloud run is a failure", kModeCloud, 1, kBundleInvalid, false, 1, 2090,
                    AgentState_Idle, "Internal Error"},
        FailureCase{"already running ends a silent run quietly", kModeSilent, 24, "", false, -1, 24, AgentState_Idle,
                    ""},
        FailureCase{"hash mismatch of a cloud run is shown", kModeCloud, 20, "", false, 20, -1, AgentState_Idle,
                    "Internal Error"},
        FailureCase{"battery low of a cloud run is shown", kModeCloud, 4, "", false, 4, -1, AgentState_Idle,
                    "Internal Error"},
        FailureCase{"event 12 is reported but not shown", kModeCloud, 12, "", false, -1, 12, AgentState_Upgrade,
                    "Internal Error"},
        FailureCase{"a background transfer's failure drops it", kModeCloud, 1, "", true, 2116, 1, AgentState_Upgrade,
                    ""},
        FailureCase{"code 15 passes the background rule by", kModeCloud, 15, "", true, -1, 2116, AgentState_Upgrade,
                    "Internal Error"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (auto& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(UpdateFlowsTest, CradleWaitRetriesUntilTheHeadsetIsDocked) {
  list({"hs1"});
  offerPackage();
  refreshOffers();
  hub->setUpdateScript({false, "", {{1, kHeadsetNotDocked, 0, "hs1"}}});
  order(kModeCloud);
  ASSERT_TRUE(ui.wait(2021));
  drain();
  ASSERT_TRUE(agent()->pairedUpdate());
  EXPECT_TRUE(agent()->pairedUpdate()->notDocked);
  // Still not docked: the poll's attempt is refused and the wait goes on.
  hub->setUpdateScript({true, kHeadsetNotDocked, {}});
  ASSERT_TRUE(pumpClockUntil([&] { return hubCalls("updateDevice:Cloud") >= 3; }));
  drain();
  EXPECT_TRUE(agent()->pairedUpdate());
  EXPECT_EQ(ui.count(FWUEVT_UPDATE_FAILED), 0);
  // Docked: the next poll starts the update and the wait ends.
  hub->setUpdateScript({false, "", {}});
  const int before = hubCalls("updateDevice:Cloud");
  ASSERT_TRUE(pumpClockUntil([&] { return hubCalls("updateDevice:Cloud") > before; }));
  drain();
  EXPECT_FALSE(agent()->pairedUpdate());
}

// A background transfer runs for a wireless headset; a cloud run then cancels it.
struct CancelCase {
  const char* what;
  ScriptedDeviceHub::CancelReply reply;
  bool runStarts;
};

class BackgroundCancelTest : public UpdateFlowsTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(BackgroundCancelTest, ACloudRunCancelsTheBackgroundTransferFirst) {
  const auto& c = GetParam();
  list({"hs1", false, true});
  offerPackage();
  auto answers = ScriptedDeviceHub::Answers{};
  answers.otaPossible = true;
  answers.cancelUpdate = true;
  hub->setAnswers(answers);
  hub->setCancelReply(c.reply, {"hs1"});
  refreshOffers();
  ASSERT_EQ(hubCalls("updateDevice:Download_Ota"), 1);
  EXPECT_TRUE(uiHas(2116, "hs1"));
  // Progress of the transfer is not shown.
  hub->sendEvents({{2, "Transferring", 40, "hs1"}});
  drain();
  EXPECT_EQ(ui.count(FWUEVT_PROGRESS), 0);
  ASSERT_TRUE(flows->backgroundEntry("hs1"));

  ui.clear();
  order(kModeCloud);
  if (c.runStarts) {
    ASSERT_TRUE(pumpClockUntil([&] { return hubCalls("updateDevice:Cloud") == 1; }));
    drain();
    EXPECT_FALSE(flows->backgroundEntry("hs1"));
  } else {
    // The hub does not confirm within the wait: the run fails with the cancel timeout,
    // shown as a plain failure, and the transfer stays listed.
    ASSERT_TRUE(pumpClockUntil([&] { return logs->hasText("Cancel update timedout."); }));
    drain();
    EXPECT_EQ(hubCalls("updateDevice:Cloud"), 0);
    // The failed start drops the unconfirmed transfer; a confirmation that comes after
    // finds nothing to mark and the agent goes on.
    hub->sendHeldEvents();
    drain();
    EXPECT_FALSE(flows->backgroundEntry("hs1"));
    EXPECT_FALSE(logs->hasText("OTA_DOWNLOAD cancelledhs1"));
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, BackgroundCancelTest,
                         ::testing::Values(CancelCase{"InTime", ScriptedDeviceHub::CancelReply::InTime, true},
                                           CancelCase{"FromInsideTheCancel", ScriptedDeviceHub::CancelReply::Inline, true},
                                           CancelCase{"Late", ScriptedDeviceHub::CancelReply::Late, false},
                                           CancelCase{"Never", ScriptedDeviceHub::CancelReply::Never, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(UpdateFlowsTest, HubEventsReachTheUiByTheirTable) {
  struct Case {
    unsigned int event;
    int percent;
    int state;
    int expectUi;  // -1: nothing
    int value1;
  };
  const Case cases[] = {
      {8, 30, AgentState_Idle, 2031, 30}, {9, 0, AgentState_Idle, 2030, 0},   {18, 0, AgentState_Idle, -1, 0},
      {18, 0, AgentState_Upgrade, 2097, 0}, {21, 0, AgentState_Idle, 2110, 0}, {3, 0, AgentState_Idle, -1, 0},
      {17, 0, AgentState_Idle, -1, 0},    {25, 0, AgentState_Idle, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + " in state " + std::to_string(c.state));
    agent()->ChangeState(c.state);
    ui.clear();
    hub->sendEvents({{c.event, "", c.percent, "hs1"}});
    drain();
    auto calls = ui.calls();
    // Leave out what drain() itself raises.
    std::erase_if(calls, [](const auto& call) {
      return call.id == UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL || call.id == UIMessageID::MSG_IPC_UI_CB_REFRESH_UI;
    });
    if (c.expectUi < 0) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls.front().id, c.expectUi);
      EXPECT_EQ(calls.front().value1, c.value1);
    }
  }
  agent()->ChangeState(AgentState_Idle);
}

TEST_F(UpdateFlowsTest, OnePostponeTimerAtATimeAndItReoffersTheForcedUpdate) {
  list({"hs1"});
  offers->offer(kProduct, {kOffered, kSourceTagScheduled, true, "pkg-zephyr", web::json::value::null()});
  flows->AddDeviceIdToForceUpdatesList("hs1");
  ASSERT_EQ(agent()->forcedUpdateList(), std::vector<std::string>{"hs1"});
  // The user postpones twice in quick succession: one timer runs.
  agent()->WaitForPostponeUpdates("hs1", kProduct);
  agent()->WaitForPostponeUpdates("hs1", kProduct);
  drain();
  EXPECT_TRUE(logs->hasText(" Postpone thraed is ignored for product Zephyr 70"));
  EXPECT_TRUE(flows->postponeTimerRunning());
  EXPECT_EQ(flows->remainingPostponeAttempts(), 1);
  ui.clear();
  ASSERT_TRUE(pumpClockUntil([&] { return ui.count(UIMessageID::MSG_IPC_UI_CB_SCHEDULED_UPDATE) > 0; }, 60s));
  drain();
  int started = 0;
  for (const auto& l : logs->lines()) started += l.text.rfind("Start postpone timer for : ", 0) == 0;
  EXPECT_EQ(started, 1);
  EXPECT_EQ(flows->remainingPostponeAttempts(), 2);
  EXPECT_FALSE(flows->postponeTimerRunning());
}

TEST_F(UpdateFlowsTest, ResettingThePostponeCountEndsTheWaitingTimer) {
  list({"hs1"});
  flows->StartPostponeUpdateThread(kPostponeSeconds, "hs1", kProduct);
  ASSERT_TRUE(flows->postponeTimerRunning());
  flows->resetPostponeCount();
  ASSERT_TRUE(pumpClockUntil([&] { return logs->hasText("Postpone Timer Closed"); }));
  EXPECT_EQ(flows->remainingPostponeAttempts(), 1);
  EXPECT_FALSE(logs->hasText("Postpone Timer completed"));
}

TEST_F(UpdateFlowsTest, ForcedListTakesOneEligibleIdAtATime) {
  struct Case {
    const char* what;
    Device device;
    bool awaitingActivation;
    int heartbeatState;
    std::vector<std::string> listed;
    int callback;  // -1: none
  };
  const Case cases[] = {
      {"usb device", {"hs1"}, false, 0, {"hs1"}, 2008},
      {"wireless device still transferring", {"hs1", false, true}, false, 0, {}, -1},
      {"wireless device awaiting activation", {"hs1", false, true}, true, 0, {"hs1"}, 2008},
      {"agent software", {"1234"}, false, 0, {"1234"}, 2009},
      {"user check running removes it again", {"hs1"}, false, 1, {}, 2011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    agent()->setForcedUpdateList({});
    agent()->removeHeadset("hs1");
    if (c.device.id != "1234") list(c.device);
    if (c.awaitingActivation) {
      BackgroundOtaEntry entry;
      entry.version = kOffered;
      entry.complete = true;
      flows->setBackgroundEntry("hs1", entry);
    }
    agent()->setHeartbeatState(c.heartbeatState);
    ui.clear();
    flows->AddDeviceIdToForceUpdatesList(c.device.id);
    EXPECT_EQ(agent()->forcedUpdateList(), c.listed);
    if (c.callback >= 0) {
      EXPECT_EQ(ui.count(c.callback), 1);
    } else {
      EXPECT_TRUE(ui.calls().empty());
    }
    if (!c.listed.empty()) {
      // A second id never joins a listed one.
      flows->AddDeviceIdToForceUpdatesList("other");
      EXPECT_EQ(agent()->forcedUpdateList(), c.listed);
    }
  }
  agent()->setHeartbeatState(0);
}

TEST_F(UpdateFlowsTest, TheHeavierDeviceOfAnOrderIsUpdatedFirst) {
  list({"light"});
  list({"heavy"});
  for (const auto* id : {"light", "heavy"}) {
    auto copy = agent()->FindDeviceFromDeviceID(id)->clone();
    copy->device->weightage = std::string(id) == "heavy" ? 5 : 1;
    agent()->replaceListed(copy);
  }
  offerPackage();
  refreshOffers();
  hub->setUpdateScript({false, "", {}});
  IDeviceUpdateAsync(R"([{"deviceId":"light"},{"deviceId":"heavy"}])", kModeCloud, false);
  drain();
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Cloud"), 1);
  EXPECT_EQ(flows->currentUpdate().deviceId, "heavy");
}

// A base with its headset on it: the hub answers the base's components in text order, the
// headset's id first, and names the base as the device that takes the update. The run goes
// to the base, whether the headset is listed too or (unsupported) not, and the base's
// success reaches the cloud once, though the run's end comes after it with the headset
// still in the run's list.
TEST_F(UpdateFlowsTest, ABasesUpdateGoesToTheBaseWhateverOrderItsComponentsComeIn) {
  for (const bool headsetListed : {true, false}) {
    SCOPED_TRACE(headsetListed ? "headset listed" : "headset not listed");
    hub->clear();
    list({"base1"});
    if (headsetListed) list({"0-headset"});
    ScriptedDeviceHub::Answers answers;
    answers.components["base1"] = {"0-headset", "base1"};
    hub->setAnswers(answers);
    offerPackage();
    refreshOffers();
    hub->setUpdateScript({false, "", {{11, "Done", 100, "base1"}, {0, "", 0, "base1"}}});
    const auto reportsBefore = cloudReports().size();
    order(kModeCloud, "base1");
    ASSERT_TRUE(pumpClockUntil([&] { return hubCalls("updateDevice:Cloud") == 1; }));
    ASSERT_TRUE(hub->waitForEventsSent());
    drain();
    drain();
    EXPECT_EQ(hub->updatedDevices(), std::vector<std::string>{"base1"});
    const auto reports = cloudReports();
    ASSERT_EQ(reports.size(), reportsBefore + 1);
    EXPECT_EQ(web::json::value::parse(reports.back()).at("DeviceID").as_string(), "base1");
    EXPECT_FALSE(uiHas(UIMessageID::MSG_IPC_UI_CB_UPDATE_DEVICE_NOT_FOUND, ""));
    if (headsetListed) agent()->removeHeadset("0-headset");
  }
}

TEST_F(UpdateFlowsTest, ALocalPackageThatIsNoZipEndsTheRunBeforeTheHub) {
  const char* paths[] = {"", "a.z", "/tmp/fw.bin"};
  for (const auto* path : paths) {
    SCOPED_TRACE(path);
    list({"hs1"});
    ui.clear();
    IDeviceUpdateAsync(std::string(R"([{"deviceId":"hs1","filePath":")") + path + "\"}]", kModeLocal, false);
    ASSERT_TRUE(ui.wait(FWUEVT_LOCAL_PACKAGE_INVALID));
    drain();
    EXPECT_EQ(hubCalls("updateDevice:Local"), 0);
    EXPECT_TRUE(uiHas(FWUEVT_LOCAL_PACKAGE_INVALID, "hs1"));
    // A local run sends no cloud report.
    EXPECT_TRUE(cloudReports().empty());
    IProceedWithDeviceUpdate("hs1", "", static_cast<UI_ACK_UPDATE>(1));
    ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST));
    drain();
  }
}

TEST_F(UpdateFlowsTest, ASilentUpdateTakesOneIdleHeadsetAndTheNextNoticeStartsNothing) {
  list({"hs1"});
  list({"hs2"});
  offerPackage(kSourceTagSilent);
  refreshOffers();
  hub->setUpdateScript({false, "", {}});
  agent()->onCloudUpdate(1, kProduct, 1);
  agent()->onCloudUpdate(1, kProduct, 1);
  drain();
  EXPECT_EQ(hubCalls("updateDevice:Silent"), 1);
  EXPECT_EQ(flows->currentUpdate().deviceId, "hs1");
  EXPECT_EQ(agent()->agentState(), AgentState_Upgrade);
  EXPECT_TRUE(uiHas(UIMessageID::MSG_IPC_UI_CB_CURRENT_UPDATE, R"({"DeviceID":"hs1","NewVersion":"1.2.0"})"));
}

// A wireless headset's background transfer runs for a silent offer; the silent notice's
// walk stops at a USB headset with over-the-air support, which may not start a second
// transfer. Once the first transfer is done and waits for activation, nothing holds the
// agent.
TEST_F(UpdateFlowsTest, ASilentWalkStoppedByAnotherHeadsetsTransferLeavesTheAgentFree) {
  list({"hs1", false, true});
  list({"hs2", true, true});
  offerPackage(kSourceTagSilent);
  ScriptedDeviceHub::Answers answers;
  answers.otaPossible = true;
  answers.deviceStatus = 1;  // busy: the walk hands a headset on over the air
  hub->setAnswers(answers);
  refreshOffers();
  ASSERT_EQ(hubCalls("updateDevice:Download_Ota"), 1);
  ASSERT_TRUE(flows->backgroundEntry("hs1"));
  ASSERT_EQ(agent()->FindDeviceFromDeviceID("hs2")->deviceNewFwVersion, kOffered);
  agent()->onCloudUpdate(1, kProduct, 1);
  drain();
  // hs2 alone took part, and the walk stopped there.
  EXPECT_EQ(logged("DeviceStatus: 1"), 1);
  EXPECT_EQ(logged("Device name doesn't match or the device status is not idle"), 0);
  EXPECT_EQ(hubCalls("updateDevice:Download_Ota"), 1);
  hub->sendEvents({{FWUEVT_UPDATE_SUCCESSFUL, kManualActivation, 100, "hs1"}});
  drain();
  ASSERT_TRUE(flows->backgroundEntry("hs1"));
  ASSERT_TRUE(flows->backgroundEntry("hs1")->complete);
  EXPECT_EQ(agent()->agentState(), AgentState_Idle);
  expectFreeForUpdates();
}

// A silent run the hub refuses to start ends the walk with no run to end it later, so
// nothing holds the agent: the user's check and the next silent notice are taken.
TEST_F(UpdateFlowsTest, ASilentStartTheHubRefusesLeavesTheAgentFree) {
  list({"hs1"});
  offerPackage(kSourceTagSilent);
  refreshOffers();
  hub->setUpdateScript({true, "Device is busy", {}});
  agent()->onCloudUpdate(1, kProduct, 1);
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Silent"), 1);
  EXPECT_EQ(logged("silent update failed reason:Device is busy"), 1);
  EXPECT_EQ(agent()->agentState(), AgentState_Idle);
  expectFreeForUpdates();
}

// A transfer that waits for activation is activated by the next silent notice, and the UI
// hears the activation's own device and version.
TEST_F(UpdateFlowsTest, AnActivationTellsTheUiTheDeviceItActivates) {
  list({"hs1", false, true});
  offerPackage(kSourceTagSilent);
  ScriptedDeviceHub::Answers answers;
  answers.otaPossible = true;
  hub->setAnswers(answers);
  refreshOffers();
  ASSERT_EQ(hubCalls("updateDevice:Download_Ota"), 1);
  hub->sendEvents({{FWUEVT_UPDATE_SUCCESSFUL, kManualActivation, 100, "hs1"}});
  drain();
  ASSERT_TRUE(flows->backgroundEntry("hs1"));
  ASSERT_TRUE(flows->backgroundEntry("hs1")->complete);
  hub->setUpdateScript({false, "", {}});
  ui.clear();
  agent()->onCloudUpdate(1, kProduct, 1);
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Activate_Ota"), 1);
  EXPECT_EQ(agent()->agentState(), AgentState_Upgrade);
  std::vector<std::string> told;
  for (const auto& c : ui.calls()) {
    if (c.id == UIMessageID::MSG_IPC_UI_CB_CURRENT_UPDATE) told.push_back(c.data);
  }
  EXPECT_EQ(told, std::vector<std::string>{R"({"DeviceID":"hs1","NewVersion":"1.2.0"})"});
}

// While a run goes the core names its device and the version it goes to; once it has
// ended, none.
TEST_F(UpdateFlowsTest, TheCoreNamesTheDeviceAndVersionOfTheRunningUpdate) {
  const std::string none = R"({"DeviceID":"","NewVersion":""})";
  EXPECT_EQ(agent()->getCurrentUpdateDevice(), none);
  list({"hs1"});
  offerPackage();
  refreshOffers();
  hub->setUpdateScript({false, "", {}});
  order(kModeCloud);
  drain();
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Cloud"), 1);
  EXPECT_EQ(agent()->getCurrentUpdateDevice(), R"({"DeviceID":"hs1","NewVersion":"1.2.0"})");
  hub->sendEvents({{FWUEVT_RUN_FINISHED, "", 0, "hs1"}});
  drain();
  EXPECT_EQ(agent()->getCurrentUpdateDevice(), none);
}

TEST_F(UpdateFlowsTest, AScheduledOfferKeepsTheSilentUpdateAway) {
  list({"hs1"});
  offerPackage(kSourceTagScheduled);
  refreshOffers();
  agent()->onCloudUpdate(1, kProduct, 1);
  drain();
  EXPECT_EQ(hubCalls("updateDevice:Silent"), 0);
  EXPECT_TRUE(logs->hasText("IProduct Zephyr 70 is having user Update so skip silent Update"));
}

TEST_F(UpdateFlowsTest, DeviceSyncReportsUsableDevicesWithoutTheirFirstPairingList) {
  agent()->deviceSyncUpdate();
  EXPECT_TRUE(cloud->calls().empty()) << "no devices, no report";
  list({"hs1"});
  list({"0000000000000000"});
  list({"rec", true, false, 3});
  auto copy = agent()->FindDeviceFromDeviceID("hs1")->clone();
  std::vector<DeviceConfiguration> configs(3);
  configs[0].FeatureName = "Pairing_List_Handling_Duplex_BT";
  configs[0].FeatureValue = "a";
  configs[1].FeatureName = "Ring_Tone";
  configs[1].FeatureValue = "2";
  configs[2].FeatureName = "Pairing_List_Handling_Duplex_BT";
  configs[2].FeatureValue = "b";
  copy->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
  agent()->replaceListed(copy);
  agent()->deviceSyncUpdate();
  const auto calls = cloud->calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls.front().rfind("SendRequest:4,", 0), 0u);
  const auto body = web::json::value::parse(calls.front().substr(14));
  ASSERT_TRUE(body.has_field("IPAddress"));
  const auto& devices = body.at("DeviceInfo").as_array();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.at(0).at("DeviceID").as_string(), "hs1");
  const auto settings = devices.at(0).at("ConfigSettings").serialize();
  EXPECT_EQ(settings.find("\"a\""), std::string::npos);
  EXPECT_NE(settings.find("\"b\""), std::string::npos);
  EXPECT_NE(settings.find("Ring_Tone"), std::string::npos) << settings;
}

// The cloud knows a product by its key, which its offers name: the device sync carries the
// key, cut before a "(", not the product's name.
TEST_F(UpdateFlowsTest, DeviceSyncNamesTheProductByItsKey) {
  std::ofstream(root / "Ulvor" / "Ulvorlink" / "appsettings.json") << R"j({"products": [
      {"productName": "Zephyr 70", "productKey": "Zephyr_70(EMEA)", "productId": 18960, "displayName": "Zephyr 70"}]})j";
  IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
  list({"hs1"});
  agent()->deviceSyncUpdate();
  const auto calls = cloud->calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto body = web::json::value::parse(calls.front().substr(14));
  EXPECT_EQ(body.at("DeviceInfo").at(0).at("IProduct").as_string(), "Zephyr_70") << body.serialize();
}

// An offer is filed under the product's key, which is not always its name.
TEST_F(UpdateFlowsTest, AnOfferFiledUnderTheProductKeyReachesTheDevice) {
  std::ofstream(root / "Ulvor" / "Ulvorlink" / "appsettings.json") << R"({"products": [
      {"productName": "Zephyr 70", "productKey": "Zephyr_70", "productId": 18960, "displayName": "Zephyr 70"}]})";
  IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
  list({"hs1"});
  offerPackage(kSourceTagScheduled, "pkg-zephyr", true, "Zephyr_70");
  refreshOffers();
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("hs1")->deviceNewFwVersion, kOffered);
}

TEST_F(UpdateFlowsTest, OneBackgroundTransferAtATime) {
  list({"hs1", false, true});
  list({"hs2", false, true});
  offerPackage();
  auto answers = ScriptedDeviceHub::Answers{};
  answers.otaPossible = true;
  hub->setAnswers(answers);
  refreshOffers();
  EXPECT_EQ(hubCalls("updateDevice:Download_Ota"), 1);
  EXPECT_TRUE(flows->backgroundEntry("hs1"));
  EXPECT_FALSE(flows->backgroundEntry("hs2"));
  EXPECT_TRUE(agent()->FindDeviceFromDeviceID("hs2")->deviceNewFwVersion.empty());
  // The transfer completes and waits for activation: an order for it only activates it.
  hub->sendEvents({{11, kManualActivation, 100, "hs1"}});
  drain();
  ASSERT_TRUE(flows->backgroundEntry("hs1"));
  EXPECT_TRUE(flows->backgroundEntry("hs1")->complete);
  hub->setUpdateScript({false, "", {}});
  order(kModeCloud);
  drain();
  drain();
  EXPECT_EQ(hubCalls("updateDevice:Activate_Ota"), 1);
}

}  // namespace
}  // namespace agenttest
