#include "HubTestFixture.h"
#include "AdapterStandIns/StandInAdapter.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "SdkDefs/SoftphoneInfo.h"
#include "platform/mitelkit/MitelKitControl.h"
#include "platform/tolvest/Tolvest.h"
#include "platform/tolvest/TolvestLibrary.h"
#include "platform/zoomsdk/ZoomSdkControl.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace hub_test;
using talv::callcontrol::sdk::SoftphoneEvent;

// The call-control object of that softphone once its adapter has made one, waited for
// boundedly (the Zoom adapter reaches Zoom on its own thread).
std::shared_ptr<talv::callcontrol::sdk::CallControlSession> awaitSession(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto session = talv::callcontrol::sdk::FindCallControlSession(name)) return session;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}
using reg::View;

const SoftphoneTable kTable = {
    {1, {{"Skype for Business", "Microsoft"}}},
    {2, {{"Microsoft Teams", "Microsoft"}}},
    {3, {{"Zoom", "Zoom Video"}}},
    {4, {{"C++ Phone (beta)", "Cpp"}}},
    {5, {{"Avaya Communicator", "Avaya"}}},
    {6, {}},
};

struct Listed {
  std::string name;
  std::string version;
  bool installed;
  bool active;
  int id;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << l.name << "/" << l.version << "/" << l.installed << l.active << "/" << l.id;
}

std::vector<Listed> listed(const SoftphoneList& list) {
  std::vector<Listed> out;
  for (const auto& r : list) out.push_back({r->name, r->version, r->isInstalled, r->isActive, r->id});
  return out;
}

class FinderTest : public SdkSideTest {
 protected:
  // The register, with the stand-ins' record of its generic factories forgotten.
  void makeFactory() {
    factory = std::make_shared<CSPAdapterFactory>(logger, 0, adapterListener, 0);
    talv_sdk::standins::ResetStandIns();
  }
  std::shared_ptr<InstalledSPFinder> start(const SoftphoneTable& table, bool teamsEnabled = true) {
    makeFactory();
    auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, teamsEnabled, table, logger, ticker);
    ticker->WaitForFirstScan();
    executor->Drain();
    talv_sdk::standins::ResetStandIns();
    return finder;
  }
  void tick() {
    ticker->Tick();
    executor->Drain();
  }
  std::vector<std::string> adapterNames() {
    std::vector<std::string> out;
    for (const auto& a : factory->GetAdapterList()) out.push_back(a->GetSoftphoneName());
    return out;
  }
  ~FinderTest() override {
    InstalledSPFinder::ReleaseInstance();
    if (factory) factory->DestroyFactory();
    ulvor::platform::zoomsdk::Reset();
  }

  RecordingListener listener;
  NullAdapterListener adapterListener;
  std::shared_ptr<CSPAdapterFactory> factory;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
};

TEST_F(FinderTest, FollowsSoftphonesThroughInstallStartStopAndUninstall) {
  // Zoom runs and takes the Zoom adapter's callbacks once the adapter exists; the
  // Skype for Business bridge is installed and finds a client that signs in.
  env.startProcess(503, "Zoom");
  const auto sdkFolder = env.root() / "ProgramFiles" / "TALV" / "TALVSDK";
  std::filesystem::create_directories(sdkFolder);
  std::filesystem::copy_file(TOLVEST_LIBRARY, sdkFolder / ulvor::platform::tolvest::kLibraryFileName);
  ulvor::platform::tolvest::ControlOf(sdkFolder / ulvor::platform::tolvest::kLibraryFileName)
      .SetAnswers({1, "SignedIn", "Available"});
  ulvor::platform::zoomsdk::SetAnswers(ulvor::platform::zoomsdk::AcceptingClient());
  auto finder = start(kTable);
  EXPECT_TRUE(finder->GetInstalledSoftphones().empty());

  // Install Zoom (its plug-in does not count) and a softphone whose name holds
  // pattern characters.
  install(View::Bits64, "zoom", "Zoom Workplace", "6.0.2");
  install(View::Bits64, "zoomplugin", "Zoom Plug-in for Outlook", "1.0");
  install(View::Bits32, "cpp", "C++ Phone (beta) 2", "2.0");
  tick();
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()),
            (std::vector<Listed>{{"Zoom Workplace", "6.0.2", true, false, 3}, {"C++ Phone (beta) 2", "2.0", true, false, 4}}));
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(adapterNames(), std::vector<std::string>{"Zoom Workplace"});
  // The real Zoom adapter reached Zoom and logged in with the installed softphone's identity.
  const auto zoomSession = awaitSession("Zoom Workplace");
  ASSERT_TRUE(zoomSession);
  EXPECT_EQ(zoomSession->Info().version, "6.0.2");
  EXPECT_EQ(zoomSession->Info().brand, "Zoom Video");
  EXPECT_EQ(zoomSession->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  EXPECT_EQ(listener.changed(), 1);

  // Nothing changed: no dispatch, no notification.
  tick();
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(listener.changed(), 1);

  // Skype for Business installed but not running: listed, no adapter.
  install(View::Bits64, "sfb", "Skype for Business", "16.0");
  tick();
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(listener.changed(), 2);

  // Both start; Teams gets installed, so the list changes and the adapters follow.
  env.startProcess(501, "Skype for Business");
  env.startProcess(502, "ms-teams.exe");
  reg::Key::create(reg::Hive::CurrentUser, std::string(kTeamsPackages) + "\\MSTeams_24004.1.1.1_x64__8wekyb3d8bbwe",
                   View::Bits64);
  tick();
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(adapterNames(), (std::vector<std::string>{"Zoom Workplace", "Skype for Business"}));
  // The real Skype for Business adapter started the bridge on the executor and signed in.
  const auto sfbSession = talv::callcontrol::sdk::FindCallControlSession("Skype for Business");
  ASSERT_TRUE(sfbSession);
  EXPECT_EQ(sfbSession->Kind(), talv::callcontrol::sdk::SessionKind::TelephonyPage);
  EXPECT_EQ(sfbSession->Info().version, "16.0");
  EXPECT_EQ(sfbSession->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  // The Teams adapter reported the log-in to the core through a telephony-page object;
  // the headset's call buttons are the headset's own business there.
  const auto teamsSession = talv::callcontrol::sdk::FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(teamsSession);
  EXPECT_EQ(teamsSession->Kind(), talv::callcontrol::sdk::SessionKind::TelephonyPage);
  EXPECT_EQ(teamsSession->Info().version, "24004.1.1.1");
  EXPECT_EQ(teamsSession->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  teamsSession->Listener()->AcceptCall("call-1");
  EXPECT_TRUE(takeCalls().empty());
  const auto sfb = listed(finder->GetInstalledSoftphones());
  EXPECT_EQ(sfb[2], (Listed{"Skype for Business", "16.0", true, true, 1}));

  // Skype for Business stops and Zoom is uninstalled.
  env.stopProcess(501);
  uninstall(View::Bits64, "zoom");
  tick();
  EXPECT_TRUE(takeCalls().empty());
  // The Skype for Business adapter was ended and released: its call-control object is gone.
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Skype for Business"));
  // The Zoom adapter was ended: logged out, its call-control object gone.
  EXPECT_EQ(zoomSession->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Zoom Workplace"));
  // Teams still runs: logged in once, no second report.
  EXPECT_EQ(teamsSession->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  EXPECT_TRUE(adapterNames().empty());
  EXPECT_EQ(listener.changed(), 4);

  const auto messages = logMessages();
  EXPECT_EQ(containing(messages, "Softphone is not installed"),
            std::vector<std::string>{
                "LOG_INFO:TID:talv_sdk::softphone_hub::InstalledSPFinder::CreateOrDestroyZoomBridge:line N:Softphone is not installed"});
  EXPECT_EQ(containing(messages, "Zoom Adapter Start"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::zoombridge::CZoomImpl::CZoomImpl:line N:"
                                     "Zoom Adapter Start -> Zoom Workplace"});
  EXPECT_EQ(containing(messages, "talv_sdk::zoombridge::CZoomImpl::Destroy:").size(), 2u);  // its start and end
  EXPECT_EQ(containing(messages, "talv_sdk::sfbbridge::CSfbBridge::DestroySfbBridge:"),
            (std::vector<std::string>{"LOG_DEBUG:TID:talv_sdk::sfbbridge::CSfbBridge::DestroySfbBridge:line N:Start",
                                      "LOG_DEBUG:TID:talv_sdk::sfbbridge::CSfbBridge::DestroySfbBridge:line N:End"}));
  EXPECT_EQ(containing(messages, "Notifying to Kestrany").size(), 1u);
  EXPECT_EQ(containing(messages, "MSTeams Adapter"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::InstalledSPFinder::HandleTeams:line N:"
                                     "Creating MSTeams Adapter for Microsoft Teams version 24004.1.1.1 from vendor Microsoft"});
}

TEST_F(FinderTest, OneNameCanBringSeveralAdaptersAndTeamsNeedsItsFlag) {
  env.startProcess(600, "Avaya Communicator for Microsoft Lync.exe");
  env.startProcess(601, "ms-teams.exe");
  install(View::Bits64, "avaya", "Avaya Communicator for Microsoft Lync", "6.4");
  reg::Key::create(reg::Hive::CurrentUser, std::string(kTeamsPackages) + "\\MSTeams_9.0_x64__abc", View::Bits64);
  makeFactory();
  const SoftphoneTable table = {{1, {{"Avaya Communicator", "Avaya"}}}, {2, {{"Microsoft Teams", "Microsoft"}}}};
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, false, table, logger, ticker);
  ticker->WaitForFirstScan();
  executor->Drain();
  // The real Avaya adapter, which finds no client object here.
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(containing(logMessages(), "talv_sdk::avayabridge::CAvayaImpl::CAvayaImpl:line N:Creating Avaya Adapter").size(),
            1u);
  // The Skype for Business adapter too, inert without its bridge library.
  EXPECT_EQ(adapterNames().size(), 3u);
  EXPECT_EQ(listener.changed(), 1);
  // The real BroadSoft adapter: its call-control object, and its registration with the client.
  const auto broadsoft = talv::callcontrol::sdk::FindCallControlSession("Avaya Communicator for Microsoft Lync");
  ASSERT_TRUE(broadsoft);
  EXPECT_EQ(broadsoft->Info().brand, "Avaya");
  EXPECT_EQ(broadsoft->Info().version, "6.4");
  EXPECT_TRUE(broadsoftClient.waitForRequests("/connect", 1));
  EXPECT_EQ(containing(logMessages(), "Error in loading Tolvest dll"),
            std::vector<std::string>{"LOG_ERROR:TID:talv_sdk::sfbbridge::CSfbBridge::CSfbBridge:line N:Error in loading Tolvest dll"});
}

TEST_F(FinderTest, UninstallingTeamsEndsItsAdapter) {
  env.startProcess(502, "ms-teams.exe");
  const std::string package = std::string(kTeamsPackages) + "\\MSTeams_24004.1.1.1_x64__8wekyb3d8bbwe";
  reg::Key::create(reg::Hive::CurrentUser, package, View::Bits64);
  auto finder = start(kTable);
  const auto teamsSession = talv::callcontrol::sdk::FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(teamsSession);
  reg::Key::remove(reg::Hive::CurrentUser, package, View::Bits64);
  tick();
  EXPECT_TRUE(finder->GetInstalledSoftphones().empty());
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Microsoft Teams"));
  // Logged out as when the hub ends Teams for any other reason.
  const auto events = teamsSession->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (SoftphoneEvent{"SoftphoneLoggedIn", ""}));
  EXPECT_EQ(events.back(), (SoftphoneEvent{"SoftphoneLoggedOut", ""}));
  EXPECT_EQ(containing(logMessages(), "Destroyed MSTeams Adapter"),
            std::vector<std::string>{"LOG_INFO:TID:talv_sdk::softphone_hub::InstalledSPFinder::RemoveUninstalledSoftphone:"
                                     "line N:Destroyed MSTeams Adapter for Microsoft Teams"});
}

TEST_F(FinderTest, AFailingAdapterIsLoggedAndTriedAgainAtTheNextDispatch) {
  makeFactory();
  // The real Swyx adapter, whose creation fails when the core's creation throws.
  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::Throws);
  install(View::Bits64, "swyx", "SwyxIt!", "13.0");
  SoftphoneTable table = kTable;
  table[7] = {{"SwyxIt!", "Swyx"}};
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, true, table, logger, ticker);
  ticker->WaitForFirstScan();
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("SwyxIt!"));
  EXPECT_EQ(adapterNames().size(), 0u);

  install(View::Bits64, "zoom", "Zoom", "6.0");
  tick();
  const auto session = talv::callcontrol::sdk::FindCallControlSession("SwyxIt!");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Info().version, "13.0");
  EXPECT_EQ(adapterNames().size(), 2u);  // Swyx and Zoom
  EXPECT_EQ(containing(logMessages(), "Failed to create adapter for SwyxIt!: call control could not be created").size(), 1u);
  EXPECT_TRUE(calls().empty());
}

// The real Telepo adapter on the engine kit: made when the client is installed, logged
// in once the kit offers the client's engine, and ended when the client is uninstalled.
TEST_F(FinderTest, AnInstalledTelepoClientGetsTheRealAdapterUntilUninstalled) {
  mitel::control::Reset();
  mitel::control::OfferService(5);
  auto finder = start({{7, {{"Telepo", "Telepo AB"}}}});
  install(View::Bits64, "telepo", "Telepo", "9.1");
  tick();
  EXPECT_EQ(adapterNames(), std::vector<std::string>{"Telepo"});
  const auto session = awaitSession("Telepo");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Info().version, "9.1");
  EXPECT_TRUE(mitel::control::WaitUntil([&] { return !session->Events().empty(); }));
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));

  uninstall(View::Bits64, "telepo");
  tick();
  EXPECT_TRUE(adapterNames().empty());
  EXPECT_EQ(mitel::control::RunningEngines(), 0);
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Telepo"));
  mitel::control::Reset();
}

// A key whose values are damaged is passed over with one line naming it, however many scans
// find it so, and the keys beside it are found; a new damage in its place (a FIFO where
// wrong-typed values were) is named once more, a repaired key is read again, and damaged
// once more it is named once more.
TEST_F(FinderTest, ADamagedKeyIsNamedOnceForEachDamageAndTheKeysBesideItAreFound) {
  install(View::Bits64, "broken", "Broken Phone", "1.0");
  const auto values = reg::Key::open(reg::Hive::LocalMachine, std::string(kUninstall) + "\\broken", View::Bits64)->folder() /
                      ".values.json";
  std::ofstream(values, std::ios::trunc) << R"({"values":[{"name":5}]})";
  install(View::Bits64, "cpp", "C++ Phone (beta) 2", "2.0");
  // The table names the damaged key's softphone, so that it is listed whenever it is read.
  SoftphoneTable table = kTable;
  table[7] = {{"Broken Phone", "Broken"}};
  auto finder = start(table);
  const std::vector<Listed> cpp{{"C++ Phone (beta) 2", "2.0", true, false, 4}};
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), cpp);
  tick();
  tick();
  const auto becomeAFifo = [&] {
    std::filesystem::remove(values);
    ASSERT_EQ(::mkfifo(values.c_str(), 0600), 0);
  };
  becomeAFifo();
  tick();
  tick();
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), cpp);
  std::filesystem::remove(values);
  install(View::Bits64, "broken", "Broken Phone", "1.0");
  tick();
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()),
            (std::vector<Listed>{cpp.front(), {"Broken Phone", "1.0", true, false, 7}}));
  becomeAFifo();
  tick();
  tick();
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), cpp);
  finder->destroy();
  const std::string named = "LOG_ERROR:TID:talv_sdk::softphone_hub::InstalledSPFinder::ScanInstalledSoftphones:line N:"
                            "Passing over the registry key " +
                            values.parent_path().string() + ": its values are damaged (";
  EXPECT_EQ(containing(logMessages(), named), (std::vector<std::string>{named + "value 1's \"name\" is not a text)",
                                                                         named + "a FIFO, not a regular file)",
                                                                         named + "a FIFO, not a regular file)"}));
}

TEST_F(FinderTest, AnEmptyTableStartsNoScan) {
  install(View::Bits64, "zoom", "Zoom", "6.0");
  makeFactory();
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, true, {}, logger, ticker);
  finder->destroy();
  EXPECT_TRUE(finder->GetInstalledSoftphones().empty());
  EXPECT_TRUE(calls().empty());
}

TEST_F(FinderTest, SoftphonesFoundWithoutVersionAreNotListed) {
  install(View::Bits64, "zoom", "Zoom", "");
  auto finder = start(kTable);
  EXPECT_TRUE(finder->GetInstalledSoftphones().empty());
}

TEST_F(FinderTest, LogInReportsNameTheElementTheirNameContainsAndAreBounded) {
  auto finder = start({{1, {{"Zoom", "Zoom Video"}}}});
  factory->SetPreferredSPName("Web Phone {}%s");
  auto webAdapter = std::make_shared<talv_sdk::standins::StandInAdapter>("Wspb", logger, "Web Phone {}%s", "1", "W");
  factory->AddAdapter(webAdapter);

  finder->UpdateSPLoginStatus("Web Phone {}%s", "W", "1", true);
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), (std::vector<Listed>{{"Web Phone {}%s", "1", false, true, 0}}));
  EXPECT_EQ(listener.changed(), 1);
  // Added, it takes its status from the setting; its login tells it again.
  EXPECT_EQ(calls(), (std::vector<StandInCall>{{"Wspb", "SetPreferredSPStatus", "Web Phone {}%s:true"},
                                               {"Wspb", "SetPreferredSPStatus", "Web Phone {}%s:true"}}));

  finder->UpdateSPLoginStatus("WEB PHONE {}%S", "W", "1", true);  // the same softphone
  finder->UpdateSPLoginStatus("", "W", "1", true);                // no name: ignored
  finder->UpdateSPLoginStatus("Web", "W", "1", false);            // not listed: nothing
  EXPECT_EQ(finder->GetInstalledSoftphones().size(), 1u);
  EXPECT_EQ(listener.changed(), 1);

  finder->UpdateSPLoginStatus("Web", "W", "2", true);  // a shorter name is another softphone
  EXPECT_EQ(listed(finder->GetInstalledSoftphones())[1], (Listed{"Web", "2", false, true, 1}));
  finder->UpdateSPLoginStatus("web phone {}%s", "W", "1", false);
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), (std::vector<Listed>{{"Web", "2", false, true, 1}}));
  EXPECT_EQ(listener.changed(), 3);

  // Names none of which contains another.
  for (std::size_t i = 0; i < kMaxLoginOnlySoftphones + 5; ++i)
    finder->UpdateSPLoginStatus("P" + std::to_string(i) + "P", "", "1", true);
  EXPECT_EQ(finder->GetInstalledSoftphones().size(), kMaxLoginOnlySoftphones);

  const auto messages = logMessages();
  EXPECT_EQ(containing(messages, "Softphone Login request")[0],
            "LOG_DEBUG:TID:talv_sdk::softphone_hub::InstalledSPFinder::UpdateSPLoginStatus:line N:"
            "Softphone Login requestWeb Phone {}%s1W");
  EXPECT_EQ(containing(messages, "Softphone Logout request")[0],
            "LOG_DEBUG:TID:talv_sdk::softphone_hub::InstalledSPFinder::UpdateSPLoginStatus:line N:"
            "Softphone Logout requestWeb");
}

// A log-in under a longer name than a listed softphone's names that softphone: the UI lists
// no second entry for it, and its log-out reaches the same element.
TEST_F(FinderTest, ALogInUnderALongerNameNamesTheListedSoftphone) {
  install(View::Bits64, "web", "Web Phone", "4.2");
  auto finder = start({{1, {{"Web Phone", "Maker"}}}});
  ASSERT_EQ(listed(finder->GetInstalledSoftphones()), (std::vector<Listed>{{"Web Phone", "4.2", true, false, 1}}));
  const int before = listener.changed();
  finder->UpdateSPLoginStatus("Web Phone Pro", "Maker", "5", true);
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), (std::vector<Listed>{{"Web Phone", "4.2", true, true, 1}}));
  finder->UpdateSPLoginStatus("web phone pro", "Maker", "5", false);
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), (std::vector<Listed>{{"Web Phone", "4.2", true, false, 1}}));
  // A shorter name than the listed one is another softphone.
  finder->UpdateSPLoginStatus("Web", "Maker", "1", true);
  EXPECT_EQ(finder->GetInstalledSoftphones().size(), 2u);
  EXPECT_EQ(listener.changed(), before + 1);
}

// Nothing without a name comes into the list: neither an installed application whose
// display name reads empty nor an entry of the softphone table without a name, which the
// scan passes over though an empty name is contained in every application's. A log-in
// then names its own softphone, never an element without a name.
TEST_F(FinderTest, NothingWithoutANameIsListedSoALogInNamesItsOwnSoftphone) {
  install(View::Bits64, "blank", "", "1.0");
  install(View::Bits64, "calendar", "Calendar", "2.1");
  auto finder = start({{0, {{"", "Nobody"}}}, {1, {{"Web Phone", "Maker"}}}});
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), std::vector<Listed>{});
  const int before = listener.changed();
  finder->UpdateSPLoginStatus("Web Phone Pro", "Maker", "5", true);
  EXPECT_EQ(listed(finder->GetInstalledSoftphones()), (std::vector<Listed>{{"Web Phone Pro", "5", false, true, 0}}));
  EXPECT_EQ(listener.changed(), before + 1);
  EXPECT_EQ(containing(logMessages(), "Skipping softphone table entry 0 without a name").size(), 1u);
}

TEST_F(FinderTest, ALogInOnlySoftphoneWithTheDefaultNameIsAnnouncedAtEveryDispatch) {
  auto finder = start(kTable);
  finder->SetDefaultSPName("web phone");
  finder->UpdateSPLoginStatus("Web Phone", "W", "1", true);
  install(View::Bits64, "zoom", "Zoom", "6.0");
  tick();
  EXPECT_EQ(listener.defaultConnected(), 1);
  install(View::Bits64, "avaya", "Avaya Communicator", "6.4");
  tick();
  EXPECT_EQ(listener.defaultConnected(), 2);
}

TEST_F(FinderTest, TheHandedOutListIsASnapshot) {
  install(View::Bits64, "zoom", "Zoom", "6.0");
  auto finder = start(kTable);
  auto copy = finder->GetInstalledSoftphones();
  ASSERT_EQ(copy.size(), 1u);
  copy.front()->name = "changed";
  copy.clear();
  EXPECT_EQ(finder->CopyInstalledSoftphones().front()->name, "Zoom");
}

TEST_F(FinderTest, DestroyStopsTheThreadAndLetsGoOfTheFactory) {
  auto finder = start(kTable);
  finder->destroy();
  factory->SetPreferredSPName("Web");
  auto web = std::make_shared<talv_sdk::standins::StandInAdapter>("Wspb", logger, "Web", "1", "W");
  factory->AddAdapter(web);
  talv_sdk::standins::ResetStandIns();
  finder->UpdateSPLoginStatus("Web", "W", "1", true);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(containing(logMessages(), "thread join"),
            (std::vector<std::string>{
                "LOG_DEBUG:TID:talv_sdk::softphone_hub::InstalledSPFinder::destroy:line N:Generic thread join start",
                "LOG_DEBUG:TID:talv_sdk::softphone_hub::InstalledSPFinder::destroy:line N:Softphone list thread join start",
                "LOG_DEBUG:TID:talv_sdk::softphone_hub::InstalledSPFinder::destroy:line N:Softphone list thread join end"}));
}

}  // namespace

namespace {

using namespace hub_test;

class FinderCallbackTest : public SdkSideTest {
 protected:
  ~FinderCallbackTest() override {
    InstalledSPFinder::ReleaseInstance();
    if (factory) factory->DestroyFactory();
  }
  RecordingListener listener;
  NullAdapterListener adapterListener;
  std::shared_ptr<CSPAdapterFactory> factory;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
};

// Adapters may call back into the finder from any call the finder makes into them.
TEST_F(FinderCallbackTest, AdaptersMayCallBackIntoTheFinder) {
  factory = std::make_shared<CSPAdapterFactory>(logger, 0, adapterListener, 0);
  install(reg::View::Bits64, "swyx", "SwyxIt!", "13.0");
  auto finder =
      InstalledSPFinder::GetInstance(&listener, factory, 1000, true, {{1, {{"SwyxIt!", "Swyx"}}}}, logger, ticker);
  ticker->WaitForFirstScan();

  // The real Swyx adapter's end writes its log on the scan thread; the log calls back.
  std::size_t seenInDestroy = 99;
  logger->OnLine("delete talv call control interface", [&] {
    seenInDestroy = finder->GetInstalledSoftphones().size();
    finder->UpdateSPLoginStatus("Web", "W", "1", true);
  });
  uninstall(reg::View::Bits64, "swyx");
  ticker->Tick();
  EXPECT_EQ(seenInDestroy, 0u);

  factory->SetPreferredSPName("Desk Phone");
  auto desk = std::make_shared<talv_sdk::standins::StandInAdapter>("Wspb", logger, "Desk Phone", "1", "W");
  factory->AddAdapter(desk);
  std::size_t seenWhenPreferred = 99;
  talv_sdk::standins::OnNextCall("Wspb", "SetPreferredSPStatus",
                                 [&] { seenWhenPreferred = finder->CopyInstalledSoftphones().size(); });
  finder->UpdateSPLoginStatus("Desk Phone", "W", "1", true);
  EXPECT_EQ(seenWhenPreferred, 2u);
}

}  // namespace
