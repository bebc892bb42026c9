// The Swyx adapter against the scripted SwyxIt! line manager on a private session bus and
// the scripted SwyxIt! plug-in window, with SwyxIt!'s process in the test's own proc
// folder and the core's executor running the adapter's tasks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <functional>
#include <thread>

#include "DirectAdapterFrameSuite.h"
#include "FrameTestDoubles.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SwyxBridge/CSwyxConnection.h"
#include "SwyxBridge/CSwyxImpl.h"
#include "SwyxTestSupport/ScriptedSwyxLineManager.h"
#include "SwyxTestSupport/ScriptedSwyxPlugin.h"
#include "platform/sim/private_dbus.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace talv::callcontrol::sdk {
// Lives in the namespace of SoftphoneEvent because GoogleTest finds PrintTo by argument-dependent
// lookup. Failed event comparisons then read like CallEnded(1) instead of a dump of bytes.
inline void PrintTo(const SoftphoneEvent& e, std::ostream* os) { *os << e.name << "(" << e.detail << ")"; }
}  // namespace talv::callcontrol::sdk

namespace {

using namespace ulvor::platform::com;
using talv::callcontrol::sdk::HeadsetInfoSt;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::swyxbridge::CSwyxConnection;
using talv_sdk::swyxbridge::CSwyxImpl;
namespace wm = ulvor::platform::winmsg;

// Every test program run has a session bus of its own, so that no adapter reaches a
// real SwyxIt! and no window of another program.
class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    m_bus = std::make_unique<ulvor::platform::sim::PrivateDbus>(ulvor::platform::sim::bus_kind_e::session);
  }
  void TearDown() override { m_bus.reset(); }

 private:
  std::unique_ptr<ulvor::platform::sim::PrivateDbus> m_bus;
};
// Registration has to happen before RUN_ALL_TESTS, so it hangs on the initialisation of a
// namespace-scope constant. GoogleTest takes ownership of the environment, and the pointer must
// not be deleted here.
const auto* const g_bus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// True once `condition` holds; false when it still doesn't after a bound meant for a
// broken test, not a speed check.
bool eventually(const std::function<bool()>& condition) {
  // The steady clock keeps the bound true when the system time is changed during a run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested before the clock, so one that already holds costs no sleep. It runs
  // repeatedly on the calling thread and must therefore be cheap and repeatable.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The core's executor, as the process-wide task executor wraps it, for one scope.
class CoreExecutor {
 public:
  CoreExecutor() {
    // The executor runs before it becomes the process-wide one, so a task queued through that
    // instance meets a started executor. The destructor undoes the two steps in reverse: first
    // nobody can reach it through the instance, then it stops.
    m_executor->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(m_executor);
  }
  ~CoreExecutor() {
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    m_executor->Stop();
  }
  talv::callcontrol::sdk::CTaskExecutor& get() { return *m_executor; }

 private:
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> m_executor =
      std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
};

std::string statusLine(int status) {
  return status == 0 ? "LoggedOut" : status == 1 ? "LoggedIn" : "Unsupported login status";
}

// Ties the adapter to the shared frame tests: how to create it, how to end it, and the status text
// it is expected to give for a login number.
const adapter_frame_test::DirectAdapterFrameCase kSwyxCase{
    "Swyx",
    [](std::shared_ptr<talv_sdk::loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& brand, std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder)
        -> std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> {
      return CSwyxImpl::CreateInstance(std::move(logger), name, version, brand, std::move(finder));
    },
    [](const std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>& adapter) {
      // The cast is unchecked, so this function may only be given an adapter made by the factory
      // above. Destroy belongs to CSwyxImpl, which is why the interface pointer has to be cast at
      // all.
      std::static_pointer_cast<CSwyxImpl>(adapter)->Destroy();
    },
    true, false, statusLine};

}  // namespace

namespace adapter_frame_test {
// The macro pastes the suite's name into identifiers it generates, so the name can't be qualified.
// That is why the anonymous namespace is closed and the suite's own namespace is opened for this
// one line.
INSTANTIATE_TEST_SUITE_P(Swyx, DirectAdapterFrameTest, ::testing::Values(kSwyxCase));
}  // namespace adapter_frame_test

namespace {

// Serves both as the adapter's name and as the key that finds its call control session; the two
// uses must stay equal or the event helpers find no session.
constexpr const char* kName = "SwyxIt!";

// Builds a line script in one expression for the tables below. The details interface stays
// offered, as in the struct's default; a test that wants a line without it clears the flag itself.
swyx_test::ScriptedLine L(long state, std::string peer = "", long outgoing = 0, long conferenceState = 0,
                          long conferenceMembers = 0) {
  swyx_test::ScriptedLine line;
  line.state = state;
  line.peerNumber = std::move(peer);
  line.outgoing = outgoing;
  line.conferenceState = conferenceState;
  line.conferenceMembers = conferenceMembers;
  return line;
}
// The default role 1 is written to the headset file as "Headset"; the headset list test passes
// other roles to see how each is written or left out.
HeadsetInfoSt H(const std::string& id, const std::string& name, int role = 1) {
  HeadsetInfoSt h;
  h.instanceId = id;
  h.name = name;
  h.role = role;
  return h;
}
constexpr int kSwyxPid = 4100;

// Members are built in declaration order and destroyed in reverse, so the test environment and the
// executor exist before the scripted SwyxIt! and the adapter and outlive them. The line manager,
// plug-in and adapter are held by pointer because tests end them midway to play a program going
// away.
class SwyxTest : public ::testing::Test {
 protected:
  ~SwyxTest() override {
    // The adapter's log tells what happened when a check failed.
    if (HasFailure())
      for (const auto& line : logger->lines()) std::cout << line << '\n';
    // The plug-in goes first, so the farewell that Destroy sends finds no plug-in window. Some
    // tests have already ended the adapter, hence the null check.
    plugin.reset();
    if (adapter) adapter->Destroy();
    adapter.reset();
  }

  // The adapter, connected to the scripted SwyxIt! that runs with a user logged in.
  void makeLoggedIn() {
    // The process and the user must be in place before make(), because the adapter decides about
    // the login when it starts; LoginAtStartNeedsSwyxRunningAndAUserName shows that without either
    // one no login is told.
    env.startProcess(kSwyxPid, "SwyxIt!.exe");
    lines->setUser("alice");
    make();
    // The login reaches the core through a task, so it is awaited. Tests can rely on exactly one
    // event being present when this returns, and their counts start from it.
    ASSERT_TRUE(eventually([&] { return coreEvents().size() == 1; }));
    ASSERT_EQ(coreEvents().front(), (SoftphoneEvent{"SoftphoneLoggedIn", ""}));
  }
  void make() {
    adapter = CSwyxImpl::CreateInstance(logger, kName, "13.0", "Swyx", finder);
    // Notifications are posted to the registered window, so nothing may be notified before the
    // adapter has registered it. A test without a line manager has to create the adapter itself,
    // since this wait would fail there.
    ASSERT_TRUE(lines->waitForTarget());
  }
  std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener() const {
    // Needs a living adapter: after Destroy the lookup finds no session, and the result is
    // dereferenced unchecked.
    return talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  }
  static std::vector<SoftphoneEvent> coreEvents() {
    const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
    // An empty list stands for a missing session, so this may be called before the adapter exists
    // and after it ended.
    return session ? session->Events() : std::vector<SoftphoneEvent>{};
  }
  // The core events since `from`.
  static std::vector<SoftphoneEvent> eventsSince(std::size_t from) {
    const auto all = coreEvents();
    // `from` is a count taken before an action. With 3 events and `from` 1, the last two are
    // returned; when nothing was added, the range check gives an empty list.
    return from < all.size() ? std::vector<SoftphoneEvent>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : std::vector<SoftphoneEvent>{};
  }
  // Counts the closing log line of the connection's notification handler. The tests depend on this
  // exact text: if the handler's log line changes, notify() runs into its time limit.
  std::size_t handledNotifications() const {
    std::size_t n = 0;
    for (const auto& l : logger->lines())
      if (l.find("CSwyxConnection::OnClientLineManagerEvent:End") != std::string::npos) ++n;
    return n;
  }
  // SwyxIt! posts a notification; returns once the window handled it and the tasks it
  // posted (and theirs) have run.
  void notify(wm::WPARAM code, wm::LPARAM parameter) {
    // The count is read before posting, because the window's thread may finish the handling before
    // notify() returns here. Read afterwards, it could already include this notification and the
    // wait would not end.
    const auto before = handledNotifications();
    ASSERT_TRUE(lines->notify(code, parameter));
    ASSERT_TRUE(eventually([&] { return handledNotifications() > before; }));
    // Twice: a task may post the login or logout task.
    executor.get().Drain();
    executor.get().Drain();
  }
  // A line's details changed: SwyxIt! posts code 2 with the line.
  void lineChanged(int line, const swyx_test::ScriptedLine& script) {
    // The script is changed before the notification, since the notification carries only the line
    // number and the adapter fetches the state and details while handling it.
    lines->setLine(line, script);
    notify(2, line);
  }
  // The folder and file name come from the adapter's own code, so the scripted plug-in reads
  // exactly the file the adapter writes. No fixture member is used, which lets the plugin member's
  // initialiser call this during construction.
  std::filesystem::path headsetFile() const {
    return std::filesystem::path(talv_sdk::common_utils::CCommonUtilities::getConfigurablesFolder()) /
           talv_sdk::swyxbridge::kHeadsetDetailsFileName;
  }
  bool logged(const std::string& text) const { return logger->has(text); }

  sdk_test::SdkTestEnvironment env;
  CoreExecutor executor;
  std::unique_ptr<swyx_test::ScriptedSwyxLineManager> lines = std::make_unique<swyx_test::ScriptedSwyxLineManager>(2);
  std::unique_ptr<swyx_test::ScriptedSwyxPlugin> plugin = std::make_unique<swyx_test::ScriptedSwyxPlugin>(headsetFile());
  std::shared_ptr<adapter_frame_test::RecordingLogHub> logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
  std::shared_ptr<adapter_frame_test::RecordingFinder> finder = std::make_shared<adapter_frame_test::RecordingFinder>();
  std::shared_ptr<CSwyxImpl> adapter;
};

TEST_F(SwyxTest, LineStatesBecomeCoreEvents) {
  makeLoggedIn();
  // With the microphone off, state 8 has to report muted, while states 0, 9, 11, 12 and 14 report
  // unmuted all the same. With it on, both kinds of row would look alike.
  lines->setMicrophone(0);
  struct Row {
    swyx_test::ScriptedLine line;
    std::vector<SoftphoneEvent> events;
  };
  const SoftphoneEvent unmuted{"MuteStatusChanged", "false"}, muted{"MuteStatusChanged", "true"};
  // Each row gives a line state and the events it must cause, in order; the detail "1" is the line
  // number. States 6 and 7 count as outgoing calls only with the outgoing flag set. State 10
  // becomes an active call only with conference state 0 and members present: (0, 0) and (1, 3)
  // tell nothing, (0, 3) tells CallActive and then the mute state.
  const Row rows[] = {
      {L(0), {unmuted, {"CallEnded", "1"}}},
      {L(1), {{"OutgoingCall", "1"}}},
      {L(3), {{"IncomingCall", "1"}}},
      {L(4, "0301", 1), {{"OutgoingCall", "1"}}},
      {L(5, "0301", 1), {{"OutgoingCall", "1"}}},
      {L(6, "0301", 0), {}},  // an incoming call waiting
      {L(6, "0301", 1), {{"OutgoingCall", "1"}}},
      {L(7, "0301", 1), {{"OutgoingCall", "1"}}},
      {L(7, "0301", 0), {}},
      {L(8), {muted, {"CallActive", "1"}}},
      {L(9), {unmuted, {"CallHeld", "1"}}},
      {L(11), {unmuted, {"CallHeld", "1"}}},
      {L(10, "", 0, 0, 0), {}},
      {L(10, "", 0, 1, 3), {}},
      {L(10, "", 0, 0, 3), {{"CallActive", "1"}, muted}},
      {L(12), {unmuted, {"CallEnded", "1"}}},
      {L(13), {{"CallHeld", "1"}}},
      {L(14), {unmuted, {"CallEnded", "1"}}},
      {L(2), {}},
      {L(15), {}},
      {L(-1), {}},
  };
  for (const auto& row : rows) {
    const auto before = coreEvents().size();
    lineChanged(1, row.line);
    EXPECT_EQ(eventsSince(before), row.events) << "state " << row.line.state << " outgoing " << row.line.outgoing;
  }
  // A row without events can't show whether a state was refused or handled quietly, so the log is
  // counted as well.
  EXPECT_EQ(logger->withText("Received Invalid call event").size(), 3u);
  // One line for each of the three rows with state 10, including the two that tell the core
  // nothing.
  EXPECT_EQ(logger->withText("case PubLSConferenceActive Ends").size(), 3u);
}

TEST_F(SwyxTest, LinesOutsideTheCountOrWithoutDetailsAreDropped) {
  makeLoggedIn();
  const auto before = coreEvents().size();
  lineChanged(2, L(3));  // SwyxIt! reports 3 lines now: 0 to 2
  lines->setLineCount(2);
  notify(2, 2);
  notify(2, -1);
  EXPECT_EQ(logger->withText("Invalid line received from SP Line: 2").size(), 1u);
  EXPECT_EQ(logger->withText("Invalid line received from SP Line: -1").size(), 1u);
  // From here each step of reading a valid line fails in turn: first the line itself can't be
  // fetched, then its details.
  lines->answer("GetLine", E_FAIL);
  lineChanged(1, L(3));
  EXPECT_TRUE(logged("Invalid line details received from SP Line: 1"));
  lines->answer("GetLine", S_OK);
  lines->answer("GetLineDetails", E_FAIL);
  lineChanged(1, L(3));
  EXPECT_EQ(eventsSince(before), (std::vector<SoftphoneEvent>{{"IncomingCall", "2"}}));
}

TEST_F(SwyxTest, HeadsetCommandsReachTheLineOrLogTheirFailure) {
  makeLoggedIn();
  struct Row {
    std::function<void(talv::callcontrol::sdk::ICallControlListener&)> command;
    const char* method;
    const char* call;
    const char* success;
    const char* failure;
  };
  const Row rows[] = {
      {[](auto& l) { l.AcceptCall("1"); }, "HookOff", "HookOff 1", "LOG_INFO:Call Accepted1", "LOG_ERROR:Accept Call failed"},
      {[](auto& l) { l.EndCall("1"); }, "HookOn", "HookOn 1", "LOG_INFO:Call ended1", "LOG_ERROR:Call end fail"},
      {[](auto& l) { l.HoldCall("1"); }, "Hold", "Hold 1", "LOG_INFO:Call on hold1", "LOG_ERROR:Call hold failed"},
      {[](auto& l) { l.ResumeCall("1"); }, "Activate", "Activate 1", "LOG_INFO:Call Resumed1", "LOG_ERROR:Call Resume fail"},
      {[](auto& l) { l.RejectCall("1"); }, "HookOn", "HookOn 1", "LOG_INFO:Call Rejected1", "LOG_ERROR:Call Reject failed"},
  };
  // Splits "LOG_INFO:Call Accepted1" at the first colon into the level and the text, then counts
  // log lines holding that text that start with this level and the CSwyxImpl scope. Equal text
  // logged at another level or by another class does not count.
  const auto lineOf = [&](const std::string& typeAndText) {
    const auto colon = typeAndText.find(':');
    const std::string type = typeAndText.substr(0, colon), text = typeAndText.substr(colon + 1);
    std::size_t n = 0;
    for (const auto& l : logger->withText(text))
      if (l.rfind(type + ":talv_sdk::swyxbridge::CSwyxImpl::", 0) == 0) ++n;
    return n;
  };
  for (const bool refused : {false, true}) {
    for (const auto& row : rows) {
      lines->clearCalls();
      // S_FALSE is a success code other than S_OK, so the first pass fails if the adapter compares
      // with S_OK instead of testing for success. The answer is set anew in each row because
      // EndCall and RejectCall share HookOn.
      lines->answer(row.method, refused ? E_FAIL : S_FALSE);
      const auto events = coreEvents().size();
      const auto before = lineOf(refused ? row.failure : row.success);
      row.command(*listener());
      // No drain stands between the command and this check: the call to SwyxIt! has to be made
      // before the listener returns.
      EXPECT_EQ(lines->calls(), std::vector<std::string>{row.call}) << row.call;
      // Compared with the count before the command, since both passes and earlier rows write to
      // the same log.
      EXPECT_EQ(lineOf(refused ? row.failure : row.success), before + 1) << row.call << refused;
      // Only an accepted call tells the core at once (unmuted); the rest comes as line events.
      const bool unmutes = !refused && std::string(row.method) == "HookOff";
      const std::vector<SoftphoneEvent> told =
          unmutes ? std::vector<SoftphoneEvent>{{"MuteStatusChanged", "false"}} : std::vector<SoftphoneEvent>{};
      EXPECT_EQ(eventsSince(events), told);
    }
  }
}

TEST_F(SwyxTest, CallIdsAreReadAsDecimalLineNumbersAndOthersAreDroppedWithAnError) {
  makeLoggedIn();
  // Thirteen lines make 0 to 12 valid, so that the id " 12abc" reaches a line that exists.
  lines->setLineCount(13);
  // The reading follows the C number functions: leading blanks, a sign, leading zeros and trailing
  // text are accepted. An id without digits, or one too large for 32 bits such as 99999999999,
  // gives no call, marked by the empty string.
  const std::pair<const char*, const char*> rows[] = {
      {"3", "HookOff 3"}, {" 12abc", "HookOff 12"}, {"+0", "HookOff 0"}, {"007", "HookOff 7"},
      {"", ""},           {"abc", ""},             {"99999999999", ""},
  };
  for (const auto& [id, call] : rows) {
    lines->clearCalls();
    // Conversions like std::stoi throw on the last three ids, and such an exception must not leave
    // the listener.
    EXPECT_NO_THROW(listener()->AcceptCall(id)) << id;
    // `*call` is the first character, which is the terminating zero for the rows that expect no
    // call.
    EXPECT_EQ(lines->calls(), *call ? std::vector<std::string>{call} : std::vector<std::string>{}) << id;
    EXPECT_TRUE(logged(std::string("send call accept event to SP: ") + id)) << id;
    if (!*call) {
      EXPECT_TRUE(logger->has(std::string("Call id is not a line number: ") + id)) << id;
    }
  }
  EXPECT_EQ(logger->withText("Call id is not a line number: abc").at(0).rfind("LOG_ERROR:", 0), 0u);
}

TEST_F(SwyxTest, MuteGoesToTheMicrophoneAndThePluginHearsItEvenWhenRefused) {
  makeLoggedIn();
  listener()->SetMuteStatus(true);
  EXPECT_EQ(lines->microphone(), 0);
  lines->answer("SetMicrophoneState", E_FAIL);
  listener()->SetMuteStatus(false);
  EXPECT_EQ(lines->microphone(), 0);
  // The refused unmute was still attempted. The registration stands in front because the record
  // was not cleared after connecting.
  EXPECT_EQ(lines->calls(), (std::vector<std::string>{"RegisterMessageTarget", "SetMicrophoneState 0", "SetMicrophoneState 1"}));
  // Three messages: the headset announcement made at the start, then one for each mute command,
  // the refused one included.
  ASSERT_TRUE(plugin->waitForMessages(3));
  const auto messages = plugin->messages();
  EXPECT_EQ(std::vector<std::string>(messages.end() - 2, messages.end()),
            (std::vector<std::string>{"InformSwyxHeadsetMute 0 1", "InformSwyxHeadsetMute 0 0"}));
  EXPECT_TRUE(logged("Unmute the call"));
  // The refused unmute leaves the adapter's flag as SwyxIt! has it: still muted.
  lines->answer("GetMicrophoneState", E_FAIL);
  // SwyxIt! can't be asked for the microphone now, so the answer has to come from the adapter's
  // own flag.
  EXPECT_TRUE(adapter->GetMuteStatus());
}

TEST_F(SwyxTest, RedialDialsTheLastOutgoingNumberOnTheSelectedLine) {
  makeLoggedIn();
  lines->setSelectedLine(1);
  adapter->SetPreferredSPStatus(true);
  // With no number remembered there is nothing to dial; the next steps clear the recorded calls,
  // so only the later redial is compared.
  listener()->Redial("");  // no outgoing call seen yet
  lineChanged(0, L(4, "0301234", 1));
  lineChanged(0, L(6, "0309999", 0));  // a waiting incoming call is not remembered
  lines->clearCalls();
  listener()->Redial("");
  EXPECT_EQ(lines->calls(), (std::vector<std::string>{"HookOff 1", "Dial 1 0301234"}));
  EXPECT_TRUE(logged("Redial Succeded"));
  // Without preferred status both commands end before reaching SwyxIt!, and each leaves its own
  // log line, hence the count of 2.
  adapter->SetPreferredSPStatus(false);
  lines->clearCalls();
  listener()->Redial("");
  listener()->OffHook("1");
  EXPECT_TRUE(lines->calls().empty());
  EXPECT_EQ(logger->withText("Softphone not set as Preferred SP.").size(), 2u);
}

TEST_F(SwyxTest, OffHookTakesTheSelectedLineAndTellsThePlugin) {
  makeLoggedIn();
  lines->setSelectedLine(1);
  adapter->SetPreferredSPStatus(true);
  lines->clearCalls();
  // The id "x" is no line number, yet the command works: off-hook goes by the selected line and
  // not by the id.
  listener()->OffHook("x");
  EXPECT_EQ(lines->calls(), std::vector<std::string>{"HookOff 1"});
  ASSERT_TRUE(plugin->waitForMessages(2));
  EXPECT_EQ(plugin->messages().back(), "InformSwyxHeadsetOffhook 0 0");
  // The line manager keeps being served and would accept the call, so only the check for the
  // running process can stop this off-hook.
  env.stopProcess(kSwyxPid);
  lines->clearCalls();
  EXPECT_FALSE(adapter->OffHook());
  EXPECT_TRUE(lines->calls().empty());
}

TEST_F(SwyxTest, TheHeadsetListGoesToTheFileAndThePlugin) {
  makeLoggedIn();
  // Told at the start: created, no headsets, an empty file.
  ASSERT_TRUE(plugin->waitForMessages(1));
  // The first number is 1 at the adapter's start, 2 when the list changed and 0 at its end; the
  // second is the number of headsets known.
  EXPECT_EQ(plugin->received().front().message, "InformSwyxHeadsetConnected_G 1 0");
  EXPECT_EQ(plugin->received().front().file, "");
  // Roles 1, 7 and 8 have a name in the file. Roles 9 and -1 are there to be counted in the
  // broadcast but left out of the file.
  const HeadsetInfoSt a = H("id-a", "Ulvor Evolve", 1), b = H("id-b", "Odd", 9), c = H("id-c", "Ulvor DAC", 7),
                      d = H("id-d", "Ulvor Cable", 8), e = H("id-e", "Neg", -1);
  // Each change waits for its broadcast, so that the file the plug-in reads is that change's.
  const std::function<void()> changes[] = {
      [&] { listener()->HeadsetAvailable(a); },
      [&] { listener()->HeadsetAvailable(b); },
      [&] {
        listener()->HeadsetAvailable(c);
        listener()->HeadsetAvailable(a);  // the same headset again changes nothing
      },
      [&] { listener()->HeadsetAvailable(d); },
      [&] { listener()->HeadsetAvailable(e); },
      [&] { listener()->HeadsetRemoved(d); },
      [&] { listener()->HeadsetRemoved(H("id-x", "Not listed")); },
  };
  // Starts at 1 for the announcement already received at the start. Each change must add exactly
  // one broadcast; the repeated headset in the third change would shift the sequence compared
  // below if it caused one.
  std::size_t told = 1;
  for (const auto& change : changes) {
    change();
    ASSERT_TRUE(plugin->waitForMessages(++told));
  }
  const auto received = plugin->received();
  // The counts follow the changes: 1, 2 and 3 headsets, then 4 and 5, back to 4 after the removal.
  // Removing a headset that isn't listed is still broadcast, with the count left at 4.
  const std::vector<std::string> expected{"InformSwyxHeadsetConnected_G 1 0", "InformSwyxHeadsetConnected_G 2 1",
                                          "InformSwyxHeadsetConnected_G 2 2", "InformSwyxHeadsetConnected_G 2 3",
                                          "InformSwyxHeadsetConnected_G 2 4", "InformSwyxHeadsetConnected_G 2 5",
                                          "InformSwyxHeadsetConnected_G 2 4", "InformSwyxHeadsetConnected_G 2 4"};
  EXPECT_EQ(plugin->messages(), expected);
  const std::string two = "[\n  {\n    \"HSName\": \"Ulvor Evolve\",\n    \"HSRole\": \"Headset\"\n  },\n"
                          "  {\n    \"HSName\": \"Ulvor DAC\",\n    \"HSRole\": \"DAC\"\n  }\n]";
  // Index 3 is the broadcast after the DAC was added: three headsets are counted, but the one with
  // role 9 is missing from the file. At the end four are counted and the same two are written, as
  // role -1 is left out as well.
  EXPECT_EQ(received[3].file, two);
  EXPECT_EQ(received.back().file, two);
  EXPECT_NE(received[4].file.find("ExtensionCable"), std::string::npos);
  EXPECT_EQ(received[1].file.find("Odd"), std::string::npos);
}

// Whatever stands in the headset file's place is neither written into nor waited on: a FIFO
// is replaced by the list the plug-in reads, a folder makes the adapter say why and tell the
// plug-in nothing, and the adapter goes on either way.
TEST_F(SwyxTest, AFifoOrAFolderInTheHeadsetFilesPlaceHoldsNothingUp) {
  std::filesystem::create_directories(headsetFile().parent_path());
  // Made before the adapter starts, because the first list is written at its start. Opening a FIFO
  // blocks until its other end is opened, so an adapter that opened it as a plain file would hang
  // there.
  ASSERT_EQ(::mkfifo(headsetFile().c_str(), 0600), 0);
  makeLoggedIn();
  ASSERT_TRUE(plugin->waitForMessages(1));
  EXPECT_EQ(plugin->received().front().file, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(headsetFile()));

  std::filesystem::remove(headsetFile());
  // The inner folder keeps this one from being empty. An empty folder could be removed by a plain
  // file removal, and the refusal this test needs would not come.
  std::filesystem::create_directories(headsetFile() / "inside");
  const std::string refused = "The headset list could not be written to " + headsetFile().string() + ": ";
  const auto refusals = [&] {
    std::size_t n = 0;
    // The comparison binds tighter than the addition, so each matching line adds 1.
    for (const auto& line : logger->lines()) n += line.find(refused) != std::string::npos;
    return n;
  };
  listener()->HeadsetAvailable(H("id-a", "Ulvor Evolve", 1));
  ASSERT_TRUE(eventually([&] { return refusals() == 1; }));
  // Checked once the refusal is logged; the single message is the one from the start, so no
  // broadcast pointed the plug-in at a list that wasn't written.
  EXPECT_EQ(plugin->messages().size(), 1u);

  std::filesystem::remove_all(headsetFile());
  listener()->HeadsetAvailable(H("id-c", "Ulvor DAC", 7));
  ASSERT_TRUE(plugin->waitForMessages(2));
  // The count is 2: the headset whose list could not be written stayed in the adapter's list and
  // is told with the next one.
  EXPECT_EQ(plugin->messages().back(), "InformSwyxHeadsetConnected_G 2 2");
  EXPECT_NE(plugin->received().back().file.find("Ulvor DAC"), std::string::npos);
  EXPECT_EQ(refusals(), 1u);
}

TEST_F(SwyxTest, WithoutThePluginNothingIsWrittenOrBroadcast) {
  // The plug-in has to be gone before the adapter starts, or the list would already be written and
  // told at that moment.
  plugin.reset();
  makeLoggedIn();
  listener()->HeadsetAvailable(H("id-a", "Ulvor Evolve"));
  listener()->SetMuteStatus(true);
  EXPECT_FALSE(std::filesystem::exists(headsetFile()));
}

TEST_F(SwyxTest, NotificationCodesAsATable) {
  makeLoggedIn();
  // Codes without a meaning to the adapter are logged once and otherwise ignored. Codes 1, 2, 7,
  // 10 and 11 are not in this list because the adapter acts on them.
  for (const int code : {0, 3, 4, 5, 6, 8, 9, 12}) {
    notify(static_cast<wm::WPARAM>(code), 1);
    EXPECT_EQ(logger->withText("Unknown CLMgr message: " + std::to_string(code)).size(), 1u) << code;
  }
  notify(10, 4);
  EXPECT_TRUE(logged("Number of lines changed: 4"));
  lines->setMicrophone(0);
  const auto before = coreEvents().size();
  notify(7, 0);  // the audio device changed: the mute state is read again
  EXPECT_EQ(eventsSince(before), (std::vector<SoftphoneEvent>{{"MuteStatusChanged", "true"}}));
  // The login and the mute state are the only events, so neither the unknown codes nor the changed
  // line count reached the core.
  EXPECT_EQ(coreEvents().size(), 2u);
}

TEST_F(SwyxTest, DoNotDisturbFromThePluginReachesTheCore) {
  makeLoggedIn();
  ASSERT_TRUE(plugin->sendDoNotDisturb(true));
  // Each status is awaited before the next is sent, which ties each event to its own message.
  ASSERT_TRUE(eventually([&] { return coreEvents().size() == 2; }));
  ASSERT_TRUE(plugin->sendDoNotDisturb(false));
  ASSERT_TRUE(eventually([&] { return coreEvents().size() == 3; }));
  EXPECT_EQ(eventsSince(1), (std::vector<SoftphoneEvent>{{"DNDStatusChanged", "true"}, {"DNDStatusChanged", "false"}}));
  EXPECT_TRUE(logged("Recieved DND Status -> 1"));
  EXPECT_TRUE(logged("Recieved DND Status -> 0"));
}

TEST_F(SwyxTest, LoginAtStartNeedsSwyxRunningAndAUserName) {
  struct Row {
    const char* process;
    const char* user;
    bool loggedIn;
  };
  // Either of two process names counts as SwyxIt! running, and the comparison minds upper and
  // lower case: "swyxit!.exe" is not accepted. A running process without a user name is no login
  // either.
  const Row rows[] = {{"SwyxIt!.exe", "a", true},
                      {"NetPhone Client.exe", "alice", true},
                      {"SwyxIt!.exe", "", false},
                      {"swyxit!.exe", "alice", false},
                      {nullptr, "alice", false}};
  for (const auto& row : rows) {
    if (row.process) env.startProcess(kSwyxPid, row.process);
    lines->setUser(row.user);
    make();
    // Lets a queued login task run first; otherwise the rows that expect no event would pass just
    // because the task had not run yet.
    executor.get().Drain();
    const std::vector<SoftphoneEvent> expected =
        row.loggedIn ? std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}} : std::vector<SoftphoneEvent>{};
    EXPECT_EQ(coreEvents(), expected)
        << (row.process ? row.process : "none") << " " << row.user;
    // Ending the adapter removes its session, so the next row starts with an empty event list.
    // Stopping the process keeps it from counting as running in a later row.
    adapter->Destroy();
    adapter.reset();
    env.stopProcess(kSwyxPid);
  }
}

TEST_F(SwyxTest, ALogoutWhileSwyxRunsKeepsTheLineManagerAndALineSelectionLogsInAgain) {
  makeLoggedIn();
  // The logout comes while the process still runs. The same code with the process gone makes the
  // adapter release the line manager, as the next test shows.
  notify(11, 0);
  EXPECT_EQ(coreEvents(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  EXPECT_TRUE(logged("SwyxIt! still running (logout), keeping COM alive for re-login detection"));
  notify(1, 0);
  executor.get().Drain();
  EXPECT_EQ(coreEvents().size(), 3u);
  EXPECT_EQ(coreEvents().back(), (SoftphoneEvent{"SoftphoneLoggedIn", ""}));
  // Logged in already: a further selection changes nothing.
  notify(1, 0);
  executor.get().Drain();
  EXPECT_EQ(coreEvents().size(), 3u);
  lines->clearCalls();
  listener()->HoldCall("0");
  // The line manager was kept through the logout, so the command reaches SwyxIt! without a new
  // connection.
  EXPECT_EQ(lines->calls(), std::vector<std::string>{"Hold 0"});
}

TEST_F(SwyxTest, SwyxGoneReleasesTheLineManagerAndThePluginsRestartConnectsAgain) {
  makeLoggedIn();
  listener()->HeadsetAvailable(H("id-a", "Ulvor Evolve"));
  ASSERT_TRUE(plugin->waitForMessages(2));
  // Stopped before the notification, because the adapter looks for the process while handling the
  // logout and chooses by it whether to release the line manager.
  env.stopProcess(kSwyxPid);
  notify(11, 0);
  EXPECT_EQ(coreEvents().back(), (SoftphoneEvent{"SoftphoneLoggedOut", ""}));
  EXPECT_TRUE(logged("SwyxIt! process terminated, releasing COM resources for upgrade"));
  EXPECT_TRUE(lines->waitForCall("UnRegisterMessageTarget"));
  // Clearing also removes the first registration from the record, so the later wait for
  // RegisterMessageTarget can be met only by a new one.
  lines->clearCalls();
  listener()->EndCall("0");
  // The scripted line manager is still served here; nothing arrives because the adapter has let go
  // of it.
  EXPECT_TRUE(lines->calls().empty());
  EXPECT_TRUE(logger->has("Client line manager is invalid"));
  // SwyxIt! comes back and its plug-in announces itself: the headsets are told again
  // and the connection is made anew on the window thread.
  env.startProcess(kSwyxPid, "SwyxIt!.exe");
  ASSERT_TRUE(plugin->announceLaunch());
  ASSERT_TRUE(lines->waitForCall("RegisterMessageTarget"));
  ASSERT_TRUE(eventually([&] { return coreEvents().size() == 3; }));
  EXPECT_EQ(coreEvents().back(), (SoftphoneEvent{"SoftphoneLoggedIn", ""}));
  ASSERT_TRUE(plugin->waitForMessages(3));
  // The headset added before SwyxIt! went away is still counted: the list outlives the connection.
  EXPECT_EQ(plugin->messages()[2], "InformSwyxHeadsetConnected_G 2 1");
  lines->clearCalls();
  listener()->EndCall("0");
  EXPECT_EQ(lines->calls(), std::vector<std::string>{"HookOn 0"});
}

TEST_F(SwyxTest, DestroyTellsThePluginEndsTheWindowAndLaterTasksDoNothing) {
  makeLoggedIn();
  ASSERT_NE(CSwyxConnection::WindowHandle(), wm::kNoWindow);
  // A line event that is still queued when the hub ends the adapter.
  std::mutex gate;
  std::unique_lock hold(gate);
  // The task waits on the mutex this test holds and so keeps the executor busy. The line event's
  // task stays queued behind it until the adapter is gone.
  executor.get().QueueTask([&] { std::lock_guard wait(gate); }, 0);
  lines->setLine(1, L(3));
  // Posted directly instead of through the fixture's notify(), whose drain would wait for the
  // blocked task while this thread holds the mutex.
  ASSERT_TRUE(lines->notify(2, 1));
  ASSERT_TRUE(eventually([&] { return handledNotifications() == 1; }));
  // Held from before Destroy, since the session can no longer be looked up afterwards but its
  // events are still needed.
  const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
  adapter->Destroy();
  adapter->Destroy();  // a second call finds nothing to do
  adapter.reset();
  // Only now does the queued line event run, with the adapter already destroyed. It must not tell
  // the IncomingCall, so the session keeps the login as its single event.
  hold.unlock();
  executor.get().Drain();
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession(kName));
  EXPECT_EQ(CSwyxConnection::WindowHandle(), wm::kNoWindow);
  EXPECT_EQ(wm::FindWindow(std::string("SwyxDllInvisWinClsName"), std::nullopt), wm::kNoWindow);
  EXPECT_TRUE(lines->waitForCall("UnRegisterMessageTarget"));
  ASSERT_TRUE(plugin->waitForMessages(2));
  EXPECT_EQ(plugin->messages().back(), "InformSwyxHeadsetConnected_G 0 0");
  EXPECT_TRUE(logged("PubUnRegisterMessageTarget succeeded (early)"));
  EXPECT_TRUE(logged("Swyx Join"));
  // A new adapter gets a new connection with a window of its own.
  make();
  EXPECT_NE(CSwyxConnection::WindowHandle(), wm::kNoWindow);
}

TEST_F(SwyxTest, TheWrappersTurnSwyxsAnswersIntoResultsAndWrappers) {
  makeLoggedIn();
  const auto connection = CSwyxConnection::GetInstance({}, nullptr);  // the process's connection
  const auto manager = connection->GetClientLineMgrPub();
  ASSERT_TRUE(manager);
  long count = 0;
  EXPECT_TRUE(manager->GetNumberOfLines(count));
  EXPECT_EQ(count, 2);
  // S_FALSE is a success; a failure leaves the caller's value.
  lines->answer("GetNumberOfLines", S_FALSE);
  EXPECT_TRUE(manager->GetNumberOfLines(count));
  lines->answer("GetNumberOfLines", E_FAIL);
  // The value 7 differs from the real count of 2, so an output overwritten by the failed call
  // would show.
  count = 7;
  EXPECT_FALSE(manager->GetNumberOfLines(count));
  EXPECT_EQ(count, 7);
  // A line SwyxIt! rejects gives no wrapper; one without its details face gives none of those.
  EXPECT_FALSE(manager->GetLine(5));
  swyx_test::ScriptedLine plain = L(3);
  plain.offersDetails = false;
  lines->setLineCount(4);
  lines->setLine(3, plain);
  const auto line = manager->GetLine(3);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->GetLinePub2());
  long state = 0;
  EXPECT_TRUE(line->GetState(state));
  EXPECT_EQ(state, 3);
  // The details interface is fetched before the line's script changes, which shows that it reads
  // the line at each call and keeps no copy from when it was made.
  const auto details = manager->GetLine(1)->GetLinePub2();
  ASSERT_TRUE(details);
  lines->setLine(1, L(4, "0301", 1));
  CLMgr::SwyxLineDetailsRecord record;
  ASSERT_TRUE(details->GetLineDetails(&record));
  EXPECT_EQ(talv_sdk::swyxbridge::BstrToString(record.peerNumber), "0301");
  EXPECT_EQ(record.outgoing, 1);
  // The string in the record belongs to the caller, as COM has it for output strings, and has to
  // be freed after use.
  SysFreeString(record.peerNumber);
  // The line manager from the process's interface table reaches the same SwyxIt!.
  const auto table = connection->GetGlobalInterfaceTable();
  ASSERT_TRUE(table);
  const auto retrieved = table->RetrieveClientLineMgrPub();
  ASSERT_TRUE(retrieved);
  lines->setSelectedLine(1);
  long selected = 0;
  EXPECT_TRUE(retrieved->GetSelectedLineNumber(selected));
  EXPECT_EQ(selected, 1);
  // Once the connection let go of SwyxIt!, the table has no entry and a held wrapper fails
  // cleanly instead of reaching a released object.
  connection->ReleaseResources();
  EXPECT_FALSE(table->RetrieveClientLineMgrPub());
  // The wrapper obtained earlier still answers, because it doesn't depend on the table's entry and
  // SwyxIt! is still served. The failure comes only after the line manager is destroyed below.
  EXPECT_TRUE(retrieved->GetSelectedLineNumber(selected));
  lines.reset();
  EXPECT_FALSE(manager->GetSelectedLineNumber(selected));
}

TEST_F(SwyxTest, WithoutSwyxsLineManagerCommandsFindNoneAndNothingIsSent) {
  env.startProcess(kSwyxPid, "SwyxIt!.exe");
  lines.reset();  // no program serves SwyxIt!'s class
  // Created without make(), because no window is ever registered with a line manager that isn't
  // there.
  adapter = CSwyxImpl::CreateInstance(logger, kName, "13.0", "Swyx", finder);
  EXPECT_TRUE(logged("Result return failure" + std::to_string(REGDB_E_CLASSNOTREG)));
  listener()->AcceptCall("0");
  listener()->SetMuteStatus(true);
  // One line for each of the two commands: both find no line manager and return without throwing.
  EXPECT_EQ(logger->withText("Client line manager is invalid").size(), 2u);
  executor.get().Drain();
  // The process runs, but no line manager can name a user, so no login is told.
  EXPECT_TRUE(coreEvents().empty());
}

}  // namespace
