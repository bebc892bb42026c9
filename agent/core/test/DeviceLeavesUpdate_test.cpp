// A device that goes away while an update concerns it: the real disconnect handling on
// the real update flows, the agent thread running, the scripted hub answering.
#include "UpdateFlowsFixture.h"

namespace agenttest {
namespace {

using namespace std::chrono_literals;

// Takes a device away in the middle of an update and checks what the agent lets go of. Each test
// lists a headset, brings it into some update state and then posts the disconnect message, waiting
// until the agent thread has handled it. The expectations read the agent's state and lists, the UI
// messages and the calls the hub recorded. The UI or hub recorder is cleared shortly before the
// unplug, so that the counts cover the disconnect alone.
constexpr int kMakerVendor = 5013;

class DeviceLeavesUpdateTest : public UpdateFlowsTest {
 protected:
  // gtest calls SetUp after the constructor, so the flag is in place before any fixture setup
  // runs.
  DeviceLeavesUpdateTest() { realFlows = true; }

  // The hub's disconnect as the agent thread receives it.
  void unplug(const std::string& id) {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = id;
    device->serialNo = id;
    device->deviceName = kProduct;
    device->productId = kProductId;
    auto msg = message(MSG_IPC_DeviceDisconnected);
    msg->Data = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device);
    agent()->pushMessage(msg);
    drain();
    // Joined after the drain: the handler must have run first, or a report it starts could still
    // be running when the test reads its results.
    agent()->joinDisconnectReports();
  }
};

TEST_F(DeviceLeavesUpdateTest, ADeviceUnpluggedWhileItsForcedUpdateIsPostponedFreesTheAgent) {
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
    agent()->WaitForPostponeUpdates("hs1", kProduct);
    drain();
    ASSERT_EQ(agent()->agentState(), AgentState_UpgradePostpone);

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

    // hs2 is still in the forced list here. Left there, the second pass would find more than hs1
    // in the list and stop at its first assertion.
    flows->resetPostponeCount();
    agent()->setForcedUpdateList({});
    agent()->removeHeadset("hs2");
  }
}

TEST_F(DeviceLeavesUpdateTest, AnOrderGoesOnWhenTheDeviceWaitingForItsDockLeaves) {
  list({"hs1", true, false, 1, kMakerVendor});
  list({"hs2", true, false, 1, kMakerVendor});
  // hs1 is heavier: the run takes it first.
  auto heavy = agent()->FindDeviceFromDeviceID("hs1")->clone();
  heavy->device->weightage = 5;
  agent()->replaceListed(heavy);
  offerPackage();
  refreshOffers();
  // The hub answers the update of hs1 with the not-docked code, which leaves the order waiting on
  // hs1 with hs2 still to come.
  hub->setUpdateScript({false, "", {{1, kHeadsetNotDocked, 0, "hs1"}}});
  IDeviceUpdateAsync(R"([{"deviceId":"hs1"},{"deviceId":"hs2"}])", kModeCloud, false);
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_PAIRED_WAITS_FOR_DOCK));
  drain();
  ASSERT_TRUE(agent()->pairedUpdate());

  // An empty script lets hs2 start without another not-docked answer.
  hub->setUpdateScript({false, "", {}});
  ui.clear();
  unplug("hs1");
  drain();
  EXPECT_FALSE(agent()->pairedUpdate());
  // hs1 stands here from its attempt before the unplug; hs2 shows that the order moved on.
  EXPECT_EQ(hub->updatedDevices(), (std::vector<std::string>{"hs1", "hs2"}));
  EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST), 0);
  EXPECT_EQ(agent()->agentState(), AgentState_Upgrade);
}

TEST_F(DeviceLeavesUpdateTest, ALeavingDevicesBackgroundEntryGoesWithoutACancelWhateverItsState) {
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
    hub->clear();
    unplug("ota1");
    // The entry must be gone in both passes, so a finished transfer is not kept for a device that
    // has left.
    EXPECT_FALSE(flows->backgroundEntry("ota1"));
    EXPECT_EQ(hubCalls("cancelUpdate"), 0);
  }
}

}  // namespace
}  // namespace agenttest
