// The configuration pipeline on the real handlers: the change rules, a tenant's
// configuration written to a headset and reported, the user's saved and reset settings,
// single setting changes, and the reports they send.
// The test frame first: gtest comes before cpprest.
#include "AgentTestSupport.h"

#include <fstream>
#include <thread>

#include "AgentCore/AgentConfigFlows.h"
#include "CoreUtil/StringUtil.h"
#include "platform/appsettings/FileAppSettings.h"
#include "platform/confstore/IValidatePackage.h"

namespace agenttest {
namespace {

constexpr const char* kProduct = "Zephyr 70";
// 0x4A10 is 18960 in decimal, the productId written in the JSON product tables below. JSON has no
// hexadecimal numbers, so both spellings have to be changed together.
constexpr int kProductId = 0x4A10;

// The defaults describe a setting as the device itself gives it: its own preference and no lock on
// either side. A test therefore names a preference or a lock only where the rule under test
// depends on it.
DeviceConfiguration feature(const std::string& name, const std::string& value,
                            Preference preference = Preference::Hardware, LockState lock = LockState::NotLockable,
                            LockState mmiLock = LockState::NotLockable) {
  DeviceConfiguration c;
  c.FeatureName = name;
  c.FeatureValue = value;
  c.preference = preference;
  c.lockState = lock;
  c.MMIlockState = mmiLock;
  return c;
}

// Goes through the agent's own serialiser, so the text has the format the flows parse. Tests
// should build configuration texts with it instead of writing the JSON by hand.
std::string text(std::vector<DeviceConfiguration> records) {
  return DeviceConfiguration::ConvertConfigVectorToJsonString(records);
}

// The records of a recorded "writeDeviceConfiguration:<records>,<kind>" call.
std::vector<DeviceConfiguration> writtenRecords(const std::string& call) {
  // The records are JSON and contain colons and commas themselves. So the first colon ends the
  // call's name and the last comma starts the kind: in "writeDeviceConfiguration:[...],4" the part
  // between them is the array.
  const auto start = call.find(':') + 1;
  const auto end = call.rfind(',');
  return DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(call.substr(start, end - start)));
}

// Returns the value of the first record with the name. A missing record gives "<absent>", which a
// test can tell from a record whose value is empty.
std::string valueOf(const std::string& configs, const std::string& name) {
  for (const auto& c : DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(configs))) {
    if (c.FeatureName == name) return c.FeatureValue;
  }
  return "<absent>";
}

class ConfigFlowsTest : public AgentFixture {
 protected:
  ConfigFlowsTest() { realFlows = true; }

  // The base comes first: it creates the data root that writeSettings() writes into and the
  // container from which the settings helper and the flows are resolved.
  void SetUp() override {
    AgentFixture::SetUp();
    writeSettings();
    flows = std::dynamic_pointer_cast<AgentConfigFlows>(IOCCManager::Resolve<IAgentConfigFlows>());
    ASSERT_TRUE(flows);
  }

  // The product table: one headset product with four features, two of which keep user
  // preferences; "Sidetone_Level" is written even when unchanged.
  void writeSettings() {
    auto settings = web::json::value::parse(R"({
      "products": [ { "productName": "Zephyr 70", "productKey": "Zephyr 70", "productId": 18960,
                      "userPreferences": true,
                      "features": ["Ring_Tone", "Mute_Tone", "Mobile_Call_Transfer_Trennic", "Boost_Charge",
                                   "Voice_Prompt_Language_Q"] } ],
      "userPreferenceFeatures": ["Ring_Tone", "Mobile_Call_Transfer_Trennic"],
      "alwaysAppliedFeatures": ["Sidetone_Level"]
    })");
    // The base fixture points ALLUSERSPROFILE at the scratch root, and the settings file lies
    // below it in this folder. Tests that need another product table overwrite the same file and
    // reload.
    const auto folder = root / "Ulvor" / "Ulvorlink";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "appsettings.json") << settings.serialize();
    // Writing the file is not enough. The helper has to read it again for the new table to take
    // effect, and it can do so only once the stream of the line before has closed the file.
    IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
  }

  // The device's own settings, as the scripted hub holds them.
  static std::vector<DeviceConfiguration> deviceSettings() {
    // The order counts: the tenant configuration test looks up Mute_Tone as the second record of
    // the device's answer. The values are also the baseline that decides whether a new setting is
    // a change.
    return {feature("Ring_Tone", "Tone1"), feature("Mute_Tone", "On"), feature("Mobile_Call_Transfer_Trennic", "Off"),
            feature("Boost_Charge", "Off"), feature("Voice_Prompt_Language_Q", "English")};
  }

  // A headset in the agent's list whose record holds the device's settings, and the
  // scripted hub answering for it.
  std::shared_ptr<CHeadsetInfo> plug(const std::string& id, const std::string& firmware = "2.1.0") {
    // The id gives the serial number, so "dev-1" has "SNdev-1", which the tests of a running
    // update refer to. The address is the same for every plugged headset; a test that needs
    // distinct addresses clones the record and changes the copy.
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = id;
    device->deviceName = kProduct;
    device->productId = kProductId;
    device->serialNo = "SN" + id;
    device->deviceAddress = "00:11:22:33:44:55";
    device->firmwareVersion = firmware;
    // State 1 is the normal one here. The tests set 3 for a device in recovery, which is neither
    // written to nor reported.
    device->m_deviceState = 1;
    auto headset = std::make_shared<CHeadsetInfo>(device, 0, 0);
    headset->displayName = kProduct;
    headset->configs = text(deviceSettings());
    // The hub answers for one headset at a time, so plugging a second one replaces the answers of
    // the first. Plugging the same id again replaces the list entry and resets its settings, which
    // the table-driven tests use to start each row afresh.
    ScriptedDeviceHub::Answers answers;
    answers.deviceFeatures = headset->configs;
    answers.headsetText = CHeadsetInfo::ConvertHeadsetInfoToString(headset);
    hub->setAnswers(answers);
    agent()->addOrReplaceHeadset(headset);
    return headset;
  }

  // Starts from default answers and carries over only the hub's features and the first listed
  // headset's record. What an earlier call scripted, such as failed features or a device status,
  // is gone afterwards. At least one headset has to be listed, since front() of an empty list is
  // undefined.
  void setHubAnswers(const std::function<void(ScriptedDeviceHub::Answers&)>& change) {
    ScriptedDeviceHub::Answers answers;
    answers.deviceFeatures = hub->deviceFeatures();
    answers.headsetText = CHeadsetInfo::ConvertHeadsetInfoToString(agent()->getHeadsetList().front());
    change(answers);
    hub->setAnswers(answers);
  }

  // The upload id 77 and the scheduler id 5 come back in the status report to the cloud, where the
  // tests look for them. Nothing is applied yet; that takes a dispatched message or a direct call
  // of the flow.
  void tenantConfigures(std::vector<DeviceConfiguration> records, int uploadId = 77) {
    auto config = web::json::value::object();
    config["UploadID"] = web::json::value::number(uploadId);
    config["UpdateSchedulerID"] = web::json::value::number(5);
    config["Features"] = web::json::value::array(DeviceConfiguration::toJSON(records));
    store->setTenantConfig(kProduct, config);
  }

  // Gives the agent a user, then clears what the login itself sent and told the UI. The counts in
  // the tests therefore start from zero. Anything a test wants counted has to happen after this
  // call.
  void startSession() {
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    agent()->UpdateUserAndProxyDetails(details);
    cloud->clear();
    ui.clear();
  }

  std::vector<std::string> hubWrites() const {
    std::vector<std::string> writes;
    for (const auto& c : hub->calls()) {
      if (c.rfind("writeDeviceConfiguration:", 0) == 0) writes.push_back(c);
    }
    return writes;
  }

  // The comma belongs to the prefix, so a search for kind 1 does not also find kind 12. What is
  // returned is the body alone, ready to be parsed.
  std::vector<std::string> cloudSends(int kind) const {
    std::vector<std::string> sends;
    const auto prefix = "SendRequest:" + std::to_string(kind) + ",";
    for (const auto& c : cloud->calls()) {
      if (c.rfind(prefix, 0) == 0) sends.push_back(c.substr(prefix.size()));
    }
    return sends;
  }

  // Dereferences the lookup without a test, so the id has to be listed.
  std::string listedConfigs(const std::string& id) { return agent()->FindDeviceFromDeviceID(id)->configs; }

  std::shared_ptr<AgentConfigFlows> flows;
};

// --- the registry's lookups ---

TEST_F(ConfigFlowsTest, LookupsByIdAddressAndTheReservedIds) {
  auto headset = plug("dev-1")->clone();
  headset->device->deviceAddress = "AA:BB:CC";
  agent()->addOrReplaceHeadset(headset);
  // This entry does get into the list, and the lookup must still answer null for it: the id is
  // reserved for "no device" and is not searched for.
  auto noDevice = plug(kNoDeviceId);
  // The settings record is not listed with the headsets. It is the call-control module that holds
  // it, and a lookup by kAgentSettingsDeviceId has to return that same object, since pointers are
  // compared.
  auto settings = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 0, 0);
  ScriptedCallControl::Answers answers;
  answers.settingsHeadset = settings;
  callControl->setAnswers(answers);
  struct Case {
    std::string id;
    std::shared_ptr<CHeadsetInfo> expected;
  };
  const std::vector<Case> cases = {
      {"dev-1", agent()->FindDeviceFromDeviceID("dev-1")},
      {"AA:BB:CC", agent()->FindDeviceFromDeviceID("dev-1")},
      {kNoDeviceId, nullptr},
      {kAgentSettingsDeviceId, settings},
      {"", nullptr},  // no device is found by an empty address
  };
  // The first two rows take their expected pointer from the lookup itself. If it failed, null
  // would be compared with null and both would pass, hence this check before the loop.
  ASSERT_TRUE(cases[0].expected);
  for (const auto& c : cases) EXPECT_EQ(agent()->FindDeviceFromDeviceID(c.id), c.expected) << c.id;
  EXPECT_FALSE(agent()->checkForDuplicateDeviceId("dev-1"));
  auto twin = plug("dev-2")->clone();
  // An id also counts as duplicate when another headset has it as its address. One entry with the
  // id, as checked just before, is no duplicate.
  twin->device->deviceAddress = "dev-1";
  agent()->addOrReplaceHeadset(twin);
  EXPECT_TRUE(agent()->checkForDuplicateDeviceId("dev-1"));
  // A change of the settings record is never listed as a headset.
  flows->applyToListed(settings, Reapply);
  // The three entries are dev-1, the entry with the reserved id and dev-2. Listing a changed dev-1
  // a second time replaced it and added nothing.
  EXPECT_EQ(agent()->getHeadsetList().size(), 3u);
}

// --- the change rules ---

TEST_F(ConfigFlowsTest, ChangeRulesDecideWhatIsWritten) {
  // Each row gives one new record and the device's record of the same feature. The flow answers in
  // two ways that go together here: the changed flag, and whether the new record stays in the list
  // of what is to be written.
  struct Case {
    std::string what;
    DeviceConfiguration fresh;
    DeviceConfiguration current;
    ConfigApplySource source;
    bool changed;
    bool kept;  // the new record stays in the list
  };
  const auto locked = LockState::Locked;
  const auto unlocked = LockState::Unlocked;
  const auto none = LockState::NotLockable;
  // Values are compared without regard to case, so ON against on is no change. An equal value is
  // still written for a busylight, for Sidetone_Level from the always-applied list, and where the
  // preferences differ, unless the user's own change meets a user preference. An empty value on a
  // locked feature is written for the tenant. For the user that holds only with Ring_Tone, which
  // the table lists among the user-preference features.
  const std::vector<Case> cases = {
      {"busylight always", feature("Busy_Light_Trennic", "On"), feature("Busy_Light_Trennic", "On"), TenantConfig,
       true, true},
      {"value differs", feature("Mute_Tone", "Off"), feature("Mute_Tone", "On"), Reapply, true, true},
      {"case only", feature("Mute_Tone", "ON"), feature("Mute_Tone", "on"), Reapply, false, false},
      {"always applied", feature("Sidetone_Level", "3"), feature("Sidetone_Level", "3"), Reapply, true, true},
      {"preference differs", feature("Mute_Tone", "On", Preference::Tenant), feature("Mute_Tone", "On"), Reapply,
       true, true},
      {"user preference kept by user change", feature("Mute_Tone", "On"), feature("Mute_Tone", "On", Preference::User),
       UserChange, false, false},
      {"user preference overridden by tenant", feature("Mute_Tone", "On"),
       feature("Mute_Tone", "On", Preference::User), TenantConfig, true, true},
      {"locked without value", feature("Mute_Tone", ""), feature("Mute_Tone", "On", Preference::Hardware, locked),
       TenantConfig, true, true},
      {"locked, user change of a plain feature", feature("Mute_Tone", ""),
       feature("Mute_Tone", "On", Preference::Hardware, locked), UserChange, false, false},
      {"locked, user change of a user-preference feature", feature("Ring_Tone", ""),
       feature("Ring_Tone", "Tone1", Preference::Hardware, none, locked), UserChange, true, true},
      {"tenant over unlocked device controls", feature("Mute_Tone", "On", Preference::Tenant),
       feature("Mute_Tone", "On", Preference::Tenant, none, unlocked), Reapply, true, true},
      {"tenant over lockable device controls", feature("Mute_Tone", "On", Preference::Tenant),
       feature("Mute_Tone", "On", Preference::Tenant, none, none), Reapply, false, false},
  };
  // Called for its effect: the core is built on first use, and this test calls the flow directly
  // without plugging a headset, which would have built it.
  agent();
  for (const auto& c : cases) {
    // The flow takes the list and an index and removes the record when there is nothing to write.
    // It also changes the device's record, so both are fresh copies for each row.
    std::vector<DeviceConfiguration> fresh{c.fresh};
    auto current = c.current;
    DeviceConfiguration voicePrompt;
    bool changed = false;
    flows->ChangeinConfig(fresh, 0, current, voicePrompt, changed, c.source);
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(fresh.size(), c.kept ? 1u : 0u) << c.what;
    // Past the value test the device's record takes the new record's preference.
    if (c.what != "busylight always" && c.what != "value differs") {
      EXPECT_EQ(current.preference, c.fresh.preference) << c.what;
    }
  }
}

// A language change is handed out in a record of its own besides being marked as changed. The
// language goes to the device by a separate write, after a package check if need be, and that step
// needs the name, the value and the preference.
TEST_F(ConfigFlowsTest, VoicePromptLanguageChangeIsRecorded) {
  agent();
  std::vector<DeviceConfiguration> fresh{feature("Voice_Prompt_Language_Q", "French", Preference::Tenant)};
  auto current = feature("Voice_Prompt_Language_Q", "English");
  DeviceConfiguration voicePrompt;
  bool changed = false;
  flows->ChangeinConfig(fresh, 0, current, voicePrompt, changed, TenantConfig);
  EXPECT_TRUE(changed);
  EXPECT_EQ(voicePrompt.FeatureName, "Voice_Prompt_Language_Q");
  EXPECT_EQ(voicePrompt.FeatureValue, "French");
  EXPECT_EQ(voicePrompt.preference, Preference::Tenant);
}

TEST_F(ConfigFlowsTest, StoredConfigurationMergesTenantAndUser) {
  auto headset = plug("dev-1");
  // An empty tenant value means that the tenant sets no value and leaves the choice to the user.
  // The rows cover the three situations: open to the user, fixed by the tenant, and not mentioned
  // by the tenant.
  tenantConfigures({feature("Ring_Tone", "", Preference::Tenant), feature("Mute_Tone", "Off", Preference::Tenant)});
  auto userConfig = IOCCManager::Resolve<IUserConfig>();
  userConfig->saveUserPreferences("dev-1", headset->device->deviceAddress, kProduct,
                                  {feature("Ring_Tone", "Tone4"), feature("Mute_Tone", "On"),
                                   feature("Boost_Charge", "On")});
  const auto merged = agent()->getConfigurationsForDevice(headset);
  // The tenant's records come first in their own order, followed by those only the user has.
  // Mute_Tone appears once, with the tenant's Off and not the user's On.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].FeatureValue, "Tone4");  // the tenant left it open
  EXPECT_EQ(merged[0].preference, Preference::User);
  EXPECT_EQ(merged[1].FeatureValue, "Off");  // the tenant's value stands
  EXPECT_EQ(merged[2].FeatureName, "Boost_Charge");
}

// --- the tenant's configuration ---

TEST_F(ConfigFlowsTest, TenantConfigurationIsWrittenMergedAndReported) {
  // The session has to be started before the message is dispatched, since startSession() clears
  // the cloud's and the UI's records and would wipe out the reports checked below.
  plug("dev-1");
  startSession();
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant)});
  agent()->dispatchMessage(message(MSG_AA_HANDLE_DEVICE_CONFIG));

  const auto writes = hubWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_NE(writes[0].find("\"Mute_Tone\""), std::string::npos);
  EXPECT_EQ(writes[0].find("\"Ring_Tone\""), std::string::npos) << "unchanged features are not written";
  // The last argument of the write is its kind: 4 for the tenant's configuration, while the tests
  // below expect 3 for a user's saved set and 1 for a reset.
  EXPECT_EQ(writes[0].substr(writes[0].size() - 2), ",4");
  // The device's answer is the headset's configuration now, with the tenant's preference.
  EXPECT_EQ(valueOf(listedConfigs("dev-1"), "Mute_Tone"), "Off");
  const auto stored = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(listedConfigs("dev-1")));
  // One feature was written, yet five records are stored: the device answers with its complete
  // settings, and these replace the headset's configuration. The second of them is Mute_Tone, by
  // the order of deviceSettings().
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[1].preference, Preference::Tenant);

  const auto status = cloudSends(kRequestConfigUpdateAck);
  ASSERT_EQ(status.size(), 1u);
  const auto report = web::json::value::parse(status[0]);
  EXPECT_EQ(report.at("Status").as_string(), "Success");
  EXPECT_EQ(report.at("UploadID").as_integer(), 77);
  EXPECT_EQ(report.at("UpdateSchedulerID").as_integer(), 5);
  EXPECT_EQ(report.at("DeviceID").as_string(), "dev-1");
  EXPECT_EQ(cloudSends(kRequestDevicePlugged).size(), 1u);
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI});

  // A second pass finds nothing to write.
  hub->clear();
  cloud->clear();
  // The listed record now holds Off with the tenant's preference. Neither the value nor the
  // preference differs any more, so the change rules drop the record, and with nothing written
  // there is no new device report.
  agent()->dispatchMessage(message(MSG_AA_HANDLE_DEVICE_CONFIG));
  EXPECT_TRUE(hubWrites().empty());
  EXPECT_TRUE(cloudSends(kRequestDevicePlugged).empty());
}

TEST_F(ConfigFlowsTest, FailedFeaturesAreReportedAsFailed) {
  plug("dev-1");
  startSession();
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant), feature("Ring_Tone", "Tone2", Preference::Tenant)});
  // The hub names the failed features in a reason text that starts with "Unable_To_Set : ". The
  // report to the cloud carries the bare names in an array, so the prefix has to be taken off on
  // the way.
  setHubAnswers([](auto& a) {
    a.failedFeatures = {"Ring_Tone"};
    a.writeReason = "Unable_To_Set : Ring_Tone";
  });
  // The flow puts the result into the headset it is given. The test passes a copy and reads the
  // outcome from that copy.
  auto headset = agent()->FindDeviceFromDeviceID("dev-1")->clone();
  EXPECT_EQ(flows->HandleDeviceConfigForDevice(headset, TenantConfig), ConfigWrittenWithFailures);
  const auto report = web::json::value::parse(cloudSends(kRequestConfigUpdateAck).at(0));
  EXPECT_EQ(report.at("Status").as_string(), "Failed");
  ASSERT_EQ(report.at("Reason").size(), 1u);
  EXPECT_EQ(report.at("Reason").at(0).as_string(), "Ring_Tone");
  // The failed feature keeps the device's old value while the other takes the new one: a partial
  // failure does not undo what was written.
  EXPECT_EQ(valueOf(headset->configs, "Ring_Tone"), "Tone1");
  EXPECT_EQ(valueOf(headset->configs, "Mute_Tone"), "Off");
}

TEST_F(ConfigFlowsTest, NoWriteForDeviceInRecoveryOrUnderUpdate) {
  auto headset = plug("dev-1");
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant)});
  auto recovering = headset->clone();
  recovering->device->m_deviceState = 3;
  agent();
  // Plugging the headset may have called the hub, so its record is emptied here. The check further
  // down then covers reads as well as writes.
  hub->clear();
  EXPECT_EQ(flows->HandleDeviceConfigForDevice(recovering, TenantConfig), ConfigNotWritten);
  // The update is recognised by serial number, and plug() gave this headset "SNdev-1". From here
  // on the device counts as being under update.
  agent()->setCurrentUpdate(CurrentUpdateRecord{"SNdev-1", {"SNdev-1"}});
  EXPECT_EQ(flows->HandleDeviceConfigForDevice(headset->clone(), TenantConfig), ConfigNotWritten);
  EXPECT_TRUE(hub->calls().empty());
  EXPECT_EQ(agent()->getDeviceConfigSupport(headset), 5);
  // The recovering copy has the same serial number, so it is under update as well. The answer 4
  // instead of 5 shows that recovery is looked at first.
  EXPECT_EQ(agent()->getDeviceConfigSupport(recovering), 4);
}

TEST_F(ConfigFlowsTest, MobileCallTransferFailureOnOldFirmwareCountsAsWritten) {
  struct Case {
    std::string firmware;
    ConfigApplySource source;
    int status;
  };
  // The exception holds up to firmware 2.0.6 and no longer at 2.0.7. It covers the user's change
  // and the reset; a tenant's configuration is still told about the failure, because its status
  // goes into the report.
  const std::vector<Case> cases = {
      {"2.0.6", Reset, ConfigWritten},
      {"2.0.6", UserChange, ConfigWritten},
      {"2.0.6", TenantConfig, ConfigWrittenWithFailures},
      {"2.0.7", Reset, ConfigWrittenWithFailures},
  };
  for (const auto& c : cases) {
    // Plugging again under the same id replaces the headset with one whose call transfer is Off.
    // Without that, a row could find the value already set and would have nothing to write.
    auto headset = plug("dev-1", c.firmware);
    tenantConfigures({feature("Mobile_Call_Transfer_Trennic", "On", Preference::Tenant)});
    setHubAnswers([](auto& a) {
      a.failedFeatures = {"Mobile_Call_Transfer_Trennic"};
      a.writeReason = "Unable_To_Set : Mobile_Call_Transfer_Trennic";
    });
    EXPECT_EQ(flows->HandleDeviceConfigForDevice(headset->clone(), c.source), c.status)
        << c.firmware << " source " << c.source;
  }
}

// An answer without any records says nothing about single features. It is taken as a failure of
// all that were written, and the headset's record stays as it was.
TEST_F(ConfigFlowsTest, EmptyWriteAnswerFailsEveryWrittenFeature) {
  auto headset = plug("dev-1");
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant)});
  setHubAnswers([](auto& a) { a.emptyWriteAnswer = true; });
  auto copy = headset->clone();
  EXPECT_EQ(flows->HandleDeviceConfigForDevice(copy, TenantConfig), ConfigWrittenWithFailures);
  EXPECT_EQ(valueOf(copy->configs, "Mute_Tone"), "On");
}

TEST_F(ConfigFlowsTest, WithheldChangeTellsTheUserOnlyForUserChanges) {
  auto headset = plug("dev-1");
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant)});
  // With this device status changes are held back. The tenant's change is withheld without a word,
  // whereas the user, who is waiting for a result, gets a callback. In neither case does a write
  // reach the hub.
  setHubAnswers([](auto& a) { a.deviceStatus = 3; });
  EXPECT_EQ(flows->HandleDeviceConfigForDevice(headset->clone(), TenantConfig), ConfigWithheld);
  EXPECT_TRUE(ui.ids().empty());
  EXPECT_EQ(flows->HandleDeviceConfigForDevice(headset->clone(), UserChange), ConfigWithheld);
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_RESET});
  EXPECT_TRUE(hubWrites().empty());
  // A lone sidetone change is never withheld.
  EXPECT_FALSE(flows->checkConfigWithheld(headset, {feature("Sidetone", "2")}, UserChange));
}

// --- the user's settings ---

TEST_F(ConfigFlowsTest, SavedSetWithoutRealChangeWritesNothing) {
  plug("dev-1");
  // Three records that lead to no write: TONE1 differs from the device's Tone1 only in case,
  // Boost_Charge is left out although the device has it Off, and Unknown is not among the device's
  // settings. The UI is still told that the set was saved.
  const auto set = text({feature("Ring_Tone", "TONE1"), feature("Boost_Charge", "On"), feature("Unknown", "x")});
  // The lambda is called on the spot and only serves to fill the message inside the argument. The
  // set of records travels in updateMode, not in Data.
  agent()->dispatchMessage([&] {
    auto msg = message(MSG_AA_SAVE_CONFIG);
    msg->mDeviceID = "dev-1";
    msg->updateMode = set;
    return msg;
  }());
  EXPECT_TRUE(hubWrites().empty());
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED});
}

TEST_F(ConfigFlowsTest, SavedSetIsWrittenAndAppliedUserPreferencesStored) {
  auto headset = plug("dev-1");
  startSession();
  setHubAnswers([](auto& a) {
    a.failedFeatures = {"Mobile_Call_Transfer_Trennic"};
    a.writeReason = "Unable_To_Set : Mobile_Call_Transfer_Trennic";
  });
  flows->saveChangedConfig("dev-1", text({feature("Ring_Tone", "Tone3", Preference::User),
                                          feature("Mobile_Call_Transfer_Trennic", "On", Preference::User)}));
  const auto writes = hubWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].substr(writes[0].size() - 2), ",3");
  // One failed feature is enough for the whole set to be told as not saved, even though Ring_Tone
  // reached the device and is kept. The refresh follows, so that the UI shows what the device
  // really holds.
  EXPECT_EQ(ui.ids(), (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));
  EXPECT_EQ(cloudSends(kRequestDevicePlugged).size(), 1u);
  // Preferences are looked up by id and address, so both have to be the ones the headset had when
  // they were saved.
  const auto stored = IOCCManager::Resolve<IUserConfig>()->getUserConfig("dev-1", headset->device->deviceAddress);
  ASSERT_EQ(stored.size(), 1u) << "the failed feature is not kept as a preference";
  EXPECT_EQ(stored[0].FeatureName, "Ring_Tone");
  EXPECT_EQ(stored[0].FeatureValue, "Tone3");
  EXPECT_EQ(valueOf(listedConfigs("dev-1"), "Ring_Tone"), "Tone3");
}

TEST_F(ConfigFlowsTest, OnlyTheFirstPrefixedFailedNameIsRecognised) {
  auto headset = plug("dev-1");
  // The reason text is meant to have one prefix followed by names separated by commas. Here the
  // second name carries a prefix of its own, so it does not equal the feature's name, and
  // Mobile_Call_Transfer_Trennic is kept as if it had been written.
  flows->SaveUserSetFeaturesToFile("Unable_To_Set : Ring_Tone,Unable_To_Set : Mobile_Call_Transfer_Trennic", headset,
                                   {feature("Ring_Tone", "Tone3", Preference::User),
                                    feature("Mobile_Call_Transfer_Trennic", "On", Preference::User)});
  const auto stored = IOCCManager::Resolve<IUserConfig>()->getUserConfig("dev-1", headset->device->deviceAddress);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].FeatureName, "Mobile_Call_Transfer_Trennic");
}

// The fixture's product table ships no defaults, so the kept Ring_Tone has nothing to go back to
// and is simply forgotten. A reset for an unknown id ends with the single callback that nothing
// was saved.
TEST_F(ConfigFlowsTest, ResetForgetsTheUsersSettingsAndReappliesTheRest) {
  auto headset = plug("dev-1");
  auto userConfig = IOCCManager::Resolve<IUserConfig>();
  userConfig->saveUserPreferences("dev-1", headset->device->deviceAddress, kProduct, {feature("Ring_Tone", "Tone3")});
  flows->resetUserConfig("dev-1", "");
  EXPECT_FALSE(userConfig->hasUserConfig("dev-1", headset->device->deviceAddress));
  EXPECT_EQ(ui.ids(), (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));

  ui.clear();
  flows->resetUserConfig("dev-unknown", "");
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED});
}

// A set saved from the UI as it lists the device's settings (their preference as the
// device gave it) is the user's own: what the device took is kept. A reset then writes
// the kept features' shipped defaults to the device and keeps those, as the device's own;
// a kept feature without a shipped default is forgotten.
TEST_F(ConfigFlowsTest, SavedSettingsAreKeptAndAResetWritesTheirShippedDefaults) {
  // This table differs from the fixture's in two points the test depends on. Sidetone_Level is a
  // user-preference feature without a shipped default, and Mute_Tone has a default but is no
  // user-preference feature.
  auto settings = web::json::value::parse(R"({
    "products": [ { "productName": "Zephyr 70", "productKey": "Zephyr 70", "productId": 18960,
                    "userPreferences": true, "features": ["Ring_Tone", "Mute_Tone", "Sidetone_Level"] } ],
    "userPreferenceFeatures": ["Ring_Tone", "Sidetone_Level"],
    "featureDefaults": { "Ring_Tone": "Tone1", "Mute_Tone": "On" }
  })");
  std::ofstream(root / "Ulvor" / "Ulvorlink" / "appsettings.json") << settings.serialize();
  IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
  auto headset = plug("dev-1");
  const auto address = headset->device->deviceAddress;
  setHubAnswers([](auto& a) {
    a.deviceFeatures = text({feature("Ring_Tone", "Tone1"), feature("Mute_Tone", "On"), feature("Sidetone_Level", "3")});
  });
  // Both records carry the preference of the device, as feature() sets it, and not the user's. The
  // write has to turn them into the user's by itself, which the loop below checks.
  flows->saveChangedConfig("dev-1", text({feature("Ring_Tone", "Tone3"), feature("Mute_Tone", "Off")}));
  // The device takes the user's values as the user's: a device that gives the setting back
  // to its own switch for a value of its own preference keeps the user's.
  ASSERT_EQ(hubWrites().size(), 1u);
  // Counts the records found, so that the loop cannot pass just because the write did not contain
  // them. Other records in the write are skipped, as their preference is not the subject here.
  int userSet = 0;
  for (const auto& r : writtenRecords(hubWrites()[0])) {
    if (r.FeatureName != "Ring_Tone" && r.FeatureName != "Mute_Tone") continue;
    ++userSet;
    EXPECT_EQ(r.preference, Preference::User) << r.FeatureName;
  }
  EXPECT_EQ(userSet, 2);
  auto userConfig = IOCCManager::Resolve<IUserConfig>();
  auto stored = userConfig->getUserConfig("dev-1", address);
  ASSERT_EQ(stored.size(), 1u) << "only the user-preference feature is kept";
  EXPECT_EQ(stored[0].FeatureName, "Ring_Tone");
  EXPECT_EQ(stored[0].FeatureValue, "Tone3");
  EXPECT_EQ(stored[0].preference, Preference::User);
  // Saved directly, to have a kept feature without a shipped default when the reset comes.
  userConfig->saveUserPreferences("dev-1", address, kProduct, {feature("Sidetone_Level", "5")});

  // The device now holds what the user chose.
  setHubAnswers([](auto& a) {
    a.deviceFeatures = text({feature("Ring_Tone", "Tone3"), feature("Mute_Tone", "Off"), feature("Sidetone_Level", "5")});
  });
  // Puts the hub's text into the listed record too. Whichever of the two the reset compares with,
  // it finds Tone3, so the default Tone1 counts as a change and is written.
  agent()->FindDeviceFromDeviceID("dev-1")->configs = hub->deviceFeatures();
  hub->clear();
  ui.clear();
  flows->resetUserConfig("dev-1", "");
  const auto writes = hubWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].substr(writes[0].size() - 2), ",1");
  const auto written = writtenRecords(writes[0]);
  // Ring_Tone alone is written. Mute_Tone has a shipped default but was never kept for the user,
  // so it stays Off on the device; Sidetone_Level was kept but has no default to write.
  ASSERT_EQ(written.size(), 1u) << writes[0];
  EXPECT_EQ(written[0].FeatureName, "Ring_Tone");
  EXPECT_EQ(written[0].FeatureValue, "Tone1");
  EXPECT_EQ(written[0].preference, Preference::Hardware);
  stored = userConfig->getUserConfig("dev-1", address);
  // The user's choices are replaced, not just deleted. The default is kept with the device's own
  // preference, so it no longer counts as something the user set, and Sidetone_Level is gone.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].FeatureName, "Ring_Tone");
  EXPECT_EQ(stored[0].FeatureValue, "Tone1");
  EXPECT_EQ(stored[0].preference, Preference::Hardware);
  EXPECT_EQ(ui.ids(), (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));
}

// While the device is under update the reset cannot be written. It is then dropped as a whole: the
// stored preferences stay, so they still match the device, and the UI gets no callback.
TEST_F(ConfigFlowsTest, ResetOfDeviceUnderUpdateStoresNothingAndSaysNothing) {
  auto headset = plug("dev-1");
  auto userConfig = IOCCManager::Resolve<IUserConfig>();
  userConfig->saveUserPreferences("dev-1", headset->device->deviceAddress, kProduct, {feature("Ring_Tone", "Tone3")});
  agent()->setCurrentUpdate(CurrentUpdateRecord{"SNdev-1", {"SNdev-1"}});
  flows->resetUserConfig("dev-1", "");
  EXPECT_TRUE(userConfig->hasUserConfig("dev-1", headset->device->deviceAddress));
  EXPECT_TRUE(ui.ids().empty());
}

// --- single settings ---

TEST_F(ConfigFlowsTest, AppliedFeatureOverrideByOpCodeWhileDeviceIsPlaying) {
  struct Case {
    std::string feature;
    std::string data;
    bool written;
  };
  // While the device is playing, an operation code of LOCK or UNLOCK lets the change through.
  // Without one, Mute_Tone is held back because the product table lists it, while Hidden_Feature,
  // which the table does not list, is written. Clear_Pairing_MMI_Duplex_BT is held back although
  // the table does not list it either.
  const std::vector<Case> cases = {
      {"Mute_Tone", R"({"OpCode":"LOCK"})", true},
      {"Mute_Tone", R"({"OpCode":"UNLOCK"})", true},
      {"Mute_Tone", R"({})", false},  // a feature the agent configuration knows
      {"Hidden_Feature", R"({})", true},
      {"Clear_Pairing_MMI_Duplex_BT", R"({})", false},
  };
  for (const auto& c : cases) {
    plug("dev-1");
    // Status 2 is the playing state. It has to be set again in each row because plug() has just
    // put fresh answers into the hub.
    setHubAnswers([](auto& a) { a.deviceStatus = 2; });
    hub->clear();
    ui.clear();
    flows->applyConfig("dev-1", c.feature, c.data);
    EXPECT_EQ(hub->called("setDeviceFeature:" + c.feature + "," + c.data), c.written) << c.feature << c.data;
    // A held-back change is answered with the applied callback alone, whereas a written one leads
    // to a refresh. So the UI gets exactly one callback in either case.
    const int expected = c.written ? UIMessageID::MSG_IPC_UI_CB_REFRESH_UI : UIMessageID::MSG_IPC_UI_CB_CONFIG_APPLIED;
    EXPECT_EQ(ui.ids(), std::vector<int>{expected}) << c.feature << c.data;
  }
}

TEST_F(ConfigFlowsTest, PairingListAndFactoryResetWrites) {
  auto headset = plug("dev-1");
  auto userConfig = IOCCManager::Resolve<IUserConfig>();
  userConfig->saveUserPreferences("dev-1", headset->device->deviceAddress, kProduct, {feature("Ring_Tone", "Tone3")});
  setHubAnswers([](auto& a) { a.featureResult = 9; });
  // The hub's result code is handed back to the caller as it is, so a caller can tell the failures
  // apart.
  EXPECT_EQ(flows->ApplyFeatureOnDevice(headset, "Factory_Reset_Hestrel", "1"), 9);
  EXPECT_FALSE(userConfig->hasUserConfig("dev-1", headset->device->deviceAddress))
      << "a factory reset forgets the user's settings even when the write fails";
  ui.clear();
  // The hub still answers 9 from the script above. The UI does not get that code but a plain 0 as
  // the first value, and the refresh comes after the result.
  flows->ApplyFeatureOnDevice(headset, "Pairing_List_Handling_Duplex_BT", "Clear");
  const auto calls = ui.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, UIMessageID::MSG_IPC_UI_CB_PAIRING_LIST_RESULT);
  EXPECT_EQ(calls[0].value1, 0);
  EXPECT_EQ(calls[1].id, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
}

TEST_F(ConfigFlowsTest, DeviceSideChangeOfTenantFeatureIsWrittenBack) {
  plug("dev-1");
  startSession();
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant)});
  // The device reports that someone switched the setting on the headset itself. Since the tenant
  // has set Off for it, the flow writes the tenant's value back instead of taking over the new
  // one, and reports the device again.
  AppDeviceConfig changed;
  changed.FeatureName = "Mute_Tone";
  changed.FeatureValue = "On";
  flows->handleHardwareConfigChange(AppDeviceConfig::AppDeviceConfigToJson(changed), "dev-1");
  const auto writes = hubWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_NE(writes[0].find("\"FeatureValue\":\"Off\""), std::string::npos);
  EXPECT_EQ(valueOf(listedConfigs("dev-1"), "Mute_Tone"), "Off");
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI});
  EXPECT_EQ(cloudSends(kRequestDevicePlugged).size(), 1u);
}

// No tenant configuration exists in this test, so nothing speaks against the device's own change
// and it goes into the list without a write.
TEST_F(ConfigFlowsTest, DeviceSideChangeKeptOrReadBack) {
  plug("dev-1");
  AppDeviceConfig changed;
  changed.FeatureName = "Ring_Tone";
  changed.FeatureValue = "Tone7";
  flows->handleHardwareConfigChange(AppDeviceConfig::AppDeviceConfigToJson(changed), "dev-1");
  EXPECT_EQ(valueOf(listedConfigs("dev-1"), "Ring_Tone"), "Tone7");
  EXPECT_TRUE(hubWrites().empty());
  // Stored as the user's preference (the product and the feature keep them).
  EXPECT_EQ(IOCCManager::Resolve<IUserConfig>()->getUserConfig("dev-1", "00:11:22:33:44:55").size(), 1u);

  // Without a value the device is asked what it holds.
  changed.FeatureName = "Mute_Tone";
  // An empty value means that the event tells which feature changed but not to what. The hub is
  // then read for that one feature, and the answer On comes from the settings given by plug().
  changed.FeatureValue = "";
  flows->handleHardwareConfigChange(AppDeviceConfig::AppDeviceConfigToJson(changed), "dev-1");
  EXPECT_TRUE(hub->called("readDeviceConfiguration:Mute_Tone,"));
  EXPECT_EQ(valueOf(listedConfigs("dev-1"), "Mute_Tone"), "On");

  // Without a name there is nothing to read or store, and the event ends with a warning. The log
  // is cleared first so that the line can only come from this call; has() compares the whole line,
  // the double space included.
  changed.FeatureName = "";
  logs->clear();
  flows->handleHardwareConfigChange(AppDeviceConfig::AppDeviceConfigToJson(changed), "dev-1");
  EXPECT_TRUE(logs->has(kLogWarn, "Feature name is empty, DisplayName :  Zephyr 70"));
}

// --- connection changes and the paired-device update ---

TEST_F(ConfigFlowsTest, LeavingUsbDropsTheUpdateOffers) {
  auto offered = plug("dev-1")->clone();
  offered->device->iIsUsb = true;
  offered->deviceNewFwVersion = "3.0.0";
  offered->newVpVersion = "7";
  offered->releaseNotesPath = "/notes";
  agent()->addOrReplaceHeadset(offered);
  // A copy of the device record, because the changes made to the reported device below must not
  // reach the listed one through a shared pointer.
  auto reported = std::make_shared<DeviceAdapter::AppDeviceInfo>(*offered->device);
  reported->baseDeviceId = "base-9";
  flows->HandleHSConnectionTypeChange(reported);
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("dev-1")->deviceNewFwVersion, "3.0.0") << "still on USB";
  reported->iIsUsb = false;
  // The offers go once the device is no longer on USB: the firmware version, the voice-prompt
  // version and the release notes path are emptied together. The reported device data, here the
  // base's id, are taken over in the same step.
  flows->HandleHSConnectionTypeChange(reported);
  const auto now = agent()->FindDeviceFromDeviceID("dev-1");
  EXPECT_TRUE(now->deviceNewFwVersion.empty() && now->newVpVersion.empty() && now->releaseNotesPath.empty());
  EXPECT_EQ(now->device->baseDeviceId, "base-9");
  EXPECT_FALSE(offered->device->baseDeviceId == "base-9") << "the listed entry is replaced, not changed";
  // Even with a serial number of "unknown" the connection change is passed on to the UI, with a
  // single refresh.
  reported->serialNo = "unknown";
  ui.clear();
  flows->HandleHSConnectionTypeChange(reported);
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI});
}

TEST_F(ConfigFlowsTest, PairedUpdateGoesOnOnlyForTheSameDeviceOnUsb) {
  struct Case {
    std::string what;
    std::string id;
    std::string address;
    bool usb;
    std::string product;  // the record's product key
    std::string call;     // on the update handlers; "" for none
    bool released;
  };
  // The headset matches the record by id or by address, and it must be on USB. A match of another
  // product ends the waiting update and tells the UI. Without a match, or over Bluetooth, the
  // record stays and goes on waiting. Two empty addresses do not match each other, as the last row
  // shows.
  const std::vector<Case> cases = {
      {"same id on USB", "dev-1", "", true, kProduct, "USBPairedUpdateMsgPush", true},
      {"same address on USB", "dev-x", "AA:BB", true, kProduct, "USBPairedUpdateMsgPush", true},
      {"other product", "dev-1", "", true, "Other", "updateUIWithUpdateEvent:1,dev-1", true},
      {"over Bluetooth", "dev-1", "", false, kProduct, "", false},
      {"no address on either side", "dev-x", "", true, kProduct, "", false},
  };
  for (const auto& c : cases) {
    auto headset = plug("dev-1")->clone();
    headset->device->iIsUsb = c.usb;
    // The headset gets an address only in the row that has one in its record. In the others both
    // are empty, so a match there can only come from the id.
    headset->device->deviceAddress = c.address.empty() ? "" : "AA:BB";
    auto record = std::make_shared<USBPairedUpdate>();
    record->deviceId = c.id;
    record->deviceAddress = c.address;
    record->productName = c.product;
    agent()->setPairedUpdate(record);
    updateFlows->clear();
    flows->checkPairedDeviceOnUsbConnect(headset);
    const auto calls = updateFlows->calls();
    if (c.call.empty()) {
      EXPECT_TRUE(calls.empty()) << c.what;
    } else {
      EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.what;
    }
    EXPECT_EQ(agent()->pairedUpdate() == nullptr, c.released) << c.what;
  }
}

TEST_F(ConfigFlowsTest, ApplyUpdateRecomputesTheOfferAndRunsTheChecks) {
  auto headset = plug("dev-1")->clone();
  headset->device->iIsUsb = true;
  headset->deviceNewFwVersion = "3.0.0";
  agent()->addOrReplaceHeadset(headset);
  updateFlows->offerUpdateFor("dev-1");
  flows->applyUpdate("dev-1");
  // The order is part of the contract. The offer is recomputed, running background updates of the
  // device are cancelled, and only then do the update checks start. An unknown id leads to none of
  // these and to no callback.
  EXPECT_EQ(updateFlows->calls(), (std::vector<std::string>{"SetNewVersion:dev-1", "cancelBgOTAUpdates:dev-1",
                                                            "HandleUpdatesAfterDeviceConnect:dev-1"}));
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI});
  updateFlows->clear();
  ui.clear();
  flows->applyUpdate("dev-unknown");
  EXPECT_TRUE(updateFlows->calls().empty());
  EXPECT_TRUE(ui.ids().empty());
}

TEST_F(ConfigFlowsTest, HeadsetStatusReachesCallControlOnlyWhenSyncIsOn) {
  struct Case {
    std::vector<DeviceConfiguration> settings;
    int forwarded;
  };
  // The status is forwarded once for each sync feature that is enabled, so a headset with both the
  // Dect and the Trennic one on gives two identical calls. A headset without such a feature
  // forwards nothing.
  const std::vector<Case> cases = {
      {{feature("Headset_Status_Sync_Trennic", "Headset_Status_Sync_Enabled_Trennic")}, 1},
      {{feature("Headset_Status_Sync_Trennic", "Headset_Status_Sync_Disabled_Trennic")}, 0},
      {{feature("Headset_Status_Sync_Dect", "Headset_Status_Sync_Enabled_Dect"),
        feature("Headset_Status_Sync_Trennic", "Headset_Status_Sync_Enabled_Trennic")},
       2},
      {{}, 0},
  };
  for (const auto& c : cases) {
    auto headset = plug("dev-1")->clone();
    headset->device->DeviceInstance = "USB\\VID_1395";
    headset->configs = text(c.settings);
    agent()->addOrReplaceHeadset(headset);
    hub->clear();
    callControl->clear();
    auto msg = message(MSG_AA_DEVICE_STATUS_CHANGE);
    msg->mDeviceID = "dev-1";
    msg->Data = "InCall";
    flows->handleHeadsetStatusSync(msg);
    // The hub gets the status in all rows, whatever the sync settings say; only the way to call
    // control depends on them. The hub is addressed by the device id, call control by the device
    // instance.
    EXPECT_TRUE(hub->called("setDeviceStatus:dev-1,InCall"));
    int forwarded = 0;
    for (const auto& call : callControl->calls()) forwarded += call == "setHeadsetStatus:USB\\VID_1395,InCall";
    EXPECT_EQ(forwarded, c.forwarded);
  }
}

TEST_F(ConfigFlowsTest, ConnectionDetailsAreSentWithTheProductOfKnownDevices) {
  plug("dev-1");
  startSession();
  agent()->dispatchMessage([] {
    auto msg = message(MSG_IPC_DeviceConnectionDetails);
    msg->Data = R"([{"DeviceID":"dev-1","Type":"USB"},{"DeviceID":"dev-9","Type":"BT"}])";
    return msg;
  }());
  const auto sent = cloudSends(kRequestDeviceConnectionType);
  ASSERT_EQ(sent.size(), 1u);
  const auto body = web::json::value::parse(sent[0]);
  // The product is added from the headset list. dev-9 is not listed, so its entry goes out as it
  // came, without the field, and is not dropped.
  EXPECT_EQ(body.at(0).at("IProduct").as_string(), kProduct);
  EXPECT_EQ(body.at(0).at("Type").as_string(), "USB");
  EXPECT_FALSE(body.at(1).has_field("IProduct"));

  // Without details the device hub is asked; with none there nothing is sent.
  cloud->clear();
  // A message without data is a request to fetch the details. The hub has none scripted at this
  // point, so the flow logs that and sends nothing.
  agent()->dispatchMessage(message(MSG_IPC_DeviceConnectionDetails));
  EXPECT_TRUE(hub->called("getConnectionDetails"));
  EXPECT_TRUE(cloudSends(kRequestDeviceConnectionType).empty());
  EXPECT_TRUE(logs->hasText("Device Connection details is empty"));
  setHubAnswers([](auto& a) { a.connectionDetails = R"([{"DeviceID":"dev-1"}])"; });
  agent()->dispatchMessage(message(MSG_IPC_DeviceConnectionDetails));
  EXPECT_EQ(cloudSends(kRequestDeviceConnectionType).size(), 1u);
}

// --- busylight ---

class BusylightTest : public ConfigFlowsTest {
 protected:
  // Plugs a headset and then lists a copy with its own instance and exactly the given settings.
  // The hub still holds the standard settings from plug(), so it is the listed record that decides
  // what the busylight flows do.
  std::shared_ptr<CHeadsetInfo> plugLight(const std::string& id, const std::string& instance,
                                          std::vector<DeviceConfiguration> settings) {
    auto headset = plug(id)->clone();
    headset->device->DeviceInstance = instance;
    headset->configs = text(std::move(settings));
    agent()->addOrReplaceHeadset(headset);
    return headset;
  }
  // The busylight values written, in order.
  std::vector<std::string> lightWrites() {
    std::vector<std::string> values;
    for (const auto& w : hubWrites()) {
      // "writeDeviceConfiguration:" is 25 characters long. Taking that off the position of the
      // last comma gives the length of the records' text between the two.
      const auto configs = w.substr(std::string("writeDeviceConfiguration:").size(), w.rfind(',') - 25);
      for (const auto& c : DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(configs))) {
        values.push_back(c.FeatureName + "=" + c.FeatureValue);
      }
    }
    return values;
  }
};

TEST_F(BusylightTest, IntegrationValueFollowsTheDevicesSettings) {
  struct Case {
    std::string what;
    std::vector<DeviceConfiguration> settings;
    std::string instance;  // the softphone's device
    std::string written;   // "" for nothing
  };
  const std::string dci = "Busy_Light_Integration_Level_Trennic_Dci=";
  // A disabled light is off even when its level is automatic. "NA" releases the light and a fixed
  // level such as Red is passed on. An automatic light shows the softphone's status on the
  // softphone's own device, and elsewhere gets its automatic value as it is. The value is written
  // under the level feature's name with _Dci added; without that feature there is no write.
  const std::vector<Case> cases = {
      {"disabled light", {feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic"),
                          feature("Busy_Light_Trennic", "Busy_Light_Disabled_Trennic")}, "INST-1",
       dci + "Off_Busy_Light_Trennic"},
      {"not set", {feature("Busy_Light_Integration_Level_Trennic", "NA")}, "INST-1", dci + "SOFTPHONE_RELEASE"},
      {"fixed level", {feature("Busy_Light_Integration_Level_Trennic", "Red")}, "INST-1", dci + "Red"},
      {"automatic on the softphone's device", {feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic")},
       "INST-1", dci + "IN_CALL"},
      {"automatic elsewhere", {feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic")},
       "INST-2", dci + "Automatic_Busy_Light_Trennic"},
      {"no integration feature", {feature("Busy_Light_Trennic", "On")}, "INST-1", ""},
  };
  for (const auto& c : cases) {
    auto headset = plugLight("dev-1", "INST-1", c.settings);
    ScriptedCallControl::Answers answers;
    answers.softphoneInstance = c.instance;
    answers.softphoneStatus = "IN_CALL";
    callControl->setAnswers(answers);
    hub->clear();
    flows->ApplyBusyLight(headset, "", "");
    EXPECT_EQ(lightWrites(), c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.written})
        << c.what;
  }
  hub->clear();
  logs->clear();
  // A missing headset is a normal case, as a softphone may name an instance that is not listed. It
  // must end in a log line and not in a write.
  flows->ApplyBusyLight(nullptr, "", "");
  EXPECT_TRUE(logs->hasText("Headset with device instance is not found "));
  EXPECT_TRUE(hubWrites().empty());
}

TEST_F(BusylightTest, SoftphoneMovingToAnotherDeviceReleasesThePreviousOne) {
  const std::vector<DeviceConfiguration> automatic{
      feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic")};
  plugLight("dev-1", "INST-1", automatic);
  plugLight("dev-2", "INST-2", automatic);
  ScriptedCallControl::Answers answers;
  answers.softphoneInstance = "INST-1";
  answers.softphoneStatus = "AVAILABLE";
  // Call control knows the softphone on the first device when the event arrives. The difference
  // between that instance and the event's INST-2 is what tells the flow to release the first
  // light.
  callControl->setAnswers(answers);
  hub->clear();
  flows->onSoftphoneStatusChanged(web::json::value::parse(R"({"DeviceInstanceID":"INST-2","SFStatus":"BUSY"})"));
  // The first device shows the softphone away, the second one the new status.
  EXPECT_EQ(lightWrites(), (std::vector<std::string>{"Busy_Light_Integration_Level_Trennic_Dci=SOFTPHONE_AWAY",
                                                      "Busy_Light_Integration_Level_Trennic_Dci=BUSY"}));
  hub->clear();
  flows->onSoftphoneStatusChanged(web::json::value::parse(R"({"DeviceInstanceID":"INST-2","SFStatus":"AWAY"})"));
  // Only one write this time. INST-2 has become the softphone's device through the event before,
  // so there is no previous device to release.
  EXPECT_EQ(lightWrites(), std::vector<std::string>{"Busy_Light_Integration_Level_Trennic_Dci=AWAY"});
}

TEST_F(BusylightTest, SoftphoneMessageFlashesOnlyAnAutomaticLight) {
  struct Case {
    std::vector<DeviceConfiguration> settings;
    bool flashed;
  };
  // The flash needs both settings in the record: a busylight that is present and not disabled, and
  // an automatic level. With the light's own setting missing, as in the last row, nothing is
  // written.
  const std::vector<Case> cases = {
      {{feature("Busy_Light_Trennic", "On"), feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic")}, true},
      {{feature("Busy_Light_Trennic", "Busy_Light_Disabled_Trennic"),
        feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic")}, false},
      {{feature("Busy_Light_Trennic", "On"), feature("Busy_Light_Integration_Level_Trennic", "Red")}, false},
      {{feature("Busy_Light_Integration_Level_Trennic", "Automatic_Busy_Light_Trennic")}, false},
  };
  for (const auto& c : cases) {
    plugLight("dev-1", "INST-1", c.settings);
    hub->clear();
    flows->onSoftphoneMessage(web::json::value::parse(R"({"DeviceInstanceID":"INST-1"})"));
    EXPECT_EQ(lightWrites(), c.flashed ? std::vector<std::string>{"Busy_Light_Incoming_Events_Trennic=Busy_Light_Incoming_Message"}
                                       : std::vector<std::string>{});
  }
}

// --- call-control events ---

TEST_F(ConfigFlowsTest, CallControlReportsGoWithTheirCallTypes) {
  startSession();
  // The settings record's change is the call-control configuration report, not a device's.
  auto settings = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 0, 0);
  // This id marks the record as the agent's own settings. It sends the change down the
  // call-control report, with the settings text unchanged as the body, instead of the report for a
  // headset.
  settings->device->deviceId = kAgentSettingsProduct;
  settings->configs = text({feature("Default_Softphone_PLMX", "Zoom")});
  flows->sendConfigChangeEventToServer(settings);
  EXPECT_EQ(cloudSends(kRequestCallControlConfig), std::vector<std::string>{settings->configs});
  EXPECT_TRUE(cloudSends(kRequestDevicePlugged).empty());

  // A softphone list goes to the cloud only while the tenant collects softphone statistics.
  const std::string list = R"({"EventType":"3","ConnSP":[{"SPName":"Zoom","SPVendor":"Zoom","SPVersion":"6"}]})";
  flows->handleCCEvents(list);
  EXPECT_TRUE(cloudSends(kRequestSoftphoneList).empty());
  store->setTenantValue("CollectSoftPhoneStats", "True");
  // The tenant's values are held in variables, so the changed store value counts only after they
  // have been read again. The same list that was dropped above is then sent.
  agent()->initializeTenantConfigVariables();
  flows->handleCCEvents(list);
  ASSERT_EQ(cloudSends(kRequestSoftphoneList).size(), 1u);
  // Both sides are parsed so that spacing and the order of fields do not matter. The body is the
  // inner ConnSP array; the event's envelope is left behind.
  EXPECT_EQ(web::json::value::parse(cloudSends(kRequestSoftphoneList)[0]),
            web::json::value::parse(R"([{"SPName":"Zoom","SPVendor":"Zoom","SPVersion":"6"}])"));
}

TEST_F(ConfigFlowsTest, CallControlConnectionStateFollowsItsEvents) {
  agent();
  const auto event = [](int code) { return R"({"EventType":")" + std::to_string(code) + R"("})"; };
  // Event 9 sets the status to 2, 10 brings it back to 0 and 8 sets it to 1. The UI is told the
  // status as text. A second 9 changes nothing and is not told again.
  flows->handleCCEvents(event(9));
  flows->handleCCEvents(event(9));
  EXPECT_EQ(agent()->exposeCCInitStatus(), 2);
  ASSERT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_CC_STATE), 1) << "a repeated mismatch is told once";
  EXPECT_EQ(ui.calls().back().data, "2");
  flows->handleCCEvents(event(10));
  EXPECT_EQ(agent()->exposeCCInitStatus(), 0);
  ui.clear();
  flows->handleCCEvents(event(8));
  EXPECT_EQ(agent()->exposeCCInitStatus(), 1);
  ASSERT_EQ(ui.calls().size(), 1u);
  EXPECT_EQ(ui.calls()[0].data, "1");
  // The event for a lost connection also starts the retry, which the timer thread then carries
  // out.
  EXPECT_TRUE(agent()->callControlRetryRunning());
  flows->handleCCEvents("not json");
  // Text that is not JSON is caught and logged, and the handler returns. The count covers the
  // whole test, so the events before it must not have logged an exception either.
  EXPECT_EQ(logs->countAt(kLogException), 1);
}

// The retry and the update check share one timer thread. Connected at start, only the
// update check's half hour is waited for; a connection lost then brings the retry's
// minute in, and the retry comes at it.
TEST_F(ConfigFlowsTest, ARetryArmedWhileTheTimerWaitsForTheUpdateCheckComesAtItsOwnTime) {
  ScriptedCallControl::Answers answers;
  answers.connected = true;
  answers.serviceAvailable = true;
  callControl->setAnswers(answers);
  auto core = agent();
  core->dispatchMessage(message(MSG_AA_INITIALIZE_AGENT));
  // The timer thread has to be in its wait before the connection is lost. Otherwise it might see
  // the retry at once when it first works out its waiting time, and the case of a wait cut short
  // would not be tested.
  ASSERT_TRUE(clock->waitForWaitCount(1));
  ASSERT_FALSE(core->callControlRetryRunning());

  flows->handleCCEvents(R"({"EventType":"8"})");
  ASSERT_TRUE(core->callControlRetryRunning());
  // Moves the manual clock by the retry's time only, which is short of the update check's half
  // hour. That is why the update message must still be missing at the end.
  clock->advance(std::chrono::seconds(kCallControlRetrySeconds));
  const char* retried = "CallControl IPC Connection Retry Attempted";
  // The retry runs on the timer thread, so the test polls the log in real time, for 10000 steps of
  // a millisecond at most. The loop ends as soon as the line is there; the check after it turns a
  // timeout into a failure.
  for (int i = 0; i < 10000 && !logs->hasText(retried); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(logs->hasText(retried));
  EXPECT_FALSE(logs->hasText(" => Message Pushed : MSG_AA_HANDLE_UPDATE"));
}

TEST_F(ConfigFlowsTest, CallDetailsReachTheReportOnlyForAKnownHeadset) {
  auto headset = plug("dev-1")->clone();
  headset->device->DeviceInstance = "INST-1";
  headset->device->m_strProductGuid = "{G}";
  agent()->addOrReplaceHeadset(headset);
  // An empty instance and one that no headset has are treated alike: the details are dropped, as
  // there is no device to attach them to.
  for (const char* instance : {"", "INST-9"}) {
    flows->handleCCEvents(R"({"EventType":"7","CallDetails":{"DeviceInstanceID":")" + std::string(instance) + R"("}})");
  }
  const auto before = callControl->calls();
  EXPECT_EQ(std::count_if(before.begin(), before.end(),
                          [](const std::string& c) { return c.rfind("addCallDetails:", 0) == 0; }),
            0);
  flows->handleCCEvents(R"({"EventType":"7","CallDetails":{"DeviceInstanceID":"INST-1","Duration":"12"}})");
  std::string report;
  for (const auto& c : callControl->calls()) {
    // "addCallDetails:" has 15 characters; what follows is the JSON text.
    if (c.rfind("addCallDetails:", 0) == 0) report = c.substr(15);
  }
  ASSERT_FALSE(report.empty());
  const auto details = web::json::value::parse(report).at("CallDetails");
  // The flow adds the device's id, name, display name and product GUID to the details that came
  // in. Existing fields such as Duration have to come through unchanged.
  EXPECT_EQ(details.at("DeviceID").as_string(), "dev-1");
  EXPECT_EQ(details.at("DeviceName").as_string(), kProduct);
  EXPECT_EQ(details.at("DeviceDisplayName").as_string(), kProduct);
  EXPECT_EQ(details.at("DeviceGuid").as_string(), "{G}");
  EXPECT_EQ(details.at("Duration").as_string(), "12");
}

TEST_F(ConfigFlowsTest, OnlyKindZeroCallControlEventsAreQueued) {
  // The first argument is the kind of the event. Kind 3 is ignored, so of two calls with the same
  // text one message reaches the queue.
  agent()->onCallControlEvent(3, R"({"EventType":"9"})");
  agent()->onCallControlEvent(0, R"({"EventType":"9"})");
  // hasText() compares the whole text, so this fixes the format of the log entry. The entry shows
  // an empty Data although the event carried text: the content of a call-control event does not go
  // to the log.
  EXPECT_TRUE(logs->hasText("\naMsg->type=15\naMsg->mIProduct=\naMsg->mDeviceID=\naMsg->mDeviceAddress="
                            "\naMsg->updatefilePath=\naMsg->Data="));
  int pushed = 0;
  for (const auto& l : logs->lines()) pushed += l.context == "AgentCore::pushMessage";
  EXPECT_EQ(pushed, 1);
}

TEST_F(ConfigFlowsTest, EngineStartUpWaitsForTheConnection) {
  agent()->setCCConnState(CC_Connecting);
  // While the connection is still being made the flow only tells the UI the state, here 1 as text,
  // and leaves the engine alone. It has to be called again once the connection is there, as the
  // second half does.
  flows->initializeCCEngine();
  ASSERT_EQ(ui.calls().size(), 1u);
  EXPECT_EQ(ui.calls()[0].id, UIMessageID::MSG_IPC_UI_CB_CC_STATE);
  EXPECT_EQ(ui.calls()[0].data, "1");
  EXPECT_FALSE(callControl->called("onEngineConnected"));

  ui.clear();
  agent()->setCCConnState(CC_Connected);
  flows->initializeCCEngine();
  EXPECT_TRUE(callControl->called("onEngineConnected") && callControl->called("reloadSettings"));
  const auto ids = ui.ids();
  // Guards the index below: with fewer than two callbacks, size() - 2 would wrap around to a huge
  // unsigned number. Only the last two are compared, so other callbacks may come before them.
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[ids.size() - 2], UIMessageID::MSG_IPC_UI_CB_CC_READY);
  EXPECT_EQ(ids.back(), UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
}

TEST_F(ConfigFlowsTest, ModuleHeadsetRecordsTakeTheDeviceNames) {
  auto headset = plug("dev-1")->clone();
  headset->device->DeviceInstance = "INST-1";
  agent()->addOrReplaceHeadset(headset);
  auto moduleRecord = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 0, 0);
  moduleRecord->device->deviceName = "old name";
  ScriptedCallControl::Answers answers;
  // The module's records are found by device instance, not by device id, so the instance has to be
  // the same as in the listed headset.
  answers.moduleHeadsets["INST-1"] = moduleRecord;
  callControl->setAnswers(answers);
  agent()->setCCConnState(CC_Connected);
  auto recovering = headset->clone();
  recovering->device->m_deviceState = 3;
  // A recovering device does not give a reliable name, so its module record is left as it is. The
  // healthy headset of the same instance then updates it.
  flows->updateCCHSconfig(recovering);
  EXPECT_EQ(moduleRecord->device->deviceName, "old name");
  flows->updateCCHSconfig(headset);
  EXPECT_EQ(moduleRecord->device->deviceName, kProduct);
  // Puts the old name back so that the next check shows the work of mergeCCList(), which goes over
  // the listed headsets by itself, and not the result of the call before.
  moduleRecord->device->deviceName = "old name";
  flows->mergeCCList();
  EXPECT_EQ(moduleRecord->device->deviceName, kProduct);
}

TEST_F(ConfigFlowsTest, SoftphoneFeaturesFollowWhatTheHeadsetsSupport) {
  auto settings = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 0, 0);
  settings->device->deviceId = kAgentSettingsProduct;
  settings->configs = text({feature("Floating_Menu_PLMX", "Floating_Menu_Disabled_PLMX"),
                            feature("Always_Audio_PLMX", "Always_Audio_PLMX_Enabled")});
  auto headset = plug("dev-1")->clone();
  headset->softphoneFeatures = "Floating_Menu_PLMX_Extended,Mute_Sync";  // a longer entry still counts
  agent()->addOrReplaceHeadset(headset);
  ScriptedCallControl::Answers answers;
  answers.settingsHeadset = settings;
  answers.activeFeatures = {"Always_Audio_PLMX"};
  callControl->setAnswers(answers);
  // The headsets support the floating menu, which is not active, so it is switched on. No headset
  // supports Always_Audio_PLMX, which is active, so it is switched off.
  flows->ApplyHSSoftphoneFeatures(0);
  EXPECT_TRUE(callControl->called("buildFeatureConfiguration:Floating_Menu_PLMX,true"));
  EXPECT_TRUE(callControl->called("buildFeatureConfiguration:Always_Audio_PLMX,false"));

  callControl->clear();
  // Now the active features and the supported ones are the same. The module must not be asked to
  // build a configuration when nothing would change.
  answers.activeFeatures = {"Floating_Menu_PLMX"};
  callControl->setAnswers(answers);
  flows->ApplyHSSoftphoneFeatures(0);
  for (const auto& c : callControl->calls()) EXPECT_EQ(c.rfind("buildFeatureConfiguration", 0), std::string::npos) << c;

  ui.clear();
  // The menu callback depends on the setting in the module's record, not only on the headset's
  // support, so the record is switched to enabled before the call.
  settings->configs = text({feature("Floating_Menu_PLMX", "Floating_Menu_Enabled_PLMX")});
  flows->handleFloatingMenu(headset);
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_FLOATING_MENU});
}

TEST_F(ConfigFlowsTest, ACallControlChangeIsKeptInTheModulesRecord) {
  auto settings = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 0, 0);
  settings->device->deviceId = kAgentSettingsProduct;
  settings->configs = text({feature("Default_Softphone_PLMX", "Zoom"), feature("Floating_Menu_PLMX", "Floating_Menu_Disabled_PLMX")});
  auto headset = plug("dev-1")->clone();
  headset->softphoneFeatures = "Floating_Menu_PLMX";
  agent()->addOrReplaceHeadset(headset);
  ScriptedCallControl::Answers answers;
  answers.settingsHeadset = settings;
  callControl->setAnswers(answers);
  const auto listed = agent()->getHeadsetList().size();

  // A default softphone from the module and a feature the headsets support both land in
  // the module's record, and no headset list grows by it.
  flows->ApplyOnConfigChangeEvent("", feature("Default_Softphone_PLMX", "Teams"), 1, true);
  // Called with 1, where the test before passed 0. The result is also stored in the module's
  // record here, as the feature's name with _Enabled added, which is not the spelling the record
  // had before.
  flows->ApplyHSSoftphoneFeatures(1);
  const auto kept = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(settings->configs));
  std::map<std::string, std::string> values;
  for (const auto& k : kept) values[k.FeatureName] = k.FeatureValue;
  EXPECT_EQ(values["Default_Softphone_PLMX"], "Teams");
  EXPECT_EQ(values["Floating_Menu_PLMX"], "Floating_Menu_PLMX_Enabled");
  EXPECT_EQ(agent()->getHeadsetList().size(), listed);
  // The lookup still returns the very object the module holds. A copy put in its place would let
  // the agent and the module drift apart.
  EXPECT_EQ(agent()->FindDeviceFromDeviceID(kAgentSettingsProduct), settings);
}

TEST_F(ConfigFlowsTest, ASavedCallControlSettingIsWrittenThroughTheModuleAndKeptInItsRecord) {
  // The product table holds the call-control record's settings, as the agent ships it.
  const auto folder = root / "Ulvor" / "Ulvorlink";
  // Replaces the fixture's table, whose one product is a headset without any of these softphone
  // features.
  std::ofstream(folder / "appsettings.json") << R"({"products": [ { "productName": "AmbrithWindows",
      "productKey": "AmbrithWindows",
      "features": ["Default_Softphone_PLMX", "Floating_Menu_PLMX", "Always_Audio_PLMX"] } ]})";
  IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
  auto settings = std::make_shared<CHeadsetInfo>(std::make_shared<DeviceAdapter::AppDeviceInfo>(), 0, 0);
  settings->device->deviceId = kAgentSettingsProduct;
  settings->device->deviceName = kAgentSettingsProduct;
  settings->configs =
      text({feature("Default_Softphone_PLMX", "Zoom"), feature("Always_Audio_PLMX", "Always_Audio_Disabled_PLMX")});
  // The module answers the record with the value the SDK took.
  auto answered = settings->clone();
  answered->configs =
      text({feature("Default_Softphone_PLMX", "Zoom"), feature("Always_Audio_PLMX", "Always_Audio_Enabled_PLMX")});
  IPC_ConfigurationSetInfo answer;
  answer.HeadSet = CHeadsetInfo::ConvertHeadsetInfoToString(answered);
  ScriptedCallControl::Answers answers;
  answers.settingsHeadset = settings;
  answers.writeAnswer = IPC_ConfigurationSetInfo::ToJsonString(answer);
  callControl->setAnswers(answers);
  const auto listed = agent()->getHeadsetList().size();

  flows->saveChangedConfig(kAgentSettingsProduct, text({feature("Always_Audio_PLMX", "Always_Audio_Enabled_PLMX")}));
  bool written = false;
  for (const auto& c : callControl->calls()) {
    // Looks for the new value inside the write's text, since the rest of the record sent to the
    // module is not the subject here. The headset hub must not be written to for this id.
    written = written ||
              (c.rfind("writeCCConfiguration:", 0) == 0 && c.find("Always_Audio_Enabled_PLMX") != std::string::npos);
  }
  EXPECT_TRUE(written);
  EXPECT_TRUE(hubWrites().empty());
  EXPECT_EQ(ui.ids(), (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));
  // The module's record holds what was written; no list of the agent took it.
  EXPECT_EQ(valueOf(settings->configs, "Always_Audio_PLMX"), "Always_Audio_Enabled_PLMX");
  // Saving one setting keeps the others: the set from the UI held only Always_Audio_PLMX, and the
  // default softphone is still in the record.
  EXPECT_EQ(valueOf(settings->configs, "Default_Softphone_PLMX"), "Zoom");
  EXPECT_EQ(agent()->getHeadsetList().size(), listed);
}

// --- video devices ---

TEST_F(ConfigFlowsTest, VideoCaptureIsReadFromTheCapabilityList) {
  struct Case {
    std::string capabilities;
    bool video;
  };
  // A camera is recognised by an entry named exactly "Video", in that case, whose supports_capture
  // is true. It may stand anywhere in the list. An empty text, null and an empty array are
  // ordinary values of other devices and have to give false.
  const std::vector<Case> cases = {
      {"", false},
      {"null", false},
      {"[]", false},
      {R"([{"Capability":"Audio","Attributes":{}},{"Capability":"Video","Attributes":{"supports_capture":true}}])", true},
      {R"([{"Capability":"video","Attributes":{"supports_capture":true}}])", false},
      {R"([{"Capability":"Video","Attributes":{"supports_capture":false}}])", false},
  };
  for (const auto& c : cases) {
    auto camera = plug("cam-1")->clone();
    camera->device->DeviceCapabilities = c.capabilities;
    EXPECT_EQ(flows->CheckForVideoDevice(camera), c.video) << c.capabilities;
  }
}

TEST_F(ConfigFlowsTest, SecondCameraOfAModelIsAnnounced) {
  auto first = plug("cam-1");
  EXPECT_FALSE(flows->MultipleVideoDeviceMsg(first));
  EXPECT_TRUE(ui.ids().empty());
  // Both come from plug() and so have the same product id, which is what makes them one model. The
  // second gets another name to show that the name is not compared and that the notice carries the
  // newer camera's.
  auto second = plug("cam-2")->clone();
  second->device->deviceName = "Second camera";
  agent()->addOrReplaceHeadset(second);
  EXPECT_TRUE(flows->MultipleVideoDeviceMsg(second));
  ASSERT_EQ(ui.calls().size(), 1u);
  EXPECT_EQ(ui.calls()[0].id, UIMessageID::MSG_IPC_UI_CB_MULTIPLE_CAMERAS);
  const auto notice = web::json::value::parse(ui.calls()[0].data);
  EXPECT_EQ(notice.at("deviceName").as_string(), "Second camera");
  EXPECT_EQ(notice.at("productId").as_integer(), kProductId);
}

TEST_F(ConfigFlowsTest, ZoomIsReadBackOnlyAfterASuccessfulZoomReset) {
  auto camera = plug("cam-1")->clone();
  camera->configs = text({feature("Zoom_Factor", "300")});
  agent()->addOrReplaceHeadset(camera);
  setHubAnswers([](auto& a) { a.deviceFeatures = text({feature("Zoom_Factor", "100")}); });
  // Panning changes no stored setting, so nothing is read back after it. A zoom reset does, and
  // the device alone knows the new factor; the hub's 100 then replaces the 300 in the list.
  flows->ApplyPanTiltVideoConfig("cam-1", "panLeft", "5");
  flows->ApplyPanTiltVideoConfig("cam-1", "resetZoom", "");
  int reads = 0;
  for (const auto& c : hub->calls()) reads += c.rfind("readDeviceConfiguration:", 0) == 0;
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(valueOf(listedConfigs("cam-1"), "Zoom_Factor"), "100");
  // One callback for two calls: the UI gets the video settings again only where they were read
  // anew.
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_VIDEO_SETTINGS});
}

TEST_F(ConfigFlowsTest, VideoResetAnswersTheUi) {
  plug("cam-1");
  flows->videodeviceresetConfig("cam-1");
  EXPECT_TRUE(hub->called("resetVideoDeviceConfiguration"));
  // The new settings come before the message that they were saved, and the refresh is last. For an
  // unknown id the UI still gets an answer, so that it does not wait.
  EXPECT_EQ(ui.ids(), (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_VIDEO_SETTINGS, UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED,
                                        UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));
  ui.clear();
  flows->videodeviceresetConfig("cam-unknown");
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED});
}

// --- support status ---

TEST_F(ConfigFlowsTest, SupportStatusAndItsNotice) {
  struct Case {
    std::string what;
    int deviceState;
    bool dciSupported;
    int whitelist;
    int status;
    int notice;  // UI callback id; 0 for none
  };
  // The device's state is looked at first: recovery gives 3 and no notice. A device that is not
  // managed gives 2 even if the whitelist answers 0. Otherwise the whitelist's answer is the
  // status.
  const std::vector<Case> cases = {
      {"recovery wins over the whitelist", 3, true, 0, 3, 0},
      {"supported", 1, true, 0, 0, 0},
      {"after an upgrade", 1, true, 1, 1, UIMessageID::MSG_IPC_UI_CB_DEVICE_NEEDS_UPGRADE},
      {"unknown firmware", 1, true, 2, 2, UIMessageID::MSG_IPC_UI_CB_DEVICE_NOT_SUPPORTED},
      {"not a managed device", 1, false, 0, 2, UIMessageID::MSG_IPC_UI_CB_DEVICE_NOT_SUPPORTED},
  };
  store->setTenantValue("NotSupportMessage", "Ask IT");
  store->setTenantValue("UpgradeSupportMessage", "Update first");
  // The notices' texts are read from the store into the agent's variables here, so both values
  // have to be set before.
  agent()->initializeTenantConfigVariables();
  auto whiteList = std::dynamic_pointer_cast<standins::StandinDeviceWhiteList>(IOCCManager::Resolve<IDeviceWhiteList>());
  for (const auto& c : cases) {
    auto headset = plug("dev-1")->clone();
    headset->device->m_deviceState = c.deviceState;
    headset->device->isDCISupported = c.dciSupported;
    whiteList->setFirmwareStatus(c.whitelist);
    // The status is stored in the headset because the notice is chosen from that field and not
    // worked out again.
    headset->IsDeviceSupported = flows->getDeviceSupportedStatus(headset);
    EXPECT_EQ(headset->IsDeviceSupported, c.status) << c.what;
    ui.clear();
    flows->handleDeviceSupportedStatus(headset);
    const auto calls = ui.calls();
    if (c.notice == 0) {
      EXPECT_TRUE(calls.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls[0].id, c.notice) << c.what;
    const auto notice = web::json::value::parse(calls[0].data);
    EXPECT_EQ(notice.at("DeviceID").as_string(), "dev-1");
    // Status 1 takes the tenant's upgrade text and status 2 the one for unsupported devices. A
    // support address is part of the second notice only.
    EXPECT_EQ(notice.at("CustomMessage").as_string(), c.status == 1 ? "Update first" : "Ask IT") << c.what;
    EXPECT_EQ(notice.has_field("SupportEmail"), c.status == 2) << c.what;
  }
}

TEST_F(ConfigFlowsTest, MissingTenantNoticeSendsNothing) {
  auto headset = plug("dev-1")->clone();
  headset->IsDeviceSupported = 2;
  // Reads the variables while the store has no notice texts. The flow then logs one exception and
  // does not show the user an empty notice.
  agent()->initializeTenantConfigVariables();
  // Counted before the call because the set-up may have logged exceptions of its own; the
  // difference of one belongs to the flow.
  const auto before = logs->countAt(kLogException);
  flows->handleDeviceSupportedStatus(headset);
  EXPECT_TRUE(ui.ids().empty());
  EXPECT_EQ(logs->countAt(kLogException), before + 1);
}

TEST_F(ConfigFlowsTest, IncompatiblePopUpIsAskedForAfterItsDelay) {
  // The number of waits is taken before the push. The waiter has to be inside its wait when the
  // clock moves, and the count going up by one shows that it is.
  const int waits = clock->waitCount();
  agent()->pushMsgForShowIncompatiblePopUp();
  ASSERT_TRUE(clock->waitForWaitCount(waits + 1));
  EXPECT_FALSE(logs->hasText(" => Message Pushed : MSG_AA_SHOW_INCOMPATIBLE_POP_UP"));
  clock->advance(std::chrono::milliseconds(kIncompatiblePopUpDelayMs));
  // The message is pushed by another thread after the clock has moved, so the log is polled in
  // real time, for at most 1000 steps of 10 milliseconds.
  for (int i = 0; i < 1000 && !logs->hasText(" => Message Pushed : MSG_AA_SHOW_INCOMPATIBLE_POP_UP"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logs->hasText(" => Message Pushed : MSG_AA_SHOW_INCOMPATIBLE_POP_UP"));
}

// --- reports ---

TEST_F(ConfigFlowsTest, ReportsSkipInvalidAndCorruptDevices) {
  startSession();
  auto headset = plug(kInvalidDeviceId);
  flows->sendDeviceConnectEvent(headset);
  flows->sendDisconnectEvent(headset);
  auto corrupt = plug("dev-2")->clone();
  // State 3 makes the device corrupt for the reports. Neither its connection nor its removal is
  // sent, because a device in that state may not give its true data.
  corrupt->device->m_deviceState = 3;
  flows->sendDeviceConnectEvent(corrupt);
  flows->sendDisconnectEvent(corrupt);
  EXPECT_TRUE(cloudSends(kRequestDevicePlugged).empty());
  EXPECT_TRUE(cloudSends(kRequestDeviceUnplugged).empty());
  EXPECT_TRUE(logs->has(kLogInfo, "Device is corrupt"));

  auto adapter = plug("dev-3")->clone();
  // With 1 in this field a settings change is not reported, with 2 it is. The count of one after
  // both calls shows that the first one sent nothing.
  adapter->ifwAdapter = 1;
  flows->sendConfigChangeEventToServer(adapter);
  EXPECT_TRUE(cloudSends(kRequestDevicePlugged).empty());
  adapter->ifwAdapter = 2;
  flows->sendConfigChangeEventToServer(adapter);
  flows->sendDisconnectEvent(adapter);
  EXPECT_EQ(cloudSends(kRequestDevicePlugged).size(), 1u);
  EXPECT_EQ(cloudSends(kRequestDeviceUnplugged).size(), 1u);
}

TEST_F(ConfigFlowsTest, ConnectReportDropsThePairingListFeatureOnce) {
  startSession();
  auto headset = plug("dev-1")->clone();
  // The feature is listed twice with different values to show which goes: the first is removed and
  // the second stays in the report. The removal stops at the first match.
  headset->configs = text({feature("Pairing_List_Handling_Duplex_BT", "a"), feature("Ring_Tone", "Tone1"),
                           feature("Pairing_List_Handling_Duplex_BT", "b")});
  flows->sendDeviceConnectEvent(headset);
  const auto body = web::json::value::parse(cloudSends(kRequestDevicePlugged).at(0));
  const auto settings = body.at("DeviceInfo").at("ConfigSettings").serialize();
  EXPECT_EQ(settings.find("\"a\""), std::string::npos);
  EXPECT_NE(settings.find("\"b\""), std::string::npos);
  EXPECT_TRUE(body.has_field("IPAddress"));
}

TEST_F(ConfigFlowsTest, HeartbeatWithoutTokenResetsTheUpdateCheck) {
  startSession();
  cloud->setSendResult(kRequestQueuedWithoutToken);
  // With the state at 1, a heartbeat that is queued without a token sets it back to 0 and tells
  // the UI. The second heartbeat finds 0 and tells nothing, but it is sent all the same.
  agent()->setHeartbeatState(1);
  flows->sendHeartBeat();
  EXPECT_EQ(agent()->heartbeatState(), 0);
  EXPECT_EQ(ui.ids(), (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING}));
  ui.clear();
  flows->sendHeartBeat();
  EXPECT_TRUE(ui.ids().empty());
  EXPECT_EQ(cloudSends(kRequestHeartbeat).size(), 2u);
}

// --- voice-prompt language changes ---

constexpr const char* kVpFeature = "Voice_Prompt_Language_Lomvast";
constexpr const char* kGerman = "Voice_Prompt_German_Lomvast";

// The update service's package store as the language change sees it: the stored
// package for a firmware (asked with the language's value) and the stand-alone package
// of a language (asked with its code), and the offered package's details.
class PackageStore : public standins::StandinAgentUpdates {
 public:
  // The flag selects the answer: the package stored for the firmware, or the stand-alone one. The
  // question is kept with all its arguments, since the two are asked with different spellings of
  // the language, the feature value first and the code second.
  std::string getVoicePromptVersion(const std::string& name, const utility::string_t& language,
                                    const std::string& version, bool exactForFirmware) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(name + "|" + language + "|" + version + "|" + (exactForFirmware ? "1" : "0"));
    return exactForFirmware ? forFirmware_ : package_;
  }
  // Puts the product key into the details, so that the package check can show for which product
  // they were fetched.
  web::json::value getUpdateDetails(const utility::string_t& productKey) override {
    auto details = web::json::value::object();
    details["Product"] = web::json::value::string(productKey);
    return details;
  }
  // Also forgets the questions asked so far, so that each row of a test starts with an empty
  // record.
  void setPaths(std::string forFirmware, std::string package) {
    std::lock_guard lock(mutex_);
    forFirmware_ = std::move(forFirmware);
    package_ = std::move(package);
    asked_.clear();
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::string forFirmware_;
  std::string package_;
  std::vector<std::string> asked_;
};

// The configuration store's package check: answers as told and keeps what it was asked.
class PackageCheck : public IValidatePackage {
 public:
  // Differs from the last override in more than case. These two answer false, so a flow that used
  // one of them would fail the change and the test with it.
  bool validateDownload(const std::string&, const std::string&, const utility::string_t&, std::string&) override {
    return false;
  }
  bool validatePackage(const std::string&, const web::json::value&, const utility::string_t&, std::string&) override {
    return false;
  }
  bool ValidatePackage(const std::string& folder, const web::json::value& details, const utility::string_t& product,
                       std::string& text) override {
    std::lock_guard lock(mutex_);
    // Joins all four arguments into one text, so a test can compare the folder, the offer's
    // details, the product and the marker in a single line.
    asked.push_back(folder + "|" + utility::conversions::to_utf8string(details.serialize()) + "|" + product + "|" + text);
    return valid;
  }
  std::mutex mutex_;
  bool valid = true;
  std::vector<std::string> asked;
};

class VoicePromptChangeTest : public ConfigFlowsTest {
 protected:
  void registerDoubles(ioc::ContainerBuilder& builder) override {
    builder.registerType<PackageStore>().as<IAgentUpdates>().singleInstance();
    builder.registerType<PackageCheck>().as<IValidatePackage>().singleInstance();
  }
  void SetUp() override {
    ConfigFlowsTest::SetUp();
    packages = std::dynamic_pointer_cast<PackageStore>(IOCCManager::Resolve<IAgentUpdates>());
    check = std::dynamic_pointer_cast<PackageCheck>(IOCCManager::Resolve<IValidatePackage>());
    ASSERT_TRUE(packages && check);
    // Plugged after the doubles are resolved and before the session starts, so that the start
    // clears whatever the plugging sent or told the UI.
    plug("vp-1");
    startSession();
  }

  // The headset as listed, with or without voice-prompt support.
  std::shared_ptr<CHeadsetInfo> headset(bool vpSupported) {
    // Works on a copy and lists it again, as the flows do themselves. The copy is returned, and it
    // has to be requested after any change to the list that the test wants to see.
    auto listed = agent()->FindDeviceFromDeviceID("vp-1")->clone();
    listed->device->isVoicePromptSupported = vpSupported;
    agent()->replaceListed(listed);
    return listed;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    const std::string prefix = "handleFwEventsCallback:";
    for (const auto& c : updateFlows->calls()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
    }
    return out;
  }
  std::vector<std::string> featureWrites() const {
    std::vector<std::string> out;
    for (const auto& c : hub->calls()) {
      if (c.rfind("setDeviceFeature:", 0) == 0) out.push_back(c);
    }
    return out;
  }

  std::shared_ptr<PackageStore> packages;
  std::shared_ptr<PackageCheck> check;
};

TEST_F(VoicePromptChangeTest, EachRoadWritesAsksOrRefuses) {
  // The two texts the rows expect again and again: the direct write of the language, and the
  // reason given to the caller when the change is refused.
  const std::string write = std::string("setDeviceFeature:") + kVpFeature + "," + kGerman;
  const std::string refusal = std::string("Unable_To_Set : ") + kVpFeature;
  const std::string forFirmware120 = "/var/vp/Zephyr 70/Zephyr_VP_DE_1.2.0.bin";
  const std::string forFirmware130 = "/var/vp/Zephyr 70/Zephyr_VP_DE_1.3.0.bin";
  const std::string package = "/var/vp/packages/de/Zephyr_VP_DE_1.3.0.bin";
  // The rows name only the fields in which they differ. The defaults stand for a device with
  // prompt support, an intact package, a write the device accepts and a change by the user; an
  // empty string means that nothing is stored, named or reported.
  struct Case {
    std::string what{};
    bool vpSupported = true;
    std::string forFirmware{};    // the stored package for the firmware
    std::string cloudVersion{};   // what the cloud names when nothing is stored
    std::string onDevice{};       // the version of the device's German prompts
    int featureResult = 0;      // the device's answer to the write
    std::string package{};        // the stand-alone package
    bool valid = true;          // the package check's answer
    ConfigApplySource source = UserChange;
    Preference preference = Preference::User;
    std::string reasonsBefore{};
    // expected
    std::vector<std::string> writes{};
    std::vector<std::string> events{};
    std::string reasons{};
    int notFoundCallbacks = 0;
    std::string checkedFolder{};
  };
  // The version is taken from the file name: Zephyr_VP_DE_1.2.0.bin gives 1.2.0. If the device
  // already has German prompts of that version, the language is simply written. With 1.3.0 asked
  // for and 1.2.0 on the device, the package is needed. The events then mean: 6 written, 7 refused
  // by the device, 8 package ready for confirmation, 9 no package, 21 damaged package. The third
  // field of event 8 is 1 for the user's change and 0 for the tenant's.
  const std::vector<Case> cases = {
      {.what = "prompts of that language at the version the firmware takes", .forFirmware = forFirmware120,
       .onDevice = "1.2.0", .writes = {write}, .events = {"6,,0,SNvp-1"}},
      {.what = "device refuses the language", .forFirmware = forFirmware120, .onDevice = "1.2.0",
       .featureResult = 10000, .writes = {write}, .events = {"7,,0,SNvp-1"}, .reasons = refusal},
      {.what = "older prompts need the package, the user confirms", .forFirmware = forFirmware130,
       .onDevice = "1.2.0", .package = package, .events = {"8,,1,SNvp-1"}, .checkedFolder = "/var/vp/packages/de"},
      {.what = "the tenant's change asks without the user's mark", .forFirmware = forFirmware130, .onDevice = "1.2.0",
       .package = package, .source = TenantConfig, .preference = Preference::Tenant, .events = {"8,,0,SNvp-1"},
       .checkedFolder = "/var/vp/packages/de"},
      {.what = "a damaged package fails the change", .forFirmware = forFirmware130, .package = package,
       .valid = false, .events = {"21,,0,SNvp-1"}, .reasons = refusal, .checkedFolder = "/var/vp/packages/de"},
      {.what = "no package for the user's own change", .forFirmware = forFirmware130, .events = {"9,,0,SNvp-1"},
       .reasons = refusal},
      {.what = "no package for the tenant's change", .forFirmware = forFirmware130, .source = TenantConfig,
       .preference = Preference::Tenant, .reasons = refusal},
      {.what = "the cloud names the version", .cloudVersion = "1.3.0", .package = package,
       .events = {"8,,1,SNvp-1"}, .checkedFolder = "/var/vp/packages/de"},
      {.what = "no version for a device with prompts, the user's change", .reasons = refusal,
       .notFoundCallbacks = 1},
      {.what = "no version for a device with prompts, the tenant's change", .source = TenantConfig,
       .reasons = refusal},
      {.what = "no version, device without prompt support", .vpSupported = false, .writes = {write},
       .events = {"6,,0,SNvp-1"}},
      {.what = "a refused reset leaves the reasons as they are", .source = Reset, .notFoundCallbacks = 0},
      {.what = "a refusal joins the earlier failures", .source = TenantConfig,
       .reasonsBefore = "Unable_To_Set : Ring_Tone", .reasons = std::string("Unable_To_Set : Ring_Tone,") + kVpFeature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The flows object is shared by all rows and keeps a change that waits for confirmation. Left
    // in place, the data of one row could carry over into the next.
    flows->VPChangeVariables.reset();
    hub->clear();
    updateFlows->clear();
    ui.clear();
    check->asked.clear();
    check->valid = c.valid;
    packages->setPaths(c.forFirmware, c.package);
    cloud->setVoicePromptVersion(c.cloudVersion);
    setHubAnswers([&](auto& a) {
      a.voicePromptVersion = c.onDevice;
      a.featureResult = c.featureResult;
    });
    auto record = feature(kVpFeature, kGerman, c.preference);
    // In and out: the text holds the failures met so far, and a refusal adds the feature. After an
    // earlier failure only the name is added, behind a comma, so the text keeps a single prefix.
    std::string reasons = c.reasonsBefore;
    flows->ChangeVoicePromptLanguage(record, headset(c.vpSupported), c.source, reasons);

    EXPECT_EQ(featureWrites(), c.writes);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(reasons, c.reasons);
    // The reasons show a refusal except for a reset, which is refused in its row without adding
    // one. A refused record comes back with empty name and value, which tells the caller that
    // there is nothing left to apply.
    const bool refused = c.reasons != c.reasonsBefore || c.source == Reset;
    EXPECT_EQ(record.FeatureName.empty(), refused);
    EXPECT_EQ(record.FeatureValue.empty(), refused);
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_VP_VERSION_NOT_FOUND), c.notFoundCallbacks);
    if (c.checkedFolder.empty()) {
      EXPECT_TRUE(check->asked.empty());
    } else {
      ASSERT_EQ(check->asked.size(), 1u);
      // The folder is the package path up to the last separator, and VP_DE is the prefix VP_ with
      // the language's code. The details are those PackageStore made for this product.
      EXPECT_EQ(check->asked[0], c.checkedFolder + R"(|{"Product":"Zephyr 70"}|Zephyr 70|VP_DE)");
    }
    // None of these roads leaves the mark set, not even the ones that end with a question to the
    // user. The change counts as in progress only once it has been confirmed.
    EXPECT_FALSE(flows->VPChangeVariables.isVPChangeInProgress.load());
  }
}

TEST_F(VoicePromptChangeTest, PackageRoadKeepsTheChangeForTheUisConfirmation) {
  packages->setPaths("/var/vp/Zephyr 70/Zephyr_VP_DE_1.3.0.bin", "/var/vp/packages/de/Zephyr_VP_DE_1.3.0.bin");
  standins::StandinAgentUpdates::Answers offers;
  // The key is the product, _VP_ and the language's feature value. 1.1.0 is older than the 1.3.0
  // the firmware takes, so this offer must not win over it.
  offers.newVersions[std::string("Zephyr 70_VP_") + kGerman] = "1.1.0";
  updates->setAnswers(offers);
  auto record = feature(kVpFeature, kGerman, Preference::User);
  std::string reasons;
  flows->ChangeVoicePromptLanguage(record, headset(true), UserChange, reasons);
  // Two questions in this order. The first asks by feature value for the headset's firmware 2.1.0;
  // the file name in its answer gives 1.3.0. The second asks by the code DE for the stand-alone
  // package of that version.
  EXPECT_EQ(packages->asked(), (std::vector<std::string>{std::string("Zephyr 70|") + kGerman + "|2.1.0|1",
                                                         "Zephyr 70|DE|1.3.0|0"}));
  EXPECT_TRUE(hub->called("getVoicePromptVersion:SNvp-1,DE"));
  // What the later steps need once the user confirms. The change is not carried out here, so these
  // fields are the only link between the question and the answer, and a missing one would surface
  // only then.
  const auto& vp = flows->VPChangeVariables;
  EXPECT_EQ(vp.deviceID, "vp-1");
  EXPECT_EQ(vp.vpFeatureName, kVpFeature);
  EXPECT_EQ(vp.selectedlanguage, kGerman);
  EXPECT_EQ(vp.compatibleVPVersionForFw, "1.3.0");
  EXPECT_EQ(vp.componentFilePath, "/var/vp/packages/de/Zephyr_VP_DE_1.3.0.bin");
  EXPECT_EQ(vp.applicableVPOnlyVersion, "");
  EXPECT_EQ(vp.configSource, UserChange);
  EXPECT_EQ(vp.vpPreference, 1);
  EXPECT_TRUE(reasons.empty());

  // A stand-alone package newer than the firmware's leaves no firmware version behind.
  offers.newVersions[std::string("Zephyr 70_VP_") + kGerman] = "1.4.0";
  // 1.4.0 is newer than the firmware's 1.3.0, so the stored firmware version is emptied. The
  // package itself is still asked for with 1.3.0, as the last line shows.
  updates->setAnswers(offers);
  auto again = feature(kVpFeature, kGerman, Preference::User);
  flows->ChangeVoicePromptLanguage(again, headset(true), UserChange, reasons);
  EXPECT_EQ(flows->VPChangeVariables.compatibleVPVersionForFw, "");
  EXPECT_EQ(packages->asked().back(), "Zephyr 70|DE|1.3.0|0");
}

TEST_F(VoicePromptChangeTest, PackageWithoutFolderIsCheckedWhole) {
  // There is no separator in the name, so the whole name is handed to the check as the folder.
  // With a path the part before the last separator is used, here /vp/de, and a failed check is
  // logged with that folder.
  EXPECT_TRUE(flows->ValidateVoicePromptLanguageFWFiles("Zephyr_VP_DE_1.3.0.bin", "VP_DE", kProduct));
  check->valid = false;
  EXPECT_FALSE(flows->ValidateVoicePromptLanguageFWFiles("/vp/de/x.bin", "VP_", kProduct));
  ASSERT_EQ(check->asked.size(), 2u);
  EXPECT_EQ(check->asked[0].substr(0, check->asked[0].find('|')), "Zephyr_VP_DE_1.3.0.bin");
  EXPECT_EQ(check->asked[1].substr(0, check->asked[1].find('|')), "/vp/de");
  EXPECT_TRUE(logs->has(kLogError, "Hash validation failed for Voice Prompt : /vp/de"));
}

// The pipeline hands the language to the change and folds the device's answer back only
// when the change was refused; the tenant is told which feature failed.
TEST_F(VoicePromptChangeTest, RefusedLanguageOfATenantConfigurationIsReportedAsFailed) {
  headset(true);
  tenantConfigures({feature("Mute_Tone", "Off", Preference::Tenant),
                    feature("Voice_Prompt_Language_Q", "Voice_Prompt_German_Q", Preference::Tenant)});
  // The device takes a language only through its own write.
  setHubAnswers([](auto& a) { a.failedFeatures = {"Voice_Prompt_Language_Q"}; });
  agent()->dispatchMessage(message(MSG_AA_HANDLE_DEVICE_CONFIG));
  // The write of the settings goes out once, but the language is not written on its own: neither
  // the store nor the cloud names a version, and this device has prompt support, so the change is
  // refused.
  EXPECT_EQ(hubWrites().size(), 1u);
  EXPECT_TRUE(featureWrites().empty());
  const auto report = web::json::value::parse(cloudSends(kRequestConfigUpdateAck).at(0));
  EXPECT_EQ(report.at("Status").as_string(), "Failed");
  ASSERT_EQ(report.at("Reason").size(), 1u);
  // Mute_Tone was taken, so the failed language is the only reason, given by its bare name. One
  // refused feature makes the status of the whole configuration Failed.
  EXPECT_EQ(report.at("Reason").at(0).as_string(), "Voice_Prompt_Language_Q");
  EXPECT_EQ(valueOf(listedConfigs("vp-1"), "Mute_Tone"), "Off");
  // A refused language must not appear as the current one in the list, which is why the device's
  // answer is folded back in this case.
  EXPECT_EQ(valueOf(listedConfigs("vp-1"), "Voice_Prompt_Language_Q"), "English");

  // A device without prompt support takes the language directly; the answer is left to
  // the success event.
  hub->clear();
  cloud->clear();
  // The same configuration and the same lack of a version, but the device has no prompt support.
  // The language is then written directly, event 6 reports it and the tenant is told Success.
  headset(false);
  agent()->dispatchMessage(message(MSG_AA_HANDLE_DEVICE_CONFIG));
  EXPECT_EQ(featureWrites(), std::vector<std::string>{"setDeviceFeature:Voice_Prompt_Language_Q,Voice_Prompt_German_Q"});
  EXPECT_EQ(events(), std::vector<std::string>{"6,,0,SNvp-1"});
  EXPECT_EQ(web::json::value::parse(cloudSends(kRequestConfigUpdateAck).at(0)).at("Status").as_string(), "Success");
}

}  // namespace
}  // namespace agenttest
