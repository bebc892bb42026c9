// The device hub's connect, disconnect and state-change events on the real handlers:
// which devices are listed, what the UI and the cloud are told, how a base station's
// docked headsets go with it, and how same-model display names are numbered.
// The test frame first: gtest comes before cpprest.
#include "AgentTestSupport.h"

#include <fstream>

#include "AgentCore/AgentConfigFlows.h"
#include "CoreUtil/IEncryptDecrypt.h"
#include "AgentDeviceHub/IAppDeviceListener.h"

namespace agenttest {
namespace {

constexpr const char* kProduct = "Zephyr 70";
// 0x4A10 is 18960 and 0x0825 is 2085, the productId values written to the settings in SetUp(). The
// constants and the JSON must change together, or the product table no longer knows these devices.
constexpr int kProductId = 0x4A10;
constexpr const char* kOtherProduct = "Webcam C9";
constexpr int kOtherProductId = 0x0825;
constexpr int kMakerVendor = 5013;
constexpr int kOtherVendor = 0x046D;

class DeviceEventsTest : public AgentFixture {
 protected:
  // gtest runs SetUp() after the constructor, so the flag is already in place when
  // AgentFixture::SetUp() runs.
  DeviceEventsTest() { realFlows = true; }

  // The order matters: the product table is written and reloaded before any device connects, the
  // session then brings up the cloud client, and the recorded calls are cleared last so that a
  // test counts only its own.
  void SetUp() override {
    AgentFixture::SetUp();
    auto settings = web::json::value::parse(R"({
      "products": [ { "productName": "Zephyr 70", "productKey": "Zephyr 70", "productId": 18960,
                      "displayName": "Zephyr 70", "userPreferences": true, "features": ["Ring_Tone"] },
                    { "productName": "Webcam C9", "productKey": "Webcam C9", "productId": 2085 },
                    { "productName": "Zephyr Base", "productKey": "Zephyr_Base_70", "productId": 206 } ]
    })");
    const auto folder = root / "Ulvor" / "Ulvorlink";
    // An ofstream does not create folders, so the folder has to exist before the file is opened.
    std::filesystem::create_directories(folder);
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before reloadSettingsData() is called.
    std::ofstream(folder / "appsettings.json") << settings.serialize();
    IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
    // The cast yields null if the container holds some other implementation. The assertion then
    // fails the setup and gtest skips the test body.
    flows = std::dynamic_pointer_cast<AgentConfigFlows>(IOCCManager::Resolve<IAgentConfigFlows>());
    ASSERT_TRUE(flows);
    // A user session brings up the cloud client the reports go to.
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    agent()->UpdateUserAndProxyDetails(details);
    ASSERT_TRUE(agent()->cloudClient());
    cloud->clear();
    ui.clear();
  }

  // Defaults give a USB device in state 1 with no base; the recovery tests pass state 3. The
  // serial is the id with SN in front, so hs-1 has the serial SNhs-1.
  static std::shared_ptr<DeviceAdapter::AppDeviceInfo> device(const std::string& id, bool usb = true, int state = 1,
                                                              const std::string& base = "") {
    auto d = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    d->deviceId = id;
    d->deviceName = kProduct;
    d->productId = kProductId;
    d->VendorId = kMakerVendor;
    d->serialNo = "SN" + id;
    d->m_deviceState = state;
    d->iIsUsb = usb;
    d->baseDeviceId = base;
    return d;
  }

  // deviceId stays empty here. A test finds the serial in its place once the device is listed.
  static std::shared_ptr<DeviceAdapter::AppDeviceInfo> otherDevice(const std::string& serial) {
    auto d = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    d->deviceName = kOtherProduct;
    d->productId = kOtherProductId;
    d->VendorId = kOtherVendor;
    d->serialNo = serial;
    d->iIsUsb = true;
    d->m_deviceState = 1;
    return d;
  }

  // Calls the handler directly and not through a message, so a test can check the outcome on its
  // next line.
  void connect(std::shared_ptr<DeviceAdapter::AppDeviceInfo> d) { agent()->handleHSEvents(kHubDeviceConnected, d); }

  // The disconnect as the agent thread routes message 1006's maker form: the listed record.
  void disconnect(const std::string& id) {
    auto msg = message(MSG_IPC_DeviceDisconnected);
    // The message carries a record built from the id and the defaults alone: USB, state 1, no
    // base. What a test expects of a wireless or docked headset must therefore come from the
    // record the agent has listed.
    msg->Data = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device(id));
    agent()->dispatchMessage(msg);
  }

  // Ids come back in list order, which the tests compare as well as the content.
  std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    for (const auto& h : agent()->getHeadsetList()) ids.push_back(h->device->deviceId);
    return ids;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& h : agent()->getHeadsetList()) out.push_back(h->displayName);
    return out;
  }

  // The cloud requests of the kind, once every disconnect report has been sent.
  int cloudSends(int kind) {
    // Disconnect reports may still be on their way when the handler returns. Counting before they
    // are joined could give too few.
    agent()->joinDisconnectReports();
    // The comma after the number ends the match, so kind 1 does not also count a request of kind
    // 13.
    const auto prefix = "SendRequest:" + std::to_string(kind) + ",";
    int n = 0;
    for (const auto& c : cloud->calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::shared_ptr<AgentConfigFlows> flows;
};

// Two conditions have to hold together: the product table has the product id, and the hub answers
// configSupport with true. Each of the last two rows breaks one of them.
TEST_F(DeviceEventsTest, ADeviceIsListedOnlyWhenTheProductTableKnowsItAndTheHubHasItActive) {
  struct Case {
    const char* what;
    int productId;
    const char* name;
    bool active;
    bool listed;
  };
  const Case cases[] = {
      {"known and active", kProductId, kProduct, true, true},
      {"unknown product", 0x9999, "Nameless", true, false},
      {"inactive", kProductId, kProduct, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDeviceHub::Answers answers;
    answers.configSupport = c.active;
    hub->setAnswers(answers);
    ui.clear();
    // The id is made from the row's text, so a device listed by one row cannot satisfy the lookup
    // of another.
    auto d = device(std::string("hs-") + c.what);
    d->productId = c.productId;
    d->deviceName = c.name;
    connect(d);
    EXPECT_EQ(agent()->FindDeviceFromDeviceID(d->deviceId) != nullptr, c.listed);
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI), c.listed ? 1 : 0);
  }
  EXPECT_TRUE(logs->hasText("Device not supported , Device not in DeviceINfoConfig"));
}

TEST_F(DeviceEventsTest, AListedHeadsetsSoftphoneFeaturesAreKeptForTheCallControlSide) {
  auto headset = std::make_shared<CHeadsetInfo>(device("hs-1"), 0, 0);
  headset->softphoneFeatures = "Floating_Menu_PLMX,Always_Audio_PLMX";
  agent()->addHeadsetToList(headset);
  // The features are looked up by product name and not by device id.
  EXPECT_EQ(store->getSoftphoneFeatures(kProduct), "Floating_Menu_PLMX,Always_Audio_PLMX");
  // The same device again, now with another list: the store follows it.
  auto again = std::make_shared<CHeadsetInfo>(device("hs-1"), 0, 0);
  again->softphoneFeatures = "Always_Audio_PLMX";
  agent()->addHeadsetToList(again);
  EXPECT_EQ(store->getSoftphoneFeatures(kProduct), "Always_Audio_PLMX");
}

TEST_F(DeviceEventsTest, BatteryNoticeComesBeforeTheListRefreshAndAReconnectKeepsWhatFlowsFilledIn) {
  connect(device("hs-1"));
  auto listed = agent()->FindDeviceFromDeviceID("hs-1")->clone();
  // These two values are not part of what device() builds, so finding them after the reconnect
  // proves they were carried over from the old record.
  listed->configs = R"([{"FeatureName":"Ring_Tone","FeatureValue":"Tone2"}])";
  listed->deviceNewFwVersion = "3.0.0";
  agent()->replaceListed(listed);
  // The battery answer is set only after the first connect, so the notice belongs to the
  // reconnect.
  ScriptedDeviceHub::Answers answers;
  answers.batteryInfo = "battery low";
  hub->setAnswers(answers);
  ui.clear();
  connect(device("hs-1"));
  // The exact sequence is asserted before calls()[0] is read, which also guarantees that the
  // element exists.
  ASSERT_EQ(ui.ids(),
            (std::vector<int>{UIMessageID::MSG_IPC_UI_CB_BATTERY_STATUS, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));
  EXPECT_EQ(ui.calls()[0].data, "battery low");
  ASSERT_EQ(listedIds(), std::vector<std::string>{"hs-1"});
  const auto again = agent()->FindDeviceFromDeviceID("hs-1");
  EXPECT_EQ(again->configs, listed->configs);
  EXPECT_EQ(again->deviceNewFwVersion, "3.0.0");
  EXPECT_EQ(again->displayName, kProduct);
}

TEST_F(DeviceEventsTest, RecoveryDevicesAreAnnouncedByCountExceptDuringAnUpdate) {
  connect(device("r-1", true, 3));
  // The first device in recovery brings message 2026; with a second one listed the message is
  // 2025.
  EXPECT_EQ(ui.count(2026), 1);
  connect(device("r-2", true, 3));
  EXPECT_EQ(ui.count(2025), 1);
  agent()->ChangeState(AgentState_Upgrade);
  ui.clear();
  connect(device("r-3", true, 3));
  EXPECT_EQ(ui.count(2025) + ui.count(2026), 0);
  // During an update only the announcement is left out. The third device is still listed.
  EXPECT_EQ(listedIds().size(), 3u);
  ui.clear();
  disconnect("r-3");
  // The state is still Upgrade here, so the departure is told to the UI even while arrivals are
  // not.
  EXPECT_EQ(ui.count(2027), 1);
}

TEST_F(DeviceEventsTest, SameModelHeadsetsAreNumberedAndRenumberedWhenOneLeaves) {
  for (const auto* id : {"a", "b", "c"}) connect(device(id));
  // The first numbering is asked for explicitly. After the disconnect below no such call is made,
  // so the renumbering there is done by the disconnect handling.
  flows->updateUsbHeadsetsName(kProduct);
  EXPECT_EQ(names(), (std::vector<std::string>{"Zephyr 70", "Zephyr 70(2)", "Zephyr 70(3)"}));
  disconnect("a");
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"b", "c"}));
  // With a gone, b moves from Zephyr 70(2) to the plain name and c from Zephyr 70(3) to Zephyr
  // 70(2). The numbers follow the position in the list and do not stay with a device.
  EXPECT_EQ(names(), (std::vector<std::string>{"Zephyr 70", "Zephyr 70(2)"}));
  EXPECT_EQ(cloudSends(kRequestDeviceUnplugged), 1);
}

TEST_F(DeviceEventsTest, AnUnsupportedDeviceLeavingIsNamedToTheUi) {
  connect(device("u-1"));
  auto listed = agent()->FindDeviceFromDeviceID("u-1")->clone();
  // The value is set on the listed record, because the disconnect message itself says nothing
  // about support.
  listed->IsDeviceSupported = 1;
  agent()->replaceListed(listed);
  ui.clear();
  disconnect("u-1");
  const auto calls = ui.calls();
  // This assertion has to come before the lookup: with one such call recorded, find_if cannot
  // return end() and the iterator may be dereferenced.
  ASSERT_EQ(ui.count(2080), 1);
  const auto it = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.id == 2080; });
  EXPECT_EQ(it->data, "u-1");
  EXPECT_TRUE(listedIds().empty());
}

TEST_F(DeviceEventsTest, UnpluggingABaseTakesItsDockedHeadsetsAndTheirsWithOneReportEach) {
  connect(device("base", false));
  connect(device("h1", false, 1, "base"));
  connect(device("h2", false, 1, "base"));
  // h3 names h1 as its base and not the base station, so it goes only if the removal follows the
  // chain a level further.
  connect(device("h3", false, 1, "h1"));
  connect(device("usb", true));
  disconnect("base");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"usb"});
  // Four reports: base, h1, h2 and h3. The USB device hangs on no base, so it stays listed and is
  // not reported.
  EXPECT_EQ(cloudSends(kRequestDeviceUnplugged), 4);
}

TEST_F(DeviceEventsTest, ADockedHeadsetLeavingReturnsItsBaseToNormalModeAndEndsThePopUp) {
  connect(device("base", false));
  connect(device("h1", false, 1, "base"));
  // Docking the headset has switched the pop-up on. Without this check the false below could hold
  // without the disconnect having done anything.
  ASSERT_TRUE(agent()->incompatiblePopUpEnabled.load());
  cloud->clear();
  disconnect("h1");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"base"});
  EXPECT_FALSE(agent()->incompatiblePopUpEnabled.load());
  // The calls were cleared after both connects, so this one plugged report comes from the
  // headset's leaving. The unplugged report is counted separately.
  EXPECT_EQ(cloudSends(kRequestDevicePlugged), 1);
  EXPECT_EQ(cloudSends(kRequestDeviceUnplugged), 1);
  EXPECT_TRUE(logs->hasText("Base changed to Normal mode for Zephyr 70"));
}

TEST_F(DeviceEventsTest, RemovingTheDeviceWhoseUpdateWaitsForDockingEndsTheRunOnlyWhenNoneIsLeft) {
  struct Case {
    const char* what;
    // How many devices of the order are still to come. 0 ends the run when p-1 leaves, 1 keeps it
    // going.
    int queuedUpdates;
    bool runEnds;
  };
  const Case cases[] = {
      {"last device of the order", 0, true},
      {"another device still queued", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connect(device("p-1"));
    auto paired = std::make_shared<USBPairedUpdate>();
    paired->deviceId = "p-1";
    paired->notDocked = true;
    agent()->setPairedUpdate(paired);
    agent()->ChangeState(AgentState_Upgrade);
    updateFlows->queueNextUpdates(c.queuedUpdates);
    // Clears the recorded calls only. The queue set just before has to outlive it, or the second
    // row would end the run as well.
    updateFlows->clear();
    ui.clear();
    disconnect("p-1");
    EXPECT_FALSE(agent()->pairedUpdate());
    // The next update is asked for in both rows. Whether the run ends depends on there being one,
    // which the three checks below tell apart.
    EXPECT_TRUE(updateFlows->called("PushNextUpdate"));
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST), c.runEnds ? 1 : 0);
    EXPECT_EQ(updateFlows->called("clearUpdateVarible:true"), c.runEnds);
    EXPECT_EQ(agent()->agentState(), c.runEnds ? AgentState_Idle : AgentState_Upgrade);
  }
  // The second row leaves the agent in Upgrade, so the state is put back before the fixture is
  // taken down.
  agent()->ChangeState(AgentState_Idle);
}

TEST_F(DeviceEventsTest, ALeavingDeviceLeavesTheForcedListAndItsBackgroundEntryWithoutAskingTheHub) {
  struct Case {
    const char* what;
    bool usb;
    bool docked;
    bool baseKeepsAnOffer;
    std::vector<std::string> calls;
    std::vector<std::string> notCalls;
  };
  const Case cases[] = {
      {"usb headset", true, false, false,
       {"forgetBgOTAUpdate:hs", "RemoveDeviceIdToForceUpdatesList:hs,false"},
       {"RemoveDeviceIdToForceUpdatesList:hs,true", "cancelBgOTAUpdates:hs"}},
      {"wireless headset", false, false, false,
       {"forgetBgOTAUpdate:hs", "RemoveDeviceIdToForceUpdatesList:hs,true"},
       {"cancelBgOTAUpdates:hs", "RemovingDeviceIDfromForceUpdateListAndChangeingAgentState:base"}},
      {"docked headset, the base has no offer of its own", false, true, false,
       {"RemoveDeviceIdToForceUpdatesList:hs,true", "SetNewVersion:base",
        "RemovingDeviceIDfromForceUpdateListAndChangeingAgentState:base"},
       {}},
      {"docked headset, the base keeps its offer", false, true, true,
       {"RemoveDeviceIdToForceUpdatesList:hs,true", "SetNewVersion:base"},
       {"RemovingDeviceIDfromForceUpdateListAndChangeingAgentState:base"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The base listed by the row before is still there, so each row begins by emptying the list.
    for (const auto& h : agent()->getHeadsetList()) agent()->removeHeadset(h->device->deviceId);
    // Only the last row makes an offer for the base, so no later row inherits it.
    if (c.baseKeepsAnOffer) updateFlows->offerUpdateFor("base");
    connect(device("base", false));
    connect(device("hs", c.usb, 1, c.docked ? "base" : ""));
    // Connecting the two devices may call the flows too. Clearing afterwards leaves only what the
    // disconnect does.
    updateFlows->clear();
    disconnect("hs");
    for (const auto& call : c.calls) EXPECT_TRUE(updateFlows->called(call)) << call;
    for (const auto& call : c.notCalls) EXPECT_FALSE(updateFlows->called(call)) << call;
    EXPECT_EQ(listedIds(), std::vector<std::string>{"base"});
  }
}

TEST_F(DeviceEventsTest, AStateChangeFromRecoveryReappliesAndReportsButAConnectionChangeOnlyRefreshes) {
  connect(device("s-1", true, 3));
  cloud->clear();
  ui.clear();
  // The state stays at 3 while the connection changes from USB to wireless and a base appears. The
  // listed record takes both over, but nothing is reported to the cloud and no new version is
  // looked up.
  auto moved = device("s-1", false, 3, "dock");
  agent()->handleHSEvents(kHubDeviceStateChange, moved);
  EXPECT_FALSE(agent()->FindDeviceFromDeviceID("s-1")->device->iIsUsb);
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("s-1")->device->baseDeviceId, "dock");
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI});
  EXPECT_EQ(cloudSends(kRequestDevicePlugged), 0);
  EXPECT_FALSE(updateFlows->called("SetNewVersion:s-1"));

  // Now the state itself goes from 3 to 1 with the connection unchanged. This is the case that
  // looks up the version again and sends a plugged report.
  agent()->handleHSEvents(kHubDeviceStateChange, device("s-1", false, 1, "dock"));
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("s-1")->device->m_deviceState, 1);
  EXPECT_TRUE(logs->hasText("State changed for existing device"));
  EXPECT_TRUE(updateFlows->called("SetNewVersion:s-1"));
  EXPECT_EQ(cloudSends(kRequestDevicePlugged), 1);
}

TEST_F(DeviceEventsTest, OtherMakersDevicesNeedASerialAndTheirDisconnectOnlyReports) {
  // With no serial there is nothing to identify the device by, so it is logged as a warning and
  // not listed.
  connect(otherDevice(""));
  EXPECT_TRUE(agent()->getOtherHeadsetList().empty());
  EXPECT_TRUE(logs->has(kLogWarn, "Device ID is empty for"));
  connect(otherDevice("CAM-7"));
  connect(otherDevice("CAM-7"));
  // The same serial connected twice gives one entry. The size is asserted first because the next
  // line reads element 0.
  ASSERT_EQ(agent()->getOtherHeadsetList().size(), 1u);
  EXPECT_EQ(agent()->getOtherHeadsetList()[0]->device->deviceId, "CAM-7");
  EXPECT_TRUE(agent()->getHeadsetList().empty());

  auto msg = message(MSG_IPC_NonUlvorDeviceDisconnected);
  msg->Data = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(otherDevice("CAM-7"));
  agent()->dispatchMessage(msg);
  // Unlike the maker's own devices, this one stays in its list after the disconnect; only the
  // report goes out.
  EXPECT_EQ(agent()->getOtherHeadsetList().size(), 1u);
  EXPECT_EQ(cloudSends(kRequestDeviceUnplugged), 1);

  auto unknown = message(MSG_IPC_NonUlvorDeviceDisconnected);
  unknown->Data = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(otherDevice("CAM-9"));
  agent()->dispatchMessage(unknown);
  EXPECT_TRUE(logs->hasText("NonUlvor Headset info is null"));
  // The count is still 1 from CAM-7, so the disconnect of a device that was not listed added no
  // report.
  EXPECT_EQ(cloudSends(kRequestDeviceUnplugged), 1);
}

TEST_F(DeviceEventsTest, ADockedHeadsetTakesItsBasesProductNameAndFindsItsBase) {
  auto base = device("base", true);
  base->deviceName = "Zephyr Base";
  // 206 is the product id of the base in the settings and also the number after 5013_ in the paths
  // below.
  base->productId = 206;
  connect(base);
  struct Case {
    const char* path;
    bool usb;
    // Zephyr Base 70 is the productKey Zephyr_Base_70 with spaces for the underscores, not the
    // productName Zephyr Base. The third row ends up with the headset's own name instead.
    const char* name;
    // Finding the name and finding the base are separate results. In the last row the USB headset
    // gets the base's product name, yet no base is returned for it.
    bool baseFound;
  };
  const Case cases[] = {
      {"5013_206/5013_82", false, "Zephyr Base 70", true},
      {"5013_205/5013_999", false, "Zephyr Base 70", true},
      {"5013_206/5013_999", false, "Zephyr 70", false},
      {"5013_206/5013_82", true, "Zephyr Base 70", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto d = device("docked", c.usb, 1, "base");
    d->VirtualPath = c.path;
    // The headset is built but not added to the list, so the base is the only listed device in
    // every row.
    const auto headset = std::make_shared<CHeadsetInfo>(d, 0, 0);
    EXPECT_EQ(agent()->ResolveProductName(headset), c.name);
    EXPECT_EQ(agent()->getBaseHSInfo(headset) != nullptr, c.baseFound);
  }
  // A null headset is accepted and gives an empty name.
  EXPECT_FALSE(agent()->ResolveProductName(nullptr).size());
}

TEST_F(DeviceEventsTest, TheNestedHeadsetOfABaseIsTheLastOfItsProductTheHubNames) {
  auto base = device("base", true);
  base->deviceName = "Zephyr Base";
  base->productId = 206;
  connect(base);
  for (const auto* id : {"h1", "h2"}) {
    auto d = device(id, false, 1, "base");
    d->VirtualPath = "5013_206/5013_82";
    connect(d);
  }
  connect(device("loose", false));
  ScriptedDeviceHub::Answers answers;
  // The order of this list decides the result. missing is not listed and loose names no base, so
  // h1 and h2 remain, and h2 is taken because it comes later.
  answers.nestedDevices = {"base", "h1", "missing", "loose", "h2"};
  hub->setAnswers(answers);
  const auto child = agent()->FindNestedDeviceHeadset(agent()->FindDeviceFromDeviceID("base"));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->device->deviceId, "h2");
  // Loose is listed and of the same model, but not docked, so the search ends with null.
  answers.nestedDevices = {"loose"};
  hub->setAnswers(answers);
  EXPECT_FALSE(agent()->FindNestedDeviceHeadset(agent()->FindDeviceFromDeviceID("base")));
}

TEST_F(DeviceEventsTest, TheSerialMapFollowsTheListAndAJunkSerialTwiceWarnsTheUser) {
  auto d = device("hs-1");
  d->firmwareVersion = "1.4.2";
  connect(d);
  // The map is keyed by the serial, which device() makes from the id: hs-1 is found under SNhs-1.
  EXPECT_EQ(agent()->serialFirmware("SNhs-1"), "1.4.2");
  disconnect("hs-1");
  EXPECT_EQ(agent()->serialFirmware("SNhs-1"), "");
  connect(device(kInvalidDeviceId));
  // The first device with this id passes without a warning. The second connect raises one, and the
  // list still holds a single entry.
  EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_JUNK_SERIAL_NUMBER), 0);
  connect(device(kInvalidDeviceId));
  EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_JUNK_SERIAL_NUMBER), 1);
  EXPECT_EQ(listedIds().size(), 1u);
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

TEST(VoicePromptLanguages, CodesAndChipValuesComeFromTheLanguageTable) {
  struct Case {
    const char* value;
    const char* code;
    const char* feature;
  };
  // Going from value to code drops the chip, so the way back needs the feature name to choose it:
  // DE with the Duplex_BT feature gives Voice_Prompt_German_Duplex_BT again.
  const Case cases[] = {
      {"Voice_Prompt_German_Duplex_BT", "DE", "Voice_Prompt_Language_Duplex_BT"},
      {"Voice_Prompt_Korean_Lomvast", "KO", "Voice_Prompt_Language_Lomvast"},
      {"Voice_Prompt_French_Airoha", "FR", "Voice_Prompt_Language_Airoha"},
      {"Voice_Prompt_English_Umbrath", "EN", "Voice_Prompt_Language_Umbrath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(getVPLanguageCode(c.value), c.code);
    EXPECT_EQ(getVPFeatureValueForChip(c.code, c.feature), c.value);
  }
  // Umbrath chips speak no Russian, Yervan ones no Spanish; an unknown chip has nothing.
  EXPECT_EQ(getVPLanguageCode("Voice_Prompt_Russian_Umbrath"), "");
  EXPECT_EQ(getVPFeatureValueForChip("RU", "Voice_Prompt_Language_Umbrath"), "");
  EXPECT_EQ(getVPFeatureValueForChip("ES", "Voice_Prompt_Language_Yervan"), "");
  // An unknown chip and a feature that has nothing to do with voice prompts both give an empty
  // string, even for EN, which the table has.
  EXPECT_EQ(getVPFeatureValueForChip("EN", "Voice_Prompt_Language_Q"), "");
  EXPECT_EQ(getVPFeatureValueForChip("EN", "Ring_Tone"), "");
}

// The scripted hub, keeping the components and packages each voice-prompt start names.
class VoicePromptHub : public ScriptedDeviceHub {
 public:
  bool startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                         const DeviceUpdateRequest& request, int& result) override {
    {
      // The inner block releases the lock before the base class runs, so nothing the base does
      // happens while it is held.
      std::lock_guard lock(mutex_);
      startOptions_.push_back(request.options);
    }
    return ScriptedDeviceHub::startDeviceUpdate(std::move(device), mode, request, result);
  }
  // Returns a copy made under the lock, so a test can compare it while further starts are
  // recorded.
  std::vector<std::map<std::string, std::string>> startOptions() const {
    std::lock_guard lock(mutex_);
    return startOptions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::map<std::string, std::string>> startOptions_;
};

// The update flows' stand-in, answering for a voice-prompt update of the listed headset
// the components it is made of (the headset and its base) with the package each takes,
// and nothing for another device or another kind of update.
class ComponentPackages : public standins::StandinAgentUpdateFlows {
 public:
  static inline const std::map<std::string, std::string> kComponents = {{"Zephyr 70", "Zephyr_70_VP_DE_1.5.0"},
                                                                        {"Zephyr Base", "Zephyr_Base_70_VP_DE_1.5.0"}};
  std::map<std::string, std::string> getProductPackageNameMapFromHS(const std::shared_ptr<CHeadsetInfo>& headset,
                                                                    const std::string& mode) override {
    // The result is dropped; the base class is called for its own handling of the call.
    StandinAgentUpdateFlows::getProductPackageNameMapFromHS(headset, mode);
    // Checks the headset and its device for null before the id is read, so a null headset gets the
    // empty map.
    const bool listed = headset && headset->device && headset->device->deviceId == "vp-1";
    return listed && mode == "VPConfigUpdate" ? kComponents : std::map<std::string, std::string>{};
  }
};

class VoicePromptTest : public DeviceEventsTest {
 protected:
  // Both doubles are single instances, so the agent and the test work on the same object and the
  // test can read what the agent's start left in it.
  void registerDoubles(ioc::ContainerBuilder& builder) override {
    builder.registerType<VoicePromptHub>().as<IDeviceHubInterface>().singleInstance();
    builder.registerType<ComponentPackages>().as<IAgentUpdateFlows>().singleInstance();
  }

  void SetUp() override {
    DeviceEventsTest::SetUp();
    auto d = device("vp-1");
    connect(d);
    auto listed = agent()->FindDeviceFromDeviceID("vp-1")->clone();
    listed->configs = R"([{"FeatureName":"Ring_Tone","FeatureValue":"Tone1"}])";
    // Both versions start non-empty so that the tests can see them being cleared.
    listed->deviceNewFwVersion = "3.0.0";
    listed->newVpVersion = "1.5.0";
    agent()->replaceListed(listed);
    // The feature and the selected language are set by hand, in place of a change the user would
    // have begun. Both name the same chip.
    flows->VPChangeVariables.vpFeatureName = "Voice_Prompt_Language_Lomvast";
    flows->VPChangeVariables.selectedlanguage = "Voice_Prompt_German_Lomvast";
    cloud->clear();
    ui.clear();
  }

  void confirm(const std::string& deviceId) {
    auto msg = message(MSG_AA_APPLY_VPCONFIG);
    // The id travels as serialized JSON, so vp-1 is sent with its quotation marks. succeed() below
    // sends the bare id.
    msg->mDeviceID = web::json::value::string(deviceId).serialize();
    agent()->dispatchMessage(msg);
  }

  void succeed(const std::string& deviceId, const std::string& language) {
    auto msg = message(MSG_AA_VP_CONFIG_SUCCESS);
    msg->mDeviceID = deviceId;
    msg->Data = language;
    agent()->dispatchMessage(msg);
  }
};

TEST_F(VoicePromptTest, AConfirmedUpdateGoesToTheHubAndAnUnknownDeviceEndsTheChange) {
  confirm("vp-1");
  EXPECT_TRUE(flows->VPChangeVariables.isVPChangeInProgress.load());
  EXPECT_TRUE(hub->called("startDeviceUpdate:VPConfigUpdate"));
  // The device's background entry is dropped, not cancelled on the agent thread.
  EXPECT_TRUE(updateFlows->called("forgetBgOTAUpdate:vp-1"));
  EXPECT_FALSE(updateFlows->called("cancelBgOTAUpdates:vp-1"));
  const auto listed = agent()->FindDeviceFromDeviceID("vp-1");
  EXPECT_EQ(listed->deviceNewFwVersion, "");
  EXPECT_EQ(listed->newVpVersion, "");
  EXPECT_EQ(ui.ids(), std::vector<int>{UIMessageID::MSG_IPC_UI_CB_REFRESH_UI});

  // While it runs, a further change is refused in the pipeline's reasons.
  DeviceConfiguration record;
  record.FeatureName = "Voice_Prompt_Language_Lomvast";
  record.FeatureValue = "Voice_Prompt_French_Lomvast";
  std::string reasons;
  flows->ChangeVoicePromptLanguage(record, listed, UserChange, reasons);
  EXPECT_EQ(reasons, "Unable_To_Set : Voice_Prompt_Language_Lomvast");
  // The refused record is emptied as well as named in the reasons, so it no longer holds a change
  // to apply.
  EXPECT_TRUE(record.FeatureName.empty() && record.FeatureValue.empty());

  // The flag is still true from the first confirm, so the false below shows that the unknown
  // device ended the change.
  confirm("gone");
  EXPECT_FALSE(flows->VPChangeVariables.isVPChangeInProgress.load());
}

// The hub asks only the components a start names whether they can take the update now,
// so the start names each of the headset's components with the package it takes.
TEST_F(VoicePromptTest, AConfirmedUpdateNamesTheHeadsetsComponentsWithTheirPackages) {
  confirm("vp-1");
  ASSERT_TRUE(hub->called("startDeviceUpdate:VPConfigUpdate"));
  const auto vpHub = std::dynamic_pointer_cast<VoicePromptHub>(hub);
  ASSERT_TRUE(vpHub);
  // The expected value is a vector holding one map, so the comparison also requires that the hub
  // was started exactly once.
  EXPECT_EQ(vpHub->startOptions(), std::vector{ComponentPackages::kComponents});
}

TEST_F(VoicePromptTest, SuccessStoresTheLanguageReportsItAndTellsTheUiUnlessAFirmwareUpdateRuns) {
  // No confirm ran in this test, so the flag is raised by hand for the success to have something
  // to clear.
  flows->VPChangeVariables.isVPChangeInProgress.store(true);
  succeed("vp-1", "DE");
  const auto listed = agent()->FindDeviceFromDeviceID("vp-1");
  EXPECT_EQ(listed->device->VpLanguage, "DE");
  EXPECT_EQ(listed->newVpVersion, "");
  EXPECT_FALSE(flows->VPChangeVariables.isVPChangeInProgress.load());
  EXPECT_TRUE(hub->called("refreshVoicePromptState"));
  EXPECT_TRUE(updateFlows->called("forgetBgOTAUpdate:vp-1"));
  EXPECT_FALSE(updateFlows->called("cancelBgOTAUpdates:vp-1"));
  EXPECT_EQ(cloudSends(kRequestDevicePlugged), 1);
  ASSERT_EQ(ui.ids(), (std::vector<int>{6, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI}));
  // The device record keeps the short code DE, while the UI is given the full feature value.
  EXPECT_EQ(ui.calls()[0].data, R"({"DeviceID":"vp-1","VPLanguage":"Voice_Prompt_German_Lomvast"})");

  ui.clear();
  // An update of another device is now current. The success still stores FR and ends the change,
  // but the UI is sent nothing, not even a refresh.
  agent()->setCurrentUpdate(CurrentUpdateRecord{"update", {"SNother"}});
  flows->VPChangeVariables.isVPChangeInProgress.store(true);
  succeed("vp-1", "FR");
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("vp-1")->device->VpLanguage, "FR");
  EXPECT_FALSE(flows->VPChangeVariables.isVPChangeInProgress.load());
  EXPECT_TRUE(ui.ids().empty());

  succeed("nobody", "EN");
  // The cloud calls were not cleared in between: one report for each of the two successes of vp-1,
  // and none for the unknown device.
  EXPECT_EQ(cloudSends(kRequestDevicePlugged), 2);
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

class UserDetailsTest : public AgentFixture {
 protected:
  UserDetailsTest() { realFlows = true; }

  // A session of a tenant that collects personal data, whose UI has no directory details yet.
  void startSession(bool withDomain) {
    // The tenant value is stored before initializeTenantConfigVariables() runs, so that the agent
    // starts the session with it.
    store->setTenantValue("CollectData", "PersonalData");
    agent()->initializeTenantConfigVariables();
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    // An empty domain is sent as an empty string and not left out.
    details["DomainName"] = web::json::value::string(withDomain ? "CORP" : "");
    agent()->UpdateUserAndProxyDetails(details);
    cloud->clear();
  }

  static web::json::value retried() {
    auto request = web::json::value::object();
    request["UserDetails"] = web::json::value::parse(R"({"mail":"alice@corp.example","title":"Engineer"})");
    return request;
  }

  std::vector<std::string> userReports() const {
    std::vector<std::string> out;
    const auto prefix = "SendRequest:" + std::to_string(kRequestUserDetails) + ",";
    for (const auto& c : cloud->calls()) {
      // Cuts off the name and the kind, so each entry is the bare request body that a test can
      // parse as JSON.
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
    }
    return out;
  }
};

TEST_F(UserDetailsTest, ARetriedDirectoryQuerySendsTheDetailsOnceWhileTheyAreUnsent) {
  startSession(true);
  agent()->UpdateRetryADDetails(retried());
  const auto reports = userReports();
  ASSERT_EQ(reports.size(), 1u);
  const auto body = web::json::value::parse(reports[0]);
  EXPECT_TRUE(body.has_field("AgentDetails"));
  EXPECT_TRUE(body.has_field("uniqueMachineID"));
  EXPECT_EQ(body.at("UserDetails").at("mail").as_string(), "alice@corp.example");

  // The stored flag alone holds back the second report. The calls are not cleared, so the size
  // staying at 1 means nothing was added.
  store->setValue("UserDetailsSent", "true");
  agent()->UpdateRetryADDetails(retried());
  EXPECT_EQ(userReports().size(), 1u);
}

TEST_F(UserDetailsTest, ASessionLeavesTheReportUnsentUntilTheCloudAcceptsIt) {
  store->setValue("UserDetailsSent", "true");
  startSession(true);
  // Starting a session resets the flag from true to false, so the details are due again.
  EXPECT_EQ(store->getValue("UserDetailsSent"), "false");
  agent()->UpdateRetryADDetails(retried());
  EXPECT_EQ(userReports().size(), 1u);
  // Sending does not mark the report as sent. Only the callback below does, so a report the cloud
  // has not accepted can be sent again.
  EXPECT_EQ(store->getValue("UserDetailsSent"), "false");
  agent()->HandleRequestRunnerCallBack(13, "", "");
  EXPECT_EQ(store->getValue("UserDetailsSent"), "true");
  agent()->UpdateRetryADDetails(retried());
  EXPECT_EQ(userReports().size(), 1u);
}

TEST_F(UserDetailsTest, AProxyOnlyChangeStoresTheNameAndProxyAndRegistersNothing) {
  startSession(true);
  store->setValue("UserDetailsSent", "true");
  auto details = web::json::value::object();
  details["IsProxyOnlyUpdate"] = web::json::value::boolean(true);
  details["UserName"] = web::json::value::string("bob");
  details["DomainName"] = web::json::value::string("OTHER");
  details["WebProxy"] = web::json::value::string("http://proxy.example:3128");
  agent()->UpdateUserAndProxyDetails(details);
  // Of the two identity fields only the name is taken over: bob replaces alice, while the domain
  // stays CORP although the details say OTHER.
  EXPECT_EQ(store->getUserName(), "bob");
  EXPECT_EQ(store->getDomainName(), "CORP");
  // A proxy-only change leaves the flag alone, whereas a full session would have set it back to
  // false.
  EXPECT_EQ(store->getValue("UserDetailsSent"), "true");
  EXPECT_TRUE(cloud->called("setProxy"));
  EXPECT_FALSE(cloud->called("SendRequest:0,{}"));
}

TEST_F(UserDetailsTest, AFirstSessionDuringAnUpdateShowsTheDeviceBeingUpdated) {
  struct Case {
    const char* what;
    int state;
    bool clientBefore;
    bool told;
  };
  const Case cases[] = {
      {"first session while an update runs", AgentState_Upgrade, false, true},
      {"a later session while an update runs", AgentState_Upgrade, true, false},
      {"first session while idle", AgentState_Idle, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A first session needs an agent that has no cloud client yet, so each row rebuilds the
    // fixture by hand. The last SetUp() is matched by the TearDown() that gtest runs itself.
    TearDown();
    SetUp();
    // An earlier session brings up the client, which makes the one below a later session.
    if (c.clientBefore) startSession(true);
    ulvor::ulvorlink::CurrentUpdateRecord current;
    current.deviceId = "hs-7";
    current.newVersion = "2.1.0";
    agent()->setCurrentUpdate(current);
    agent()->ChangeState(c.state);
    ui.clear();
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    agent()->UpdateUserAndProxyDetails(details);
    const auto calls = ui.calls();
    const auto shown = std::find_if(calls.begin(), calls.end(),
                                    [](const auto& call) { return call.id == UIMessageID::MSG_IPC_UI_CB_CURRENT_UPDATE; });
    // Fatal on purpose: past this line and the next, shown is known to point at a recorded call
    // and can be dereferenced.
    ASSERT_EQ(shown != calls.end(), c.told);
    if (!c.told) continue;
    EXPECT_EQ(shown->data, R"({"DeviceID":"hs-7","NewVersion":"2.1.0"})");
    // The device list is refreshed first, with nothing in it.
    EXPECT_EQ(calls.front().id, UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
    EXPECT_EQ(calls.front().data, "");
    EXPECT_EQ(calls[1].id, UIMessageID::MSG_IPC_UI_CB_CURRENT_UPDATE);
  }
}

TEST_F(UserDetailsTest, NothingIsSentWithoutDetailsOrWithoutTheUsersDomain) {
  startSession(true);
  // An object without UserDetails counts as a failed query. It is logged as an error and nothing
  // goes to the cloud.
  agent()->UpdateRetryADDetails(web::json::value::object());
  EXPECT_TRUE(logs->has(kLogError, "AD query failed from UI!"));
  EXPECT_TRUE(userReports().empty());

  // The second session has an empty domain. startSession() also clears the cloud's calls, so the
  // empty result below covers this session alone.
  startSession(false);
  agent()->UpdateRetryADDetails(retried());
  EXPECT_TRUE(logs->hasText("User Details are empty, So not sending user details to server"));
  EXPECT_TRUE(userReports().empty());
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

class TenantValuesTest : public AgentFixture {};

TEST_F(TenantValuesTest, ADamagedTenantWithoutABackupKeepsItsValuesAndSaysSo) {
  // The id here is the text null, which is treated as damage like an empty one.
  store->setTenantValue("TenantID", "null");
  store->setTenantValue("URL", "https://tenant.example");
  agent()->initializeTenantConfigVariables();
  EXPECT_TRUE(logs->has(kLogException, "TenantConfiguration.dat file is Corrupted"));
  EXPECT_TRUE(logs->has(kLogException, "Looking for backup file"));
  EXPECT_TRUE(logs->has(kLogException, "Unable to restore TenantConfiguration.dat file"));
  // With nothing to restore from, the damaged value stays in use and is not blanked.
  EXPECT_EQ(agent()->tenantSetting("TenantID"), "null");

  // "NULL" is a tenant id like any other.
  const auto fresh = logs->countAt(kLogException);
  store->setTenantValue("TenantID", "NULL");
  agent()->initializeTenantConfigVariables();
  EXPECT_EQ(logs->countAt(kLogException), fresh);
  EXPECT_EQ(agent()->tenantSetting("TenantID"), "NULL");
}

TEST_F(TenantValuesTest, AnEmptyOrNullTenantComesBackFromTheLastSoundFile) {
  struct Case {
    const char* what;
    const char* file;
    bool damaged;
    const char* tenantAfter;
  };
  const Case cases[] = {
      {"every value empty", R"({"TenantID":"","TenantName":"","URL":""})", true, "t-1"},
      {"empty id", R"({"TenantID":"","URL":"https://tenant.example"})", true, "t-1"},
      {"null url", R"({"TenantID":"t-1","URL":"null"})", true, "t-1"},
      {"another sound tenant", R"({"TenantID":"t-2","URL":"https://other.example"})", false, "t-2"},
  };
  // The file name is appended with nothing between, so the folder has to end in a separator.
  const auto path = store->getConfigFolder() + "TenantConfiguration.dat";
  const auto cipher = ICoreUtils::getEncryptDecrypt();
  ASSERT_TRUE(cipher);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last sound file is kept aside when it is read.
    store->writeDataFile(cipher->encrypt(R"({"TenantID":"t-1","TenantName":"One","URL":"https://tenant.example"})"),
                         path, nullptr);
    store->refreshTenantSettings();
    store->writeDataFile(cipher->encrypt(c.file), path, nullptr);
    // The row's file is read in here, but the check for damage and the restore are left to
    // initializeTenantConfigVariables() below.
    store->refreshTenantSettings();
    // Counted after both refreshes, so only what the initialization logs decides whether the row
    // was seen as damaged.
    const auto before = logs->countAt(kLogException);
    agent()->initializeTenantConfigVariables();
    EXPECT_EQ(logs->countAt(kLogException) > before, c.damaged);
    // The damaged rows come back as t-1. The sound t-2 is kept, so the copy kept aside does not
    // override a good file.
    EXPECT_EQ(agent()->tenantSetting("TenantID"), c.tenantAfter);
    if (c.damaged) {
      EXPECT_EQ(utility::conversions::to_utf8string(agent()->exposeTenantId()), "t-1");
    }
  }
}

}  // namespace
}  // namespace agenttest
