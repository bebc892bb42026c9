// The Zoom adapter against our Zoom client SDK, which plays the Zoom client: its
// messages arrive from the SDK's own thread, and the stand-in core records what reaches
// it.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <thread>
#include <utility>

#include "FrameTestDoubles.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "ZoomBridge/CZoomImpl.h"
#include "ZoomBridge/ZoomTimings.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/zoomsdk/ZoomSdkControl.h"

namespace {

namespace zoom = ulvor::platform::zoomsdk;
using talv::callcontrol::sdk::CallControlSession;
using talv::callcontrol::sdk::FindCallControlSession;
using talv::callcontrol::sdk::HeadsetInfoSt;
using talv::callcontrol::sdk::LoginStatus;
using talv::callcontrol::sdk::NextCreation;
using talv::callcontrol::sdk::SetNextCreation;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
using talv_sdk::zoombridge::CZoomImpl;
using talv_sdk::zoombridge::GetZoomTimings;
using talv_sdk::zoombridge::SetZoomTimings;
using Events = std::vector<SoftphoneEvent>;

constexpr const char* kName = "Zoom Workplace";

template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

HeadsetInfoSt headset(const std::string& id, const std::string& friendlyName) {
  HeadsetInfoSt h;
  h.instanceId = id;
  h.name = "Kovra";
  h.friendlyName = friendlyName;
  h.role = 1;
  h.productId = 4660;
  h.vendorId = -5;
  return h;
}

class ZoomTest : public ::testing::Test {
 protected:
  ZoomTest() : m_saved(GetZoomTimings()) { SetZoomTimings({std::chrono::milliseconds(2)}); }
  ~ZoomTest() override {
    if (adapter) adapter->Destroy();
    SetNextCreation(NextCreation::Object);
    SetZoomTimings(m_saved);
    zoom::Reset();
  }

  std::shared_ptr<CZoomImpl> create() {
    return CZoomImpl::CreateInstance(logHub, kName, "6.0.2", "Zoom Video", finder);
  }
  // Zoom runs and accepts the adapter: it connects and logs in.
  void connect() {
    env.startProcess(4242, "Zoom");
    zoom::SetAnswers(zoom::AcceptingClient());
    adapter = create();
    ASSERT_TRUE(eventually([&] { return logHub->count("Notifying Zoom login") == 1; }));
    session = FindCallControlSession(kName);
    ASSERT_TRUE(session);
    ASSERT_EQ(session->Events(), (Events{{"SoftphoneLoggedIn", ""}}));
  }
  // The events after the login.
  Events events() const {
    Events all = session->Events();
    all.erase(all.begin());
    return all;
  }
  std::size_t failures(const std::string& text) const { return logHub->count(LOG_INFO, text); }

  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<sdk_test::RecordingLogHub> logHub = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<adapter_frame_test::RecordingFinder> finder =
      std::make_shared<adapter_frame_test::RecordingFinder>();
  std::shared_ptr<CZoomImpl> adapter;
  std::shared_ptr<CallControlSession> session;

 private:
  talv_sdk::zoombridge::ZoomTimings m_saved;
};

TEST_F(ZoomTest, EachRegistrationFailureIsRetriedUntilZoomAcceptsAndTheLoginIsReportedOnce) {
  struct Case {
    zoom::Answers answers;
    const char* message;
  };
  auto with = [](auto change) {
    zoom::Answers a = zoom::AcceptingClient();
    change(a);
    return a;
  };
  const Case cases[] = {
      {with([](zoom::Answers& a) { a.features = 1; }), "Zoom sdk is not supporting Audio callback feature"},
      {with([](zoom::Answers& a) { a.features = 2; }), "Zoom SDK is not supporting Presence callback feature"},
      {with([](zoom::Answers& a) { a.features = 0; }), "Zoom sdk is not supporting Audio callback feature"},
      {with([](zoom::Answers& a) { a.registerMsg = 0; }), "Register msg fail!"},
      {with([](zoom::Answers& a) { a.setAudioCallBack = 7; }), "AudioCallBack failed"},
      {with([](zoom::Answers& a) { a.setPresenceCallBack = -1; }), "PresenceCallBack failed"},
  };
  env.startProcess(4242, "zoom.us");  // matched case-blind; the softphone's own name matches no process
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    logHub->clear();
    zoom::SetAnswers(c.answers);
    adapter = create();
    ASSERT_TRUE(eventually([&] { return failures(c.message) >= 2; }));
    EXPECT_EQ(logHub->count("Zoom is running status: 0"), 0u);
    EXPECT_FALSE(FindCallControlSession(kName));
    zoom::SetAnswers(zoom::AcceptingClient());
    ASSERT_TRUE(eventually([&] { return logHub->count("Notifying Zoom login") == 1; }));
    EXPECT_EQ(logHub->count("Zoom Registration Successfully"), 1u);
    ASSERT_TRUE(FindCallControlSession(kName));
    EXPECT_EQ(FindCallControlSession(kName)->Events(), (Events{{"SoftphoneLoggedIn", ""}}));
    adapter->Destroy();
    adapter.reset();
  }
}

TEST_F(ZoomTest, ZoomNotRunningIsNeverAskedAndDestroyReturnsAtOnceFromAnHoursWait) {
  SetZoomTimings({std::chrono::hours(1)});
  zoom::SetAnswers(zoom::AcceptingClient());
  adapter = create();
  EXPECT_EQ(create(), adapter);
  ASSERT_TRUE(eventually([&] { return logHub->count("Zoom is running status: 0") == 1; }));
  EXPECT_EQ(zoom::RegisterMsgCalls(), 0);
  adapter->Destroy();  // would wait out the hour if the wait did not see the flag
  EXPECT_EQ(logHub->count("Notifying Zoom logout"), 0u);
  EXPECT_EQ(logHub->count("delete talv call control interface"), 1u);
  EXPECT_EQ(zoom::DestroyChannelCalls(), 1);
  EXPECT_EQ(logHub->count("Zoom is not running or registration failed, retrying..."), 1u);
  // A new adapter starts again.
  const auto fresh = create();
  EXPECT_NE(fresh, adapter);
  adapter = fresh;
}

TEST_F(ZoomTest, LogsOutOnDestroyAndLateMessagesFindNoAdapter) {
  connect();
  const auto listener = session->Listener();
  adapter->Destroy();
  EXPECT_EQ(session->Events(), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  EXPECT_FALSE(FindCallControlSession(kName));
  logHub->clear();
  EXPECT_TRUE(zoom::FireAudio(5));
  EXPECT_TRUE(zoom::FirePresence(1));
  listener->AcceptCall("1");  // the core still holding the listener reaches nothing
  EXPECT_TRUE(zoom::AudioCommands().empty());
  EXPECT_EQ(logHub->count(LOG_INFO, "Received"), 0u);
  adapter.reset();
}

TEST_F(ZoomTest, AnAdapterWithoutCallControlObjectOrHandlerStaysInert) {
  for (NextCreation next : {NextCreation::NoObject, NextCreation::NoEventHandler}) {
    logHub->clear();
    SetNextCreation(next);
    env.startProcess(4242, "Zoom");
    zoom::SetAnswers(zoom::AcceptingClient());
    adapter = create();
    // The login processing is over once its error line is written.
    const char* outcome = next == NextCreation::NoObject ? "The call-control core gave no call-control object"
                                                         : "Softphone Event Handler is null";
    ASSERT_TRUE(eventually([&] { return logHub->count(LOG_ERROR, outcome) == 1; }));
    ASSERT_TRUE(zoom::FireAudio(5));
    ASSERT_TRUE(zoom::FirePresence(3));
    EXPECT_EQ(logHub->count("Softphone Event Handler is null"), next == NextCreation::NoObject ? 1u : 2u);
    EXPECT_EQ(logHub->count("Softphone handler is nullptr"), 1u);
    if (next == NextCreation::NoObject) {
      EXPECT_EQ(logHub->count(LOG_ERROR, "The call-control core gave no call-control object"), 1u);
      EXPECT_FALSE(FindCallControlSession(kName));
    } else {
      ASSERT_TRUE(FindCallControlSession(kName));
      EXPECT_TRUE(FindCallControlSession(kName)->Events().empty());
    }
    adapter->Destroy();
    adapter.reset();
    EXPECT_EQ(logHub->count("Notifying Zoom logout"), 0u);
  }
}

// One step of a sequence: a Zoom audio code, or the headset ending the call.
constexpr int kHeadsetEnds = -1000;

TEST_F(ZoomTest, AudioCodesBecomeCallAndMuteEvents) {
  struct Case {
    std::vector<int> steps;
    Events expected;
  };
  const SoftphoneEvent incoming{"IncomingCall", "1"}, active{"CallActive", "1"}, ended{"CallEnded", "1"},
      outgoing{"OutgoingCall", "1"};
  const Case cases[] = {
      {{5, 2, 1}, {incoming, active, ended}},
      {{2, 6}, {active}},                      // a call is current: no outgoing call
      {{6}, {outgoing}},
      {{2, 1, 6}, {active, ended, outgoing}},  // the end empties the current call
      {{1, 1, 2, kHeadsetEnds, 2}, {ended, ended, active, active}},  // the count never went below 0
      {{2, 2, 2, kHeadsetEnds, 2}, {active, active, active, ended, active}},
      {{2, kHeadsetEnds, 2, kHeadsetEnds, 2}, {active, active, active}},
      {{3, 4}, {{"MuteStatusChanged", "true"}, {"MuteStatusChanged", "false"}}},
      {{0, 7, 8, 9, 10, 101, 103, -1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    logHub->clear();
    connect();
    for (int step : c.steps) {
      if (step == kHeadsetEnds) session->Listener()->EndCall("1");
      else ASSERT_TRUE(zoom::FireAudio(step));
    }
    EXPECT_EQ(events(), c.expected);
    EXPECT_EQ(logHub->count(LOG_INFO, "Received audio cmd="),
              static_cast<std::size_t>(std::count_if(c.steps.begin(), c.steps.end(), [](int s) { return s != kHeadsetEnds; })));
    adapter->Destroy();
    adapter.reset();
  }
  EXPECT_EQ(logHub->count("Unknown state"), 1u);
  EXPECT_EQ(logHub->count("ZoomAudio_HOOK_ON_FAILED"), 1u);
  EXPECT_EQ(logHub->count("Received audio cmd=-1"), 1u);
}

TEST_F(ZoomTest, PresenceCodesBecomePresenceNames) {
  connect();
  for (int code : {0, 1, 2, 3, 4, 5, 6, 7, -3}) ASSERT_TRUE(zoom::FirePresence(code));
  EXPECT_EQ(events(), (Events{{"PresenceChanged", "Available"},
                              {"PresenceChanged", "Busy"},
                              {"PresenceChanged", "DoNotDisturb"},
                              {"PresenceChanged", "Offline"},
                              {"PresenceChanged", "Away"}}));
  EXPECT_EQ(logHub->count("IncomingCall Presence"), 1u);
  EXPECT_EQ(logHub->count("No presence callback received from the Zoom"), 2u);
  EXPECT_EQ(logHub->count("Received presence cmd=-3"), 1u);
}

TEST_F(ZoomTest, TheConnectedDeviceIsTheLastAnnouncedHeadsetWhoseNameHoldsItCaseBlind) {
  connect();
  const auto listener = session->Listener();
  listener->HeadsetAvailable(headset("A", "Kovra Evolve2 75"));  // no device from Zoom yet
  EXPECT_EQ(logHub->count("Nothing to process"), 1u);
  listener->HeadsetAvailable(headset("B", "Speaker (KOVRA EVOLVE2 75 Link)"));
  listener->HeadsetAvailable(headset("C", "Kovra Speak 750"));
  ASSERT_TRUE(zoom::FireAudio(102, u"evolve2 75"));
  EXPECT_EQ(logHub->count("Device Name Matching Logic Satisfied"), 2u);
  EXPECT_EQ(logHub->count("Connected Headset = evolve2 75"), 1u);
  EXPECT_EQ(logHub->count("headset made active :Speaker (KOVRA EVOLVE2 75 Link)"), 1u);
  listener->HeadsetAvailable(headset("B", "another name"));  // already listed: unchanged, resolved again
  listener->HeadsetRemoved(headset("B", ""));
  ASSERT_TRUE(zoom::FireAudio(102, u"Kovra Evolve2 75 with a longer name"));
  ASSERT_TRUE(zoom::FireAudio(102, u""));
  EXPECT_EQ(events(), (Events{{"ActiveDeviceChanged", "true B"},
                              {"ActiveDeviceChanged", "true B"},
                              {"ActiveDeviceChanged", "true A"},
                              {"ActiveDeviceChanged", "false "}}));
  EXPECT_EQ(logHub->count("Nothing to process"), 4u);
}

TEST_F(ZoomTest, HeadsetConnectedSendsTheModelInParenthesesAndTheIdsAsText) {
  connect();
  const std::pair<std::string, std::string> cases[] = {
      {"Kovra Evolve2 (K75)", "K75"},
      {"Kovra (X)", "X"},
      {"Kovra ()", "Kovra ()"},
      {"Kovra )K75(", "Kovra )K75("},
      {"Kovra Evolve2", "Kovra Evolve2"},
      {"A (B) (C)", "B) (C"},
      {"Kovra (K75", "Kovra (K75"},
  };
  std::vector<zoom::AudioDeviceCall> expected;
  for (const auto& [display, sent] : cases) {
    session->Listener()->HeadsetConnected(headset("A", display));
    expected.push_back({sent, "-5", "4660"});
    EXPECT_EQ(logHub->count("Zoom Audio device " + sent + " registration status -> 0"), 1u) << display;
  }
  EXPECT_EQ(zoom::AudioDeviceCalls(), expected);
}

TEST_F(ZoomTest, TheListenerSendsZoomAudioCommandsAndReportsLoginChanges) {
  connect();
  const auto listener = session->Listener();
  listener->AcceptCall("1");
  listener->EndCall("7");
  listener->RejectCall("1");
  listener->SetMuteStatus(true);
  listener->SetMuteStatus(false);
  listener->HoldCall("1");
  listener->ResumeCall("1");
  listener->Redial("x");
  listener->RequestMuteStatus();
  listener->HeadsetDisconnected(headset("A", "x"));
  EXPECT_EQ(zoom::AudioCommands(), (std::vector<int>{2, 1, 1, 3, 4}));
  EXPECT_EQ(logHub->count("SendMuteStatus to Zoom sp: 1"), 1u);
  EXPECT_EQ(logHub->count("send call end event to SP: 7"), 1u);
  EXPECT_EQ(logHub->count("HoldCall: Not supported for Zoom "), 1u);
  listener->ResponseSystemInformation("Kovra", "2.1");
  EXPECT_EQ(logHub->count(LOG_ERROR, "Product Name: Kovra, Version: 2.1"), 1u);

  for (int status : {0, 1, 2, 3}) listener->LoginStatusChanged(static_cast<LoginStatus>(status));
  const std::string report = std::string(kName) + ":" + kName + ":6.0.2:";
  EXPECT_EQ(finder->reports(),
            (std::vector<std::string>{report + "0", report + "1", report + "0", report + "0"}));
  EXPECT_EQ(logHub->count("LoggedOut"), 1u);
  EXPECT_EQ(logHub->count("LoggedIn"), 2u);
  EXPECT_EQ(logHub->count("Unsupported login status"), 1u);
}

TEST_F(ZoomTest, AFailedAcceptLeavesNoCurrentCall) {
  connect();
  auto answers = zoom::AcceptingClient();
  answers.setAudioCmd = 1;
  zoom::SetAnswers(answers);
  session->Listener()->AcceptCall("1");
  ASSERT_TRUE(zoom::FireAudio(6));  // no current call: the outgoing call is reported
  EXPECT_EQ(events(), (Events{{"OutgoingCall", "1"}}));
  zoom::SetAnswers(zoom::AcceptingClient());
  session->Listener()->AcceptCall("1");
  ASSERT_TRUE(zoom::FireAudio(6));
  EXPECT_EQ(events(), (Events{{"OutgoingCall", "1"}}));
}

}  // namespace
