// The Teams adapter end to end: a scripted Teams writes its log, the adapter's worker
// reads it and the stand-in core records what reaches it.
#include <gtest/gtest.h>

#include <thread>

#include "TeamsBridge/CTeamsBridge.h"
#include "TeamsTestSupport.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace teams_test;
using talv::callcontrol::sdk::CallControlSession;
using talv::callcontrol::sdk::FindCallControlSession;
using talv::callcontrol::sdk::HeadsetInfoSt;
using talv::callcontrol::sdk::NextCreation;
using talv::callcontrol::sdk::SetNextCreation;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
using talv_sdk::loghub::LOG_WARN;
using talv_sdk::teams_bridge::CTeamsBridge;
using Events = std::vector<SoftphoneEvent>;

constexpr const char* kId1 = "11111111-2222-4333-8444-555555555555";
constexpr const char* kId2 = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Waits, bounded, for a condition that the adapter's worker brings about.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class TeamsBridgeTest : public ::testing::Test {
 protected:
  ~TeamsBridgeTest() override {
    if (bridge) bridge->DestroyTeamsBridge();
    SetNextCreation(NextCreation::Object);
  }

  // Starts the adapter on a log that already exists and waits until its first scan is
  // over, so that what the test appends next comes through the tail.
  void start() {
    log = teams.createLog("MSTeams_2024-05-01_10-00-00.00.log");
    ScriptedTeams::rewrite(log, "2024-05-01T09:59:59.000Z Info Teams started\n");
    bridge = std::make_shared<CTeamsBridge>(logHub, "Microsoft Teams", "24004.1.1.1", "Microsoft");
    session = FindCallControlSession("Microsoft Teams");
    ASSERT_TRUE(session);
    sync();
  }
  Events events() const { return session->Events(); }
  // Appends entries, then waits until the adapter has read them and the pass that read
  // them is over (a second marker is read by a later pass).
  void write(const std::string& entries) {
    ScriptedTeams::append(log, entries);
    sync();
    sync();
  }
  // A marker entry: an end for a call never seen, which the adapter logs.
  void sync() {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", ++markers);
    ScriptedTeams::append(log, callEntry("reportCallEnded for callId: ", id));
    ASSERT_TRUE(eventually([&] { return logHub->count("CallId not found in processed call IDs: " + std::string(id)) > 0; }))
        << id;
  }
  static HeadsetInfoSt headset(const std::string& id, const std::string& friendlyName) {
    HeadsetInfoSt h;
    h.instanceId = id;
    h.name = "Kovra";
    h.friendlyName = friendlyName;
    return h;
  }

  sdk_test::SdkTestEnvironment env;
  ScriptedTeams teams{env};
  FastTeamsTimings fast;
  std::shared_ptr<sdk_test::RecordingLogHub> logHub = std::make_shared<sdk_test::RecordingLogHub>();
  std::filesystem::path log;
  std::shared_ptr<CTeamsBridge> bridge;
  std::shared_ptr<CallControlSession> session;
  int markers = 0;
};

}  // namespace

namespace {

TEST_F(TeamsBridgeTest, LogsInOnceReadsTheLanguageEachTimeAndLogsOutOnDestroy) {
  start();
  bridge->SetLoginState(false);  // before any log-in: nothing
  EXPECT_TRUE(events().empty());
  bridge->SetLoginState(true);
  bridge->SetLoginState(true);
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""}}));
  EXPECT_EQ(logHub->count(LOG_ERROR, "Language code file not found: "), 2u);
  bridge->SetLoginState(false);
  bridge->SetLoginState(false);
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  bridge->SetLoginState(true);
  bridge->DestroyTeamsBridge();
  bridge->DestroyTeamsBridge();  // once only
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""},
                              {"SoftphoneLoggedOut", ""},
                              {"SoftphoneLoggedIn", ""},
                              {"SoftphoneLoggedOut", ""}}));
  EXPECT_FALSE(FindCallControlSession("Microsoft Teams"));
  EXPECT_EQ(logHub->count("CTeamsBridge destroyed"), 1u);
}

TEST_F(TeamsBridgeTest, ABridgeReleasedWithoutDestroyEndsItselfAndNeverLoggedInStillLogsOut) {
  start();
  bridge.reset();  // the destructor stops the worker instead of ending the process
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedOut", ""}}));
}

TEST_F(TeamsBridgeTest, CallEntriesReachTheCoreByTheirIdBookkeeping) {
  start();
  const std::string id1 = kId1, id2 = kId2, shortId = "abc-123", upper = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
  write(callEntry("reportIncomingCall for callId: ", id1) + callEntry("reportIncomingCall for callId: ", id1) +
        callEntry("reportCallAccepted callId: ", id1) + callEntry("AnswerRequested callId: ", id1) +
        callEntry("reportCallEnded for callId: ", id1 + " causeId: 1") + callEntry("reportCallEnded for callId: ", id1) +
        callEntry("reportCallAccepted callId: ", id1) +
        callEntry("RequestNewOutgoingCall for callId: ", id2) +
        callEntry("RequestNewOutgoingCallWithOptions associating device for callId: ", id2) +
        callEntry("ReportOutgoingCallConnected for callId: ", id2) +
        callEntry("reportIncomingCall for callId: ", shortId) + callEntry("RequestNewOutgoingCall for callId: ", shortId) +
        callEntry("reportIncomingCall for callId: ", upper) +
        callEntry("reportIncomingCall for callId: ", "1111\\2222-4333") +
        "2024-05-01 Window: (hwnd=0x1a; name=ab-1; tags=Notifications) Applying show command SW_SHOWNOACTIVATE\n"
        "2024-05-01 Window: (hwnd=0x1a; name=ab-2; tags=Notifications) Applying show command SW_SHOW\n"
        "2024-05-01 Window: (hwnd=0x1a; name=ab-3; tags=Main) Applying show command SW_SHOWNOACTIVATE\n");
  EXPECT_EQ(events(), (Events{{"IncomingCall", id1},
                              {"CallActive", id1},
                              {"CallActive", id1},
                              {"CallEnded", id1},
                              {"OutgoingCall", id2},
                              {"CallActive", id2},
                              {"NewIMNotification", ""}}));
  EXPECT_EQ(logHub->count("Duplicate Call ID ignored: " + id1), 1u);
  EXPECT_EQ(logHub->count("Duplicate Call ID ignored: " + id2), 1u);
  EXPECT_EQ(logHub->count("CallId not found in processed call IDs: " + id1), 2u);
  EXPECT_EQ(logHub->count(LOG_INFO, "Invalid Call ID format: " + shortId), 1u);
  EXPECT_EQ(logHub->count(LOG_WARN, "Invalid Call ID format: " + shortId), 1u);
  // Upper-case hex is outside the entry's id characters: no call, and nothing to log.
  EXPECT_EQ(logHub->count(LOG_INFO, "Invalid Call ID format: A"), 0u);
  EXPECT_EQ(logHub->count("Invalid Call ID format: 1111\\2222-4333"), 1u);
}

struct PresenceCase {
  std::string token;
  Events reported;
};

TEST_F(TeamsBridgeTest, PresenceTokensReachTheCoreRenamedAndOnlyWhenChanged) {
  start();
  bridge->SetLoginState(true);
  const std::vector<PresenceCase> cases = {
      {"Available", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "Available"}}},
      {"Busy", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "Busy"}}},
      {"DoNotDisturb", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "DoNotDisturb"}}},
      {"BeRightBack", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "Away"}}},
      {"Away", {}},  // the same presence as reported
      {"OnThePhone", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "On the phone"}}},
      {"InAMeeting", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "In a meeting"}}},
      {"Presenting", {{"PresentingStatusChanged", "true"}}},
      {"Offline", {{"PresentingStatusChanged", "false"}, {"PresenceChanged", "Offline"}}},
      {"Sleeping", {}},  // not a token of the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto before = events().size();
    write(presenceEntry(c.token));
    const Events all = events();
    EXPECT_EQ(Events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.reported);
  }
  EXPECT_EQ(logHub->count("SP Presence State :DoNotDisturb"), 2u);  // found, then reported
}

TEST_F(TeamsBridgeTest, PresenceBeforeTheFirstLogInIsNotReported) {
  start();
  write(presenceEntry("Busy"));
  EXPECT_TRUE(events().empty());
  bridge->SetLoginState(true);
  write(presenceEntry("Available"));
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""},
                              {"PresentingStatusChanged", "false"},
                              {"PresenceChanged", "Available"}}));
}

TEST_F(TeamsBridgeTest, TheBackwardScanFindsThePresenceWrittenBeforeTheAdapterStarted) {
  log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, presenceEntry("Busy") + std::string(25000, 'x') + "\n");
  bridge = std::make_shared<CTeamsBridge>(logHub, "Microsoft Teams", "1", "Microsoft");
  session = FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(eventually([&] { return logHub->count("SP Presence State :Busy") > 0; }));
  bridge->SetLoginState(true);  // the scan's presence counts once Teams is logged in
  write(presenceEntry("Away"));
  EXPECT_EQ(events(), (Events{{"SoftphoneLoggedIn", ""},
                              {"PresentingStatusChanged", "false"},
                              {"PresenceChanged", "Away"}}));
}

TEST_F(TeamsBridgeTest, GigabytesOfOneLineAddedAtOnceArePassedOverAndTheEntriesAfterThemFollowed) {
  start();
  bridge->SetLoginState(true);
  write(presenceEntry("Busy"));
  const AddressSpaceBound bound;
  ASSERT_TRUE(bound.ok());
  // Teams begins an entry and 8 GiB of it land at once, without a line feed; then the same
  // line grows by as much again.
  ScriptedTeams::append(log, "2024-05-01T10:00:02.000Z Info ");
  growBy(log, std::uintmax_t{8} << 30);
  ASSERT_TRUE(eventually([&] { return logHub->count(LOG_WARN, "Teams' log grew by ") == 1; }));
  growBy(log, std::uintmax_t{8} << 30);
  ASSERT_TRUE(eventually([&] { return logHub->count(LOG_WARN, "Teams' log grew by ") == 2; }));
  // The line ends; what Teams writes next reaches the core.
  const auto before = events().size();
  ScriptedTeams::append(log, "\n");
  write(presenceEntry("Away"));
  const Events all = events();
  EXPECT_EQ(Events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            (Events{{"PresentingStatusChanged", "false"}, {"PresenceChanged", "Away"}}));
  EXPECT_EQ(logHub->count(LOG_ERROR, "Teams log poll failed: "), 0u);
}

struct LanguageCase {
  const char* name;
  std::optional<std::string> setting;  // first line of desktop-config.json; none: no file
  std::string token;
  std::string reported;
  std::string logged;
};

TEST_F(TeamsBridgeTest, TheUsersLanguageChoosesTheTranslation) {
  const std::string xml =
      "<States>"
      "<Language code=\"en-us\" count=\"1\"><S name=\"Free\" value=\"Available\"/></Language>"
      "<Language code=\"de-de\" count=\"2\"><S name=\"Frei\" value=\"Available\"/><S value=\"Busy\"/>"
      "<S name=\"Abwesend\" value=\"Away\"/></Language>"
      "<Language code=\"de-DE\" count=\"1\"><S name=\"Falsch\" value=\"Available\"/></Language>"
      "<Language code=\"fr-fr\"><S name=\"Libre\" value=\"Available\"/></Language>"
      "</States>";
  const std::vector<LanguageCase> cases = {
      {"no setting file", std::nullopt, "Available", "Free", "Language code file not found: "},
      {"upper-case code", R"({"currentWebLanguage":"de-DE"})", "Available", "Frei", "Language Code : de-de"},
      {"past the count", R"({"currentWebLanguage":"de-de"})", "Away", "Away", "Language Code : de-de"},
      {"without a count", R"({"currentWebLanguage":"fr-fr"})", "Available", "Available", "Language Code : fr-fr"},
      {"empty code", R"({"currentWebLanguage":""})", "Available", "Free", "Language Code : en-us"},
      {"object over two lines", "{\n\"currentWebLanguage\":\"de-de\"}", "Available", "Free",
       "Failed to parse language code file: "},
      {"language not translated", R"({"currentWebLanguage":"it-it"})", "Available", "Available",
       "Language Code : it-it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sdk_test::SdkTestEnvironment caseEnv;
    ScriptedTeams caseTeams(caseEnv);
    caseTeams.setTranslation(xml);
    if (c.setting) caseTeams.setLanguageSetting(*c.setting);
    auto caseLog = std::make_shared<sdk_test::RecordingLogHub>();
    CTeamsBridge caseBridge(caseLog, "Microsoft Teams", "1", "Microsoft");
    caseBridge.ReadSoftphoneStatesFromXmlforMSTeam();
    // The translated name goes through the same path as a name from the log.
    caseBridge.SetLoginState(true);
    const auto caseSession = FindCallControlSession("Microsoft Teams");
    const auto caseLogFile = caseTeams.createLog("MSTeams_a.log");
    ScriptedTeams::append(caseLogFile, presenceEntry(c.token));
    EXPECT_TRUE(eventually([&] {
      for (const auto& e : caseSession->Events()) {
        if (e.name == "PresenceChanged") return e.detail == c.reported;
      }
      return false;
    }));
    std::size_t logged = 0;
    for (const auto& line : caseLog->lines()) logged += line.text.rfind(c.logged, 0) == 0;
    EXPECT_GE(logged, 1u);
    caseBridge.DestroyTeamsBridge();
  }
}

TEST_F(TeamsBridgeTest, AMissingTranslationFileIsLoggedAndNamesPassUntranslated) {
  start();
  bridge->ReadXmlStatesAndFillMap("en-us", (env.root() / "nowhere.dat").string());
  EXPECT_EQ(logHub->count(LOG_ERROR, "XML Load Error"), 1u);
  env.unsetVariable("APPDATA");
  bridge->ReadSoftphoneStatesFromXmlforMSTeam();
  EXPECT_EQ(logHub->count(LOG_ERROR, "Failed to get APPDATA environment variable"), 1u);
}

TEST_F(TeamsBridgeTest, TheActiveDeviceIsTheFirstHeadsetWhoseNameHoldsTeamsDevice) {
  start();
  const auto listener = session->Listener();
  listener->HeadsetAvailable(headset("USB\\VID_1395&PID_0001\\A", "Kovra 40 Headset"));
  listener->HeadsetAvailable(headset("USB\\VID_1395&PID_0002\\B", "Kovra 75 Headset"));
  listener->HeadsetAvailable(headset("USB\\VID_1395&PID_0002\\B", "Kovra 75 again"));
  // The headset's call buttons are not this adapter's business.
  listener->AcceptCall("x");
  listener->SetMuteStatus(true);
  listener->Redial("123");
  EXPECT_TRUE(events().empty());

  auto deviceChange = [](const std::string& name) {
    return "2024-05-01 Info SignalAudioOutputDeviceChanged: Headset Earphone (" + name + ")\n";
  };
  write(deviceChange("Kovra 75"));
  write(deviceChange("Speakers"));
  listener->HeadsetRemoved(headset("USB\\VID_1395&PID_0002\\B", ""));
  write(deviceChange("Kovra 75"));
  write(deviceChange(""));  // an empty name is no match for the pattern
  EXPECT_EQ(events(), (Events{{"ActiveDeviceChanged", "true USB\\VID_1395&PID_0002\\B"},
                              {"ActiveDeviceChanged", "false "},
                              {"ActiveDeviceChanged", "false "}}));
  EXPECT_EQ(logHub->count("Headset USB\\VID_1395&PID_0001\\Aadded"), 1u);
  EXPECT_EQ(logHub->count("Headset USB\\VID_1395&PID_0002\\Bremoved"), 1u);

  bridge->DestroyTeamsBridge();
  listener->HeadsetAvailable(headset("late", "Late"));  // reaches nothing once ended
}

TEST_F(TeamsBridgeTest, ACoreThatGivesNoObjectLeavesTheAdapterInert) {
  SetNextCreation(NextCreation::NoObject);
  bridge = std::make_shared<CTeamsBridge>(logHub, "Microsoft Teams", "1", "Microsoft");
  EXPECT_FALSE(FindCallControlSession("Microsoft Teams"));
  EXPECT_EQ(logHub->count(LOG_ERROR, "The call-control core gave no call-control object"), 1u);
  bridge->SetLoginState(true);
  bridge->DestroyTeamsBridge();
  EXPECT_EQ(logHub->count("CTeamsBridge destroyed"), 1u);
}

TEST_F(TeamsBridgeTest, WithoutAnEventHandlerReportsAreSkippedAndTheBookkeepingGoesOn) {
  SetNextCreation(NextCreation::NoEventHandler);
  start();
  bridge->SetLoginState(true);
  session->Listener()->HeadsetAvailable(headset("A", "Kovra"));
  write(callEntry("reportIncomingCall for callId: ", kId1) + presenceEntry("Busy") +
        "x SignalAudioOutputDeviceChanged: Headset Earphone (Kovra)\n");
  write(callEntry("reportIncomingCall for callId: ", kId1));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(logHub->count("Duplicate Call ID ignored: " + std::string(kId1)), 1u);
  EXPECT_EQ(logHub->count(LOG_WARN, "SoftphoneEventHandler is null, skipping state update."), 1u);
  EXPECT_EQ(logHub->count(LOG_WARN, "SoftphoneEventHandler is null, skipping device change."), 1u);
}

}  // namespace
