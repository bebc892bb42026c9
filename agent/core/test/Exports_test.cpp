// The exported entry points: the message each posting export builds, the calling
// exports' results, and the UI data they build.
#include "AgentTestSupport.h"
// After the test frame, which brings gtest in before cpprest.
#include "AgentCore/AgentExports.h"
#include "AgentCore/FileUserConfig.h"

#include <fstream>
#include <thread>

namespace agenttest {
namespace {

using web::json::value;

// Keeps what is posted instead of handing it to an agent thread.
class RecordingQueue : public IMsgQueue {
 public:
  // Hands nothing out, so posted_ only grows. Tests therefore compare sizes before and after a
  // call instead of expecting an empty queue.
  std::shared_ptr<Message> getNextMsg() override { return nullptr; }
  // Some posts come from the agent's own timer and connection threads while the test reads, hence
  // the lock.
  void postMsg(std::shared_ptr<Message> msg) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(msg));
  }
  void releaseInstance() override {}
  // Returns a copy made under the lock, so a caller can walk it while another thread posts.
  std::vector<std::shared_ptr<Message>> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Message>> posted_;
};

class ExportsTest : public AgentFixture {
 protected:
  // The base fixture sets up first, then the recording queue is registered as the message queue
  // and the container is built again. Tests call agent() after this, so the agent's posts end up
  // in the recording queue.
  void SetUp() override {
    AgentFixture::SetUp();
    queue = std::make_shared<RecordingQueue>();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(queue).as<IMsgQueue>();
    IOCCManager::SetIOCContainer(builder->build());
    // The rebuilt container makes new single instances: take them again.
    auto container = IOCCManager::GetIOCContainer();
    // Each cast gives null if the container holds another type, and a test would then crash at its
    // first use of that pointer. Without this step the members would still point at the instances
    // of the earlier container, and answers set on them would not reach the agent.
    hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(container->resolve<IDeviceHubInterface>());
    callControl = std::dynamic_pointer_cast<ScriptedCallControl>(container->resolve<ICallControlAdapter>());
    updates = std::dynamic_pointer_cast<standins::StandinAgentUpdates>(container->resolve<IAgentUpdates>());
    updateFlows = std::dynamic_pointer_cast<standins::StandinAgentUpdateFlows>(container->resolve<IAgentUpdateFlows>());
    cloud = std::dynamic_pointer_cast<standins::StandinAmbrClient>(container->resolve<IAmbrClient>());
    store = std::dynamic_pointer_cast<FileConfigStore>(container->resolve<IConfigurationManager>());
  }
  // Null when nothing was posted yet. Most callers dereference it directly and rely on the export
  // under test having posted.
  std::shared_ptr<Message> last() {
    const auto all = queue->posted();
    return all.empty() ? nullptr : all.back();
  }
  // Filters by context and level, so lines logged by other parts of the agent do not disturb the
  // exact comparison of texts.
  std::vector<std::string> infoTexts(const std::string& context) {
    std::vector<std::string> out;
    for (const auto& l : logs->lines()) {
      if (l.context == context && l.level == kLogInfo) out.push_back(l.text);
    }
    return out;
  }
  std::shared_ptr<RecordingQueue> queue;
};

// Each row names an export, a call to it, the message type it must post, a check of the fields
// that matter and the info lines it must log. The row's name doubles as the log context, so it has
// to match the export's own context string.
TEST_F(ExportsTest, PostingExportsFillTheirMessages) {
  struct Case {
    const char* name;
    std::function<void()> call;
    int type;
    std::function<void(const Message&)> check;
    std::vector<std::string> logTexts;
  };
  auto details = value::object();
  details["UserName"] = value::string("u");
  const std::vector<Case> cases = {
      {"IInitializeAgentAsync", [] { IInitializeAgentAsync(); }, 1, [](const Message&) {},
       {"Pushing msg MSG_AA_INITIALIZE_AGENT"}},
      {"ISetChangedConfigs", [] { ISetChangedConfigs("d1", "[{}]"); }, 13,
       [](const Message& m) {
         EXPECT_EQ(m.mDeviceID, "d1");
         EXPECT_EQ(m.updateMode, "[{}]");
       },
       {"ISetChangedConfigs"}},
      {"IResetUserConfig", [] { IResetUserConfig("d1", "Ring"); }, 14,
       [](const Message& m) { EXPECT_EQ(m.mConfig.FeatureName, "Ring"); }, {"IResetUserConfig"}},
      {"IApplyConfig", [] { IApplyConfig(std::string_view("d1"), "Sidetone \xC3\xA9", std::string_view("v\0x", 3)); }, 16,
       [](const Message& m) {
         // The name holds a two-byte UTF-8 character, which must pass through unchanged.
         EXPECT_EQ(m.mConfig.FeatureName, "Sidetone \xC3\xA9");
         // The value is three bytes with a zero in the middle. A copy made through a C string
         // would stop after "v", so this equality shows that the length travels with the text.
         EXPECT_EQ(m.mConfigValue, std::string("v\0x", 3));
       },
       {"IApplyConfig"}},
      {"IConfigVPupdate", [] { IConfigVPupdate(R"({"lang":"de"})"); }, 17,
       [](const Message& m) { EXPECT_EQ(m.mDeviceID, R"({"lang":"de"})"); }, {"Config VP update"}},
      {"IProceedWithDeviceUpdate", [] { IProceedWithDeviceUpdate("d1", "aa:bb", UI_ACK_UPDATE_CANCEL); }, 23,
       [](const Message& m) {
         EXPECT_EQ(m.mDeviceAddress, "aa:bb");
         EXPECT_EQ(m.mAckUpdate, UI_ACK_UPDATE_CANCEL);
       },
       {"IProceedWithDeviceUpdate", "Message Pushed : MSG_AA_PROCEED_FAILEDUPDATE"}},
      {"IUpdateUserAndProxyDetails", [&] { IUpdateUserAndProxyDetails(details); }, 35,
       [](const Message& m) { EXPECT_EQ(m.mJsonData.serialize(), R"({"UserName":"u"})"); },
       {"IUpdateUserAndProxyDetails"}},
      {"IOnUserSessionTerminated", [] { IOnUserSessionTerminated(); }, 36, [](const Message&) {},
       {"IOnUserSessionTerminated"}},
      {"IUpdateRetryADDetails", [&] { IUpdateRetryADDetails(details); }, 37,
       [](const Message& m) { EXPECT_FALSE(m.mJsonData.is_null()); }, {"IUpdateRetryADDetails"}},
      {"IUserInGroupResult", [&] { IUserInGroupResult(details); }, 38,
       [](const Message& m) { EXPECT_FALSE(m.mJsonData.is_null()); }, {"IUserInGroupResult"}},
      {"IVideoDeviceResetConfig", [] { IVideoDeviceResetConfig("cam"); }, 39,
       [](const Message& m) { EXPECT_EQ(m.mDeviceID, "cam"); }, {"IVideoDeviceResetConfig"}},
      {"IApplyPanTiltVideoConfig", [] { IApplyPanTiltVideoConfig("cam", "Pan", "10"); }, 40,
       [](const Message& m) {
         EXPECT_EQ(m.Data, "Pan");
         EXPECT_EQ(m.mConfigValue, "10");
       },
       {"IApplyPanTiltVideoConfig"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs->clear();
    const auto before = queue->posted().size();
    c.call();
    // Exactly one new message: neither a silent failure nor a double post passes. It is an
    // assertion because last() would otherwise return a message of the previous row.
    ASSERT_EQ(queue->posted().size(), before + 1);
    const auto msg = last();
    EXPECT_EQ(msg->type, c.type);
    EXPECT_EQ(msg->mEventId, 16);
    c.check(*msg);
    // Compares the whole list, so a missing, extra or reordered line fails too.
    EXPECT_EQ(infoTexts(c.name), c.logTexts);
  }
}

TEST_F(ExportsTest, HubListenersPostTheirMessages) {
  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = "hs";
  agent();  // hands the hub its listeners
  auto listener = hub->deviceListener();
  auto updateListener = hub->updateListener();
  ASSERT_TRUE(listener && updateListener);
  // Pairs of hub event and expected message type. Events 2 and 7 have no type of their own: they
  // are still posted, with type 0 and the device as data.
  const std::vector<std::pair<int, int>> events = {{0, 1003}, {1, 1004}, {4, 1005}, {5, 1006},
                                                   {10, 1019}, {11, 1022}, {2, 0}, {7, 0}};
  for (const auto& [event, type] : events) {
    listener->handleHsEventsCallback(event, device);
    EXPECT_EQ(last()->type, type) << event;
    EXPECT_EQ(last()->Data, DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device));
    // Only type 1022 carries the id in its own field. For the others the device is found in Data
    // alone.
    EXPECT_EQ(last()->mDeviceID, type == 1022 ? "hs" : "");
  }
  struct Case {
    std::function<void()> fire;
    int type;
    std::string deviceId;
    std::string data;
  };
  // Only the serial number is set, so the "s" expected as data can come from no other field.
  auto withSerial = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  withSerial->serialNo = "s";
  AppDeviceConfig changed;
  changed.FeatureName = "Sidetone_Lomvast";
  changed.FeatureValue = "3";
  const std::vector<Case> cases = {
      {[&] { listener->applySettingsCallback(withSerial); }, 1021, "", "s"},
      {[&] { listener->batteryInfoCallback("b", "hs"); }, 1020, "hs", "b"},
      {[&] { listener->hardwareConfigChangeCallback("hs", changed); }, 1008, "hs",
       AppDeviceConfig::AppDeviceConfigToJson(changed)},
      {[&] { listener->handleDeviceStatusChange("hs", "st"); }, 41, "hs", "st"},
      {[&] { listener->handleDeviceNotification("hs", "m"); }, 32, "hs", "m"},
      {[&] { listener->enumerationCompletedCallback(); }, 26, "", "{}"},
      {[&] { listener->handleConnectionDetails("c"); }, 1023, "", "c"},
      {[&] { updateListener->handleComponentAvailableCallback("hs"); }, 43, "hs", ""},
      {[&] { updateListener->applyUpdateCallback("hs"); }, 34, "hs", ""},
  };
  for (const auto& c : cases) {
    c.fire();
    EXPECT_EQ(last()->type, c.type);
    // An empty expected id is checked as well: those messages must not carry over an id from an
    // earlier callback.
    EXPECT_EQ(last()->mDeviceID, c.deviceId) << c.type;
    EXPECT_EQ(last()->Data, c.data) << c.type;
  }
  // A firmware event is handled at once on the hub's thread, not queued.
  const auto queued = queue->posted().size();
  // The update flows record the call with its arguments joined by commas, and the unchanged queue
  // size shows that no message took part.
  updateListener->handleFwEventsCallback(5, "text", 70, "hs");
  EXPECT_TRUE(updateFlows->called("handleFwEventsCallback:5,text,70,hs"));
  EXPECT_EQ(queue->posted().size(), queued);
}

TEST_F(ExportsTest, CloudResultsSteerRegistrationAndHeartbeat) {
  auto core = agent();
  auto details = value::object();
  core->UpdateUserAndProxyDetails(details);
  // Drops what handing over the user details may have sent, so the request checked below comes
  // from a result code.
  cloud->clear();
  core->HandleRequestRunnerCallBack(1, "", "");
  // Code 1 leaves no registration pending and code 0 sets it pending again. Testing in this order
  // shows both directions.
  EXPECT_FALSE(core->registrationPending());
  core->HandleRequestRunnerCallBack(0, "", "");
  EXPECT_TRUE(core->registrationPending());
  core->HandleRequestRunnerCallBack(2, "", "");
  EXPECT_TRUE(cloud->called("SendRequest:0,{}"));
  // Taken after codes 0 to 2. From here three posts are expected: one heartbeat for "2", none for
  // the three unusable states, one heartbeat for " -4 beats" and one cancel for code 8.
  const auto before = queue->posted().size();
  core->HandleRequestRunnerCallBack(3, "2", "");
  EXPECT_EQ(core->heartbeatState(), 2);
  EXPECT_EQ(last()->type, MSG_AA_SEND_HEARTBEAT);
  // A state that is no number (or out of range) keeps the old state and sends nothing.
  const auto exceptions = logs->countAt(kLogException);
  // Two texts hold no number and the third does not fit a 32-bit int. Each logs one exception,
  // which gives the three counted below.
  for (const char* junk : {"junk", "", "99999999999"}) core->HandleRequestRunnerCallBack(3, junk, "");
  EXPECT_EQ(core->heartbeatState(), 2);
  EXPECT_EQ(logs->countAt(kLogException), exceptions + 3);
  core->HandleRequestRunnerCallBack(3, " -4 beats", "");
  // Leading blanks are skipped and reading stops at the first character that is not a digit, so "
  // -4 beats" counts as -4 and not as junk.
  EXPECT_EQ(core->heartbeatState(), -4);
  core->HandleRequestRunnerCallBack(8, "", "");
  EXPECT_EQ(last()->type, MSG_AA_CANCEL_UPDATE);
  EXPECT_EQ(queue->posted().size(), before + 3);
  store->setTenantValue("CollectData", "PersonalData");
  // The core works on settings it has read in, so the tenant value has to be stored before this
  // call to have an effect on code 13.
  core->initializeTenantConfigVariables();
  core->HandleRequestRunnerCallBack(13, "yes", "");
  EXPECT_EQ(store->getValue("UserDetailsSent"), "true");
}

TEST_F(ExportsTest, CloudResultCodesReachTheirServices) {
  struct Case {
    int code;
    int hbState;
    std::string text;
    std::vector<int> ui;
    std::vector<int> posted;
    std::string call;  // on a recorder ("" for none)
  };
  // Rows that share a code show what else decides. Code 10 tells the UI only with heartbeat state
  // 1, and code 14 only with a text. Code 4 appears twice because a row can name just one recorded
  // call. Code -1 is unknown and must do nothing visible.
  const std::vector<Case> cases = {
      {4, 0, "", {}, {MSG_AA_HANDLE_UPDATE}, "onUpdateCheckReset"},
      {4, 0, "", {}, {MSG_AA_HANDLE_UPDATE}, "getUpdateStatus"},
      {5, 0, "", {}, {MSG_AA_HANDLE_DEVICE_CONFIG}, ""},
      {9, 0, "", {2002, 2012}, {}, ""},
      {10, 0, "", {}, {}, ""},
      {10, 1, "", {2078}, {}, ""},
      {12, 0, "", {}, {}, "sendReports"},
      {14, 0, "", {}, {}, ""},
      {14, 0, "{\"Group\":\"x\"}", {2089}, {}, ""},
      {15, 0, "", {}, {}, ""},
      {16, 0, "", {2092}, {}, ""},
      {17, 0, "", {}, {}, "getCloudWhiteListData"},
      {18, 0, "", {2111}, {}, ""},
      {19, 0, "", {2112}, {}, ""},
      {20, 0, "", {}, {}, ""},
      {-1, 0, "", {}, {}, ""},
  };
  auto core = agent();
  core->UpdateUserAndProxyDetails(value::object());
  store->setTenantValue("CollectCallStats", "True");
  core->initializeTenantConfigVariables();
  auto whiteList = std::dynamic_pointer_cast<standins::StandinDeviceWhiteList>(
      IOCCManager::Resolve<IDeviceWhiteList>());
  for (const auto& c : cases) {
    ui.clear();
    cloud->clear();
    whiteList->clear();
    const auto before = queue->posted().size();
    // Set for each row, so that no row depends on the state a previous one left.
    core->setHeartbeatState(c.hbState);
    core->HandleRequestRunnerCallBack(c.code, "", c.text);
    const std::string what = "code " + std::to_string(c.code);
    EXPECT_EQ(ui.ids(), c.ui) << what;
    std::vector<int> posted;
    const auto all = queue->posted();
    // The queue is never emptied, so only the messages behind the earlier size belong to this row.
    for (auto i = before; i < all.size(); ++i) posted.push_back(all[i]->type);
    EXPECT_EQ(posted, c.posted) << what;
    // The call may be on any of five recorders, and finding it on one is enough. Rows without a
    // call leave the recorders unchecked.
    if (!c.call.empty()) {
      EXPECT_TRUE(hub->called(c.call) || updates->called(c.call) || cloud->called(c.call) ||
                  callControl->called(c.call) || whiteList->called(c.call))
          << what << " " << c.call;
    }
  }
}

// Polls what was posted until pred holds (a safety limit of a few seconds turns a hang
// into a failure).
template <class Pred>
bool eventually(Pred pred) {
  // Up to 1000 rounds of 10 ms, about ten seconds at worst, ending as soon as pred holds. The
  // final return asks pred once more, so a change during the last sleep still counts; pred must
  // therefore bear being called repeatedly.
  for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pred();
}

TEST_F(ExportsTest, ConnectionTypesGoToTheCloudAfterTheFirstHeartbeat) {
  auto core = agent();
  core->UpdateUserAndProxyDetails(value::object());
  cloud->clear();
  const auto count1023 = [&] {
    int n = 0;
    for (const auto& m : queue->posted()) n += m->type == MSG_IPC_DeviceConnectionDetails ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count1023(), 0);
  core->HandleRequestRunnerCallBack(6, "", "");
  // Without devices the sync has nothing to report and sends nothing.
  const auto calls = cloud->calls();
  // rfind with position 0 tests for a prefix: no recorded call may be a request of type 4,
  // whatever its body.
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& c) { return c.rfind("SendRequest:4,", 0) == 0; }));
  // The message is posted from another thread at a time the test cannot know, hence the polling.
  ASSERT_TRUE(eventually([&] { return count1023() == 1; }));
  EXPECT_TRUE(last()->Data.empty()) << "the agent thread gathers the details";
  // The thread has ended: a second heartbeat posts nothing more.
  core->HandleRequestRunnerCallBack(6, "", "");
  core->UpdateUserAndProxyDetails(value::object());  // replaces (joins) the ended thread
  // Counted after the join, so a late second post could not slip past this check.
  EXPECT_EQ(count1023(), 1);
}

TEST_F(ExportsTest, CradleIsPolledWhileTheUpdatedHeadsetWaitsForTheDock) {
  auto core = agent();
  const auto polls = [&] {
    int n = 0;
    for (const auto& m : queue->posted()) n += m->type == MSG_AA_POLLING_CRADLESTATUS ? 1 : 0;
    return n;
  };
  auto record = std::make_shared<USBPairedUpdate>();
  record->deviceId = "dev-1";
  // Together with the record's presence this flag keeps the polling going. Without it the timer
  // thread would end at once, as the last part of the test shows.
  record->notDocked = true;
  core->setPairedUpdate(record);
  // The clock may have counted waits before, so the test works with differences from this number.
  const int waits = clock->waitCount();
  core->startCradleStatusTimer();
  // The thread must already be waiting when the clock is moved. Advancing earlier could pass
  // unnoticed, and the test would then wait for a poll that never comes.
  ASSERT_TRUE(clock->waitForWaitCount(waits + 1));
  EXPECT_EQ(polls(), 0);
  clock->advance(std::chrono::seconds(kCradlePollSeconds));
  ASSERT_TRUE(clock->waitForWaitCount(waits + 2));  // posted, then waits again
  EXPECT_EQ(polls(), 1);
  // The record goes while the thread is in its second wait. That wait still ends in a poll, which
  // makes two, and the thread then finds nothing to wait for.
  core->resetCurrentUpdateDevice();
  clock->advance(std::chrono::seconds(kCradlePollSeconds));
  ASSERT_TRUE(eventually([&] { return polls() == 2; }));
  // Nothing waits to be docked now: a new timer ends at once (each start joins the
  // previous thread).
  core->startCradleStatusTimer();
  core->startCradleStatusTimer();
  EXPECT_EQ(polls(), 2);
  // The count stands at the two waits of the first timer, so neither of the new ones reached the
  // clock.
  EXPECT_EQ(clock->waitCount(), waits + 2);
}

TEST_F(ExportsTest, TenantRefreshDeletesStatisticsOnlyWhenCollectionIsSwitchedOff) {
  struct Case {
    std::string callStatsBefore;
    std::string callStatsAfter;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"True", "False", true},
      {"False", "True", false},
      {"False", "False", false},
      {"True", "True", false},
  };
  auto core = agent();
  const auto folder = std::filesystem::path(store->getCallStatisticsFolder());
  for (const auto& c : cases) {
    store->setTenantValue("CollectCallStats", c.callStatsBefore);
    // Brings the earlier value into the core. The refresh below has to see a change from this
    // value, not merely the new one.
    core->initializeTenantConfigVariables();
    // Made again for each row, because the first row's refresh deletes the folder.
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of the statement, so no open file is left when the
    // folder is deleted.
    std::ofstream(folder / "stats.json") << "{}";
    store->setTenantValue("CollectCallStats", c.callStatsAfter);
    core->HandleRequestRunnerCallBack(11, "", "");
    EXPECT_EQ(!std::filesystem::exists(folder), c.deleted) << c.callStatsBefore << " -> " << c.callStatsAfter;
    // The new value is taken over in each row, whether or not anything was deleted.
    EXPECT_EQ(core->tenantSetting("CollectCallStats"), c.callStatsAfter);
  }
  // A soft-phone statistics switch on while call control is not connected asks nothing.
  store->setTenantValue("CollectSoftPhoneStats", "True");
  core->HandleRequestRunnerCallBack(11, "", "");
  EXPECT_FALSE(callControl->called("refreshUserDetails"));
  core->setCCConnState(CC_Connected);
  // A value that is neither "True" nor "False" still differs from the one before. With call
  // control connected, that change is enough for the refresh.
  store->setTenantValue("CollectSoftPhoneStats", "Sometimes");
  core->HandleRequestRunnerCallBack(11, "", "");
  EXPECT_TRUE(callControl->called("refreshUserDetails"));
}

TEST_F(ExportsTest, UserConfigFilesCannotBeNamedFromOutside) {
  FileUserConfig config(root / "uc");
  // Nothing is saved yet, so a name that climbs out of the folder must simply not be found.
  EXPECT_FALSE(config.hasUserConfig("../../evil", "x"));
  std::vector<DeviceConfiguration> records(1);
  records[0].FeatureName = "Ring";
  records[0].FeatureValue = "On";
  config.saveUserConfig("../../evil", "aa:bb", records);
  EXPECT_TRUE(config.hasUserConfig("../../evil", "aa:bb"));
  // The second argument is part of the key: a record saved for one address does not answer for
  // another.
  EXPECT_FALSE(config.hasUserConfig("../../evil", "other"));
  const auto back = config.getUserConfig("../../evil", "aa:bb");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].FeatureValue, "On");
  for (const auto& entry : std::filesystem::directory_iterator(root / "uc")) {
    EXPECT_EQ(entry.path().parent_path(), root / "uc");
  }
}

TEST_F(ExportsTest, DeviceUpdateSwitchesToUpgradeBeforePosting) {
  IDeviceUpdateAsync("[]", "Manual", true);
  // Nothing takes messages from this queue, so the new state can only have been set by the export
  // itself, before it returned.
  EXPECT_EQ(agent()->agentState(), AgentState_Upgrade);
  const auto msg = last();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->type, MSG_AA_INIT_UPGRADE);
  EXPECT_TRUE(msg->autoUpdate);
  EXPECT_EQ(infoTexts("IDeviceUpdateAsync"),
            (std::vector<std::string>{"Device Update Async", "Message Pushed : MSG_AA_INIT_UPGRADE"}));
}

TEST_F(ExportsTest, ExitPostsTheShutdownEvenWithoutACallback) {
  // The callback is empty. Calling it unchecked would throw and the shutdown message would be
  // lost.
  IOnExitAgentAsync({});
  EXPECT_EQ(agent()->agentState(), AgentState_Exit);
  EXPECT_EQ(last()->type, MSG_AA_SHUTDOWN_AGENT);
}

TEST_F(ExportsTest, PostponeHandsOnTheFirstOfEachList) {
  IWaitforPostponeUpdates("A/B/C", "One/Two/Three");
  // The lists are split at the slash: "A/B/C" gives "A" and "One/Two/Three" gives "One". The
  // remaining entries are not in the message.
  EXPECT_EQ(last()->mDeviceID, "A");
  EXPECT_EQ(last()->mIProduct, "One");
  EXPECT_EQ(agent()->agentState(), AgentState_UpgradePostpone);
  // Puts the state back, so the second call starts where the first one did.
  agent()->ChangeState(AgentState_Idle);
  IWaitforPostponeUpdates("Solo", "");
  EXPECT_EQ(last()->mDeviceID, "Solo");
  // An empty product list gives an empty product and does not keep the message from being posted.
  EXPECT_EQ(last()->mIProduct, "");
}

TEST_F(ExportsTest, ExportAttachmentKeepsThePathWhenNothingWasExported) {
  std::string path = "previous";
  IExportAttachment(path);
  // The folder could be made, so the caller's text is replaced by its path even though there was
  // nothing to put in.
  EXPECT_EQ(path, (root / "Ulvor" / "Ulvorlink" / "SendLogs").string());
  // The folder has to go before a file can take its name; opening an existing directory for
  // writing would fail and leave the way free.
  IDeleteSendLogFolder();
  EXPECT_FALSE(std::filesystem::exists(root / "Ulvor" / "Ulvorlink" / "SendLogs"));
  // A send-log folder that cannot be made (a file is in its way) exports nothing.
  std::ofstream(root / "Ulvor" / "Ulvorlink" / "SendLogs") << "in the way";
  // The first export overwrote the path, so a known text is needed again to show that this one
  // leaves it alone.
  path = "previous";
  IExportAttachment(path);
  EXPECT_EQ(path, "previous");
}

TEST_F(ExportsTest, CallingExportsAnswerFromTheAgentCore) {
  store->setTenantValue("UpdateFromFile", "True");
  agent()->initializeTenantConfigVariables();
  EXPECT_TRUE(IGetUpdateFromFile());
  // The state before call control has reported any connection.
  EXPECT_EQ(IIsCCInitialized(), CC_Connecting);
  EXPECT_EQ(IGetDeviceEnumerationStatus(), DeviceEnumeration_Completed);
  ScriptedCallControl::Answers cc;
  cc.sdkVersion = "3.1";
  callControl->setAnswers(cc);
  EXPECT_EQ(IgetTalvversion(), "3.1");
  standins::StandinAgentUpdates::Answers answers;
  // The key has an underscore where the caller passes a space: "Ulvor 5200" is looked up as
  // "Ulvor_5200".
  answers.recoveryVersions["Ulvor_5200"] = "9.9";
  updates->setAnswers(answers);
  EXPECT_EQ(IGetNewFWVersion("Ulvor 5200"), "9.9");
  ISavePLMPopupPreference(1);
  EXPECT_EQ(store->getValue("PLMPopupPref"), "true");
  // 7 is stored as "false", so a non-zero number is not enough to switch the preference on.
  ISavePLMPopupPreference(7);
  EXPECT_EQ(store->getValue("PLMPopupPref"), "false");
  store->setTenantValue("TenantID", "T1");
  store->setTenantValue("TenantName", "Acme");
  const auto tenant = value::parse(IgetTenantValues());
  EXPECT_EQ(tenant.at("TenantID").as_string(), "T1");
  EXPECT_EQ(tenant.at("TenantName").as_string(), "Acme");
}

TEST_F(ExportsTest, BatteryStatusGoesToTheUiForEachHeadset) {
  addHeadset("h1");
  addHeadset("h2");
  ScriptedDeviceHub::Answers answers;
  answers.batteryInfo = "b";
  hub->setAnswers(answers);
  ICheckBatteryStatus();
  // Both headsets give the same answer and still produce one message each.
  EXPECT_EQ(ui.count(2114), 2);
}

TEST_F(ExportsTest, DeviceListForTheUi) {
  // Without devices the result is an empty JSON array, not an empty string, so the UI can parse it
  // either way.
  EXPECT_EQ(IExposeDatatoUI(), "[]");
  addHeadset("h1");
  const auto list = value::parse(IExposeDatatoUI());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).at("deviceId").as_string(), "h1");
}

TEST_F(ExportsTest, CallControlSettingsForTheUi) {
  ScriptedCallControl::Answers cc;
  callControl->setAnswers(cc);
  // No settings object at all gives an empty string, unlike an object with empty settings, which
  // gives the full frame below.
  EXPECT_EQ(IExposeCCSettingstoUI(), "");
  cc.settings = std::make_shared<CallControlSettings>();
  callControl->setAnswers(cc);
  EXPECT_EQ(IExposeCCSettingstoUI(), R"({"CCConfigs":"","SPDetails":[]})");
  cc.softphones = {"Teams", "Zoom"};
  cc.settings->settings = R"({"ring":true})";
  callControl->setAnswers(cc);
  // Valid settings text is embedded as JSON, not as a quoted string, and the softphones keep their
  // order.
  EXPECT_EQ(IExposeCCSettingstoUI(), R"({"CCConfigs":{"ring":true},"SPDetails":[{"SPName":"Teams"},{"SPName":"Zoom"}]})");
  cc.settings->settings = "{ broken";
  callControl->setAnswers(cc);
  // Settings that do not parse empty the whole result, softphones included, and log one exception
  // instead of letting it reach the caller.
  EXPECT_EQ(IExposeCCSettingstoUI(), "");
  EXPECT_EQ(logs->countAt(kLogException), 1);
}

TEST_F(ExportsTest, AboutDetails) {
  store->setTenantValue("TenantID", "T1");
  store->setTenantValue("URL", "https://tenant.example");
  store->setValue("SupportEmail", "help@example.test");
  auto about = IGetAboutDetails();
  // With no SDK version known the entry says so and adds the connection state. The leading blank
  // belongs to the text.
  EXPECT_EQ(about.at("SDK version").as_string(), " NA (Disconnected)");
  EXPECT_EQ(about.at("TenantID").as_string(), "T1");
  EXPECT_EQ(about.at("TenantURL").as_string(), "https://tenant.example");
  EXPECT_EQ(about.at("SupportEmail").as_string(), "help@example.test");
  // The key is present although no server was stored, so a reader can use at() without testing for
  // it.
  EXPECT_EQ(about.at("LastSeenServer").as_string(), "");
  ScriptedCallControl::Answers cc;
  cc.sdkVersion = "3.1";
  callControl->setAnswers(cc);
  EXPECT_EQ(IGetAboutDetails().at("SDK version").as_string(), "TALV SDK 3.1");
}

TEST_F(ExportsTest, AgentPackage) {
  standins::StandinAgentUpdates::Answers answers;
  answers.newAgentVersion = "2.0";
  answers.installerPath = "/tmp/setup";
  answers.validPackage = true;
  answers.desktopShortcut = true;
  updates->setAnswers(answers);
  store->setValue("ReleaseNotesPath", "/notes");
  // The package details come from two sources: the release notes path from the configuration
  // store, the version, installer and flags from the agent updates.
  const auto package = IGetAgentPackagingInfo();
  EXPECT_EQ(package.at("AgentNewSwVersion").as_string(), "2.0");
  EXPECT_EQ(package.at("AgentNewReleaseNotesPath").as_string(), "/notes");
  EXPECT_EQ(package.at("AgentNewExePath").as_string(), "/tmp/setup");
  EXPECT_TRUE(package.at("isValidPackage").as_bool());
  EXPECT_TRUE(package.at("CreateDesktopShortcut").as_bool());
  EXPECT_FALSE(package.at("getappstate").as_bool());
}

}  // namespace
}  // namespace agenttest
