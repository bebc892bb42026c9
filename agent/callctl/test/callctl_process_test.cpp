// UlvorlinkAgent and talv-sdk-host as processes on one fresh data root with the defaults
// they ship: the agent's call-control module reaches the host's UI channel (41090), the
// agent's UI (a client on 58009) sees the host's softphones, a stopped host is reported
// and reached again when it returns, a host started long after the agent is still found,
// a host with another certificate is refused, and the agent as root reaches the host of the
// user in front of the machine.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CallTestbed.h"
#include "callctl_process_support.h"
#include "platform/localcert/local_certificate.h"
#include "platform/localcert/sdk_certificate.h"
#include "platform/sim/private_dbus.h"
#include "platform/sim/reachable_build.h"

namespace ulvor::ulvorlink::testing {
namespace {

TEST_F(CallControlProcessTest, TheAgentShowsTheHostsSoftphonesAndFollowsTheHostAway) {
  auto host = startHost();
  auto agent = startAgent();
  ASSERT_NO_FATAL_FAILURE(connectUi());

  // A websocket softphone logs in to the host.
  using WsClient = weblistener_test::WsTestClient<false>;
  WsClient softphone(41083);
  ASSERT_TRUE(softphone.waitState(WsClient::State::open));
  EXPECT_NE(softphone.request(R"({"Event":"EstablishConnection","EventType":"Request","SPName":"AgentWs"})")
                .find(R"("ReturnCode":0)"),
            std::string::npos);
  EXPECT_NE(softphone.request(R"({"Event":"SPLoggedIn","EventType":"Request"})").find(R"("ReturnCode":0)"),
            std::string::npos);

  // The module's handshake makes the agent's engine start: the UI sees call control up
  // and the host's softphones in the settings it is shown.
  ASSERT_TRUE(uiShowsCallControl(R"("SPName":"Zoom Workplace")", 30s)) << lastCallControlSettings(listener);
  EXPECT_NE(lastCallControlSettings(listener).find(R"("SPDetails")"), std::string::npos);
  // The logged-in web softphone is listed beside the installed one.
  EXPECT_TRUE(uiShowsCallControl(R"("SPName":"AgentWs")", 20s)) << lastCallControlSettings(listener);
  ASSERT_TRUE(uiShowsCallControlState(0, 10s));

  // The host goes: the agent reports the connection down, once.
  softphone.close();
  EXPECT_EQ(host->stop(), 0);
  ASSERT_TRUE(waitUntil([&] { return !framesOf(listener, 2086).empty(); }, 20s));
  EXPECT_NE(framesOf(listener, 2086).back().serialize().find("1"), std::string::npos);
  EXPECT_TRUE(uiShowsCallControlState(1, 5s));
  const auto readyBefore = framesOf(listener, 2085).size();

  // It returns: the module connects once its port listens and the engine starts again.
  host = startHost();
  EXPECT_TRUE(waitUntil([&] { return framesOf(listener, 2085).size() == readyBefore + 1; }, 30s));
  EXPECT_EQ(framesOf(listener, 2086).size(), 1u);
  EXPECT_TRUE(uiShowsCallControlState(0, 10s));
  EXPECT_TRUE(uiShowsCallControl(R"("SPName":"Zoom Workplace")", 20s));
  EXPECT_EQ(host->stop(), 0);
}

// Whether one of the agent's logs under the data folder has a line holding the text.
bool agentLogHolds(const fs::path& data, const std::string& text) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(CallControlProcessTest, AHostStartedLongAfterTheAgentIsStillReached) {
  // No host at the agent's start: it probes the port slowly.
  auto agent = startAgent();
  ASSERT_NO_FATAL_FAILURE(connectUi());
  EXPECT_TRUE(uiShowsCallControlState(1, 20s));
  ASSERT_TRUE(waitUntil([&] { return agentLogHolds(env.root() / "AllUsers", "probing it less often"); }, 60s));

  // The host that comes then is still found by one of the slow probes.
  auto host = startHost();
  EXPECT_TRUE(uiShowsCallControlState(0, 60s));
  EXPECT_TRUE(uiShowsCallControl(R"("SPName":"Zoom Workplace")", 20s));
  EXPECT_EQ(host->stop(), 0);
}

TEST_F(CallControlProcessTest, AHostPresentingAnotherCertificateIsRefused) {
  // The agent trusts the certificate of its own data root; the host serves one of another.
  const auto hostData = env.root() / "HostProgramData";
  platform::localcert::writeSelfSignedCertificate(platform::localcert::sdkCertificateFolder() / "UlvorLocal.crt",
                                                  platform::localcert::sdkCertificateFolder() / "UlvorLocal.key");
  auto host = startHost({{"PROGRAMDATA", hostData.string()}});
  auto agent = startAgent();
  ASSERT_NO_FATAL_FAILURE(connectUi());
  // The UI is served, but the agent never takes the host's connection.
  ASSERT_TRUE(waitUntil(
      [&] {
        ui->sendDataToServer(R"({"MessageID":2082,"MessageType":1})");
        std::this_thread::sleep_for(300ms);
        return !framesOf(listener, 2082).empty();
      },
      20s));
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(framesOf(listener, 2085).empty());
  EXPECT_EQ(lastCallControlSettings(listener).find("Zoom Workplace"), std::string::npos);
  EXPECT_NE(framesOf(listener, 2082).back().serialize().find(R"(\"isCCAvailable\":1)"), std::string::npos)
      << framesOf(listener, 2082).back().serialize();
  EXPECT_EQ(host->stop(), 0);
}

// The call-control headset and a Quelb busylight on the testbed, seen by both programs: a
// websocket softphone's incoming call rings the headset, is taken from it and ends; the
// host's notifications of it reach the agent as its call-control events, and the busylight
// shows the call busy and goes back to idle.
TEST_F(CallControlProcessTest, AWebSoftphonesCallReachesTheAgentAsEventsAndTheBusylightGoesBusyAndBack) {
  // The busylight's looks in the host's shipped settings.
  const std::string idle = "#00FF00 Steady, ringtone 1 stopped, volume byte 3";
  const std::string ringing = "#FF0000 FastFlash, ringtone 1 playing, volume byte 3";
  const std::string busy = "#FF0000 Steady, ringtone 1 stopped, volume byte 3";
  callctl_test::CallTestbed devices;
  ASSERT_EQ(devices.notAttached(), "");
  const auto data = env.root() / "AllUsers";
  // The events the agent took since the mark, and whether one of the type with the member
  // came, followed by the agent's line of its code.
  std::size_t mark = 0;
  const auto tookEvent = [&](const std::string& type, const std::function<bool(const web::json::value&)>& holds,
                             const std::string& codeLine) {
    return waitUntil(
        [&] {
          const auto events = agentCallControlEvents(data);
          for (std::size_t i = mark; i < events.size(); ++i) {
            const auto& e = events[i];
            // Each came as the agent's message 15.
            if (textOf(e.event, "EventType") == type && holds(e.event) &&
                e.before.find("MSG_AA_CC_EVENT") != std::string::npos && e.next.find(codeLine) != std::string::npos)
              return true;
          }
          return false;
        },
        20s);
  };
  const auto member = [](const char* key, const std::string& value) {
    return [key, value](const web::json::value& e) { return textOf(e, key) == value; };
  };
  const auto eventsTaken = [&] {
    std::string all;
    for (const auto& e : agentCallControlEvents(data))
      all += e.before + "\n  " + e.event.serialize() + "\n  then: " + e.next + "\n";
    return all;
  };
  devices.serveWhile([&] {
    auto host = startHost();
    auto agent = startAgent();
    ASSERT_NO_FATAL_FAILURE(connectUi());
    ASSERT_TRUE(waitUntil([&] { return devices.headsetOpens() > 0 && devices.lightOpens() > 0; }, 30s))
        << "the programs never opened the testbed's devices";
    ASSERT_TRUE(uiShowsCallControlState(0, 30s));
    WsSoftphone softphone(41083);
    ASSERT_TRUE(softphone.loggedIn("AgentWs"));
    EXPECT_TRUE(waitUntil([&] { return devices.lightLook() == idle; }, 30s)) << devices.lightLook();

    // The call rings the headset and the light.
    mark = agentCallControlEvents(data).size();
    ASSERT_EQ(softphone.request("IncomingCall", R"("CallID":"c1")"), 0);
    EXPECT_TRUE(waitUntil([&] { return devices.headsetLights() == callctl_test::CallTestbed::kRingLight; }, 20s))
        << devices.headsetLights();
    EXPECT_TRUE(waitUntil([&] { return devices.lightLook() == ringing; }, 20s)) << devices.lightLook();

    // Taken from the headset: the call is active, the light busy, and the softphone's
    // presence follows.
    devices.press(callctl_test::CallTestbed::kHook);
    EXPECT_TRUE(softphone.received("InCallAccepted"));
    ASSERT_EQ(softphone.request("InCallAccepted", R"("CallID":"c1")"), 0);
    EXPECT_TRUE(waitUntil([&] { return devices.headsetLights() == callctl_test::CallTestbed::kOffHookLight; }, 20s))
        << devices.headsetLights();
    EXPECT_TRUE(waitUntil([&] { return devices.lightLook() == busy; }, 20s)) << devices.lightLook();
    // The headset in use (code 2, which the agent takes and leaves), then the presence (5).
    EXPECT_TRUE(tookEvent("MSG_CC_State_Changed", member("IconState", "HSInUse"), "")) << eventsTaken();
    ASSERT_EQ(softphone.request("SetPresence", R"("State":"Busy")"), 0);
    EXPECT_TRUE(tookEvent("MSG_CC_SFStatus_Changed", member("SFStatus", "SOFTPHONE_BUSY"), "MSG_CC_SFStatus_Changed"))
        << eventsTaken();

    // The call ends: the light is idle again and the presence back.
    mark = agentCallControlEvents(data).size();
    devices.press(0);
    ASSERT_EQ(softphone.request("CallEnded", R"("CallID":"c1")"), 0);
    EXPECT_TRUE(waitUntil([&] { return devices.headsetLights() == 0; }, 20s)) << devices.headsetLights();
    EXPECT_TRUE(waitUntil([&] { return devices.lightLook() == idle; }, 20s)) << devices.lightLook();
    // The ended incoming call's details (code 7), on the headset the call was on.
    EXPECT_TRUE(tookEvent(
        "MSG_CC_CALL_DETAILS",
        [](const web::json::value& e) {
          if (!e.has_field("CallDetails")) return false;
          const auto& d = e.at("CallDetails");
          return textOf(d, "SPName") == "AgentWs" && textOf(d, "CallDirection") == "Incoming" &&
                 textOf(d, "DeviceName") == "Vardo Test" && !textOf(d, "DeviceInstanceID").empty() &&
                 !textOf(d, "StartTime").empty() && !textOf(d, "EndTime").empty();
        },
        " MSG_CC_CALL_DETAILS:"))
        << eventsTaken();
    ASSERT_EQ(softphone.request("SetPresence", R"("State":"Available")"), 0);
    EXPECT_TRUE(
        tookEvent("MSG_CC_SFStatus_Changed", member("SFStatus", "SOFTPHONE_AVAILABLE"), "MSG_CC_SFStatus_Changed"))
        << eventsTaken();

    softphone.close();
    ui.reset();
    EXPECT_EQ(agent->stop(), 0);
    EXPECT_EQ(host->stop(), 0);
  });
}

// A UI client of the host on its own port, trusting the certificate the host wrote: asks
// the SDK what it keeps, as any other client of the host would.
class SdkUiClient {
 public:
  SdkUiClient() {
    auto settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, std::to_string(kSdkUiPort)},
                                           {kSettingClientCaFile, platform::localcert::sdkCertificateFile().string()}},
        "");
    client_ = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener_, settings);
  }
  ~SdkUiClient() { client_.reset(); }

  bool connected() {
    return waitUntil(
        [&] {
          if (client_->IsConnectionReady()) return true;
          client_->ReInitalizeWebSocket();
          std::this_thread::sleep_for(200ms);
          return client_->IsConnectionReady();
        },
        20s);
  }
  // The data of the host's answer to the command; null when none came.
  web::json::value ask(const std::string& command) {
    const auto before = listener_.messages().size();
    client_->sendDataToServer(R"({"cmd":")" + command +
                              R"(","data":{},"timestamp":"0","type":"request","version":"2.0"})");
    web::json::value answer = web::json::value::null();
    waitUntil(
        [&] {
          const auto messages = listener_.messages();
          for (auto i = before; i < messages.size(); ++i) {
            std::error_code ec;
            const auto v = web::json::value::parse(messages[i], ec);
            if (ec || !v.is_object() || !v.has_field("type") || !v.has_field("cmd")) continue;
            if (v.at("type").as_string() != "response" || v.at("cmd").as_string() != command) continue;
            answer = v.has_field("data") ? v.at("data") : web::json::value::object();
            if (answer.is_string()) answer = web::json::value::parse(answer.as_string(), ec);
            return true;
          }
          return false;
        },
        10s);
    return answer;
  }

 private:
  RecordingListener listener_;
  std::unique_ptr<IIPCClientInterface> client_;
};

// The always-audio mode the SDK keeps ("ON"/"OFF"); empty when the answer holds none.
std::string alwaysAudioOf(const web::json::value& settings) {
  if (!settings.is_object() || !settings.has_field("AlwaysAudio")) return {};
  const auto& audio = settings.at("AlwaysAudio");
  return audio.is_object() && audio.has_field("AlwaysAudio") ? audio.at("AlwaysAudio").as_string() : std::string();
}

TEST_F(CallControlProcessTest, ACallControlSettingWrittenFromTheAgentsUiReachesTheSdkAndReadsBack) {
  auto host = startHost();
  auto agent = startAgent();
  ASSERT_NO_FATAL_FAILURE(connectUi());
  SdkUiClient sdk;
  ASSERT_TRUE(sdk.connected());
  // The shipped settings: always audio is off, in the SDK and as the agent shows it.
  ASSERT_EQ(alwaysAudioOf(sdk.ask("getCCSettings")), "OFF");
  ASSERT_TRUE(uiShowsCallControl(R"("AlwaysAudio":"OFF")", 30s)) << lastCallControlSettings(listener);
  ASSERT_TRUE(uiShowsCallControlState(0, 10s));

  // The user turns it on for the agent's call-control record.
  const auto savedBefore = framesOf(listener, 2016).size();
  // The UI sends the record it was shown with the new value.
  ui->sendDataToServer(
      R"({"MessageID":2063,"MessageType":1,"Data":{"DeviceID":"AmbrithWindows","ConfigDetails":[{)"
      R"("FeatureName":"Always_Audio_PLMX","FeatureValue":"Always_Audio_Enabled_PLMX","LockState":"NotLockable",)"
      R"("MMIlockState":"NotLockable","Preference":"Hardware","FeatureEncodeFormat":"string","FeatureGroupName":"",)"
      R"("FeatureGroupOrder":"","FeatureOrder":"3","ControlType":"","FeatureDescription":"Always Audio",)"
      R"("IsWarningRequired":"","MenuType":"","IsRebootRequired":"","SubFeatureGroupName":"","SubFeatureOrder":"",)"
      R"("SubFeatureControlType":"","SubFeatureDescription":"","WarningCustomMessage":"",)"
      R"("Options":["Always_Audio_Enabled_PLMX","Always_Audio_Disabled_PLMX"]}]}})");
  ASSERT_TRUE(waitUntil([&] { return framesOf(listener, 2016).size() > savedBefore; }, 20s));
  EXPECT_TRUE(framesOf(listener, 2017).empty());

  // The SDK keeps it...
  EXPECT_TRUE(waitUntil([&] { return alwaysAudioOf(sdk.ask("getCCSettings")) == "ON"; }, 10s))
      << sdk.ask("getCCSettings").serialize();
  // ...and the agent's UI reads it back.
  EXPECT_TRUE(uiShowsCallControl(R"("AlwaysAudio":"ON")", 20s)) << lastCallControlSettings(listener);
  EXPECT_TRUE(uiShowsCallControl(R"("FeatureValue":"Always_Audio_Enabled_PLMX")", 5s))
      << lastCallControlSettings(listener);

  // The host keeps it across a restart, and the agent, back on the host, reads it again.
  EXPECT_EQ(host->stop(), 0);
  ASSERT_TRUE(uiShowsCallControlState(1, 20s));
  const auto readyBefore = framesOf(listener, 2085).size();
  host = startHost();
  SdkUiClient again;
  ASSERT_TRUE(again.connected());
  EXPECT_EQ(alwaysAudioOf(again.ask("getCCSettings")), "ON");
  EXPECT_TRUE(waitUntil([&] { return framesOf(listener, 2085).size() > readyBefore; }, 30s));
  EXPECT_TRUE(uiShowsCallControlState(0, 10s));
  EXPECT_TRUE(uiShowsCallControl(R"("AlwaysAudio":"ON")", 10s)) << lastCallControlSettings(listener);
  EXPECT_EQ(host->stop(), 0);
}

// The user in front of the machine: nobody, with a home of the test's own.
constexpr uid_t kSessionUser = 65534;

// The environment the SDK host's user unit sets, its "%h" the user's home.
std::map<std::string, std::string> hostUnitEnvironment(const fs::path& home) {
  std::map<std::string, std::string> variables;
  std::ifstream in(TALV_SDK_HOST_UNIT);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Environment=", 0) != 0) continue;
    std::string assignment = line.substr(std::string("Environment=").size());
    for (std::size_t at; (at = assignment.find("%h")) != std::string::npos;) assignment.replace(at, 2, home.string());
    const auto equals = assignment.find('=');
    if (equals != std::string::npos) variables[assignment.substr(0, equals)] = assignment.substr(equals + 1);
  }
  return variables;
}

// Gives the folder and everything in it to the user.
void giveTo(const fs::path& folder, uid_t user) {
  ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// The two programs as their units install them: the agent as root on its own data root, the
// SDK host as the user of logind's active session (python3-dbusmock's logind on a private
// system bus) with the data root its user unit gives it under that user's home, as the user
// database says it (nss_wrapper's, for the agent). The agent takes the host's certificate
// from there only while nobody but its user may write it.
TEST_F(CallControlProcessTest, TheAgentAsRootReachesTheSdkHostOfTheSessionsUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "the agent runs as root, the host as another user";
  const auto home = env.root() / "home";
  // The user's own XDG_DATA_HOME, which the host's unit does not follow.
  std::map<std::string, std::string> hostVariables = hostUnitEnvironment(home);
  ASSERT_FALSE(hostVariables["PROGRAMDATA"].empty()) << "the host's unit sets no data root";
  hostVariables.insert({{"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / ".xdg-data").string()},
                        {"XDG_RUNTIME_DIR", (home / "run").string()},
                        {"LOCALAPPDATA", ""},
                        {"PROGRAMFILES", ""},
                        {"ULVOR_REGISTRY_ROOT", (home / "Registry").string()}});
  const fs::path hostData = hostVariables["PROGRAMDATA"];
  // The host's secure IPC channel under names of this test's own, as the fixture's.
  fs::create_directories(hostData / "TALVSDK" / "SDKCore");
  fs::copy_file(env.programData() / "TALVSDK" / "SDKCore" / "secureipc.conf",
                hostData / "TALVSDK" / "SDKCore" / "secureipc.conf");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  giveTo(home, kSessionUser);

  // The user database the agent reads, and logind with the user's session.
  std::ofstream(env.root() / "passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                       << "nobody:x:65534:65534:nobody:" << home.string() << ":/usr/sbin/nologin\n";
  std::ofstream(env.root() / "group") << "root:x:0:\nnogroup:x:65534:\n";
  platform::sim::PrivateDbus bus;
  bus.start_template("logind");
  bus.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession", "ssusb",
           "c1", "seat0", static_cast<std::uint32_t>(kSessionUser), "nobody", 1);

  // Declared before the host, whose reports it copies once the host has ended.
  const platform::sim::ReachableBuild hostBuild(TALV_SDK_HOST_PATH, kSessionUser, env.root() / "build");
  for (const auto& [name, value] : hostBuild.variables()) hostVariables[name] = value;
  auto host = std::make_unique<Program>(hostBuild.program().string(), std::vector<std::string>{"--make-certificate"},
                                        hostVariables, Program::user_t{kSessionUser, kSessionUser});
  ASSERT_TRUE(host->waitLine("ready"));
  const auto certificate = platform::localcert::sdkCertificateFileUnder(hostData);
  ASSERT_TRUE(fs::exists(certificate)) << certificate;

  // First the user's group may write the certificate: the agent does not take it.
  fs::permissions(certificate, fs::perms::group_write, fs::perm_options::add);
  const char* preload = std::getenv("LD_PRELOAD");
  auto agent = startAgent({{"LD_PRELOAD", std::string(preload ? preload : "") + (preload ? ":" : "") +
                                              "libnss_wrapper.so"},
                           {"NSS_WRAPPER_PASSWD", (env.root() / "passwd").string()},
                           {"NSS_WRAPPER_GROUP", (env.root() / "group").string()},
                           // The sanitizers refuse libraries loaded with RTLD_DEEPBIND.
                           {"NSS_WRAPPER_DISABLE_DEEPBIND", "1"}});
  ASSERT_NO_FATAL_FAILURE(connectUi());
  EXPECT_TRUE(waitUntil(
      [&] {
        return agentLogHolds(env.root() / "AllUsers", "host of the session's user is not trusted: " +
                                                          certificate.string() +
                                                          " may be written by users other than its owner");
      },
      30s));
  EXPECT_TRUE(uiShowsCallControlState(1, 10s));

  // As its host wrote it, the certificate is the user's alone: the agent reaches the host at
  // its next attempt, which comes within the module's longest wait between attempts (a minute).
  fs::permissions(certificate, fs::perms::group_write, fs::perm_options::remove);
  EXPECT_TRUE(uiShowsCallControlState(0, 120s));
  EXPECT_NE(lastCallControlSettings(listener).find(R"("SPDetails")"), std::string::npos)
      << lastCallControlSettings(listener);
  ui.reset();
  EXPECT_EQ(agent->stop(), 0);
  EXPECT_EQ(host->stop(), 0);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
