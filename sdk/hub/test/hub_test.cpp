#include "HubTestFixture.h"
#include "AdapterStandIns/StandInAdapter.h"
#include "SoftphoneHub/CSoftphoneHub.h"
#include "VsfBridge/CVsfBridgeFactory.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace hub_test;
using talv_sdk::vsfbridge::CVsfBridgeFactory;

class HubTest : public SdkSideTest {
 protected:
  // A hub without a softphone table: no scan thread, softphones come through the VSF
  // stand-in's connections.
  std::unique_ptr<CSoftphoneHub> makeHub(const SoftphoneTable& table = {}) {
    auto hub = std::make_unique<CSoftphoneHub>(listener, 1000, true, table, 41091, logger, 5, ticker);
    vsf = CVsfBridgeFactory::Current();
    return hub;
  }
  ~HubTest() override {
    if (hub) hub->ResetSoftphoneHub();
  }
  std::vector<StandInCall> preferredCalls() {
    std::vector<StandInCall> out;
    for (const auto& c : calls()) {
      if (c.operation == "SetPreferredSPStatus") out.push_back(c);
    }
    return out;
  }

  RecordingListener listener;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
  std::unique_ptr<CSoftphoneHub> hub;
  std::shared_ptr<CVsfBridgeFactory> vsf;
};

TEST_F(HubTest, ConstructionStartsTheGenericFactoriesAndResetEndsThem) {
  hub = makeHub();
  ASSERT_TRUE(vsf);
  EXPECT_EQ(hub->GetDefaultSoftphone(), "");
  hub->ResetSoftphoneHub();
  EXPECT_EQ(calls(), (std::vector<StandInCall>{{"Vsf", "CreateInstance", "41091:5"},
                                               {"Wspb", "GetWSPBFactoryInstance", ""},
                                               {"Wspb", "StartWCWServices", "true"},
                                               {"Vsf", "DestroyInstance", ""},
                                               {"Wspb", "DestroyWSPBFactory", ""}}));
  // A log-in report after the reset is dropped.
  hub->UpdateSPLoginStatus("Zoom", "Zoom", "6", true);
  EXPECT_TRUE(hub->GetInstalledSoftphones().empty());
  EXPECT_EQ(listener.changed(), 0);
  hub.reset();

  const auto lines = logMessages();
  EXPECT_EQ(containing(lines, "TALVSDK Version: 1.18.0.5035").size(), 1u);
  EXPECT_EQ(containing(lines, "[CSecureIPCServer] DestroyInstance completed").size(), 1u);
  EXPECT_EQ(containing(lines, "SoftPhone Interface"),
            (std::vector<std::string>{
                "LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::CSoftphoneHub:line N:SoftPhone Interface Constructor",
                "LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::ResetSoftphoneHub:line N:SoftPhone Interface Destructor"}));
}

TEST_F(HubTest, DefaultSoftphoneMarksItsAdaptersAndClearsThePreferredOne) {
  hub = makeHub();
  vsf->SimulateConnection("Zoom", "6", "Zoom");
  vsf->SimulateConnection("Telepo", "4", "Telepo");
  EXPECT_EQ(listener.changed(), 2);
  hub->SetPreferredSoftphone("Telepo");
  talv_sdk::standins::ResetStandIns();

  hub->SetDefaultSoftphone("Zoom");
  EXPECT_EQ(hub->GetDefaultSoftphone(), "Zoom");
  EXPECT_EQ(preferredCalls(), (std::vector<StandInCall>{{"Vsf", "SetPreferredSPStatus", "Zoom:true"},
                                                        {"Vsf", "SetPreferredSPStatus", "Telepo:false"}}));
  // The preferred name was cleared: Telepo logging in again marks nobody.
  talv_sdk::standins::ResetStandIns();
  vsf->SimulateDisconnection("Telepo");
  vsf->SimulateConnection("Telepo", "4", "Telepo");
  EXPECT_TRUE(preferredCalls().empty());

  EXPECT_EQ(containing(logMessages(), "Default SoftPhone"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::SetDefaultSoftphone:line N:"
                                     "Setting Default SoftPhone to Zoom"});
}

TEST_F(HubTest, APreferredSoftphoneThatConnectsLaterIsMarkedWhenItLogsIn) {
  hub = makeHub();
  vsf->SimulateConnection("Zoom", "6", "Zoom");
  talv_sdk::standins::ResetStandIns();
  hub->SetPreferredSoftphone("Web Phone");
  EXPECT_EQ(preferredCalls(), (std::vector<StandInCall>{{"Vsf", "SetPreferredSPStatus", "Zoom:false"}}));
  vsf->SimulateConnection("Web Phone", "1", "W");
  EXPECT_EQ(preferredCalls().back(), (StandInCall{"Vsf", "SetPreferredSPStatus", "Web Phone:true"}));
  EXPECT_EQ(containing(logMessages(), "Perferred"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::SetPreferredSoftphone:line N:"
                                     "Setting Perferred SoftPhone to Web Phone"});
}

TEST_F(HubTest, DeviceStatesReachTheListedAdaptersButNotTeams) {
  env.startProcess(700, "ms-teams.exe");
  reg::Key::create(reg::Hive::CurrentUser, std::string(kTeamsPackages) + "\\MSTeams_24004.1.1.1_x64__abc",
                   reg::View::Bits64);
  install(reg::View::Bits64, "zoom", "Zoom Workplace", "6.0");
  hub = makeHub({{1, {{"Microsoft Teams", "Microsoft"}}}, {2, {{"Zoom", "Zoom"}}}});
  ticker->WaitForFirstScan();
  executor->Drain();
  EXPECT_EQ(listener.changed(), 1);
  const auto teams = talv::callcontrol::sdk::FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(teams);
  EXPECT_EQ(teams->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  talv_sdk::standins::ResetStandIns();

  hub->NotifyDeviceState("Headset A", "Connected");
  EXPECT_EQ(calls(), (std::vector<StandInCall>{{"Zoom", "NotifyDeviceState", "Zoom Workplace:Headset A:Connected"}}));
  const auto installed = hub->GetInstalledSoftphones();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed.front()->name, "Microsoft Teams");
  EXPECT_TRUE(installed.front()->isTelephonyPage);
  EXPECT_EQ(containing(logMessages(), "Setting Device"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::NotifyDeviceState:line N:"
                                     "Setting Device Headset A to state Connected"});
}

TEST_F(HubTest, AHubDestroyedWithoutResetStopsItsFinderAndFactories) {
  hub = makeHub({{1, {{"Zoom", "Zoom"}}}});
  ticker->WaitForFirstScan();
  hub.reset();
  EXPECT_EQ(talv_sdk::standins::RecordedCalls("Vsf").back(), (StandInCall{"Vsf", "DestroyInstance", ""}));
  EXPECT_EQ(containing(logMessages(), "thread join end").size(), 1u);
}

TEST_F(HubTest, TcpPortChangesPassThroughUnchanged) {
  hub = makeHub();
  hub->NotifyTcpPortChanged(52123);
  EXPECT_EQ(listener.notifications(), std::vector<std::string>{"52123"});
}

}  // namespace
