/*
 * Runs the call-control core in this process against simulated softphones, then runs the host
 * program as a child, and judges both largely by the log they leave. A test first prepares what
 * the core will find (uninstall entries, processes, scripted servers, settings), because the first
 * scan acts on it soon after the start. ScannedCore carries a core through that scan, and the
 * tests then look up sessions, ask the UI interface or wait on the scripted side. The log is read
 * after shutdown, through messages(), which evens out thread ids and line numbers so that whole
 * lines can be compared. Settings made through free functions outlive a core, so the tests that
 * change them put them back.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "AdapterStandIns/StandInRecord.h"
#include "AvayaBridge/AvayaSettings.h"
#include "AvayaTestSupport/ScriptedAvayaHeadset.h"
#include "SwyxTestSupport/ScriptedSwyxLineManager.h"
#include "platform/sim/private_dbus.h"
#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftTestSupport/ScriptedBroadSoftClient.h"
#include "EquinoxBridge/EquinoxSettings.h"
#include "EquinoxTestSupport/ScriptedEquinoxServer.h"
#include "platform/namedpipe/named_pipe.h"
#include "SdkHost/CCallControlSdkCore.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SoftphoneHubTestSupport/HeldScanTicker.h"
#include "platform/registry/registry.h"

// The environment of this process, handed to the spawned host so that it sees the variables the
// test has set.
extern char** environ;

namespace {

using namespace talv::callcontrol::sdk;
namespace reg = ulvor::platform::registry;

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The log lines in file order, with the parts that vary between runs or edits replaced: expected
// texts carry TID for the thread and N for the source line.
std::vector<std::string> messages(const sdk_test::SdkTestEnvironment& env) {
  static const std::regex line(":line -?[0-9]+:");
  std::vector<std::string> out;
  for (const auto& m : sdk_test::logMessages(env.sdkLogFile(kSdkLogName)))
    out.push_back(std::regex_replace(sdk_test::withoutThreadId(m), line, ":line N:", std::regex_constants::format_first_only));
  return out;
}

// Whether one of the lines is exactly this one.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  // Compares whole lines, so a trailing space or an odd spelling in an expected text is part of
  // the check. For a part of a line use find() below.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Enters the softphone in the uninstall list the finder reads, under its own key.
void install(const std::string& key, const std::string& name, const std::string& version) {
  // The entry goes into the 64-bit view of the machine hive. The key only keeps entries apart;
  // sessions are looked up by the display name, so tests repeat that name exactly.
  auto entry = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\" + key, reg::View::Bits64);
  entry.setString("DisplayName", name);
  entry.setString("DisplayVersion", version);
}

// Shows up in the core's log as "Installed softphones: Zoom Workplace 6.0.2", name and version
// joined by a space.
void installZoom() { install("zoom", "Zoom Workplace", "6.0.2"); }

// A core whose scans the ticker drives, without the web listener and with its UI listener
// on a port the system picks: the fixed ports belong to the tests that hold their locks.
SdkCoreSettings settingsWith(std::shared_ptr<talv_sdk::softphone_hub::IScanTicker> ticker) {
  // Starts from the defaults and changes only what would tie a test to fixed ports, real time or a
  // real call side.
  SdkCoreSettings settings;
  settings.webListenerPorts = talv_sdk::websoftphonebridge::ListenerPorts::None();
  settings.uiPort = 0;
  // The pointer came by value, so moving it here leaves the caller's own share intact: ScannedCore
  // keeps its ticker and waits on the same object the core uses.
  settings.ticker = std::move(ticker);
  settings.runCallCore = false;  // the adapters run on the recording core
  return settings;
}

// A core on a held ticker, started, its first scan of the installed softphones done;
// `adjust` changes the settings before the core is made.
struct ScannedCore {
  // The core is built from settings(), a member function that reads `ticker`. That works because
  // members are initialised in the order they are declared, not in the order written here.
  explicit ScannedCore(const std::function<void(SdkCoreSettings&)>& adjust = nullptr) : core(settings(adjust)) {
    core.Start();
    // Returning only after the first scan lets a test look up a session straight after
    // construction, with no polling of its own.
    ticker->WaitForFirstScan();
  }
  // Builds the common settings first and applies `adjust` last, so a test's change wins over the
  // defaults.
  SdkCoreSettings settings(const std::function<void(SdkCoreSettings&)>& adjust) const {
    auto made = settingsWith(ticker);
    // An empty function converts to false; calling it would throw std::bad_function_call. A test
    // that passes nothing gets the common settings as they are.
    if (adjust) adjust(made);
    return made;
  }

  // Must stay declared before `core`: it is then made before settings() reads it, and destroyed
  // after the core, which was given it.
  std::shared_ptr<hub_test::HeldScanTicker> ticker = std::make_shared<hub_test::HeldScanTicker>();
  CCallControlSdkCore core;
};

// Covers one whole life of the core with Zoom installed: which parts are made, that they are made
// once, and that they end. Only the order of lines that no other thread can come between is
// checked by position.
TEST(SdkCore, StartsAndStopsTheSdkSideInOrder) {
  sdk_test::SdkTestEnvironment env;
  talv_sdk::standins::ResetStandIns();
  installZoom();
  ScannedCore scanned([](SdkCoreSettings& settings) {
    settings.vsfListenerPort = 0;  // the VSF server on a port the system picks
  });
  auto& core = scanned.core;
  // Drained before the count is read, so that work already handed to the executor cannot change
  // the count during the check.
  core.Executor()->Drain();
  EXPECT_EQ(core.InstalledSoftphonesChangedCount(), 1);
  // Shut down twice on purpose: the second call must add nothing. The end lines counted below must
  // still appear exactly once, and "Call-control core stopped" must still be the last line.
  core.Shutdown();
  core.Shutdown();

  // The first scan runs on the finder's thread, beside the rest of the start.
  std::vector<std::string> startAndStop;
  for (const auto& c : talv_sdk::standins::RecordedCalls()) startAndStop.push_back(c.adapter + "." + c.operation);
  EXPECT_TRUE(startAndStop.empty());
  const auto lines = messages(env);
  // The real web softphone factory, made and started once, ended with the hub.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LOG_INFO:TID:talv_sdk::websoftphonebridge::CWSPBFactoryImpl::StartWCWServices:line N:Start WCWService"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LOG_INFO:TID:talv_sdk::websoftphonebridge::CWSPBFactoryImpl::~CWSPBFactoryImpl:line N:End"),
            1);
  // The real Zoom adapter: made once by the first scan, ended with the hub.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LOG_INFO:TID:talv_sdk::zoombridge::CZoomImpl::CZoomImpl:line N:Zoom Adapter Start -> Zoom Workplace"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LOG_INFO:TID:talv_sdk::zoombridge::CZoomImpl::Disconnect:line N:delete talv call control interface"),
            1);
  // The real VSF factory, made with the hub.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LOG_INFO:TID:talv_sdk::vsfbridge::CVsfBridgeFactory::CreateInstance:line N:"
                       "CVsfBridgeFactory is created"),
            1);
  // The real secure IPC factory: made with the hub, ended at its reset.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "LOG_INFO:TID:talv_sdk::secureipcbridgefactory::CSecureIpcBridgeFactory::CSecureIpcBridgeFactory:"
                      "line N:TALVSDK Version: 1.18.0.5035"),
            lines.end());
  // Guards the front, back and indexed reads below: with a shorter log the test stops here and
  // does not read past the end.
  ASSERT_GE(lines.size(), 6u);
  // The first three lines have fixed places. The later ones are searched for anywhere, because the
  // scan logs from its own thread and may fall between any of them.
  EXPECT_EQ(lines.front(), "LOG_INFO:TID:talv::callcontrol::sdk::CCallControlSdkCore::Start:line N:Call-control core starting");
  EXPECT_EQ(lines[1], "LOG_INFO:TID:talv_sdk::softphone_hub::CSoftphoneHub::CSoftphoneHub:line N:SoftPhone Interface Constructor");
  EXPECT_EQ(lines[2], "LOG_INFO:TID:talv_sdk::softphone_hub::CSPAdapterFactory::CSPAdapterFactory:line N:SoftPhone Factory Constructor");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "LOG_INFO:TID:talv::callcontrol::sdk::CCallControlSdkCore::InstalledSoftphonesChanged:line N:"
                      "Installed softphones: Zoom Workplace 6.0.2"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "LOG_INFO:TID:talv_sdk::uibridge::CUiBridgeFactory::CreateUiBridgeFactoryInstance:line N:"
                      "Create factory instance"),
            lines.end());
  EXPECT_EQ(lines.back(), "LOG_INFO:TID:talv::callcontrol::sdk::CCallControlSdkCore::Shutdown:line N:Call-control core stopped");
  talv_sdk::standins::ResetStandIns();
}

TEST(SdkCore, CreatesAndEndsTheBroadSoftAdapter) {
  sdk_test::SdkTestEnvironment env;
  broadsoft_test::ScriptedBroadSoftClient client;
  // The scripted answer is set before the core exists, since the adapter sends its registration as
  // soon as the scan has made it.
  client.scriptRegistration({{403, "Forbidden", ""}});  // the adapter then waits for the client process
  talv_sdk::broadsoftbridge::BroadSoftSettings broadsoft;
  // Both ports lead to the scripted client, so neither the probe nor the connection can reach a
  // real softphone on the machine.
  broadsoft.port = broadsoft.probePort = client.port();
  talv_sdk::broadsoftbridge::SetBroadSoftSettings(broadsoft);
  install("broadsoft", "BroadSoft UC-One", "22.3");
  ScannedCore scanned;
  auto& core = scanned.core;
  EXPECT_TRUE(FindCallControlSession("BroadSoft UC-One"));
  // Waits for the adapter's request to arrive before shutting down; otherwise the core could stop
  // before the connection had been tried, and the registration line below might be absent.
  EXPECT_TRUE(client.waitForRequests("/connect", 1));
  core.Shutdown();
  // Back to default settings, or a later test in this process would get the port of a scripted
  // client that has gone.
  talv_sdk::broadsoftbridge::SetBroadSoftSettings({});

  const auto lines = messages(env);
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::broadsoftbridge::CBroadSoftImpl::CBroadSoftImpl:line N:Creating Broadsoft Adapter"));
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::broadsoftbridge::CBroadSoftImpl::Destroy:line N:Start Destroying Broadsoft Impl"));
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::broadsoftbridge::CBroadSoftConnection::PerformRegistration:line N:End PerformRegistration"));
}

TEST(SdkCore, CreatesAndEndsTheAvayaAdapter) {
  sdk_test::SdkTestEnvironment env;
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  // A short poll keeps the test quick. The setting is not tied to this core, so the usual interval
  // is put back after the shutdown.
  talv_sdk::avayabridge::SetAvayaPollInterval(std::chrono::milliseconds(5));
  avaya_test::ScriptedAvayaHeadset headset;
  env.startProcess(800, "onexcui.exe");
  // The two escaped bytes are the registered sign in UTF-8. The space after them matters: a hex
  // escape runs on for as long as hex digits follow.
  install("avaya", "Avaya one-X\xC2\xAE Communicator", "6.2");
  ScannedCore scanned;
  auto& core = scanned.core;
  EXPECT_TRUE(FindCallControlSession("Avaya one-X\xC2\xAE Communicator"));
  EXPECT_TRUE(headset.waitForCalls(1));
  core.Shutdown();
  // The session was there before the shutdown, so its absence now shows that stopping the core
  // also withdrew it, and the headset must have no subscriber left.
  EXPECT_FALSE(FindCallControlSession("Avaya one-X\xC2\xAE Communicator"));
  EXPECT_EQ(headset.subscribers(), 0u);
  talv_sdk::avayabridge::SetAvayaPollInterval(talv_sdk::avayabridge::kAvayaPollInterval);

  const auto lines = messages(env);
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::avayabridge::CAvayaImpl::CAvayaImpl:line N:Creating Avaya Adapter"));
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::avayabridge::CAvayaConnection::RegisterAvayaMessage:line N:"
                         "Registration is successful"));
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::avayabridge::CAvayaImpl::Destroy:line N:Destroy Called"));
}

TEST(SdkCore, CreatesAndEndsTheSwyxAdapter) {
  sdk_test::SdkTestEnvironment env;
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  swyx_test::ScriptedSwyxLineManager lines;
  // The user is set before the core starts, so that the adapter meets a line manager with somebody
  // logged in and has a login to report.
  lines.setUser("alice");
  env.startProcess(810, "SwyxIt!.exe");
  install("swyx", "SwyxIt!", "13.0");
  ScannedCore scanned;
  auto& core = scanned.core;
  const auto session = FindCallControlSession("SwyxIt!");
  // Stops the test on a null session, because it is dereferenced below.
  ASSERT_TRUE(session);
  EXPECT_TRUE(lines.waitForCall("RegisterMessageTarget"));
  // The registration is awaited first and the executor drained next; only then are the events
  // read. The comparison is of the whole list, so a second login event would fail it as well.
  core.Executor()->Drain();
  EXPECT_EQ(session->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  core.Shutdown();
  EXPECT_FALSE(FindCallControlSession("SwyxIt!"));
  // The counterpart of the registration awaited above: the adapter must take its message target
  // back when the core stops.
  EXPECT_TRUE(lines.waitForCall("UnRegisterMessageTarget"));

  const auto logged = messages(env);
  EXPECT_TRUE(has(logged, "LOG_INFO:TID:talv_sdk::swyxbridge::CSwyxImpl::CSwyxImpl:line N:Start after varible initialization"));
  EXPECT_TRUE(has(logged, "LOG_INFO:TID:talv_sdk::swyxbridge::CSwyxImpl::InformSwyxUpdateLogIn:line N:"
                          "Inform to AM SwyxIt! logged in "));
  EXPECT_TRUE(has(logged, "LOG_INFO:TID:talv_sdk::swyxbridge::CSwyxConnection::DestroySwyxItSPResources:line N:Destroy Called"));
}

TEST(SdkCore, CreatesAndEndsTheEquinoxAdapter) {
  sdk_test::SdkTestEnvironment env;
  std::filesystem::create_directories(env.root() / "run");
  // The folder is created and set before the scripted server and the core are made, so both work
  // with pipes under the test's own root and not in a shared place.
  ulvor::platform::namedpipe::setPipeFolder(env.root() / "run");
  talv_sdk::equinoxbridge::EquinoxSettings equinox;  // the waits recorded, not spent
  // Any wait the adapter asks for takes two milliseconds here, however long it was meant to be.
  // Retries stay fast, yet a loop that waits between tries still gives up the processor.
  equinox.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  talv_sdk::equinoxbridge::SetEquinoxSettings(equinox);
  equinox_test::ScriptedEquinoxServer client;
  install("equinox", "Avaya Workplace", "3.8");
  ScannedCore scanned;
  auto& core = scanned.core;
  EXPECT_TRUE(FindCallControlSession("Avaya Workplace"));
  EXPECT_TRUE(client.waitForRequests("vnd.avaya.clientresources.RegisterRequest.v1", 1));
  core.Shutdown();
  EXPECT_FALSE(FindCallControlSession("Avaya Workplace"));
  talv_sdk::equinoxbridge::SetEquinoxSettings({});
  ulvor::platform::namedpipe::setPipeFolder({});

  const auto lines = messages(env);
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::equinoxbridge::CEquinoxImpl::CEquinoxImpl:line N:Creating AvayaEquinox Adapter"));
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::equinoxbridge::CEquinoxImpl::Destroy:line N:Destroy Called"));
  EXPECT_TRUE(has(lines, "LOG_INFO:TID:talv_sdk::equinoxbridge::CEquinoxConnection::AvayaReceiveThreadProc:line N:"
                         "AvayaReceiveThreadProc - end"));
}

// The position of the first line from `from` on that contains the text; lines.size() when none.
std::size_t find(const std::vector<std::string>& lines, const std::string& text, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return lines.size();
}

TEST(SdkCore, StartsTheUiSideAfterTheHubAndStopsItFirst) {
  sdk_test::SdkTestEnvironment env;
  talv_sdk::standins::ResetStandIns();
  auto settings = settingsWith(std::make_shared<hub_test::HeldScanTicker>());
  CCallControlSdkCore core(settings);
  core.Start();
  // The native UI exists only between start and shutdown; the check after the shutdown sees that
  // it was let go.
  EXPECT_TRUE(core.NativeUI());
  core.Shutdown();
  EXPECT_FALSE(core.NativeUI());
  const auto lines = messages(env);
  std::size_t at = 0;
  // Parts of log lines in the order they must appear; other lines may come between them. Zoom is
  // not installed here and the scan is not awaited, as none of these steps depends on it.
  for (const char* step : {"CSoftphoneHub::CSoftphoneHub:line N:SoftPhone Interface Constructor",
                           "CUiBridgeFactory::CreateUiBridgeFactoryInstance:line N:Create factory instance",
                           "CUiBridgeFactory::RegisterUIInterface:line N:Register UI interface",
                           "CUiBridgeFactory::GetUINativeUIInstance:line N:NativeUI instace",
                           "CWebSocketServer::StartListening:line N:End",
                           "CCallControlSdkCore::Start:line N:Call-control core started",
                           "CCallControlSdkCore::Shutdown:line N:Call-control core stopping",
                           // The terminated notification, to no client.
                           "CUIConnectionHandler::SendULNotifications:line N:SendULNotifications: UL Client list is empty",
                           "CWebSocketServer::StopListening:line N:End",
                           "CUiBridgeFactory::UnRegisterUIInterface:line N:Unregister UI interface",
                           "CSoftphoneHub::ResetSoftphoneHub:line N:SoftPhone Interface Destructor",
                           "CCallControlSdkCore::Shutdown:line N:Call-control core stopped"}) {
    at = find(lines, step, at);
    ASSERT_LT(at, lines.size()) << "not in order: " << step;
  }
  // The listener started.
  EXPECT_EQ(find(lines, "LOG_ERROR:TID:talv::callcontrol::sdk::CCallControlSdkCore::"), lines.size());
  talv_sdk::standins::ResetStandIns();
}

TEST(SdkCore, RunsOnWithoutUiClientsWhenTheUiPortIsTaken) {
  sdk_test::SdkTestEnvironment env;
  talv_sdk::standins::ResetStandIns();
  // Holds a port the core will then be told to use. The zeroed address leaves port 0, so the
  // system picks a free one, and listening on it makes it truly occupied.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  // The chosen port is known only after the bind, so it is read back from the socket. `length`
  // goes in as the room available and comes back as the size written.
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);

  auto settings = settingsWith(std::make_shared<hub_test::HeldScanTicker>());
  // The address holds the port in network byte order while the setting is a plain number. On a
  // little-endian machine port 50000 would otherwise be read as 20675, which may well be free.
  settings.uiPort = ntohs(address.sin_port);
  CCallControlSdkCore core(settings);
  // The socket stays open through start and shutdown, so the port cannot come free while the core
  // is trying it.
  core.Start();
  core.Shutdown();
  ::close(taken);
  const auto lines = messages(env);
  // Only the fixed beginning of the message is matched; the reason after the colon comes from the
  // failure itself.
  const auto error = find(lines, "LOG_ERROR:TID:talv::callcontrol::sdk::CCallControlSdkCore::Start:line N:"
                                 "UI listener not started, running without UI clients: ");
  ASSERT_LT(error, lines.size());
  // The error comes before the "started" line: the core met the failure during its start and still
  // finished starting.
  EXPECT_LT(error, find(lines, "Call-control core started"));
  EXPECT_EQ(lines.back(), "LOG_INFO:TID:talv::callcontrol::sdk::CCallControlSdkCore::Shutdown:line N:Call-control core stopped");
  talv_sdk::standins::ResetStandIns();
}

TEST(SdkCore, AnswersUiRequestsFromWhatItHolds) {
  sdk_test::SdkTestEnvironment env;
  talv_sdk::standins::ResetStandIns();
  installZoom();
  ScannedCore scanned;
  auto& core = scanned.core;
  // Kept beyond the shutdown and used again at the end of the test, as a client handler might do.
  const auto ui = core.UIInterface();
  ASSERT_TRUE(ui);
  std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>> softphones;
  ui->GetAvailableSoftphones(softphones);
  // Checked with an assertion that stops the test, since front() on an empty list is undefined.
  ASSERT_EQ(softphones.size(), 1u);
  EXPECT_EQ(softphones.front()->name, "Zoom Workplace");
  EXPECT_TRUE(softphones.front()->isInstalled);
  std::vector<talv_sdk::HeadsetInfo> headsets;
  ui->GetConnectedHeadsets(headsets);
  EXPECT_TRUE(headsets.empty());
  std::string device, setting, state;
  EXPECT_EQ(ui->GetDefaultSPPresence(device), "");
  EXPECT_EQ(device, "");
  ui->GetDefaultDeviceSetting(setting);
  ui->GetAppState(state);
  // No call side here: no application state. The settings are the shipped ones.
  EXPECT_EQ(setting, R"({"DefaultDevice":""})");
  EXPECT_EQ(state, "");
  EXPECT_NE(ui->GetQuelbSettings().find(R"("Ringing":{"Color":"#FF0000","Pattern":"FastFlash")"), std::string::npos);
  // An unknown name is refused with a reason that quotes it. In the raw string the backslashes are
  // real characters: they escape the quotes inside the JSON value.
  EXPECT_EQ(ui->SetQuelbSettings(R"({"Color":"red"})"),
            R"({"Reason":"Unknown busylight state \"Color\"; known are Idle, Ringing, InCall, OnHold, Muted","Status":"FAILED"})");
  EXPECT_EQ(ui->SetDeviceUpdates(R"({"a":1})"), R"({"Reason":"Unknown device update \"a\"","Status":"FAILED"})");
  ui->SetDeviceState("dev-1", "Muted");
  auto cc = std::make_shared<talv_sdk::uibridge::UICCSettingsDetails>();
  // The settings object carries the request in and the answer out: SetCCSettings fills
  // `responseData` in the same object.
  cc->defaultSoftphone = "Zoom";
  cc->alwaysAudio = 1;
  ui->SetCCSettings(cc);
  EXPECT_EQ(cc->responseData, R"({"Status":"SUCCESS"})");
  // The number 1 arrives in the store as true, and the field the client did not set stays empty.
  // The next check sees that the hub was given the same default softphone, so store and hub agree.
  EXPECT_EQ(core.SettingsStore()->CallControl(), (CallControlSettings{"Zoom", true, ""}));
  EXPECT_EQ(core.Hub()->GetDefaultSoftphone(), "Zoom");
  core.Shutdown();
  // A client handler may keep the interface after the core has gone; it knows nothing then.
  softphones.clear();
  // The list was cleared first, because an entry left from the earlier call would hide whether
  // this one added anything.
  ui->GetAvailableSoftphones(softphones);
  EXPECT_TRUE(softphones.empty());
  const auto lines = messages(env);
  // Requests are logged whether or not they are granted: the first two here were answered with
  // FAILED above.
  for (const char* logged : {"CCoreUIInterface::SetQuelbSettings:line N:Busylight settings from a UI client: {\"Color\":\"red\"}",
                             "CCoreUIInterface::SetDeviceUpdates:line N:Device updates from a UI client: {\"a\":1}",
                             "CCoreUIInterface::SetDeviceState:line N:Device state from a UI client: dev-1 Muted",
                             "CCoreUIInterface::SetCCSettings:line N:Call-control settings from a UI client: default "
                             "softphone Zoom, always audio 1"})
    EXPECT_LT(find(lines, logged), lines.size()) << logged;
  talv_sdk::standins::ResetStandIns();
}

TEST(SdkHost, RunsAsItsOwnProcessAndStopsOnSigterm) {
  // The host listens on the real UI port and the web softphones' ports.
  sdk_test::FixedPortLock portLock(talv_sdk::uibridge::kUiListenPort);
  // Declared before the child is started and released when the test returns, so the locks cover
  // the host's whole run. They are held by pointer, so the vector can grow without moving a lock.
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> webPortLocks;
  for (std::uint16_t port = 41081; port <= 41088; ++port) {
    webPortLocks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
  }
  sdk_test::SdkTestEnvironment env;
  // Set before the spawn, since the child gets its environment at that moment. The host then reads
  // the registry under the test's root, where Zoom is entered.
  env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry");
  installZoom();

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, and the read end is closed in the
  // child, as only the test reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // A writable array, because argv takes pointers to non-const characters and a string literal
  // cannot be passed as one.
  char path[] = TALV_SDK_HOST_PATH;
  char* argv[] = {path, nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so zero is the only success.
  ASSERT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The host's own line; the web listener writes its lines to the same output, piece by
  // piece from its own threads, so the host's line may follow the start of another.
  std::string line;
  bool ready = false;
  char c = 0;
  // Reads byte by byte up to the host's ready line and no further. If the host ends without it,
  // read() returns 0 and the loop ends too; that needs the write end closed in this process, as
  // done above, or the read would wait for ever.
  while (!ready && ::read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    // Only the end of the line is compared, so "abc ready" counts as well as "ready" alone. The
    // text is cleared at each line break, so one line never runs into the next.
    ready = line.ends_with("ready");
    line.clear();
  }
  // Does not stop the test on failure: the child must still be signalled and waited for below.
  EXPECT_TRUE(ready);
  // Whatever the host writes later is read to its end, so no write of its fails.
  std::thread drain([fd = out[0]] {
    char rest[256];
    while (::read(fd, rest, sizeof rest) > 0) {
    }
    ::close(fd);
  });

  // No check from here to the join may return early: destroying a thread that has not been joined
  // ends the whole test program. That is why the result of waitpid is kept and checked after the
  // join.
  EXPECT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  const pid_t waited = ::waitpid(pid, &status, 0);
  // The thread ends when the host has gone and the pipe reports its end, so joining after waitpid
  // does not wait on a running host. The thread closes the read end itself.
  drain.join();
  ASSERT_EQ(waited, pid);
  // False if the signal itself killed the host. A normal exit with code 0 shows that the host
  // caught SIGTERM and finished its shutdown.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto lines = messages(env);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "LOG_INFO:TID:talv::callcontrol::sdk::CCallControlSdkCore::Start:line N:Call-control core starting");
  // The last line must be the end of the shutdown, so nothing in the host logs after the core has
  // stopped.
  EXPECT_EQ(lines.back(), "LOG_INFO:TID:talv::callcontrol::sdk::CCallControlSdkCore::Shutdown:line N:Call-control core stopped");
}

}  // namespace
