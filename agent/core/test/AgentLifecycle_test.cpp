// Construction, the agent thread, start-up, heartbeat, user sessions and shutdown.
#include "AgentTestSupport.h"
// After the test frame, which brings gtest in before cpprest.
#include "AgentCore/AgentExports.h"

#include <algorithm>

namespace agenttest {
namespace {

using namespace std::chrono_literals;

class AgentLifecycleTest : public AgentFixture {
 protected:
  // Starts the agent thread the way the UI message router does.
  void startThread() {
    agent();
    IStartAgentThread([](char*) {});
  }
  // Waits until the agent thread has handled everything posted so far.
  void drain() {
    const int before = ui.count(UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL);
    agent()->pushMessage(message(MSG_AA_VP_CONFIG_FAIL));
    ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL, before + 1));
  }
  void shutDown() {
    IOnExitAgentAsync({});
    ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_SHUTDOWN_DONE));
    // The thread has ended and let go of its core: nothing of the agent runs past the test.
    ASSERT_TRUE(IWaitForAgentThreadEnd(std::chrono::seconds(10)));
  }
  void startSession() {
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    details["DomainName"] = web::json::value::string("corp");
    agent()->UpdateUserAndProxyDetails(details);
  }
};

TEST_F(AgentLifecycleTest, OneObjectBehindTheThreeInterfaces) {
  auto container = IOCCManager::GetIOCContainer();
  auto core = container->resolve<IAgentCore>();
  EXPECT_EQ(dynamic_cast<AgentCore*>(core.get()),
            dynamic_cast<AgentCore*>(container->resolve<ICloudUpdateListener>().get()));
  EXPECT_EQ(dynamic_cast<AgentCore*>(core.get()),
            dynamic_cast<AgentCore*>(container->resolve<IAmbrClientListener>().get()));
  EXPECT_NE(AgentCoreFactory::getMsgQueue(), AgentCoreFactory::getMsgQueue());
  EXPECT_EQ(updates->listener(), dynamic_cast<ICloudUpdateListener*>(core.get()));
}

TEST_F(AgentLifecycleTest, NoCloudClientBeforeTheUserSession) {
  cloud->setLastSeenServer("May 03, 14:07");
  EXPECT_EQ(agent()->getCloudClientStatus(), "");
  startSession();
  EXPECT_EQ(agent()->getCloudClientStatus(), "May 03, 14:07");
  EXPECT_TRUE(cloud->called("SendRequest:0,{}"));
}

TEST_F(AgentLifecycleTest, HubThatFailsToRegisterLeavesCoreWithoutUserDetails) {
  hub->failRegistration(true);
  auto core = agent();
  ASSERT_TRUE(core);
  EXPECT_TRUE(logs->has(kLogException, "device hub not ready: Device or resource busy"));
}

TEST_F(AgentLifecycleTest, DeviceEventsTravelThroughTheAgentThreadToTheUi) {
  startThread();
  ScriptedDeviceHub::Answers answers;
  answers.batteryInfo = "battery-for-ui";
  answers.notifyMute = true;
  hub->setAnswers(answers);
  auto listener = hub->deviceListener();
  ASSERT_TRUE(listener);
  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = "hs-1";
  device->deviceName = "Ulvor 5200";
  listener->handleHsEventsCallback(kHubDeviceConnected, device);
  listener->batteryInfoCallback("[{\"Battery_Percentage\":\"80\"}]", "hs-1");
  listener->handleDeviceNotification("hs-1", "muted");
  listener->enumerationCompletedCallback();
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_DEVENUM_DONE));
  const auto ids = ui.ids();
  EXPECT_EQ(ids, (std::vector<int>{2114, 2115, 2093, 2083}));
  EXPECT_EQ(ui.calls()[0].data, "battery-for-ui");
  EXPECT_EQ(ui.calls()[1].data, R"({"Battery_Info":"[{\"Battery_Percentage\":\"80\"}]","DeviceID":"hs-1"})");
  const auto list = agent()->getHeadsetList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->device->Battery_Info, "[{\"Battery_Percentage\":\"80\"}]");
  shutDown();
}

TEST_F(AgentLifecycleTest, UiReadsHeadsetsWhileTheAgentThreadChangesThem) {
  startThread();
  auto listener = hub->deviceListener();
  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = "hs-1";
  listener->handleHsEventsCallback(kHubDeviceConnected, device);
  std::jthread events([&] {
    for (int i = 0; i < 200; ++i) {
      listener->batteryInfoCallback("[{\"Battery_Percentage\":\"" + std::to_string(i % 100) + "\"}]", "hs-1");
      if (i % 50 == 0) listener->handleHsEventsCallback(kHubDeviceStateChange, device);
    }
  });
  store->setTenantValue("UpdateFromFile", "True");
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(IExposeDatatoUI().empty());
    IGetUpdateFromFile();
    if (i % 20 == 0) agent()->initializeTenantConfigVariables();
  }
  events.join();
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_BATTERY_INFO, 200));
  shutDown();
}

TEST_F(AgentLifecycleTest, AFailingHandlerDoesNotEndTheAgentThread) {
  startThread();
  configFlows->failHeartbeatWith("boom");
  agent()->pushMessage(message(MSG_AA_SEND_HEARTBEAT));
  drain();
  EXPECT_TRUE(logs->has(kLogException, "boom"));
  EXPECT_TRUE(agent()->isRunning());
  shutDown();
}

TEST_F(AgentLifecycleTest, StartingTheAgentThreadTwiceStartsOne) {
  startThread();
  IStartAgentThread([](char*) {});
  EXPECT_TRUE(logs->has(kLogWarn, "The agent thread runs already"));
  drain();
  shutDown();
  int started = 0;
  for (const auto& l : logs->lines()) started += l.context == "AgentCore::Execute" && l.text == "*** Thread started ***";
  EXPECT_EQ(started, 1);
}

TEST_F(AgentLifecycleTest, ShutdownRunsTheExitCallbackThenTells2004AndDropsLaterMessages) {
  startThread();
  startSession();
  std::atomic<int> exits{0};
  agent()->setExitCallBack([&] { ++exits; });
  agent()->setExitCallBack({});  // an empty callback keeps the earlier one
  IOnExitAgentAsync({});
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_SHUTDOWN_DONE));
  EXPECT_EQ(exits.load(), 1);
  EXPECT_TRUE(callControl->called("shutDown"));
  EXPECT_TRUE(cloud->called("stop"));
  EXPECT_FALSE(agent()->isRunning());
  EXPECT_TRUE(IWaitForAgentThreadEnd(std::chrono::seconds(10)));
  IReleaseInstance();
  EXPECT_TRUE(hub->called("release"));
  EXPECT_TRUE(callControl->called("release"));
  EXPECT_TRUE(callControl->called("releaseReport"));
  EXPECT_TRUE(cloud->called("release"));
  logs->clear();
  agent()->pushMessage(message(MSG_AA_SEND_HEARTBEAT));
  EXPECT_TRUE(logs->hasText("\naMsg->type=3\naMsg->mIProduct=\naMsg->mDeviceID=\naMsg->mDeviceAddress=\naMsg->updatefilePath=\naMsg->Data="));
}

TEST_F(AgentLifecycleTest, ShutdownDoesNotWaitForeverForTheCloudThread) {
  startThread();
  startSession();
  cloud->holdStop(true);
  agent()->setCloudStopTimeout(20ms);
  IOnExitAgentAsync({});
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_SHUTDOWN_DONE));
  EXPECT_TRUE(logs->has(kLogWarn, "The cloud request thread did not stop in time; shutting down without it"));
  cloud->allowStop();
  EXPECT_TRUE(IWaitForAgentThreadEnd(std::chrono::seconds(10)));
}

TEST_F(AgentLifecycleTest, StartupStartsDeviceHandlingOnlyAfterTheEnumerationPopup) {
  hub->setEnumerationStatus(0);
  auto core = agent();
  hub->setEnumerationStatus(DeviceEnumeration_Pending);
  core->dispatchMessage(message(MSG_AA_INITIALIZE_AGENT));
  EXPECT_FALSE(hub->called("startDeviceHandling"));
  EXPECT_TRUE(callControl->called("startClient"));
  EXPECT_TRUE(updates->called("getUpdateStatus"));
  EXPECT_EQ(store->eventLogFile().filename(), "EventViewerLog.txt");
  core->dispatchMessage(message(MSG_AA_CLOSE_DEVENUMPOPUP));
  EXPECT_TRUE(hub->called("startDeviceHandling"));
  EXPECT_EQ(core->getDeviceEnumerationStatus(), DeviceEnumeration_Completed);
}

TEST_F(AgentLifecycleTest, HeartbeatTimerRegistersThenBeatsOnceAtATime) {
  store->setTenantValue("TimeInterval", "60");
  auto core = agent();
  startSession();
  ASSERT_EQ(cloud->count("SendRequest:0,{}"), 1);
  ASSERT_TRUE(clock->waitForWaitCount(1));
  clock->advance(59s);
  EXPECT_EQ(cloud->count("SendRequest:0,{}"), 1);
  clock->advance(1s);
  ASSERT_TRUE(clock->waitForWaitCount(2));
  EXPECT_EQ(cloud->count("SendRequest:0,{}"), 2);  // registration still pending

  core->HandleRequestRunnerCallBack(1, "", "");
  clock->advance(60s);
  ASSERT_TRUE(clock->waitForWaitCount(3));
  EXPECT_EQ(cloud->count("SendRequest:17,2"), 1);
  EXPECT_EQ(core->heartbeatState(), 2);

  clock->advance(60s);  // a heartbeat is outstanding: nothing is sent
  ASSERT_TRUE(clock->waitForWaitCount(4));
  EXPECT_EQ(cloud->count("SendRequest:17,2"), 1);
  EXPECT_TRUE(logs->hasText("Agent app HBState is 2"));
}

TEST_F(AgentLifecycleTest, HeartbeatsComeBackAfterATickDuringAnUpdate) {
  store->setTenantValue("TimeInterval", "60");
  auto core = agent();
  startThread();
  startSession();
  core->HandleRequestRunnerCallBack(1, "", "");
  ASSERT_TRUE(clock->waitForWaitCount(1));

  core->ChangeState(AgentState_Upgrade);
  clock->advance(60s);
  ASSERT_TRUE(clock->waitForWaitCount(2));
  drain();
  EXPECT_EQ(configFlows->count("sendHeartBeat"), 0);  // no heartbeat while the update runs
  EXPECT_EQ(core->heartbeatState(), 0);

  core->ChangeState(AgentState_Idle);
  for (int tick = 1; tick <= 2; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick) + " after the update");
    clock->advance(60s);
    ASSERT_TRUE(clock->waitForWaitCount(2 + tick));
    drain();
    EXPECT_EQ(configFlows->count("sendHeartBeat"), tick);
    // The cloud's answer leads to the update check, which releases the heartbeat.
    core->ReleaseUIResetAgentHBState();
  }
  EXPECT_EQ(cloud->count("SendRequest:17,2"), 3);
  shutDown();
}

// A heartbeat sent while idle whose answer comes once an update has begun, once the user
// has put one off, or while a forced update waits: the update poll that ends its round trip
// lets the next tick beat.
TEST_F(AgentLifecycleTest, HeartbeatsGoOnAfterAPollAnsweredDuringAnUpdate) {
  struct Case {
    const char* label;
    std::function<void(AgentCore&)> enter;
    std::function<void(AgentCore&)> leave;
  };
  const Case cases[] = {
      {"update running", [](AgentCore&) { IDeviceUpdateAsync(R"([{"deviceId":"hs-1"}])", "Cloud", false); },
       [](AgentCore& core) { core.ChangeState(AgentState_Idle); }},
      {"update postponed", [](AgentCore&) { IWaitforPostponeUpdates("hs-1", "Headset"); }, [](AgentCore&) {}},
      {"forced update pending", [](AgentCore& core) { core.setForcedUpdateList({"hs-1"}); }, [](AgentCore&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    store->setTenantValue("TimeInterval", "60");
    auto core = agent();
    startThread();
    startSession();
    core->HandleRequestRunnerCallBack(1, "", "");
    ASSERT_TRUE(clock->waitForWaitCount(1));
    clock->advance(60s);
    ASSERT_TRUE(clock->waitForWaitCount(2));
    drain();
    ASSERT_EQ(configFlows->count("sendHeartBeat"), 1);

    c.enter(*core);
    // The cloud's answer: its update query is done, and the agent polls for updates.
    core->HandleRequestRunnerCallBack(4, "", "");
    drain();
    EXPECT_EQ(core->heartbeatState(), 0);

    c.leave(*core);
    clock->advance(60s);
    ASSERT_TRUE(clock->waitForWaitCount(3));
    drain();
    EXPECT_EQ(configFlows->count("sendHeartBeat"), 2);
    shutDown();
  }
}

TEST_F(AgentLifecycleTest, AMissingOrZeroIntervalStillSleepsOneSecond) {
  for (const std::string interval : {"0", ""}) {
    SCOPED_TRACE("TimeInterval '" + interval + "'");
    TearDown();
    SetUp();
    store->setTenantValue("TimeInterval", interval);
    auto core = agent();
    startSession();
    core->HandleRequestRunnerCallBack(1, "", "");
    ASSERT_TRUE(clock->waitForWaitCount(1));
    clock->advance(999ms);
    EXPECT_EQ(cloud->count("SendRequest:17,2"), 0);
    clock->advance(1ms);
    ASSERT_TRUE(clock->waitForWaitCount(2));
    EXPECT_EQ(cloud->count("SendRequest:17,2"), 1);
  }
}

TEST_F(AgentLifecycleTest, UpdateTimerChecksOrRegistersEvery1800Seconds) {
  auto core = agent();
  core->dispatchMessage(message(MSG_AA_INITIALIZE_AGENT));
  ASSERT_TRUE(clock->waitForWaitCount(1));
  clock->advance(std::chrono::seconds(kUpdateCheckIntervalSeconds));
  ASSERT_TRUE(clock->waitForWaitCount(2));
  EXPECT_TRUE(logs->hasText(" => Message Pushed : MSG_AA_HANDLE_UPDATE"));  // no cloud client yet
  EXPECT_FALSE(logs->hasText("Perform Agent Registration"));
  startSession();
  cloud->clear();
  clock->advance(std::chrono::seconds(kUpdateCheckIntervalSeconds));
  ASSERT_TRUE(clock->waitForWaitCount(4));  // the session's heartbeat timer waits as well
  // The agent thread handles the timer's message in its own time (slow under the sanitizers).
  for (int i = 0; i < 20000 && !(cloud->called("SendRequest:0,{}") && logs->hasText("Perform Agent Registration"));
       ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(logs->hasText("Perform Agent Registration"));
  EXPECT_TRUE(cloud->called("SendRequest:0,{}"));
}

TEST_F(AgentLifecycleTest, HeartbeatThreadStartsOnce) {
  auto core = agent();
  core->HBtimerThread();
  core->HBtimerThread();
  ASSERT_TRUE(clock->waitForWaitCount(1));
  int started = 0;
  for (const auto& l : logs->lines()) started += l.context == "AgentCore::runTimerForHB" && l.text == "*** Thread started ***";
  EXPECT_EQ(started, 1);
}

TEST_F(AgentLifecycleTest, CallControlRetryRestartsTheClientUntilConnected) {
  ScriptedCallControl::Answers answers;
  answers.connected = false;
  answers.serviceAvailable = true;
  callControl->setAnswers(answers);
  auto core = agent();
  core->dispatchMessage(message(MSG_AA_INITIALIZE_AGENT));
  // The retry and the update check share one timer thread, which waits from the retry's
  // start for the earlier of their times.
  ASSERT_TRUE(clock->waitForWaitCount(1));
  const auto logged = [&](const char* text) {
    for (int i = 0; i < 10000 && !logs->hasText(text); ++i) std::this_thread::sleep_for(1ms);
    return logs->hasText(text);
  };
  clock->advance(std::chrono::seconds(kCallControlRetrySeconds));
  EXPECT_TRUE(logged("CallControl IPC Connection Retry Attempted"));
  EXPECT_TRUE(core->callControlRetryRunning());
  core->setCCConnState(CC_Connected);
  clock->advance(std::chrono::seconds(kCallControlRetrySeconds));
  EXPECT_TRUE(logged("CallControl Retry IPC Connection Success"));
  for (int i = 0; i < 10000 && core->callControlRetryRunning(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(core->callControlRetryRunning());
  // The update check keeps the thread; its time comes as before.
  EXPECT_FALSE(logs->hasText(" => Message Pushed : MSG_AA_HANDLE_UPDATE"));
  clock->advance(std::chrono::seconds(kUpdateCheckIntervalSeconds));
  EXPECT_TRUE(logged(" => Message Pushed : MSG_AA_HANDLE_UPDATE"));
}

TEST_F(AgentLifecycleTest, SessionProxyIsKeptInMemoryOnly) {
  auto core = agent();
  auto details = web::json::value::object();
  details["WebProxy"] = web::json::value::string("http://user:secret@proxy.example:8080");
  core->UpdateUserAndProxyDetails(details);
  EXPECT_EQ(core->webProxy(), "http://user:secret@proxy.example:8080");
  EXPECT_EQ(store->getValue("WebProxy"), "");
  for (const auto& l : logs->lines()) EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  core->OnUserSessionTerminated();
  EXPECT_EQ(core->webProxy(), "");
}

TEST_F(AgentLifecycleTest, UserSessionEndTellsTheCloudAndClearsTheUser) {
  auto core = agent();
  startSession();
  EXPECT_EQ(store->getUserName(), "alice");
  core->OnUserSessionTerminated();
  EXPECT_TRUE(cloud->called("SendRequest:19,"));
  EXPECT_EQ(core->getCloudClientStatus(), "");
  EXPECT_EQ(store->getUserName(), "");
  EXPECT_EQ(store->getUserDetails().at("Email").as_string(), "");
  // Without a client the user details are still cleared.
  cloud->clear();
  core->OnUserSessionTerminated();
  EXPECT_FALSE(cloud->called("SendRequest:19,"));
  EXPECT_TRUE(logs->hasText("Handled now : MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION"));
}

// A UI that goes and comes back at once: its session's end is queued before the new
// session's start. The end's update clean-up is done when the end is handled, not queued
// behind the new start, where it would take the new session's cloud offers away.
TEST_F(AgentLifecycleTest, ASessionsEndIsOverBeforeTheNextMessageIsTaken) {
  auto core = agent();
  startSession();
  ASSERT_TRUE(updates->called("init"));
  core->dispatchMessage(message(MSG_AA_USER_SESSION_EXIT));
  EXPECT_TRUE(updates->called("releaseSecondary"));
  startSession();
  const auto calls = updates->calls();
  const auto lastRelease = std::find(calls.rbegin(), calls.rend(), "releaseSecondary");
  const auto lastInit = std::find(calls.rbegin(), calls.rend(), "init");
  EXPECT_LT(lastInit, lastRelease) << "the new session's update source was released";
}

// The cloud client's request thread reports to the agent after a session's end too: the
// agent stops it before it goes, so no report reaches an agent that is gone.
TEST_F(AgentLifecycleTest, TheCloudClientIsStoppedBeforeTheAgentGoes) {
  startSession();
  agent()->OnUserSessionTerminated();
  EXPECT_FALSE(cloud->called("stop"));
  core.reset();
  IOCCManager::SetIOCContainer(nullptr);
  EXPECT_TRUE(cloud->called("stop"));
}

// The user's check for updates goes to the cloud only from an idle, registered agent;
// otherwise the UI hears 2012 and nothing is asked.
TEST_F(AgentLifecycleTest, UpdateCheckAsksForAHeartbeatOnlyWhenIdleAndRegistered) {
  struct Case {
    const char* label;
    bool registered;
    std::function<void()> enter;
    bool asks;
  };
  const Case cases[] = {
      {"idle", true, [] {}, true},
      {"before registration", false, [] {}, false},
      {"update running", true, [] { IDeviceUpdateAsync(R"([{"deviceId":"hs-1"}])", "Cloud", false); }, false},
      {"update postponed", true, [] { IWaitforPostponeUpdates("hs-1", "Headset"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    auto core = agent();
    startSession();
    if (c.registered) core->HandleRequestRunnerCallBack(1, "", "");
    c.enter();
    ui.clear();
    ICheckForUpdates();
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING), c.asks ? 0 : 1);
    EXPECT_EQ(cloud->called("SendRequest:17,1"), c.asks);
    EXPECT_EQ(core->heartbeatState(), c.asks ? 1 : 0);
  }
}

TEST_F(AgentLifecycleTest, ReleasingTheUiResetsTheHeartbeatState) {
  auto core = agent();
  for (int state : {1, 2}) {
    SCOPED_TRACE(state);
    ui.clear();
    core->setHeartbeatState(state);
    core->ReleaseUIResetAgentHBState();
    EXPECT_EQ(ui.count(2014), state == 1 ? 1 : 0);
    EXPECT_EQ(ui.count(2013), 0);
    EXPECT_EQ(ui.count(2002), 1);
    EXPECT_EQ(core->heartbeatState(), 0);
  }
  standins::StandinAgentUpdates::Answers answers;
  answers.newAgentVersion = "2.0";
  updates->setAnswers(answers);
  ui.clear();
  core->ReleaseUIResetAgentHBState();
  EXPECT_EQ(ui.count(2098), 1);
}

TEST_F(AgentLifecycleTest, RefreshCountsHeadsetOffers) {
  auto core = agent();
  EXPECT_FALSE(core->RefreshAgentUI());
  addHeadset("hs-1");
  updateFlows->offerUpdateFor("hs-1");
  EXPECT_TRUE(core->RefreshAgentUI());
  EXPECT_TRUE(updates->called("notifyProduct:Headset"));
}

TEST_F(AgentLifecycleTest, ConfigResultsAndErrorReasons) {
  auto core = agent();
  for (int kind : {0, 1, 2, 3, 4}) core->notifyConfigResult(kind);
  const auto calls = ui.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, 2038);
  EXPECT_EQ(calls[0].value1, 0);
  EXPECT_EQ(calls[1].id, 2038);
  EXPECT_EQ(calls[1].value1, 1);
  EXPECT_EQ(calls[2].id, 2028);
  std::vector<DeviceConfiguration> failed(2);
  failed[0].FeatureName = "Ring";
  failed[1].FeatureName = "Mute";
  std::string reasons;
  core->FillSetErrorReason(failed, reasons);
  EXPECT_EQ(reasons, "Unable_To_Set : Ring,Unable_To_Set : Mute");
}

TEST_F(AgentLifecycleTest, CloudListenerPostsByKind) {
  startThread();
  auto core = agent();
  core->onCloudUpdate(1, "Prod", 1);   // silent update
  core->onCloudUpdate(0, "Prod", 2);   // agent software
  drain();
  EXPECT_TRUE(updateFlows->called("ProcessSilentUpdateStart:Prod"));
  EXPECT_TRUE(updateFlows->called("startScheduleUpdate:Prod,0"));
  shutDown();
}

}  // namespace
}  // namespace agenttest
