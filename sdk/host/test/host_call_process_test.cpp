// talv-sdk-host as its own process with a call-control headset behind the real hidraw
// layer and a REST web softphone on the web listener's port 41081: umockdev's testbed
// holds the headset's USB, HID and hidraw nodes, the host inherits the testbed's preload
// library, and each hidraw request of the host is answered here by the shared simulated
// telephony headset. The softphone's calls ring the headset, the headset's
// buttons reach the softphone's call events, and a headset unplugged mid-call goes without
// holding the host up. A Quelb busylight on a second hidraw node, answered by the family's
// simulator, shows each call in the shipped looks and then in those a UI client on 41090
// set; that client sees the headset, the call state and its busylight settings, and after
// a restart of the host on the same data root the settings and the looks still hold. A
// websocket web softphone on 41083 rings the headset and hears of its hook. Runs under
// umockdev-wrapper.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallTestClients.h"
#include "HostCallSupport.h"
#include "ListenerSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/sim/child_program.h"
#include "platform/sim/telephony_headset.h"
#include "quelb_testbed.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

using sdk_host_call_test::asked;
using sdk_host_call_test::eventually;
using sdk_host_call_test::kPatience;
using Headset = ulvor::platform::sim::TestbedTelephonyHeadset;
using ulvor::dci::testing::TestbedQuelb;
using HostProcess = ulvor::platform::sim::ChildProgram;
constexpr std::uint8_t kMute = Headset::mute_button, kHook = Headset::hook_button;
constexpr std::uint8_t kRingLed = Headset::ring_light, kOffHookLed = Headset::off_hook_light;

// The call-control headset on the testbed's first node.
class TestbedHeadset : public Headset {
 public:
  explicit TestbedHeadset(UMockdevTestbed* testbed) : Headset(testbed, 0) {}
  bool opened() const { return opens() > 0; }
  int lastOutput() const { return last_output(); }
};

std::unique_ptr<HostProcess> startHost(const std::vector<std::string>& arguments) {
  return std::make_unique<HostProcess>(TALV_SDK_HOST_PATH, arguments);
}

// The REST softphone, by its REST id.
constexpr const char* kRestId = "WebPhone";

weblistener_test::HttpAnswer rest(const std::string& method, const std::string& path, const std::string& body = "") {
  return weblistener_test::httpRequest(method, weblistener_test::restUrl(41081, path), body);
}

// The REST softphone's call events, collected over every poll.
struct CallEvents : sdk_host_call_test::RestEvents {
  CallEvents() : RestEvents(kRestId) {}
};

class HostCallProcess : public ::testing::Test {
 protected:
  HostCallProcess() { env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry"); }
  ~HostCallProcess() override { g_object_unref(testbed); }

  // Runs the body on another thread while this one answers the testbed's nodes.
  void serveWhile(const std::function<void()>& body) { ulvor::platform::sim::serve_while(body); }

  sdk_host_call_test::HostPorts ports;
  sdk_test::SdkTestEnvironment env;
  // The hidraw nodes of the test's devices, seen by the host through umockdev's preload.
  UMockdevTestbed* testbed = umockdev_testbed_new();
};

// The softphone's calls against the headset, with the host running.
void callsFromTheHeadset(HostProcess& host, TestbedHeadset& headset) {
  ASSERT_TRUE(host.wait_for_line_ending("ready", kPatience));
  ASSERT_TRUE(eventually([&] { return headset.opened(); }));
  const std::string login = R"({"SPName":"WebPhone","OffHookSupport":"Yes","MuteSupport":"Yes","RedialSupport":"Yes"})";
  ASSERT_EQ(rest("POST", "WebPhone/login-logout", login).status, 200);
  CallEvents events;
  // The headset is announced to the softphone.
  EXPECT_TRUE(events.saw("HeadsetAvailable")) << events.all();

  sdk_host_call_test::answeredMutedAndEndedCall(
      kRestId, events, "5", [&] { return headset.lastOutput(); }, [&](std::uint8_t b) { headset.press(b); });

  // A second call, answered, and the headset goes in the middle of it.
  headset.press(0);
  ASSERT_EQ(rest("POST", "WebPhone/call", R"({"CallID":"6","CallDirection":"Incoming"})").status, 200);
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; }));
  headset.press(kHook);
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kOffHookLed; }));
  headset.unplug();
  EXPECT_TRUE(events.saw("HeadsetRemoved")) << events.all();
  EXPECT_EQ(host.stop(), 0);
}

TEST_F(HostCallProcess, AWebSoftphonesCallRingsIsAnsweredMutedAndEndedFromTheHeadset) {
  TestbedHeadset headset(testbed);
  ASSERT_TRUE(headset.attached());
  serveWhile([&] {
    HostProcess host(TALV_SDK_HOST_PATH, {"--make-certificate"});
    callsFromTheHeadset(host, headset);
    if (HasFailure()) {
      for (const auto& line : host.lines()) std::cout << "host: " << line << "\n";
    }
  });
  if (HasFailure()) {
    for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk"))) std::cout << "log: " << line << "\n";
  }
}

// The busylight settings a fresh data root holds, and with what the UI client sets below.
const char* const kShippedLooks = R"({
  "Idle":    {"Color": "#00FF00", "Pattern": "Steady"},
  "Ringing": {"Color": "#FF0000", "Pattern": "FastFlash", "Ringtone": 1, "Volume": 2},
  "InCall":  {"Color": "#FF0000", "Pattern": "Steady"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})";
const char* const kSetLooks =
    R"({"Idle":{"Color":"#0000FF","Pattern":"Off"},"Ringing":{"Color":"#00FFFF","Pattern":"SlowFlash","Ringtone":3,"Volume":4},"InCall":{"Color":"#FF00FF","Pattern":"Breathing"}})";
const char* const kLooksAfterSet = R"({
  "Idle":    {"Color": "#0000FF", "Pattern": "Off"},
  "Ringing": {"Color": "#00FFFF", "Pattern": "SlowFlash", "Ringtone": 3, "Volume": 4},
  "InCall":  {"Color": "#FF00FF", "Pattern": "Breathing"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})";

// One call with the busylight: the light's looks ringing, in the call and idle after
// the end, and what a UI client reads of the host meanwhile.
struct light_phase_t {
  const char* what;
  // The host starts again on the same data root before the call.
  bool restart;
  // The busylight settings the UI client sets before the call; none for the ones in force.
  const char* uiSets;
  // The busylight settings the UI client reads back.
  const char* uiReads;
  std::string idle, ringing, inCall;
};

void callWithTheLight(TestbedHeadset& headset, TestbedQuelb& light, sdk_host_call_test::UiSession& ui,
                      CallEvents& events, const std::string& callId, const light_phase_t& phase) {
  const json idle = {{"AppState", "APP_STATE_IDLE"}}, inCall = {{"AppState", "APP_STATE_IN_CALL"}};
  EXPECT_TRUE(eventually([&] { return light.look() == phase.idle; })) << light.look();
  EXPECT_EQ(asked(ui, "getAppState"), idle);
  ASSERT_EQ(rest("POST", "WebPhone/call", R"({"CallID":")" + callId + R"(","CallDirection":"Incoming"})").status, 200);
  EXPECT_TRUE(eventually([&] { return light.look() == phase.ringing; })) << light.look();
  ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; })) << headset.lastOutput();
  headset.press(kHook);
  EXPECT_TRUE(events.saw("InCallAccepted")) << events.all();
  EXPECT_TRUE(eventually([&] { return light.look() == phase.inCall; })) << light.look();
  EXPECT_EQ(asked(ui, "getAppState"), inCall);
  ASSERT_EQ(rest("DELETE", "WebPhone/call", R"({"CallID":")" + callId + R"("})").status, 200);
  EXPECT_TRUE(eventually([&] { return headset.lastOutput() == 0; })) << headset.lastOutput();
  EXPECT_TRUE(eventually([&] { return light.look() == phase.idle; })) << light.look();
  EXPECT_TRUE(eventually([&] { return asked(ui, "getAppState") == idle; }));
  headset.press(0);
}

TEST_F(HostCallProcess, ABusylightFollowsTheCallInTheLooksInForceAndAUiClientSeesTheHeadsetTheCallAndItsSettings) {
  TestbedHeadset headset(testbed);
  TestbedQuelb light(testbed, 1);
  ASSERT_TRUE(headset.attached());
  ASSERT_TRUE(light.attached());
  const light_phase_t phases[] = {
      {"shipped settings", false, nullptr, kShippedLooks, "#00FF00 Steady, ringtone 1 stopped, volume byte 3",
       "#FF0000 FastFlash, ringtone 1 playing, volume byte 3", "#FF0000 Steady, ringtone 1 stopped, volume byte 3"},
      {"settings a UI client set", false, kSetLooks, kLooksAfterSet, "#0000FF Off, ringtone 3 stopped, volume byte 6",
       "#00FFFF SlowFlash, ringtone 3 playing, volume byte 6", "#FF00FF Breathing, ringtone 3 stopped, volume byte 6"},
      {"those settings after a restart", true, nullptr, kLooksAfterSet, "#0000FF Off, ringtone 3 stopped, volume byte 6",
       "#00FFFF SlowFlash, ringtone 3 playing, volume byte 6", "#FF00FF Breathing, ringtone 3 stopped, volume byte 6"},
  };
  serveWhile([&] {
    std::unique_ptr<HostProcess> host;
    std::unique_ptr<sdk_host_call_test::UiSession> ui;
    std::unique_ptr<CallEvents> events;
    // The host on the test's data root, its devices opened, the softphone logged in and a
    // UI client connected.
    const auto start = [&](const std::vector<std::string>& arguments) {
      const int headsetOpens = headset.opens(), lightOpens = light.opens();
      light.forget();
      host = startHost(arguments);
      ASSERT_TRUE(host->wait_for_line_ending("ready", kPatience));
      ASSERT_TRUE(eventually([&] { return headset.opens() > headsetOpens && light.opens() > lightOpens; }));
      const std::string login = R"({"SPName":"WebPhone","OffHookSupport":"Yes","MuteSupport":"Yes"})";
      ASSERT_EQ(rest("POST", "WebPhone/login-logout", login).status, 200);
      events = std::make_unique<CallEvents>();
      ASSERT_TRUE(events->saw("HeadsetAvailable")) << events->all();
      ui = std::make_unique<sdk_host_call_test::UiSession>(41090);
      ASSERT_TRUE(ui->connected());
      // The headset is listed, the busylight is not a headset.
      json listed;
      EXPECT_TRUE(eventually([&] {
        listed = asked(*ui, "getNamesOfConnectedHS");
        return listed.contains("ConnHeadsets") && listed["ConnHeadsets"].size() == 1;
      })) << listed.dump();
      if (listed.contains("ConnHeadsets") && listed["ConnHeadsets"].size() == 1) {
        EXPECT_EQ(listed["ConnHeadsets"][0].value("HSName", ""), "Vardo Test") << listed.dump();
      }
    };
    const auto stop = [&] {
      ui.reset();
      EXPECT_EQ(host->stop(), 0);
      if (HasFailure()) {
        for (const auto& line : host->lines()) std::cout << "host: " << line << "\n";
      }
    };
    start({"--make-certificate"});
    int call = 10;
    for (const auto& phase : phases) {
      SCOPED_TRACE(phase.what);
      if (HasFatalFailure()) return;
      if (phase.restart) {
        stop();
        start({});
        if (HasFatalFailure()) return;
      }
      if (phase.uiSets != nullptr) {
        EXPECT_EQ(asked(*ui, "setQuelbSettings", phase.uiSets), (json{{"Status", "SUCCESS"}}));
      }
      EXPECT_EQ(asked(*ui, "getQuelbSettings"), json::parse(phase.uiReads));
      callWithTheLight(headset, light, *ui, *events, std::to_string(++call), phase);
    }
    stop();
  });
  if (HasFailure()) {
    for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk"))) std::cout << "log: " << line << "\n";
  }
}

// A websocket web softphone on the listener's port 41083 against the headset.
TEST_F(HostCallProcess, AWebsocketSoftphonesIncomingCallRingsTheHeadsetAndItsHookReachesTheSoftphone) {
  TestbedHeadset headset(testbed);
  ASSERT_TRUE(headset.attached());
  serveWhile([&] {
    HostProcess host(TALV_SDK_HOST_PATH, {"--make-certificate"});
    ASSERT_TRUE(host.wait_for_line_ending("ready", kPatience));
    ASSERT_TRUE(eventually([&] { return headset.opened(); }));
    sdk_host_call_test::WsSoftphone softphone(41083);
    ASSERT_TRUE(softphone.loggedIn("WsPhone")) << softphone.frames();
    EXPECT_TRUE(softphone.received("HeadsetAvailable")) << softphone.frames();
    ASSERT_EQ(softphone.request("IncomingCall", R"("CallID":"c7")"), 0) << softphone.frames();
    ASSERT_TRUE(eventually([&] { return headset.lastOutput() == kRingLed; })) << headset.lastOutput();
    headset.press(kHook);
    EXPECT_TRUE(softphone.received("InCallAccepted", "c7")) << softphone.frames();
    // The softphone takes the call: the headset shows it off hook.
    EXPECT_EQ(softphone.request("InCallAccepted", R"("CallID":"c7")"), 0) << softphone.frames();
    EXPECT_TRUE(eventually([&] { return headset.lastOutput() == kOffHookLed; })) << headset.lastOutput();
    EXPECT_EQ(host.stop(), 0);
    if (HasFailure()) {
      for (const auto& line : host.lines()) std::cout << "host: " << line << "\n";
    }
  });
}

}  // namespace
