#include "HubTestFixture.h"
#include "platform/tolvest/Tolvest.h"
#include "platform/tolvest/TolvestLibrary.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "AdapterStandIns/StandInAdapter.h"
#include "SoftphoneHub/CSoftphoneHub.h"
#include "VsfPeer/ScriptedVsfSoftphone.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace hub_test;
namespace cc = talv::callcontrol::sdk;
using vsf_test::ScriptedVsfSoftphone;
using vsf_test::VsfRequest;

class HubTest : public SdkSideTest {
 protected:
  // A hub without a softphone table: no scan thread, softphones come as scripted VSF
  // softphones to the real VSF factory, which serves on a port of its own choosing
  // because the configured one is held taken.
  std::unique_ptr<CSoftphoneHub> makeHub(const SoftphoneTable& table = {}) {
    return std::make_unique<CSoftphoneHub>(listener, 1000, true, table, taken.port, logger, 5, ticker);
  }
  ~HubTest() override {
    phones.clear();
    if (hub) hub->ResetSoftphoneHub();
  }
  // The port the VSF factory reported through the hub.
  int vsfPort() {
    const auto notices = listener.notifications();
    return notices.empty() ? -1 : std::stoi(notices.front());
  }
  // A VSF softphone of that name connects and logs in; the core reports the log-in.
  void connect(const std::string& name) {
    auto phone = std::make_unique<ScriptedVsfSoftphone>(vsfPort());
    ASSERT_FALSE(phone->WaitFor("EvtSocketConnected").empty());
    ASSERT_TRUE(phone->Send(VsfRequest("ReqEstablishConnection", {{"ReqID", "1"}, {"SFName", name}}) +
                            VsfRequest("ReqSFLoggedIn", {{"ReqID", "2"}})));
    ASSERT_FALSE(phone->WaitFor("AckSFLoggedIn").empty());
    std::shared_ptr<cc::CallControlSession> session;
    for (int i = 0; i < 1000 && !(session = cc::FindCallControlSession(name)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(session) << name;
    session->Listener()->LoginStatusChanged(cc::LoggedInStandalone);
    phones[name] = std::move(phone);
  }
  // The VSF softphone goes; its adapter leaves the hub.
  void disconnect(const std::string& name) {
    const auto session = cc::FindCallControlSession(name);
    if (session) session->Listener()->LoginStatusChanged(cc::LoggedOut);
    phones.erase(name);
    for (int i = 0; i < 1000 && cc::FindCallControlSession(name); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Whether the hub marked that softphone's adapter preferred: only a preferred
  // softphone hears a headset's off-hook.
  bool preferred(const std::string& name) {
    const auto session = cc::FindCallControlSession(name);
    if (!session || !phones.count(name)) return false;
    cc::HeadsetInfoSt headset;
    headset.instanceId = "hs-" + name;
    headset.vendorId = 0xb0e;
    headset.productId = 0x420;
    session->Listener()->HeadsetAvailable(headset);
    session->Listener()->OffHook(headset.instanceId);
    return !phones[name]->WaitFor("EvtOffHook", std::chrono::milliseconds(300)).empty();
  }

  RecordingListener listener;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
  vsf_test::TakenPort taken;
  std::map<std::string, std::unique_ptr<ScriptedVsfSoftphone>> phones;
  std::unique_ptr<CSoftphoneHub> hub;
};

TEST_F(HubTest, ConstructionStartsTheGenericFactoriesAndResetEndsThem) {
  env.writeSecureIpcSettings(kSecureIpcKeyLines);
  hub = makeHub();
  EXPECT_GT(vsfPort(), 0);
  EXPECT_NE(vsfPort(), taken.port);
  EXPECT_EQ(hub->GetDefaultSoftphone(), "");
  hub->ResetSoftphoneHub();
  EXPECT_TRUE(calls().empty());
  // A log-in report after the reset is dropped.
  hub->UpdateSPLoginStatus("Zoom", "Zoom", "6", true);
  EXPECT_TRUE(hub->GetInstalledSoftphones().empty());
  EXPECT_EQ(listener.changed(), 0);
  hub.reset();

  const auto lines = logMessages();
  EXPECT_EQ(containing(lines, "CVsfBridgeFactory is created").size(), 1u);
  EXPECT_EQ(containing(lines, "destroyVSFConnectionListener:line N:End").size(), 1u);
  EXPECT_EQ(containing(lines, "TALVSDK Version: 1.18.0.5035").size(), 1u);
  // The real web softphone factory, made and started once, ended with the hub.
  EXPECT_EQ(containing(lines, "CWSPBFactoryImpl::CWSPBFactoryImpl:line N:Start").size(), 1u);
  EXPECT_EQ(containing(lines, "CWSPBFactoryImpl::StartWCWServices:line N:Start WCWService").size(), 1u);
  EXPECT_EQ(containing(lines, "CWSPBFactoryImpl::~CWSPBFactoryImpl:line N:End").size(), 1u);
  EXPECT_EQ(containing(lines, "[CSecureIPCServer] DestroyInstance completed").size(), 1u);
  EXPECT_EQ(containing(lines, "SoftPhone Interface"),
            (std::vector<std::string>{
                "LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::CSoftphoneHub:line N:SoftPhone Interface Constructor",
                "LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::ResetSoftphoneHub:line N:SoftPhone Interface Destructor"}));
}

TEST_F(HubTest, DefaultSoftphoneMarksItsAdaptersAndClearsThePreferredOne) {
  hub = makeHub();
  connect("Zoom");
  connect("Telepo");
  EXPECT_EQ(listener.changed(), 2);
  hub->SetPreferredSoftphone("Telepo");
  EXPECT_TRUE(preferred("Telepo"));

  hub->SetDefaultSoftphone("Zoom");
  EXPECT_EQ(hub->GetDefaultSoftphone(), "Zoom");
  EXPECT_TRUE(preferred("Zoom"));
  EXPECT_FALSE(preferred("Telepo"));
  // The preferred name was cleared: Telepo logging in again is not marked.
  disconnect("Telepo");
  connect("Telepo");
  EXPECT_FALSE(preferred("Telepo"));

  EXPECT_EQ(containing(logMessages(), "Default SoftPhone"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::SetDefaultSoftphone:line N:"
                                     "Setting Default SoftPhone to Zoom"});
}

// The call-control object may report a log-in as soon as it is made: the adapter's
// listener names its softphone by then, so the report is not dropped as nameless.
TEST_F(HubTest, ALoginReportedAsTheCallControlObjectIsMadeIsListed) {
  hub = makeHub();
  std::promise<void> reported;
  // Inside the adapter's log-in, on its thread, right after its call-control object is made.
  logger->OnLine("Notifying to Kestrany - SFEVT_LOGGED_IN", [&reported] {
    if (const auto session = cc::FindCallControlSession("Telepo")) {
      session->Listener()->LoginStatusChanged(cc::LoggedInStandalone);
    }
    reported.set_value();
  });
  ScriptedVsfSoftphone phone(vsfPort());
  ASSERT_FALSE(phone.WaitFor("EvtSocketConnected").empty());
  ASSERT_TRUE(phone.Send(VsfRequest("ReqEstablishConnection", {{"ReqID", "1"}, {"SFName", "Telepo"}}) +
                         VsfRequest("ReqSFLoggedIn", {{"ReqID", "2"}})));
  ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(listener.changed(), 1);
  EXPECT_TRUE(containing(logMessages(), "Ignoring a softphone login report without a name").empty());
}

// A softphone whose adapter names it otherwise towards the core (a REST softphone, listed
// by the hub under its id, logs in by another name) is listed under that name, with the
// version and vendor of its log-in; the others keep theirs.
TEST_F(HubTest, ASoftphoneIsListedUnderTheNameItsCallControlCarries) {
  class RenamingAdapter : public talv_sdk::standins::StandInAdapter {
   public:
    using StandInAdapter::StandInAdapter;
    std::string GetCallControlName() override { return "Web Phone"; }
  };
  hub = makeHub();
  CSPAdapterFactory::GetInstance(logger, 0, *hub, 0)
      ->AddAdapter(std::make_shared<RenamingAdapter>("Web", logger, "webphone-1", "", ""));
  hub->UpdateSPLoginStatus("webphone-1", "Maker", "2.1", true);
  hub->UpdateSPLoginStatus("Other", "Else", "1", true);
  std::vector<std::string> listed;
  for (const auto& softphone : hub->GetListedSoftphones())
    listed.push_back(softphone->name + "|" + softphone->version + "|" + softphone->vendor);
  EXPECT_EQ(listed, (std::vector<std::string>{"Web Phone|2.1|Maker", "Other|1|Else"}));
  // The hub's own record keeps the name the log-in was reported by.
  EXPECT_EQ(hub->GetInstalledSoftphones().front()->name, "webphone-1");
}

TEST_F(HubTest, APreferredSoftphoneThatConnectsLaterIsMarkedWhenItLogsIn) {
  hub = makeHub();
  connect("Zoom");
  hub->SetPreferredSoftphone("Web Phone");
  EXPECT_FALSE(preferred("Zoom"));
  connect("Web Phone");
  EXPECT_TRUE(preferred("Web Phone"));
  EXPECT_EQ(containing(logMessages(), "Perferred"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::SetPreferredSoftphone:line N:"
                                     "Setting Perferred SoftPhone to Web Phone"});
}

TEST_F(HubTest, DeviceStatesReachTheListedAdaptersButNotTeams) {
  env.startProcess(700, "ms-teams.exe");
  reg::Key::create(reg::Hive::CurrentUser, std::string(kTeamsPackages) + "\\MSTeams_24004.1.1.1_x64__abc",
                   reg::View::Bits64);
  install(reg::View::Bits64, "zoom", "Zoom Workplace", "6.0");
  // The real Skype for Business adapter over its bridge library, with a signed-in client:
  // a busy headset makes it publish the busy state.
  const auto sdkFolder = env.root() / "ProgramFiles" / "TALV" / "TALVSDK";
  std::filesystem::create_directories(sdkFolder);
  std::filesystem::copy_file(TOLVEST_LIBRARY, sdkFolder / ulvor::platform::tolvest::kLibraryFileName);
  auto& bridge = ulvor::platform::tolvest::ControlOf(sdkFolder / ulvor::platform::tolvest::kLibraryFileName);
  bridge.SetAnswers({1, "SignedIn", "Available"});
  env.startProcess(701, "Skype for Business");
  install(reg::View::Bits64, "sfb", "Skype for Business", "16.0");
  hub = makeHub({{1, {{"Microsoft Teams", "Microsoft"}}}, {2, {{"Zoom", "Zoom"}}}, {3, {{"Skype for Business", "Microsoft"}}}});
  ticker->WaitForFirstScan();
  executor->Drain();
  EXPECT_EQ(listener.changed(), 1);
  const auto teams = talv::callcontrol::sdk::FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(teams);
  EXPECT_EQ(teams->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  ASSERT_TRUE(talv::callcontrol::sdk::FindCallControlSession("Skype for Business"));
  const auto publishedBefore = bridge.PublishedStates().size();

  hub->NotifyDeviceState("Headset A", "Busy Start");
  // The Zoom adapter takes the state and ignores it; the Skype for Business one acts on it.
  const auto published = bridge.PublishedStates();
  ASSERT_EQ(published.size(), publishedBefore + 1);
  EXPECT_NE(published.back().find("Busy"), std::string::npos) << published.back();
  EXPECT_TRUE(calls().empty());
  const auto installed = hub->GetInstalledSoftphones();
  ASSERT_EQ(installed.size(), 3u);
  EXPECT_EQ(installed.front()->name, "Microsoft Teams");
  EXPECT_TRUE(installed.front()->isTelephonyPage);
  EXPECT_EQ(containing(logMessages(), "Setting Device"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::NotifyDeviceState:line N:"
                                     "Setting Device Headset A to state Busy Start"});
}

TEST_F(HubTest, AHubDestroyedWithoutResetStopsItsFinderAndFactories) {
  hub = makeHub({{1, {{"Zoom", "Zoom"}}}});
  ticker->WaitForFirstScan();
  hub.reset();
  EXPECT_EQ(containing(logMessages(), "destroyVSFConnectionListener:line N:End").size(), 1u);
  EXPECT_EQ(containing(logMessages(), "thread join end").size(), 1u);
}

TEST_F(HubTest, TcpPortChangesPassThroughUnchanged) {
  hub = makeHub();
  hub->NotifyTcpPortChanged(52123);
  // The first notice is the VSF factory's own port.
  ASSERT_EQ(listener.notifications().size(), 2u);
  EXPECT_EQ(listener.notifications().back(), "52123");
}

}  // namespace
