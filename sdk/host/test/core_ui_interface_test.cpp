// The core's UI side with a call side behind it and the UI adapter's notifier recorded:
// what it answers from the call side, and which changes reach the UI clients.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SdkHost/CCoreUIInterface.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "platform/sim/temp_folder.h"

namespace {

using json = nlohmann::json;
using namespace talv::callcontrol::sdk;
using talv_sdk::uibridge::UICCSettingsDetails;

// Plays the call side. Each answer is read from a public field at the moment of the call, so a
// test changes what the core sees by assigning that field.
class ScriptedView : public ICoreView {
 public:
  std::vector<talv_sdk::HeadsetInfo> ConnectedHeadsets() override { return headsets; }
  // Gives two results: the device id through the reference, replacing what the caller had there,
  // and the presence as the return value.
  std::string DefaultSoftphonePresence(std::string& deviceInstanceId) override {
    deviceInstanceId = device;
    return presence;
  }
  int ApplicationState() override { return state; }

  std::vector<talv_sdk::HeadsetInfo> headsets;
  std::string device, presence;
  int state = 0;
};

// Keeps the notifications as "<operation>(<argument>)".
class NotifierRecord : public talv_sdk::uibridge::INativeUI {
 public:
  bool StartUIListener(std::string&) override { return true; }
  void StopUIListener() override {}
  void HSIconStateChanged(UiSupport::HSIconState) override { calls.push_back("HSIconStateChanged"); }
  // Keeps three members in a fixed order: softphone, always audio, default device.
  // "CCSettingsChanged(Zoom,OFF,)" therefore means that the device is an empty string. A missing
  // member makes at() throw before anything is recorded.
  void CCSettingsChanged(const std::string& settings) override {
    calls.push_back("CCSettingsChanged(" + json::parse(settings).at("DefaultSP").at("SPName").get<std::string>() + "," +
                    json::parse(settings).at("AlwaysAudio").at("AlwaysAudio").get<std::string>() + "," +
                    json::parse(settings).at("DefaultDevice").get<std::string>() + ")");
  }
  void QuelbSettingsChanged(const std::string& settings) override {
    calls.push_back("QuelbSettingsChanged(" + json::parse(settings).at("Idle").at("Color").get<std::string>() + ")");
  }
  // Recorded by name alone. No step expects this call, so its mere presence in the list fails the
  // comparison.
  void SoftphoneConnChanged(std::vector<UiSupport::UISoftphonepDetails>) override { calls.push_back("SoftphoneConnChanged"); }
  void HeadsetConnChanged(bool, const talv_sdk::HeadsetInfo&) override { calls.push_back("HeadsetConnChanged"); }
  void CallControlTerminated() override { calls.push_back("CallControlTerminated"); }
  void DefaultSoftphoneChanged(const std::string& name) override { calls.push_back("DefaultSoftphoneChanged(" + name + ")"); }
  // From here on the overrides record nothing, so a call to one of them does not show in the
  // compared lists.
  void SendConnectedHSListToUI(const std::vector<talv_sdk::HeadsetInfo>&) override {}
  void SendAvailableSPListToUI(std::vector<UiSupport::UISoftphonepDetails>) override {}
  void SendApplicationStateToUI(int) override {}
  void SendSPPresenceStateToUI(const std::string&, const std::string&) override {}
  void SendSFNewMessageDetailsToUI(const std::string&) override {}
  void SendCallDetailsToUI(const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) override {}

  // In order of arrival. It grows until a test clears it.
  std::vector<std::string> calls;
};

class CoreUIInterfaceTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the interface already holds the store when it
  // is loaded. The notifier is attached last, which keeps anything that loading causes out of its
  // record.
  CoreUIInterfaceTest() {
    store->Load();
    ui->SetNativeUI(notifier);
  }

  // Changes one setting or both: "" stands for no softphone given, and -1 for an always audio that
  // is neither ON (1) nor OFF (0). The answer comes back in the settings object itself, which is
  // why it is read after the call.
  std::string setCallControl(const std::string& softphone, int alwaysAudio) {
    auto settings = std::make_shared<UICCSettingsDetails>();
    settings->defaultSoftphone = softphone;
    settings->alwaysAudio = alwaysAudio;
    ui->SetCCSettings(settings);
    return settings->responseData;
  }

  // The order of these members matters: the store's path needs the folder, and the interface takes
  // the log, the store and the view. Destruction runs the other way round, with the folder last.
  ulvor::platform::sim::TempFolder folder{"ulvor-sdk-ui"};
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<CoreSettingsStore> store =
      std::make_shared<CoreSettingsStore>(folder.path() / kCoreSettingsFileName, log);
  // A test drops this pointer to end the call side, which works only while the interface does not
  // keep the view alive itself.
  std::shared_ptr<ScriptedView> view = std::make_shared<ScriptedView>();
  std::shared_ptr<NotifierRecord> notifier = std::make_shared<NotifierRecord>();
  std::shared_ptr<CCoreUIInterface> ui = std::make_shared<CCoreUIInterface>(nullptr, log, store, view);
};

TEST_F(CoreUIInterfaceTest, AnswersFromTheCallSideWhileItLives) {
  view->headsets = {{"Headset A", "hid-1", true}, {"Speaker B", "hid-2", false}};
  view->device = "hid-1";
  view->presence = "Be right back";
  view->state = 1;
  std::vector<talv_sdk::HeadsetInfo> headsets;
  ui->GetConnectedHeadsets(headsets);
  ASSERT_EQ(headsets.size(), 2u);
  EXPECT_EQ(headsets[0].name, "Headset A");
  EXPECT_TRUE(headsets[0].dualSoftphoneSupport);
  EXPECT_EQ(headsets[1].deviceInstanceId, "hid-2");
  std::string device, state;
  EXPECT_EQ(ui->GetDefaultSPPresence(device), "Be right back");
  EXPECT_EQ(device, "hid-1");
  ui->GetAppState(state);
  EXPECT_EQ(state, R"({"AppState":"APP_STATE_IN_CALL"})");
  view->state = 0;
  state.clear();
  ui->GetAppState(state);
  EXPECT_EQ(state, R"({"AppState":"APP_STATE_IDLE"})");

  // A UI client may hold the interface after the call side has gone: it answers nothing.
  view.reset();
  // Emptied first because the checks below expect empty values: a call that leaves its output
  // untouched would otherwise show the earlier answer.
  headsets.clear();
  device.clear();
  state.clear();
  ui->GetConnectedHeadsets(headsets);
  EXPECT_TRUE(headsets.empty());
  EXPECT_EQ(ui->GetDefaultSPPresence(device), "");
  EXPECT_EQ(device, "");
  ui->GetAppState(state);
  EXPECT_EQ(state, "");
}

// The steps share one interface and one store, so each starts from the settings the one before it
// left; reordering them changes what is expected.
TEST_F(CoreUIInterfaceTest, EachAcceptedChangeReachesTheUiClientsOnce) {
  const std::string success = R"({"Status":"SUCCESS"})";
  struct Step {
    const char* what;
    std::function<std::string()> change;
    std::string answer;
    // The exact notifications in their order; an empty list demands that nothing is sent.
    std::vector<std::string> sent;
  };
  // "always audio" gives no softphone, so Zoom stays from the first step and only the settings
  // notification goes out, now with ON. "None" is a value of its own, unlike "": it replaces Zoom,
  // and with 0 for always audio both notifications follow, the softphone's first.
  const std::vector<Step> steps = {
      {"default softphone", [this] { return setCallControl("Zoom", -1); }, success,
       {"DefaultSoftphoneChanged(Zoom)", "CCSettingsChanged(Zoom,OFF,)"}},
      {"the same again", [this] { return setCallControl("Zoom", -1); }, success, {}},
      {"always audio", [this] { return setCallControl("", 1); }, success, {"CCSettingsChanged(Zoom,ON,)"}},
      {"no softphone", [this] { return setCallControl("None", 0); }, success,
       {"DefaultSoftphoneChanged(None)", "CCSettingsChanged(None,OFF,)"}},
      {"nothing usable", [this] { return setCallControl("", -1); },
       R"({"Reason":"Nothing to change: no default softphone was given, and always audio was neither ON nor OFF","Status":"FAILED"})",
       {}},
      {"default device", [this] { return ui->SetDeviceUpdates(R"({"DefaultDevice":"hid-9"})"); }, success,
       {"CCSettingsChanged(None,OFF,hid-9)"}},
      {"busylight", [this] { return ui->SetQuelbSettings(R"({"Idle":{"Color":"#000080"}})"); }, success,
       {"QuelbSettingsChanged(#000080)"}},
      {"bad busylight", [this] { return ui->SetQuelbSettings(R"({"Idle":{"Color":"navy"}})"); },
       R"({"Reason":"\"Color\" of \"Idle\" must be a colour written #RRGGBB","Status":"FAILED"})", {}},
  };
  for (const auto& step : steps) {
    notifier->calls.clear();
    EXPECT_EQ(step.change(), step.answer) << step.what;
    // Compared straight after the change without waiting, so a notification has to arrive before
    // the changing call returns.
    EXPECT_EQ(notifier->calls, step.sent) << step.what;
  }

  std::string setting, settings;
  ui->GetDefaultDeviceSetting(setting);
  EXPECT_EQ(setting, R"({"DefaultDevice":"hid-9"})");
  ui->GetCCSettings(settings);
  // Compared as parsed JSON, so spacing and the order of members do not count. The values are the
  // sum of the accepted steps: None and OFF from "no softphone", hid-9 from "default device".
  EXPECT_EQ(json::parse(settings),
            json::parse(R"({"AlwaysAudio":{"AlwaysAudio":"OFF"},"DefaultDevice":"hid-9",
                            "DefaultSP":{"SPName":"None","SPVendor":"","SPVersion":""},
                            "Features":[{"FeatureName":"Default_Softphone_PLMX","FeatureValue":"None"},
                                        {"FeatureName":"Always_Audio_PLMX","FeatureValue":"Always_Audio_Disabled_PLMX"}]})"));
  // Still the accepted colour: the refused "navy" came later and must not have replaced it.
  EXPECT_EQ(json::parse(ui->GetQuelbSettings())["Idle"]["Color"], "#000080");

  // Without the notifier (the core stopping), changes are kept and nothing is sent.
  ui->SetNativeUI(nullptr);
  // The fixture still owns the detached notifier, so its record can be checked for calls that
  // should no longer come.
  notifier->calls.clear();
  EXPECT_EQ(setCallControl("Teams", 1), success);
  EXPECT_TRUE(notifier->calls.empty());
  EXPECT_EQ(store->CallControl().defaultSoftphone, "Teams");
}

}  // namespace
