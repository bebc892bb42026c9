// The call-control module's own parts: the SDK's notifications and answers as the agent's
// events and records, and the call-duration records.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/FeatureConfig.h"
#include "CallCtlModule/CallDurationStore.h"
#include "CallCtlModule/SdkUiMessages.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "RecordingLogHub.h"
#include "RequestRunner/IAmbrClient.h"
#include "TempDir.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace cc = callctl;
using web::json::value;

struct EventCase {
  const char* eventType;
  int code;
};

// Every event type the agent decodes, the SDK's notifications and the module's own.
constexpr EventCase kEvents[] = {
    {"MSG_CC_HS_Connection_Change", 1},
    {"MSG_CC_State_Changed", 2},
    {"MSG_CC_SF_List_Changed", 3},
    {"MSG_CC_Default_SP_Changed", 4},
    {"MSG_CC_SFStatus_Changed", 5},
    {"MSG_CC_SF_NEW_MESSAGE", 6},
    {"MSG_CC_CALL_DETAILS", 7},
    {"MSG_CC_SOCKET_DISCONNECTED", 8},
    {"MSG_CC_SOCKET_DISCONNECTED_SDK_VERSION_MISMATCH", 9},
    {"MSG_CC_WS_Connected", 10},
    {"MSG_CC_SETTINGS_CHANGED", 11},
    {"MSG_CC_APP_Terminated", 0},
    {"msg_cc_sf_list_changed", 0},
    {"", 0},
};

TEST(SdkUiMessagesTest, EachEventTypeHasItsCode) {
  for (const auto& c : kEvents) EXPECT_EQ(cc::eventCodeOf(c.eventType), c.code) << c.eventType;
}

TEST(SdkUiMessagesTest, NotificationsBecomeTheEventsTheAgentReads) {
  struct Case {
    const char* frame;
    int code;
    const char* memberRead;  // a member of the event the agent reads
  };
  const Case cases[] = {
      {R"({"cmd":"SDKEvent","data":{"EventType":"MSG_CC_HS_Connection_Change","HSConnected":"YES","HSDetails":{"DeviceInstance":"i1","HSName":"H"}},"timestamp":"1","type":"notification","version":"2.0"})",
       1, "HSDetails"},
      {R"({"cmd":"SDKEvent","data":{"EventType":"MSG_CC_Default_SP_Changed","SPName":"Zoom"},"timestamp":"1","type":"notification","version":"2.0"})",
       4, "SPName"},
      {R"({"cmd":"SDKEvent","data":{"DeviceInstanceID":"i1","EventType":"MSG_CC_SFStatus_Changed","SFStatus":"SOFTPHONE_BUSY"},"timestamp":"1","type":"notification","version":"2.0"})",
       5, "SFStatus"},
      {R"({"cmd":"SDKEvent","data":{"CallDetails":{"CallDirection":"Incoming","DeviceInstanceID":"i1","DeviceName":"H","EndTime":"20","SPName":"Zoom","StartTime":"5"},"EventType":"MSG_CC_CALL_DETAILS"},"timestamp":"1","type":"notification","version":"2.0"})",
       7, "CallDetails"},
  };
  for (const auto& c : cases) {
    const auto frame = cc::parseFrame(c.frame);
    ASSERT_TRUE(frame) << c.frame;
    EXPECT_EQ(frame->kind, cc::Frame::Kind::Notification);
    const auto event = value::parse(cc::eventText(frame->data));
    EXPECT_EQ(cc::eventCodeOf(event.at("EventType").as_string()), c.code) << c.frame;
    EXPECT_TRUE(event.has_field(c.memberRead)) << c.frame;
  }
}

TEST(SdkUiMessagesTest, FramesAreToldApart) {
  const auto accepted = cc::parseFrame(
      R"({"cmd":"SDKEvent","data":{"EventType":"MSG_CC_WS_Connected","ReturnCode":0},"timestamp":"1","type":"notification","version":"2.0"})");
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(cc::isSocketAccepted(*accepted));
  const auto failed = cc::parseFrame(
      R"({"cmd":"SDKEvent","data":{"EventType":"MSG_CC_WS_Connected","ReturnCode":1},"timestamp":"1","type":"notification","version":"2.0"})");
  EXPECT_TRUE(cc::isSocketNotification(*failed));
  EXPECT_FALSE(cc::isSocketAccepted(*failed));

  const auto refused =
      cc::parseFrame(R"({"cmd":"setCCSettings","data":{"error":"no"},"type":"response","version":"2.0"})");
  EXPECT_TRUE(refused->refused);
  // The SDK host answers a setting it will not take with "Status": "FAILED" and its reason.
  const auto declined = cc::parseFrame(
      R"({"cmd":"setQuelbSettings","data":{"Status":"FAILED","Reason":"Unknown member"},"type":"response","version":"2.0"})");
  EXPECT_TRUE(declined->refused);
  const auto taken = cc::parseFrame(
      R"({"cmd":"setQuelbSettings","data":{"Status":"SUCCESS"},"type":"response","version":"2.0"})");
  EXPECT_FALSE(taken->refused);
  const auto other =
      cc::parseFrame(R"({"cmd":"getAppVersion","data":{"version":"3.1"},"type":"response","version":"3.0"})");
  EXPECT_EQ(other->major, 3);
  EXPECT_FALSE(cc::parseFrame("not json"));
  EXPECT_FALSE(cc::parseFrame("[1,2]"));

  const auto request = value::parse(cc::requestFrame("heartBeatMsg", value::null()));
  EXPECT_EQ(request.at("type").as_string(), "request");
  EXPECT_EQ(request.at("version").as_string(), "2.0");
  EXPECT_TRUE(request.at("data").is_object());
  EXPECT_TRUE(request.has_field("timestamp"));
}

TEST(SdkUiMessagesTest, AnswersGiveSoftphonesHeadsetsAndState) {
  const auto softphones = value::parse(R"({"ConnSP":[{"SPName":"Zoom Workplace"},{"SPName":""},{"SPName":"Teams"}]})");
  EXPECT_EQ(cc::softphoneNames(softphones), (std::vector<std::string>{"Zoom Workplace", "Teams"}));
  EXPECT_TRUE(cc::softphoneNames(value::object()).empty());
  const auto headsets = cc::connectedHeadsets(
      value::parse(R"({"ConnHeadsets":[{"HSName":"A","DeviceInstance":"i1"},{"HSName":"B","DeviceInstance":""}]})"));
  ASSERT_EQ(headsets.size(), 1u);
  EXPECT_EQ(headsets[0].name, "A");
  EXPECT_TRUE(cc::appInCall(value::parse(R"({"AppState":"APP_STATE_IN_CALL"})")));
  EXPECT_FALSE(cc::appInCall(value::object()));
}

TEST(SdkUiMessagesTest, SettingsAndFeatureRecordsGoBothWays) {
  struct Case {
    const char* settings;
    const char* features;  // the records the agent is given
  };
  const Case cases[] = {
      {R"({"DefaultSP":{"SPName":"Zoom"},"AlwaysAudio":"ON"})",
       R"([{"FeatureName":"Default_Softphone_PLMX","FeatureValue":"Zoom"},{"FeatureName":"Always_Audio_PLMX","FeatureValue":"Always_Audio_Enabled_PLMX"}])"},
      {R"({"DefaultSP":"Teams","AlwaysAudio":{"AlwaysAudio":"off"}})",
       R"([{"FeatureName":"Default_Softphone_PLMX","FeatureValue":"Teams"},{"FeatureName":"Always_Audio_PLMX","FeatureValue":"Always_Audio_Disabled_PLMX"}])"},
      {R"({"DefaultSP":{"SPName":""}})", R"([{"FeatureName":"Default_Softphone_PLMX","FeatureValue":"None"}])"},
      {R"({})", R"([])"},
  };
  for (const auto& c : cases) {
    const auto features = cc::settingsFeatures(value::parse(c.settings));
    EXPECT_EQ(value::array(features), value::parse(c.features)) << c.settings;
  }
  const auto data =
      cc::setCCSettingsData(cc::settingsFeatures(value::parse(R"({"DefaultSP":"Zoom","AlwaysAudio":"ON"})")));
  EXPECT_EQ(data.at("DefaultSP").at("SPName").as_string(), "Zoom");
  EXPECT_EQ(data.at("AlwaysAudio").at("AlwaysAudio").as_string(), "ON");
  EXPECT_TRUE(
      cc::setCCSettingsData({value::parse(R"({"FeatureName":"Floating_Menu_PLMX","FeatureValue":"x"})")}).is_null());

  EXPECT_EQ(cc::featureValue("Floating_Menu_PLMX", true), "Floating_Menu_Enabled_PLMX");
  EXPECT_EQ(cc::featureValue("Always_Audio_PLMX", false), "Always_Audio_Disabled_PLMX");
  EXPECT_TRUE(cc::isEnabledValue("Floating_Menu_Enabled_PLMX"));
  EXPECT_FALSE(cc::isEnabledValue("Floating_Menu_Disabled_PLMX"));

  // The accessory's settings as the SDK keeps them, one object a state, and back.
  const auto sdk = value::parse(
      R"({"Idle":{"Color":"#00FF00","Pattern":"Steady"},"Ringing":{"Color":"#FF0000","Pattern":"FastFlash","Ringtone":1,"Volume":2}})");
  const auto busylight = cc::busylightFeatures(sdk);
  ASSERT_EQ(busylight.size(), 6u);
  std::map<std::string, std::string> byName;
  for (const auto& f : busylight) byName[f.at("FeatureName").as_string()] = f.at("FeatureValue").as_string();
  EXPECT_EQ(byName["Idle_Color_Quelb"], "#00FF00");
  EXPECT_EQ(byName["Ringing_Pattern_Quelb"], "FastFlash");
  EXPECT_EQ(byName["Ringing_Volume_Quelb"], "2");
  EXPECT_EQ(cc::busylightSettingsData(busylight), sdk);
  // A number the agent writes as text goes as a number; a text that is none goes as text
  // (the SDK refuses it); records of other names are left out, and none left gives null.
  EXPECT_EQ(cc::busylightSettingsData(
                {value::parse(R"({"FeatureName":"Ringing_Ringtone_Quelb","FeatureValue":"3"})"),
                 value::parse(R"({"FeatureName":"InCall_Pattern_Quelb","FeatureValue":"Breathing"})"),
                 value::parse(R"({"FeatureName":"Ringing_Volume_Quelb","FeatureValue":"loud"})"),
                 value::parse(R"({"FeatureName":"Busy_Light_Trennic","FeatureValue":"x"})"),
                 value::parse(R"({"FeatureName":"_Quelb","FeatureValue":"x"})")}),
            value::parse(R"({"Ringing":{"Ringtone":3,"Volume":"loud"},"InCall":{"Pattern":"Breathing"}})"));
  EXPECT_TRUE(cc::busylightSettingsData(
                  {value::parse(R"({"FeatureName":"Busy_Light_Trennic","FeatureValue":"Busy_Light_Enabled_Trennic"})")})
                  .is_null());
}

TEST(SdkUiMessagesTest, FeaturesReachTheAgentAsRecordsItReads) {
  // The SDK's features are a name and a value; the agent's reader needs every member of a
  // record, and refused the whole list when one lacked any.
  auto written = value::array(DeviceConfiguration::toJSON([] {
    DeviceConfiguration floating;
    floating.FeatureName = "Floating_Menu_PLMX";
    floating.FeatureValue = "Floating_Menu_Enabled_PLMX";
    floating.preference = Preference::User;
    return std::vector<DeviceConfiguration>{floating};
  }()));
  auto features = cc::settingsFeatures(value::parse(R"({"DefaultSP":{"SPName":"Zoom"},"AlwaysAudio":"ON"})"));
  features.push_back(written.at(0));
  const auto records = DeviceConfiguration::ConvertJsonInConfiguration(value::parse(cc::configurationText(features)));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].FeatureName, "Default_Softphone_PLMX");
  EXPECT_EQ(records[0].FeatureValue, "Zoom");
  EXPECT_EQ(records[1].FeatureName, "Always_Audio_PLMX");
  EXPECT_EQ(records[1].FeatureValue, "Always_Audio_Enabled_PLMX");
  // A record the agent wrote comes back as it wrote it.
  EXPECT_EQ(records[2].FeatureValue, "Floating_Menu_Enabled_PLMX");
  EXPECT_EQ(records[2].preference, Preference::User);
  EXPECT_EQ(cc::configurationText({}), "");

  // Of a write, only the records that ask for a value: an empty default softphone would
  // have cleared the SDK's default softphone.
  const auto toWrite = cc::featuresToWrite(value::parse(
      R"([{"FeatureName":"Default_Softphone_PLMX","FeatureValue":""},{"FeatureName":"Always_Audio_PLMX","FeatureValue":"Always_Audio_Enabled_PLMX"},{"FeatureName":"","FeatureValue":"x"},{"FeatureName":"Floating_Menu_PLMX"}])"));
  ASSERT_EQ(toWrite.size(), 1u);
  EXPECT_EQ(toWrite[0].at("FeatureName").as_string(), "Always_Audio_PLMX");
  EXPECT_TRUE(cc::featuresToWrite(value::object()).empty());
}

class RecordingCloud : public IAmbrClient {
 public:
  void setListener(IAmbrClientListener*) override {}
  void releaseInstance() override {}
  int SendRequest(int kind, const std::string& body) override {
    std::lock_guard lock(mutex);
    sent.emplace_back(kind, body);
    if (refusals > 0) {
      --refusals;
      return kRequestNotQueued;
    }
    return kRequestQueued;
  }
  std::string getLastSeenOfServer() override { return {}; }
  void stop() override {}
  void reloadTenantSettings() override {}
  bool hasFailedRequest(const std::string&) override { return false; }
  void setProxy(const std::string&) override {}
  std::string RequestVoicePromptVersion(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  void DownloadVPfile(const std::string&) override {}
  std::string getDwnldFileResponse(const std::string&) override { return {}; }

  std::mutex mutex;
  std::vector<std::pair<int, std::string>> sent;  // every request asked for, refused ones too
  int refusals = 0;                              // the next requests answered "not queued"
};

class CallDurationStoreTest : public ::testing::Test {
 protected:
  CallDurationStore store{{[this] { return folder.path() / "CallStatistics"; }, [this] { return collecting; },
                           [this]() -> std::shared_ptr<IAmbrClient> { return cloud; }},
                          [this] { return now; }};
  std::chrono::steady_clock::time_point now{};
  TempDir folder;
  bool collecting = true;
  std::shared_ptr<RecordingCloud> cloud = std::make_shared<RecordingCloud>();
  const value event = value::parse(
      R"({"EventType":"MSG_CC_CALL_DETAILS","CallDetails":{"SPName":"Zoom","DeviceInstanceID":"i1","DeviceID":"d1","DeviceName":"Halde_55","DeviceDisplayName":"Halde 55","DeviceGuid":"g","CallDirection":"Incoming","StartTime":"100","EndTime":"160"}})");
};

TEST_F(CallDurationStoreTest, ACallBecomesOneReportOfCallTypeFifteen) {
  ASSERT_TRUE(store.addCallDetails(event));
  EXPECT_EQ(store.sendReports(), 1);
  ASSERT_EQ(cloud->sent.size(), 1u);
  EXPECT_EQ(cloud->sent[0].first, kRequestCallDuration);
  const auto body = value::parse(cloud->sent[0].second);
  EXPECT_TRUE(std::filesystem::exists(body.at("FileInfo").as_string()));
  const auto record = body.at("CallData").at(0);
  EXPECT_EQ(record.at("CallDuration").as_integer(), 60);
  EXPECT_EQ(record.at("DeviceName").as_string(), "Halde_55");
  EXPECT_EQ(record.at("SPName").as_string(), "Zoom");
  EXPECT_EQ(record.at("CallDirection").as_string(), "Incoming");
}

// Heartbeats that succeed while a report waits in the cloud client's queue ask for the
// reports again: the waiting one is not queued twice, a refused one is tried again after
// the pause, and one the cloud took (its file deleted) is not sent again.
TEST_F(CallDurationStoreTest, AReportIsQueuedOnceWhileItWaitsAndAgainOnlyAfterThePause) {
  ASSERT_TRUE(store.addCallDetails(event));
  EXPECT_EQ(store.sendReports(), 1);
  now += CallDurationStore::kRequeuePause - std::chrono::seconds(1);
  EXPECT_EQ(store.sendReports(), 0);
  ASSERT_EQ(cloud->sent.size(), 1u);
  // Still there a pause later: the cloud refused it, and it goes once more.
  now += std::chrono::seconds(1);
  EXPECT_EQ(store.sendReports(), 1);
  ASSERT_EQ(cloud->sent.size(), 2u);
  EXPECT_EQ(cloud->sent[1].second, cloud->sent[0].second);
  // The cloud takes it; a new call's record is the only one sent.
  std::filesystem::remove(value::parse(cloud->sent[0].second).at("FileInfo").as_string());
  ASSERT_TRUE(store.addCallDetails(event));
  EXPECT_EQ(store.sendReports(), 1);
  EXPECT_EQ(store.sendReports(), 0);
  ASSERT_EQ(cloud->sent.size(), 3u);
  EXPECT_NE(value::parse(cloud->sent[2].second).at("FileInfo"), value::parse(cloud->sent[0].second).at("FileInfo"));
}

// A report the cloud client did not queue has not been handed over: the next round sends
// it again at once, not after the pause.
TEST_F(CallDurationStoreTest, AReportTheClientDidNotQueueGoesAgainAtTheNextRound) {
  ASSERT_TRUE(store.addCallDetails(event));
  cloud->refusals = 1;
  EXPECT_EQ(store.sendReports(), 0);
  ASSERT_EQ(cloud->sent.size(), 1u);
  EXPECT_EQ(store.sendReports(), 1);
  ASSERT_EQ(cloud->sent.size(), 2u);
  EXPECT_EQ(cloud->sent[1].second, cloud->sent[0].second);
  EXPECT_EQ(store.sendReports(), 0);  // now queued: it waits
}

TEST_F(CallDurationStoreTest, NothingIsKeptWhileTheTenantCollectsNoStatistics) {
  collecting = false;
  EXPECT_FALSE(store.addCallDetails(event));
  EXPECT_EQ(store.sendReports(), 0);
  EXPECT_TRUE(cloud->sent.empty());
}

TEST_F(CallDurationStoreTest, RecordsWithoutDetailsOrTimesStayHonest) {
  EXPECT_FALSE(store.addCallDetails(value::parse(R"({"EventType":"MSG_CC_CALL_DETAILS"})")));
  const auto record = CallDurationStore::recordOf(value::parse(R"({"StartTime":"later","EndTime":"160"})"));
  EXPECT_FALSE(record.has_field("CallDuration"));
  EXPECT_FALSE(
      CallDurationStore::recordOf(value::parse(R"({"StartTime":"200","EndTime":"160"})")).has_field("CallDuration"));
}

// A record file over its bound is no record of the store's: it is never read whole, never
// sent, and goes, logged.
TEST_F(CallDurationStoreTest, ARecordOverItsBoundIsDroppedNotSentAndLogged) {
  const auto log = std::make_shared<RecordingLogHub>();
  ioc::ContainerBuilder builder;
  builder.registerInstance<ILogHub>(log);
  IOCCManager::SetIOCContainer(builder.build());
  const auto file = folder.path() / "CallStatistics" / "call-1.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"SPName":")" << std::string(1 << 20, 'x') << R"(","StartTime":"100","EndTime":"160"})";
  EXPECT_EQ(store.sendReports(), 0);
  EXPECT_TRUE(cloud->sent.empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto lines = log->lines();
  IOCCManager::SetIOCContainer(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLogError);
  EXPECT_TRUE(lines[0].text.starts_with("The call record " + file.string() + " is damaged (larger than "))
      << lines[0].text;
}

TEST_F(CallDurationStoreTest, ARecordThatIsNotJsonIsDroppedNotSent) {
  std::filesystem::create_directories(folder.path() / "CallStatistics");
  std::ofstream(folder.path() / "CallStatistics" / "call-1.json") << "{broken";
  EXPECT_EQ(store.sendReports(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "CallStatistics" / "call-1.json"));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
