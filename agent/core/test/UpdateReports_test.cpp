// What the update flows report and keep: the agent software's own update status at
// start-up, device statuses waiting for a cloud client, every device's offers recomputed,
// each component's package, and local-package runs from real archives.
#include "UpdateFlowsFixture.h"

#include "CoreUtil/IMinizipHelper.h"

namespace agenttest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAgentStatusKey = "AgentUpdateStatus";

web::json::value agentOffer(const std::string& product, const std::string& version, int upload, int scheduler) {
  auto o = web::json::value::object();
  o["IProduct"] = web::json::value::string(product);
  o["Version"] = web::json::value::string(version);
  o["UploadID"] = web::json::value::number(upload);
  o["UpdateSchedulerId"] = web::json::value::number(scheduler);
  return o;
}

std::vector<std::string> reportsIn(const std::vector<std::string>& calls, int kind) {
  const auto prefix = "SendRequest:" + std::to_string(kind) + ",";
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
  }
  return out;
}

// The expected record, compared key by key; no "Reason" key when reason is null.
void expectRecord(const std::string& text, const std::string& deviceId, const std::string& status,
                  const char* reason, int upload, int scheduler) {
  const auto record = web::json::value::parse(text);
  EXPECT_EQ(record.at("DeviceID").as_string(), deviceId);
  EXPECT_EQ(record.at("Updatestatus").as_string(), status);
  if (reason) {
    ASSERT_TRUE(record.has_field("Reason")) << text;
    EXPECT_EQ(record.at("Reason").as_string(), reason);
  } else {
    EXPECT_FALSE(record.has_field("Reason")) << text;
  }
  EXPECT_EQ(record.at("UploadID").as_integer(), upload);
  EXPECT_EQ(record.at("UpdateSchedularID").as_integer(), scheduler);
  EXPECT_EQ(record.size(), reason ? 5u : 4u) << text;
}

TEST_F(UpdateFlowsTest, TheStartReportsTheAgentUpdateOnceWithTheOfferOfTheRunningVersion) {
  // The agent was updated from 0.0.1 before this start; the offers hold the agent in
  // several versions and another product in the running one.
  const auto running = store->getAgentVersion();
  store->setValue(kAgentStatusKey, kAgentUpdateStarted);
  store->setValue(kAgentVersionBeforeUpdateKey, "0.0.1");
  store->writeJsonDataFile(web::json::value::array({agentOffer(kProduct, running, 1, 2),
                                                    agentOffer(kAgentPackageName, "0.0.1", 3, 4),
                                                    agentOffer(kAgentPackageName, running, 5, 6),
                                                    agentOffer(kAgentPackageName, running, 7, 8)}),
                           "Update.dat");
  IInitializeAgentAsync();
  drain();
  const auto reports = cloudReports();
  ASSERT_EQ(reports.size(), 1u);
  expectRecord(reports.front(), "", "Success", "SuccessfullyUpdated", 5, 6);
  EXPECT_EQ(store->getAgentUpdateStatus(), "");
  EXPECT_EQ(store->getAgentIdRecord().installedVersion, running);
  // The stored status is reset: asking again reports nothing.
  cloud->clear();
  flows->CheckAndSendAgentUpdateStatus();
  EXPECT_TRUE(cloudReports().empty());
}

TEST_F(UpdateFlowsTest, TheAgentStatusFollowsTheStoredStatusAndTheInstalledVersion) {
  struct Case {
    const char* what;
    std::string status;
    std::string versionBefore;
    web::json::value offers;
    const char* expectStatus;  // nullptr: no report
    const char* expectReason;
    int upload;
    int scheduler;
    std::string statusAfter;
  };
  // As at start-up: the running agent is the installed one.
  store->publishAgentDetails();
  const auto running = utility::conversions::to_utf8string(store->getAgentVersion());
  ASSERT_FALSE(running.empty());
  const auto older = web::json::value::array({agentOffer(kAgentPackageName, "0.0.1", 3, 4)});
  const Case cases[] = {
      {"the update took effect", kAgentUpdateStarted, "0.0.1",
       web::json::value::array({agentOffer(kAgentPackageName, running, 11, 12)}), "Success", "SuccessfullyUpdated",
       11, 12, ""},
      {"the version did not change", kAgentUpdateStarted, running, older, "Failed", "Internal Error", 0, 0, ""},
      {"no stored offers", kAgentUpdateStarted, "0.0.1", web::json::value::null(), "Success", "SuccessfullyUpdated",
       0, 0, ""},
      {"no update was started", "", "0.0.1", older, nullptr, nullptr, 0, 0, ""},
      {"another stored status", "AgentUpdateStarted2", "0.0.1", older, nullptr, nullptr, 0, 0,
       "AgentUpdateStarted2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store->setValue(kAgentStatusKey, c.status);
    store->setValue(kAgentVersionBeforeUpdateKey, c.versionBefore);
    store->writeJsonDataFile(c.offers, "Update.dat");
    cloud->clear();
    flows->CheckAndSendAgentUpdateStatus();
    const auto reports = cloudReports();
    if (c.expectStatus) {
      ASSERT_EQ(reports.size(), 1u);
      expectRecord(reports.front(), "", c.expectStatus, c.expectReason, c.upload, c.scheduler);
    } else {
      EXPECT_TRUE(reports.empty());
    }
    EXPECT_EQ(store->getAgentUpdateStatus(), c.statusAfter);
  }
}

TEST_F(UpdateFlowsTest, AnAgentStatusRecordTakesItsIdAndReasonByTheRules) {
  struct Case {
    const char* deviceId;
    const char* status;
    bool sent;
    const char* expectId;
    const char* expectReason;
  };
  const Case cases[] = {
      {"", "Success", false, "", nullptr},
      {"0000000000000000", "Success", false, "", nullptr},
      {"1234", "Failed", true, "", "Internal Error"},
      {"hs9", "Success", true, "hs9", "SuccessfullyUpdated"},
      {"1234", "Pending", true, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.deviceId) + " " + c.status);
    cloud->clear();
    flows->SendAgentUpdateStatus(c.deviceId, c.status);
    const auto reports = cloudReports();
    if (!c.sent) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    expectRecord(reports.front(), c.expectId, c.status, c.expectReason, 0, 0);
  }
}

TEST_F(UpdateFlowsTest, TheLogUploadIsHandedToTheCloudClientOnTheCallersThread) {
  ICollectAmInstallerLog();
  EXPECT_EQ(cloud->calls(), std::vector<std::string>{"SendRequest:20,"});
}

// The store fails on reading the stored offers, with the code the test names.
class OffersFailingStore : public FileConfigStore {
 public:
  void readJsonDataFile(web::json::value& out, const std::string& fileName) override {
    const int code = failCode.load();
    if (code >= 0 && fileName == "Update.dat") throw AgentException("the offers cannot be read", code);
    FileConfigStore::readJsonDataFile(out, fileName);
  }
  std::atomic<int> failCode{-1};
};

class AgentStatusStoreFailureTest : public UpdateFlowsTest {
 protected:
  void registerDoubles(ioc::ContainerBuilder& builder) override {
    builder
        .registerInstanceFactory<OffersFailingStore>(
            [](ioc::Container&) { return std::make_shared<OffersFailingStore>(); })
        .as<IConfigurationManager>()
        .as<IUserDetails>()
        .as<ITenantConfig>()
        .singleInstance();
  }
};

TEST_F(AgentStatusStoreFailureTest, AFullSyncFailureAsksTheCloudForAllUpdates) {
  const auto failing = std::dynamic_pointer_cast<OffersFailingStore>(store);
  ASSERT_TRUE(failing);
  agent()->setHeartbeatState(2);
  for (const int code : {kAgentExceptionFullSync, kAgentExceptionDefaultCode}) {
    SCOPED_TRACE(code);
    failing->failCode.store(code);
    cloud->clear();
    flows->SendAgentUpdateStatus(kNoDeviceId, "Success");
    const auto calls = cloud->calls();
    EXPECT_TRUE(reportsIn(calls, kRequestUpdateStatus).empty());
    const auto syncs = reportsIn(calls, kRequestAllUpdates);
    if (code == kAgentExceptionFullSync) {
      EXPECT_EQ(syncs, std::vector<std::string>{"2"});
    } else {
      EXPECT_TRUE(syncs.empty());
    }
    EXPECT_TRUE(logs->has(kLogException, "Agent Exception Code " + std::to_string(code)));
  }
  agent()->setHeartbeatState(0);
}

TEST_F(UpdateFlowsTest, SavedSilentStatusesGrowTheListTheCloudClientSendsFrom) {
  const auto stored = [&] {
    web::json::value out;
    store->readUpdateStore(out, kUpdateStoreSavedReports);
    return out;
  };
  EXPECT_TRUE(stored().is_null());
  flows->SaveSilentUpdateStatus(
      R"({"DeviceID":"hs1","Updatestatus":"Failed","Reason":"Headset_not_docked","UploadID":7,)"
      R"("UpdateSchedularID":9,"Extra":"x"})");
  auto list = stored();
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  expectRecord(utility::conversions::to_utf8string(list.at(0).serialize()), "hs1", "Failed", "Headset_not_docked", 7,
               9);
  flows->SaveSilentUpdateStatus(R"({"DeviceID":"hs2","Updatestatus":"Success","Reason":"r","UploadID":1})");
  list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).at("DeviceID").as_string(), "hs1");
  expectRecord(utility::conversions::to_utf8string(list.at(1).serialize()), "hs2", "Success", "r", 1, 0);
  // A text that is no record leaves the list as it was.
  for (const auto* bad : {"not json", "[1,2]", ""}) {
    SCOPED_TRACE(bad);
    flows->SaveSilentUpdateStatus(bad);
    EXPECT_EQ(stored().serialize(), list.serialize());
  }
}

TEST_F(UpdateFlowsTest, RecomputingTheOffersVisitsEveryListedDevice) {
  list({"hs1"});
  list({"hs2"});
  offers->offer(kProduct, {kOffered, kSourceTagSilent, false, "pkg-zephyr", web::json::value::null()});
  flows->HandleSilentUpdates();
  drain();
  int visited = 0;
  for (const auto& l : logs->lines()) visited += l.text == " Device nameZephyr 70 with current FW version: 1.0.0";
  EXPECT_EQ(visited, 2);
  for (const auto* id : {"hs1", "hs2"}) {
    EXPECT_EQ(agent()->FindDeviceFromDeviceID(id)->deviceNewFwVersion, kOffered) << id;
  }
}

TEST_F(UpdateFlowsTest, EachComponentGetsThePackageOfItsSource) {
  list({"hs1"});
  offerPackage();
  const auto headset = agent()->FindDeviceFromDeviceID("hs1");
  const auto cloudMap = flows->getProductPackageNameMapFromHS(headset, kModeCloud);
  EXPECT_EQ(cloudMap, (std::map<std::string, std::string>{{kProduct, "pkg-zephyr"}}));
  EXPECT_TRUE(logs->hasText("Inserting Package name (cloud): pkg-zephyrfor Zephyr 70"));
  // Without an update-list entry a local run has nothing for the component, and says nothing.
  EXPECT_TRUE(flows->getProductPackageNameMapFromHS(headset, kModeLocal).empty());
  for (const auto& l : logs->lines()) EXPECT_EQ(l.text.rfind("Inserting Package name (local)", 0), std::string::npos);
  offers->withdraw(kProduct);
  EXPECT_TRUE(flows->getProductPackageNameMapFromHS(headset, kModeCloud).empty());
  EXPECT_TRUE(logs->hasText("\nUpdate not available for the device : Zephyr 70"));
}

// Local packages: real zip archives the user picked, made from files laid out here.
class LocalPackageTest : public UpdateFlowsTest {
 protected:
  std::string zip(const std::string& name, const std::map<std::string, std::string>& files) {
    const auto source = root / ("zip-source-" + name);
    fs::create_directories(source);
    const auto archive = root / (name + ".zip");
    const auto helper = ICoreUtils::getMinizipHelper();
    EXPECT_TRUE(helper);
    for (const auto& [entry, content] : files) {
      std::ofstream(source / entry, std::ios::binary) << content;
      EXPECT_EQ(helper->zipAdd(archive.string().c_str(), (source / entry).string().c_str(), entry.c_str()), 0);
    }
    return archive.string();
  }
  static std::string description(const std::string& version, const std::string& model) {
    return "<Package><FirmwareVersion>" + version + "</FirmwareVersion><Info><ModelTag>" + model +
           "</ModelTag></Info></Package>";
  }
  fs::path copied(const std::string& name) {
    return fs::path(store->GetUpdatePackageFolder()) / kLocalUpdateFolder / name;
  }
  void orderLocal(const std::string& path) {
    IDeviceUpdateAsync(R"([{"deviceId":"hs1","filePath":")" + path + "\"}]", kModeLocal, false);
  }
};

TEST_F(LocalPackageTest, AZippedPackageIsUnpackedCheckedAndRunThroughTheHub) {
  list({"hs1"});
  const auto path = zip("zephyr-1.2.0", {{"PackageInfo.xml", description(kOffered, "Zephyr_70")}, {"fw.bin", kImage}});
  hub->setUpdateScript({false, "", {}});
  orderLocal(path);
  drain();
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Local"), 1);
  // The run installs the version the package describes, from the unpacked copy.
  EXPECT_EQ(flows->currentUpdate().newVersion, kOffered);
  EXPECT_EQ(flows->currentUpdate().deviceId, "hs1");
  std::ifstream image(copied("zephyr-1.2.0") / "fw.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(image), {}), kImage);
  EXPECT_TRUE(logs->hasText("Inserting Package name (local): " + path + "for Zephyr 70"));
  EXPECT_TRUE(uiHas(UIMessageID::MSG_IPC_UI_CB_PROGRESS_BAR, "hs1"));

  hub->sendEvents({{2, "Updating", 50, "hs1"}, {11, "Done", 100, "hs1"}, {0, "", 0, "hs1"}});
  ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST));
  drain();
  const auto calls = ui.calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.id == 2 && c.value2 == 50; }));
  EXPECT_TRUE(uiHas(FWUEVT_RUN_FINISHED, "hs1"));
  const auto listSent = std::find_if(calls.begin(), calls.end(),
                                     [](const auto& c) { return c.id == UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST; });
  ASSERT_NE(listSent, calls.end());
  EXPECT_NE(listSent->data.find("\"status\":2"), std::string::npos) << listSent->data;
  // A local run sends the cloud nothing; its unpacked copies go with the run.
  EXPECT_TRUE(cloudReports().empty());
  EXPECT_EQ(agent()->agentState(), AgentState_Idle);
  EXPECT_FALSE(fs::exists(copied("zephyr-1.2.0")));
}

TEST_F(LocalPackageTest, ADamagedOrUnfittingPackageEndsTheCheckBeforeTheHub) {
  struct Case {
    const char* what;
    std::function<std::string()> make;
    unsigned int event;
  };
  const Case cases[] = {
      {"not a zip archive",
       [&] {
         const auto p = root / "broken.zip";
         std::ofstream(p, std::ios::binary) << "this is no archive";
         return p.string();
       },
       FWUEVT_LOCAL_PACKAGE_INVALID},
      {"a truncated archive",
       [&] {
         const auto whole = zip("whole", {{"PackageInfo.xml", description(kOffered, "Zephyr_70")}, {"fw.bin", kImage}});
         std::ifstream in(whole, std::ios::binary);
         const std::string bytes((std::istreambuf_iterator<char>(in)), {});
         const auto p = root / "truncated.zip";
         std::ofstream(p, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
         return p.string();
       },
       FWUEVT_LOCAL_PACKAGE_INVALID},
      {"no description", [&] { return zip("bare", {{"fw.bin", kImage}}); }, FWUEVT_LOCAL_PACKAGE_INVALID},
      {"another model", [&] { return zip("other", {{"PackageInfo.xml", description(kOffered, "Talon_9")}}); },
       FWUEVT_LOCAL_PACKAGE_INVALID},
      {"no version", [&] { return zip("noversion", {{"PackageInfo.xml", description("", "Zephyr_70")}}); },
       FWUEVT_LOCAL_PACKAGE_INVALID},
      {"a lower major version",
       [&] { return zip("older", {{"PackageInfo.xml", description("0.9.0", "Zephyr_70")}}); },
       FWUEVT_LOCAL_VERSION_INCOMPATIBLE},
  };
  list({"hs1"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = c.make();
    ui.clear();
    orderLocal(path);
    ASSERT_TRUE(ui.wait(static_cast<int>(c.event)));
    drain();
    EXPECT_EQ(hubCalls("updateDevice:Local"), 0);
    EXPECT_TRUE(uiHas(static_cast<int>(c.event), "hs1"));
    EXPECT_TRUE(cloudReports().empty());
    // Nothing else is listed, so the run ends with the failure.
    ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST));
    drain();
    EXPECT_EQ(agent()->agentState(), AgentState_Idle);
    EXPECT_FALSE(fs::exists(fs::path(store->GetUpdatePackageFolder()) / kLocalUpdateFolder));
  }
}

TEST_F(LocalPackageTest, AnInvalidBundleInALocalRunIsAPlainFailure) {
  list({"hs1"});
  hub->setUpdateScript({false, "", {}});
  orderLocal(zip("zephyr", {{"PackageInfo.xml", description(kOffered, "Zephyr_70")}}));
  drain();
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Local"), 1);
  ui.clear();
  hub->sendEvents({{FWUEVT_UPDATE_FAILED, kBundleInvalid, 0, "hs1"}});
  ASSERT_TRUE(ui.wait(FWUEVT_UPDATE_FAILED));
  drain();
  // Only a ringtone run ends with callback 2090; this one is a plain failure, which ends
  // the order of its one device.
  EXPECT_TRUE(uiHas(FWUEVT_UPDATE_FAILED, "hs1"));
  EXPECT_EQ(ui.count(2090), 0);
  EXPECT_GT(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST), 0);
  EXPECT_EQ(agent()->agentState(), AgentState_Idle);
  EXPECT_TRUE(cloudReports().empty());
}

// The first of two listed devices fails: the second's update starts at once, and the user's
// answer to the failure comes while it runs.
struct AnswerCase {
  const char* what;
  int answer;
  const char* deviceId;  // the answer's device
  bool failureShownFor;  // event 1 reaches the UI for the answer's device
  bool retried;          // the failed device's update runs again once the second's has ended
};

class FailureAnswerTest : public UpdateFlowsTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FailureAnswerTest, TheOrderGoesOnAndAnAnswerMeanwhileOnlyQueuesARetry) {
  const auto& c = GetParam();
  list({"hs1"});
  list({"hs2"});
  offerPackage();
  refreshOffers();
  hub->setUpdateScript({false, "", {}});
  IDeviceUpdateAsync(R"([{"deviceId":"hs1"},{"deviceId":"hs2"}])", kModeCloud, false);
  drain();
  drain();
  ASSERT_EQ(hubCalls("updateDevice:Cloud"), 1);
  ASSERT_EQ(flows->currentUpdate().deviceId, "hs1");
  hub->sendEvents({{FWUEVT_UPDATE_FAILED, "broken", 0, "hs1"}});
  ASSERT_TRUE(ui.wait(FWUEVT_UPDATE_FAILED));
  drain();
  drain();
  // No answer was needed for the order to go on.
  ASSERT_EQ(hubCalls("updateDevice:Cloud"), 2);
  ASSERT_EQ(flows->currentUpdate().deviceId, "hs2");
  ui.clear();
  IProceedWithDeviceUpdate(c.deviceId, "", static_cast<UI_ACK_UPDATE>(c.answer));
  drain();
  drain();
  EXPECT_EQ(hubCalls("updateDevice:Cloud"), 2);
  EXPECT_EQ(flows->currentUpdate().deviceId, "hs2");
  EXPECT_EQ(agent()->agentState(), AgentState_Upgrade);
  EXPECT_EQ(uiHas(FWUEVT_UPDATE_FAILED, c.deviceId), c.failureShownFor);
  // The second's update ends: a retried device runs again, else the order ends.
  hub->sendEvents({{FWUEVT_RUN_FINISHED, "", 0, "hs2"}});
  drain();
  drain();
  EXPECT_EQ(hubCalls("updateDevice:Cloud"), c.retried ? 3 : 2);
  EXPECT_EQ(flows->currentUpdate().deviceId, c.retried ? "hs1" : "");
  EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST) > 0, !c.retried);
  EXPECT_EQ(agent()->agentState(), c.retried ? AgentState_Upgrade : AgentState_Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailureAnswerTest,
    ::testing::Values(AnswerCase{"go on with the next device", 1, "hs1", false, false},
                      AnswerCase{"retry the listed device", 2, "hs1", false, true},
                      AnswerCase{"retry a device not listed", 2, "ghost", true, false},
                      AnswerCase{"wait for the device", 3, "hs1", false, false}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (auto& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// A silent notice (update kind 1) and what keeps it from starting a silent run.
struct SilentStartCase {
  const char* what;
  const char* source;  // of the offer
  bool forcedDevice;   // a device sits in the forced list
  bool secondNotice;   // a second notice follows the first
  int silentRuns;      // the hub's silent update starts
  const char* logged;
};

class SilentStartTest : public UpdateFlowsTest, public ::testing::WithParamInterface<SilentStartCase> {};

TEST_P(SilentStartTest, ASilentStartWaitsForTheRunningOneAndGivesWayToUserUpdates) {
  const auto& c = GetParam();
  if (c.forcedDevice) agent()->setForcedUpdateList({"other"});
  list({"hs1"});
  offerPackage(c.source);
  refreshOffers();
  hub->setUpdateScript({false, "", {}});
  agent()->onCloudUpdate(1, kProduct, 1);
  drain();
  if (c.secondNotice) {
    // The run holds the agent in Upgrade, where notices are not taken; back in Idle the
    // run's flag still turns the next one away.
    ASSERT_EQ(agent()->agentState(), AgentState_Upgrade);
    agent()->ChangeState(AgentState_Idle);
    agent()->onCloudUpdate(1, kProduct, 1);
    drain();
  }
  EXPECT_EQ(hubCalls("updateDevice:Silent"), c.silentRuns);
  EXPECT_TRUE(logs->hasText(c.logged));
  agent()->setForcedUpdateList({});
}

INSTANTIATE_TEST_SUITE_P(
    Gate, SilentStartTest,
    ::testing::Values(SilentStartCase{"a second notice while one runs", kSourceTagSilent, false, true, 1,
                                      "isDeviceUpdating is true, ignoring ProcessSilentUpdateStart for Zephyr 70"},
                      SilentStartCase{"a forced device without a scheduled offer", kSourceTagSilent, true, false, 0,
                                      "IProduct Zephyr 70 is having user Update so skip silent Update"},
                      SilentStartCase{"a scheduled offer", kSourceTagScheduled, false, false, 0,
                                      "IProduct Zephyr 70 is having user Update so skip silent Update"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (auto& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace agenttest
