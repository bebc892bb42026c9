// The Skype for Business adapter against our bridge library, copied into the test's SDK
// folder as an installation would put it there: the library plays the client, its
// reports arrive from its own thread, and the stand-in core records what reaches it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "FrameTestDoubles.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SfbBridge/CSfbBridge.h"
#include "SfbBridge/SfbTimings.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"
#include "platform/tolvest/Tolvest.h"
#include "platform/tolvest/TolvestLibrary.h"

namespace talv::callcontrol::sdk {
void PrintTo(const SoftphoneEvent& e, std::ostream* os) { *os << e.name << "(" << e.detail << ")"; }
}  // namespace talv::callcontrol::sdk

namespace {

namespace fs = std::filesystem;
namespace tolvest = ulvor::platform::tolvest;
using talv::callcontrol::sdk::CallControlSession;
using talv::callcontrol::sdk::CTaskExecutor;
using talv::callcontrol::sdk::FindCallControlSession;
using talv::callcontrol::sdk::HeadsetInfoSt;
using talv::callcontrol::sdk::LoginStatus;
using talv::callcontrol::sdk::NextCreation;
using talv::callcontrol::sdk::SetNextCreation;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::common_utils::CTALVTaskExecutor;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_EXP;
using talv_sdk::loghub::LOG_INFO;
using talv_sdk::loghub::LOG_WARN;
using talv_sdk::sfbbridge::CSfbBridge;
using Events = std::vector<SoftphoneEvent>;
using States = std::vector<std::string>;

constexpr const char* kName = "Skype for Business";

HeadsetInfoSt headset(const std::string& id, const std::string& friendlyName) {
  HeadsetInfoSt h;
  h.instanceId = id;
  h.name = "Kovra";
  h.friendlyName = friendlyName;
  h.role = 1;
  return h;
}

class SfbTest : public ::testing::Test {
 protected:
  SfbTest() : m_saved(talv_sdk::sfbbridge::GetSfbTimings()) {
    talv_sdk::sfbbridge::SetSfbTimings({std::chrono::milliseconds(1)});
    CTALVTaskExecutor::CreateExecutorInstance(executor);
  }
  ~SfbTest() override {
    if (adapter) adapter->DestroySfbBridge();
    adapter.reset();
    executor->Stop();
    CTALVTaskExecutor::DestroyExecutorInstance();
    SetNextCreation(NextCreation::Object);
    talv_sdk::sfbbridge::SetSfbTimings(m_saved);
  }

  fs::path sdkFolder() const { return m_programFiles / "TALV" / "TALVSDK"; }
  fs::path installedLibrary() const { return sdkFolder() / tolvest::kLibraryFileName; }
  // The bridge library in the SDK folder, as the installation leaves it; its control.
  // Each in a program folder of its own: a library loaded from a path stays the one
  // loaded for that path.
  tolvest::ITolvestControl& install(const fs::path& build = TOLVEST_LIBRARY) {
    newProgramFolder();
    fs::create_directories(sdkFolder());
    fs::permissions(sdkFolder(), fs::perms(0755));
    fs::copy_file(build, installedLibrary());
    fs::permissions(installedLibrary(), fs::perms(0755));
    control = &tolvest::ControlOf(installedLibrary());
    return *control;
  }
  void newProgramFolder() {
    m_programFiles = env.root() / ("ProgramFiles" + std::to_string(++m_installs));
    env.setVariable("PROGRAMFILES", m_programFiles);
  }
  bool loaded(const fs::path& library) const { return ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

  std::shared_ptr<CSfbBridge> create() { return CSfbBridge::GetInstance(logHub, kName, "16.0", "Microsoft", finder); }
  // The hub's start: the adapter, told at once that the client runs; the start-up task run.
  void start() {
    adapter = create();
    adapter->SFBRunningAndLyncStarted(true);
    runTasks();
    session = FindCallControlSession(kName);
  }
  void runTasks() {
    executor->Start();
    executor->Drain();
  }
  // A client that signs in and attaches; the adapter reported the login.
  void signIn(const std::string& currentState = "Available") {
    install().SetAnswers({1, "SignedIn", currentState});
    start();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->Events(), (Events{{"SoftphoneLoggedIn", ""}}));
  }
  // The events after the login.
  Events events() const {
    Events all = session->Events();
    all.erase(all.begin());
    return all;
  }
  void report(const char* state, const char* device = "") { ASSERT_TRUE(control->FireStatus(state, device)); }

  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<sdk_test::RecordingLogHub> logHub = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<adapter_frame_test::RecordingFinder> finder =
      std::make_shared<adapter_frame_test::RecordingFinder>();
  std::shared_ptr<CTaskExecutor> executor = std::make_shared<CTaskExecutor>();
  tolvest::ITolvestControl* control = nullptr;
  std::shared_ptr<CSfbBridge> adapter;
  std::shared_ptr<CallControlSession> session;

 private:
  talv_sdk::sfbbridge::SfbTimings m_saved;
  fs::path m_programFiles = env.root() / "ProgramFiles";
  int m_installs = 0;
};

TEST_F(SfbTest, SignInPathsFollowTheBridgesStartReports) {
  struct Case {
    const char* name;
    unsigned char initResult;
    std::optional<std::string> startReply;
    std::vector<const char*> later;  // further start reports
    Events events;
    int initCalls;
    std::vector<std::pair<talv_sdk::loghub::LogTypes, std::string>> logged;
  };
  const Case cases[] = {
      {"signed in", 1, "SignedIn", {}, {{"SoftphoneLoggedIn", ""}}, 1,
       {{LOG_INFO, "Received Message SignedIn"}, {LOG_INFO, "Invoking SFB Init method"},
        {LOG_INFO, "Initialize SFB successfull"}, {LOG_INFO, "Notifying to Kestrany - SFEVT_LOGGED_IN"}}},
      {"init fails", 0, "SignedIn", {}, {}, 1, {{LOG_ERROR, "Initialize SFB failed"}}},
      {"signed in twice", 1, "SignedIn", {"SignedIn"}, {{"SoftphoneLoggedIn", ""}}, 1, {}},
      {"out and in again", 1, "SignedIn", {"SignedOut", "SignedIn"},
       {{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}, {"SoftphoneLoggedIn", ""}}, 2,
       {{LOG_INFO, "Notifying to Kestrany - SFEVT_LOGGED_OUT"}}},
      {"no client", 1, "Invalid", {}, {{"SoftphoneLoggedOut", ""}}, 0, {{LOG_INFO, "Received Message Invalid"}}},
      {"other texts", 1, "Starting", {"signedin", "Busy"}, {}, 0, {{LOG_INFO, "Received Message Starting"}}},
      {"no report yet", 1, std::nullopt, {"SignedIn"}, {{"SoftphoneLoggedIn", ""}}, 1, {}},
      {"null report", 1, std::nullopt, {nullptr}, {}, 0, {{LOG_ERROR, "Received null message from call back"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logHub->clear();
    install().SetAnswers({c.initResult, c.startReply, "Available"});
    start();
    ASSERT_TRUE(session);
    EXPECT_EQ(logHub->count("Executing start Lync started"), 1u);
    EXPECT_EQ(logHub->count("Finished executing start Lync"), 1u);
    for (const char* message : c.later) ASSERT_TRUE(control->FireStart(message));
    EXPECT_EQ(session->Events(), c.events);
    EXPECT_EQ(control->Calls(tolvest::Procedure::Init), c.initCalls);
    for (const auto& [type, text] : c.logged) EXPECT_EQ(logHub->count(type, text), 1u) << text;
    adapter->DestroySfbBridge();
    adapter.reset();
    EXPECT_FALSE(FindCallControlSession(kName));
  }
}

TEST_F(SfbTest, TheCoreSeesATelephonyPageSoftphoneAndItsLoginsReachTheFinder) {
  signIn();
  EXPECT_EQ(session->Kind(), talv::callcontrol::sdk::SessionKind::TelephonyPage);
  EXPECT_EQ(session->Info().brand, "Microsoft");
  EXPECT_EQ(session->Info().version, "16.0");
  for (int status : {1, 0, 2, 3}) session->Listener()->LoginStatusChanged(static_cast<LoginStatus>(status));
  const std::string report = std::string(kName) + ":Microsoft:16.0:";
  EXPECT_EQ(finder->reports(),
            (std::vector<std::string>{report + "1", report + "0", report + "0", report + "0"}));
  EXPECT_EQ(logHub->count("Logging Status : 1"), 1u);
  EXPECT_EQ(logHub->count("Logging Status : 0"), 3u);
  // The call buttons are the core's: they reach neither the client nor the log.
  const auto before = logHub->lines().size();
  session->Listener()->AcceptCall("1");
  session->Listener()->SetMuteStatus(true);
  EXPECT_EQ(logHub->lines().size(), before);
  EXPECT_TRUE(control->PublishedStates().empty());
}

TEST_F(SfbTest, TheHubsStartQueuesTheStartUpOnceAndOnlyWhileNotInitialized) {
  signIn();
  adapter->SFBRunningAndLyncStarted(true);
  executor->Drain();
  EXPECT_EQ(logHub->count(LOG_ERROR, "SFB is already initialized"), 1u);
  EXPECT_EQ(control->Calls(tolvest::Procedure::StartUpLync), 1);
  adapter->SFBRunningAndLyncStarted(false);
  EXPECT_EQ(logHub->count(LOG_ERROR, "SFB is not running"), 1u);
  // Signed out, the next start from the hub starts the bridge again.
  ASSERT_TRUE(control->FireStart("SignedOut"));
  adapter->SFBRunningAndLyncStarted(true);
  executor->Drain();
  EXPECT_EQ(control->Calls(tolvest::Procedure::StartUpLync), 2);
}

TEST_F(SfbTest, EachClientStateIsReportedAsItsPresence) {
  struct Case {
    const char* state;
    Events events;
  };
  const Case cases[] = {
      {"Incoming call", {{"IncomingCall", "1"}, {"PresenceChanged", "IncomingCall"}}},
      {"Outgoing call", {{"OutgoingCall", "1"}, {"PresenceChanged", "OutgoingCall"}}},
      {"In a call", {{"PresenceChanged", "InaCall"}}},
      {"In a conference call", {{"PresenceChanged", "Busy"}}},
      {"Call Ended", {{"PresenceChanged", "Available"}}},
      {"Default", {{"PresenceChanged", "Offline"}}},
      {"Do not disturb", {{"PresenceChanged", "DoNotDisturb"}}},
      {"Busy", {{"PresenceChanged", "Busy"}}},
      {"NEW_MESSAGE", {{"NewIMNotification", ""}}},
      {"Presenting", {{"PresenceChanged", "Presenting"}, {"PresentingStatusChanged", "true"}}},
      {"Away", {{"PresenceChanged", "Away"}}},
      {"Off work", {{"PresenceChanged", "Away"}}},
      {"Be right back", {{"PresenceChanged", "Away"}}},
      {"Inactive", {{"PresenceChanged", "Away"}}},
      {"Available", {{"PresenceChanged", "Available"}}},
      {"available", {{"PresenceChanged", ""}}},
      {"Lunch", {{"PresenceChanged", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    logHub->clear();
    signIn();
    report(c.state, "Speakers (Kovra 75)");
    EXPECT_EQ(events(), c.events);
    const bool unknown = c.events.front() == SoftphoneEvent{"PresenceChanged", ""};
    EXPECT_EQ(logHub->count(LOG_ERROR, "Presence state unknown"), unknown ? 1u : 0u);
    EXPECT_EQ(logHub->count("HeadsetName:= Speakers (Kovra 75)"), 1u);
    EXPECT_TRUE(control->PublishedStates().empty());
    adapter->DestroySfbBridge();
    adapter.reset();
  }
}

TEST_F(SfbTest, CallsAreNumberedByTheAdapter) {
  struct Case {
    const char* name;
    std::vector<const char*> states;
    Events calls;  // the call events among the reports
  };
  const Case cases[] = {
      {"one call", {"Incoming call", "In a call", "Call Ended"},
       {{"IncomingCall", "1"}, {"CallActive", "1"}, {"CallEnded", "1"}}},
      {"two rings", {"Incoming call", "Incoming call", "Call Ended", "In a call", "Call Ended"},
       {{"IncomingCall", "1"}, {"IncomingCall", "2"}, {"CallEnded", "2"}, {"CallActive", "1"}, {"CallEnded", "1"}}},
      {"end with none", {"Call Ended", "Outgoing call", "Call Ended", "Call Ended"},
       {{"OutgoingCall", "1"}, {"CallEnded", "1"}}},
      {"a call never seen starting", {"In a call", "Call Ended"}, {}},
      {"numbers start again", {"Outgoing call", "Call Ended", "Incoming call"},
       {{"OutgoingCall", "1"}, {"CallEnded", "1"}, {"IncomingCall", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    for (const char* state : c.states) report(state);
    Events calls;
    for (const auto& e : events())
      if (e.name != "PresenceChanged") calls.push_back(e);
    EXPECT_EQ(calls, c.calls);
    adapter->DestroySfbBridge();
    adapter.reset();
  }
}

TEST_F(SfbTest, TheActiveHeadsetIsTheFirstWhoseNameHoldsTheClientsDeviceName) {
  signIn();
  const auto listener = session->Listener();
  listener->HeadsetAvailable(headset("id-a", "Kovra Evolve 75 Dongle"));
  listener->HeadsetAvailable(headset("id-b", "Kovra Evolve 75"));
  listener->HeadsetAvailable(headset("id-a", "listed already"));
  listener->HeadsetAvailable(headset("id-c", "Kovra Engage"));
  listener->HeadsetAvailable(headset("id-d", "Quelb"));
  struct Case {
    const char* device;
    std::string extracted;  // as logged
    std::string active;     // ActiveDeviceChanged's text
  };
  const Case cases[] = {
      {"Headset (Kovra Evolve 75)", "Kovra Evolve 75", "true id-a"},
      {"Headset (Kovra Engage) (2)", "Kovra Engage", "true id-c"},
      {"Headset (kovra engage)", "kovra engage", "false "},
      {"Kovra) and (Quelb", "Quelb", "true id-d"},
      // No name: the last one stays.
      {"Headset ()", "", "true id-d"},
      {"Quelb Kovra", "", "true id-d"},
      {"Headset (Quel", "", "true id-d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const auto before = events().size();
    logHub->clear();
    report("Incoming call");
    report("In a call", c.device);
    report("Call Ended");
    const Events all = events();
    Events seen(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[2], (SoftphoneEvent{"ActiveDeviceChanged", c.active}));
    EXPECT_EQ(seen[3].name, "CallActive");
    EXPECT_EQ(logHub->count(LOG_EXP, "Current Headset Name = " + c.extracted), 1u);
  }
  // A removed headset no longer matches; the client's empty device text changes nothing.
  listener->HeadsetRemoved(headset("id-d", ""));
  const auto before = events().size();
  report("Incoming call");
  report("In a call", "Headset (Quelb)");
  report("In a call", "");
  const Events all = events();
  EXPECT_EQ(Events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            (Events{{"IncomingCall", "1"},
                    {"PresenceChanged", "IncomingCall"},
                    {"ActiveDeviceChanged", "false "},
                    {"CallActive", "1"},
                    {"PresenceChanged", "InaCall"},
                    {"CallActive", "1"},
                    {"PresenceChanged", "InaCall"}}));
}

TEST_F(SfbTest, ABusyOrAbsentHeadsetOverridesThePresenceUntilItIsBackAndThenRestoresItOnce) {
  signIn("Available");
  report("Available");
  adapter->NotifyDeviceState("dev-1", "Busy Start");
  EXPECT_EQ(control->PublishedStates(), States{"Busy"});
  EXPECT_EQ(control->Calls(tolvest::Procedure::GetClientCurrentState), 1);
  // The client's echo of "Busy" is not reported; a state of the user's is, and the
  // override is put back over it.
  report("Busy");
  report("Inactive");
  EXPECT_EQ(control->PublishedStates(), (States{"Busy", "Busy"}));
  report("Busy");
  // A second headset out of range changes nothing while one is busy.
  adapter->NotifyDeviceState("dev-2", "HSOutOfRange");
  EXPECT_EQ(control->PublishedStates(), (States{"Busy", "Busy", "Busy"}));
  report("Busy");
  // Busy over, the other still away.
  control->SetAnswers({1, "SignedIn", "Busy"});
  adapter->NotifyDeviceState("dev-1", "Busy End");
  EXPECT_EQ(control->PublishedStates(), (States{"Busy", "Busy", "Busy", "Away"}));
  report("Away");
  // A conference call keeps the override off.
  report("In a conference call");
  adapter->NotifyDeviceState("dev-2", "Something else");
  EXPECT_EQ(control->PublishedStates(), (States{"Busy", "Busy", "Busy", "Away", "Away"}));
  report("Away");
  adapter->NotifyDeviceState("dev-2", "HSInRange");
  // The state read before the last override is published back, once.
  EXPECT_EQ(control->PublishedStates(), (States{"Busy", "Busy", "Busy", "Away", "Away", "Busy"}));
  report("Available");
  adapter->NotifyDeviceState("dev-2", "HSInRange");
  EXPECT_EQ(control->PublishedStates().size(), 6u);
  EXPECT_EQ(events(), (Events{{"PresenceChanged", "Available"},
                              {"PresenceChanged", "Away"},
                              {"PresenceChanged", "Busy"},
                              {"PresenceChanged", "Available"}}));
}

TEST_F(SfbTest, NoOverrideBeforeTheClientRunsInitializedNorAfterItsDefault) {
  install().SetAnswers({1, std::nullopt, "Available"});
  start();
  // Initialized, but the bridge has not reported a sign-in yet: the hub said it runs.
  adapter->NotifyDeviceState("dev-1", "Busy Start");
  EXPECT_TRUE(control->PublishedStates().empty());
  ASSERT_TRUE(control->FireStart("SignedIn"));
  // The next qualifying report applies the waiting override.
  report("Available");
  EXPECT_EQ(control->PublishedStates(), States{"Busy"});
  report("Default");
  adapter->NotifyDeviceState("dev-1", "Busy Start");
  EXPECT_EQ(control->PublishedStates(), States{"Busy"});
  EXPECT_EQ(events(), (Events{{"PresenceChanged", "Available"}, {"PresenceChanged", "Offline"}}));
  // Running again once the hub says so and the client reports.
  adapter->SFBRunningAndLyncStarted(true);
  executor->Drain();
  report("Busy");
  adapter->NotifyDeviceState("dev-1", "Busy Start");
  EXPECT_EQ(control->PublishedStates(), (States{"Busy", "Busy"}));
}

TEST_F(SfbTest, PresentingIsReportedOnEveryPresentingReportAndEndsWithTheNextOther) {
  signIn();
  report("Presenting");
  report("Presenting");
  report("Available");
  report("Available");
  EXPECT_EQ(events(), (Events{{"PresenceChanged", "Presenting"},
                              {"PresentingStatusChanged", "true"},
                              {"PresenceChanged", "Presenting"},
                              {"PresentingStatusChanged", "true"},
                              {"PresenceChanged", "Available"},
                              {"PresentingStatusChanged", "false"},
                              {"PresenceChanged", "Available"}}));
}

TEST_F(SfbTest, AMissingProcedureIsLoggedAndItsStepSkipped) {
  struct Case {
    const char* build;
    std::string error;
    std::size_t errors;
    Events events;
    States published;
  };
  const Events signedIn = {{"SoftphoneLoggedIn", ""}, {"PresenceChanged", "Available"}};
  const Case cases[] = {
      {TOLVEST_WITHOUT_INIT, "Error in init function Tolvest dll", 1, {}, {}},
      {TOLVEST_WITHOUT_STARTUPLYNC, "Error in StartUpLync function Tolvest dll", 1, {}, {}},
      {TOLVEST_WITHOUT_GETCLIENTCURRENTSTATE, "Unable to get the GetCurrentStateMethod from Tolvest dll", 1, signedIn,
       {"Busy"}},
      // The report's restore, with nothing saved, and the override each look for it.
      {TOLVEST_WITHOUT_PUBLISH, "Unable to get the PublishCurrentStateMethod from Tolvest dll", 2, signedIn, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    logHub->clear();
    install(c.build).SetAnswers({1, "SignedIn", "Available"});
    start();
    ASSERT_TRUE(session);
    if (control->FireStatus("Available", "")) adapter->NotifyDeviceState("dev-1", "Busy Start");
    EXPECT_EQ(logHub->count(LOG_ERROR, c.error), c.errors);
    EXPECT_EQ(session->Events(), c.events);
    EXPECT_EQ(control->PublishedStates(), c.published);
    adapter->DestroySfbBridge();
    adapter.reset();
  }
}

TEST_F(SfbTest, ALibraryOthersCanChangeIsNeverLoaded) {
  struct Case {
    const char* name;
    fs::perms folder, file;
  };
  const Case cases[] = {
      {"group-writable file", fs::perms(0755), fs::perms(0775)},
      {"world-writable folder", fs::perms(0777), fs::perms(0755)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logHub->clear();
    newProgramFolder();
    fs::create_directories(sdkFolder());
    fs::copy_file(TOLVEST_LIBRARY, installedLibrary());
    fs::permissions(sdkFolder(), c.folder);
    fs::permissions(installedLibrary(), c.file);
    start();
    EXPECT_FALSE(loaded(installedLibrary()));
    EXPECT_EQ(logHub->count(LOG_ERROR, "Refused to load the bridge library: "), 1u);
    EXPECT_EQ(logHub->count(LOG_ERROR, "Error in loading Tolvest dll"), 1u);
    // Inert: no call-control object, every procedure missing.
    EXPECT_FALSE(session);
    EXPECT_EQ(logHub->count(LOG_ERROR, "Error in StartUpLync function Tolvest dll"), 1u);
    adapter->DestroySfbBridge();
    adapter.reset();
  }
  // Not installed at all.
  newProgramFolder();
  logHub->clear();
  start();
  EXPECT_FALSE(session);
  EXPECT_EQ(logHub->count(LOG_ERROR, "Error in loading Tolvest dll"), 1u);
}

TEST_F(SfbTest, WithoutACallControlObjectOrHandlerTheAdapterFollowsTheClientSilently) {
  for (NextCreation next : {NextCreation::NoObject, NextCreation::NoEventHandler}) {
    logHub->clear();
    SetNextCreation(next);
    install().SetAnswers({1, "SignedIn", "Available"});
    start();
    EXPECT_EQ(control->Calls(tolvest::Procedure::Init), 1);
    EXPECT_EQ(logHub->count("Notifying to Kestrany - SFEVT_LOGGED_IN"), 0u);
    report("Incoming call");
    report("In a call", "Headset (Kovra)");
    EXPECT_EQ(logHub->count(LOG_EXP, "Current Headset Name = Kovra"), 0u);
    adapter->NotifyDeviceState("dev-1", "Busy Start");
    EXPECT_EQ(control->PublishedStates(), States{"Busy"});
    if (next == NextCreation::NoObject)
      EXPECT_EQ(logHub->count(LOG_ERROR, "The call-control core gave no call-control object; nothing reaches the core"), 1u);
    else
      EXPECT_TRUE(FindCallControlSession(kName));
    adapter->DestroySfbBridge();
    adapter.reset();
  }
}

TEST_F(SfbTest, OneAdapterAtATimeAndTheLibraryStaysLoadedForTheNext) {
  signIn();
  EXPECT_EQ(create(), adapter);
  auto first = adapter;
  adapter->DestroySfbBridge();
  EXPECT_EQ(logHub->count(talv_sdk::loghub::LOG_DEBUG, "End"), 1u);
  // The call-control object goes with the last reference; the library stays.
  EXPECT_TRUE(FindCallControlSession(kName));
  adapter.reset();
  EXPECT_EQ(first.use_count(), 1);
  first.reset();
  EXPECT_FALSE(FindCallControlSession(kName));
  EXPECT_TRUE(loaded(installedLibrary()));
  // Late reports of the bridge find no adapter: nothing is logged or reported.
  logHub->clear();
  EXPECT_TRUE(control->FireStatus("Incoming call", "x"));
  EXPECT_TRUE(control->FireStart("SignedOut"));
  EXPECT_TRUE(logHub->lines().empty());
  EXPECT_EQ(session->Events(), (Events{{"SoftphoneLoggedIn", ""}}));

  // A new adapter with fresh state, over the same loaded library.
  control->SetAnswers({1, "SignedIn", "Available"});
  adapter = create();
  adapter->SFBRunningAndLyncStarted(true);
  executor->Drain();
  EXPECT_EQ(control->Calls(tolvest::Procedure::Init), 2);
  report("Incoming call");
  const auto second = FindCallControlSession(kName);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Events(), (Events{{"SoftphoneLoggedIn", ""}, {"IncomingCall", "1"}, {"PresenceChanged", "IncomingCall"}}));
}

TEST_F(SfbTest, AStartUpQueuedForAnAdapterThatHasGoneDoesNothing) {
  install().SetAnswers({1, "SignedIn", "Available"});
  adapter = create();
  adapter->SFBRunningAndLyncStarted(true);  // queued; the executor has not started
  adapter->DestroySfbBridge();
  adapter.reset();
  runTasks();
  EXPECT_EQ(control->Calls(tolvest::Procedure::StartUpLync), 0);
  EXPECT_EQ(logHub->count("Getting StartLync method"), 0u);
  // Destroyed but still held by the hub for a moment: the task does nothing either.
  adapter = create();
  executor->Stop();
  CTALVTaskExecutor::DestroyExecutorInstance();
  auto later = std::make_shared<CTaskExecutor>();
  CTALVTaskExecutor::CreateExecutorInstance(later);
  adapter->SFBRunningAndLyncStarted(true);
  adapter->DestroySfbBridge();
  later->Start();
  later->Drain();
  EXPECT_EQ(control->Calls(tolvest::Procedure::StartUpLync), 0);
  adapter.reset();
  later->Stop();
}

TEST_F(SfbTest, ReportsFromTheBridgeAndTheHubsDeviceStatesMayComeTogether) {
  signIn();
  session->Listener()->HeadsetAvailable(headset("id-a", "Kovra Evolve 75"));
  std::thread hub([&] {
    for (int i = 0; i < 50; ++i) {
      adapter->NotifyDeviceState("dev-1", i % 2 == 0 ? "Busy Start" : "Busy End");
      session->Listener()->HeadsetAvailable(headset("id-" + std::to_string(i), "Kovra"));
    }
  });
  for (int i = 0; i < 50; ++i) {
    report("Incoming call");
    report("In a call", "Headset (Kovra Evolve 75)");
    report("Call Ended");
    report("Inactive");
  }
  hub.join();
  std::size_t ended = 0;
  for (const auto& e : events()) ended += e.name == "CallEnded";
  EXPECT_EQ(ended, 50u);
}

}  // namespace
