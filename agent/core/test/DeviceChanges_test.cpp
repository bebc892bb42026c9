// Devices that change under the flows: one that goes away while an update concerns it,
// one whose components change what the agent may manage. The real disconnect and update
// handling, the agent thread running, the scripted hub answering.
#include "UpdateFlowsFixture.h"

namespace agenttest {
namespace {

// Postponing sets the agent to AgentState_UpgradePostpone, and the unplug alone has to bring it
// back to idle and empty the forced list. Both connection kinds must behave alike here.
TEST_F(BothFlowsTest, ADeviceUnpluggedWhileItsForcedUpdateIsPostponedFreesTheAgent) {
  struct Case {
    const char* what;
    bool usb;
  };
  const Case cases[] = {{"usb headset", true}, {"wireless headset", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list({"hs1", c.usb, false, 1, kMakerVendor});
    offers->offer(kProduct, {kOffered, kSourceTagScheduled, true, "pkg-zephyr", web::json::value::null()});
    flows->AddDeviceIdToForceUpdatesList("hs1");
    ASSERT_EQ(agent()->forcedUpdateList(), std::vector<std::string>{"hs1"});
    // The agent thread is running, so drain() comes before the state is read. Without it the check
    // could see the state from before the postponement.
    agent()->WaitForPostponeUpdates("hs1", kProduct);
    drain();
    ASSERT_EQ(agent()->agentState(), AgentState_UpgradePostpone);

    // Dropping the earlier UI calls makes the count of 1 below belong to the unplug alone.
    ui.clear();
    unplug("hs1");
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_FORCED_UPDATE_REMOVED), 1);
    EXPECT_EQ(agent()->agentState(), AgentState_Idle);
    EXPECT_TRUE(agent()->forcedUpdateList().empty());

    // The next device's forced update is taken and offered.
    list({"hs2", true, false, 1, kMakerVendor});
    ui.clear();
    flows->AddDeviceIdToForceUpdatesList("hs2");
    EXPECT_EQ(agent()->forcedUpdateList(), std::vector<std::string>{"hs2"});
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_AVAILABLE_FORCE), 1);

    // Both rows share one fixture, so the postpone count, the forced list and hs2 are put back
    // before the next row lists its own devices.
    flows->resetPostponeCount();
    agent()->setForcedUpdateList({});
    agent()->removeHeadset("hs2");
  }
}

TEST_F(BothFlowsTest, AnOrderGoesOnWhenTheDeviceWaitingForItsDockLeaves) {
  list({"hs1", true, false, 1, kMakerVendor});
  list({"hs2", true, false, 1, kMakerVendor});
  // hs1 is heavier: the run takes it first.
  auto heavy = agent()->FindDeviceFromDeviceID("hs1")->clone();
  heavy->device->weightage = 5;
  agent()->replaceListed(heavy);
  offerPackage();
  refreshOffers();
  // The script reports hs1 as not docked, which is what leaves the order waiting with
  // pairedUpdate() set.
  hub->setUpdateScript({false, "", {{1, kHeadsetNotDocked, 0, "hs1"}}});
  IDeviceUpdateAsync(R"([{"deviceId":"hs1"},{"deviceId":"hs2"}])", kModeCloud, false);
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_PAIRED_WAITS_FOR_DOCK));
  drain();
  ASSERT_TRUE(agent()->pairedUpdate());

  // The empty script goes in before the unplug, because the unplug is what starts hs2. hs2 would
  // otherwise start under the script that reports hs1 as not docked.
  hub->setUpdateScript({false, "", {}});
  ui.clear();
  unplug("hs1");
  drain();
  EXPECT_FALSE(agent()->pairedUpdate());
  EXPECT_EQ(hub->updatedDevices(), (std::vector<std::string>{"hs1", "hs2"}));
  // No update-list message and a state still at Upgrade show that the run was carried on to hs2,
  // not ended and begun again.
  EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST), 0);
  EXPECT_EQ(agent()->agentState(), AgentState_Upgrade);
}

TEST_F(BothFlowsTest, ALeavingDevicesBackgroundEntryGoesWithoutACancelWhateverItsState) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "transfer finished" : "transfer running");
    list({"ota1", false, true, 1, kMakerVendor});
    BackgroundOtaEntry entry;
    entry.version = kOffered;
    entry.complete = complete;
    flows->setBackgroundEntry("ota1", entry);
    ScriptedDeviceHub::Answers answers;
    answers.cancelUpdate = false;  // a hub that refuses to cancel changes nothing
    hub->setAnswers(answers);
    // Forgets the hub calls made while listing the device, so the zero below speaks only for the
    // unplug.
    hub->clear();
    unplug("ota1");
    EXPECT_FALSE(flows->backgroundEntry("ota1"));
    EXPECT_EQ(hubCalls("cancelUpdate"), 0);
  }
}

TEST_F(BothFlowsTest, ComponentsThatChangeWhatCanBeManagedChangeTheDevicesSupport) {
  struct Case {
    const char* what;
    bool before;
    // The hub's answer on a refresh. nullopt is used for the row in which nothing changes.
    std::optional<bool> after;
    int supported;  // IsDeviceSupported afterwards; the device starts at 1
  };
  const Case cases[] = {
      {"components bring the settings", false, true, 0},
      {"components take the settings away", true, false, 2},
      {"nothing changes", false, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list({"hs1", true, false, 1, kMakerVendor});
    auto listed = agent()->FindDeviceFromDeviceID("hs1")->clone();
    // The record starts with UpdateStatus 0 and support 1, so the 1 and the 0 or 2 found
    // afterwards can only come from the message. Support gained gives 0, support lost gives 2.
    listed->device->isDCISupported = c.before;
    listed->IsDeviceSupported = 1;
    listed->UpdateStatus = 0;
    agent()->replaceListed(listed);
    ScriptedDeviceHub::Answers answers;
    answers.refreshedDciSupport = c.after;
    hub->setAnswers(answers);
    ui.clear();
    cloud->clear();
    auto msg = message(MSG_AA_COMPONENT_AVAILABLE);
    msg->mDeviceID = "hs1";
    agent()->pushMessage(msg);
    drain();
    const auto after = agent()->FindDeviceFromDeviceID("hs1");
    EXPECT_EQ(after->IsDeviceSupported, c.supported);
    EXPECT_EQ(after->UpdateStatus, 1);
    EXPECT_EQ(after->displayName, kProduct);
    EXPECT_TRUE(uiHas(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, ""));
    // The cloud hears of the device as it now is.
    ASSERT_EQ(cloudSends(kRequestDevicePlugged), 1);
    agent()->removeHeadset("hs1");
  }
}

}  // namespace
}  // namespace agenttest
