// talv-sdk-host as its own process on a fresh data root: what UI clients set on
// 127.0.0.1:41090 is answered back, reaches the other clients, and holds across a
// restart of the host on the same data root.
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <fstream>

#include "HostProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "UiTestSupport.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
namespace reg = ulvor::platform::registry;
using json = nlohmann::json;
using namespace uibridge_test;
using sdk_host_test::HostProcess;

// The fixture puts its Zoom entry in a subkey of this key, from which the host's scan learns of
// the softphone.
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The busylight settings the host ships.
const json kShippedBusylight = json::parse(R"({
  "Idle":    {"Color": "#00FF00", "Pattern": "Steady"},
  "Ringing": {"Color": "#FF0000", "Pattern": "FastFlash", "Ringtone": 1, "Volume": 2},
  "InCall":  {"Color": "#FF0000", "Pattern": "Steady"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})");

// Builds the whole call control answer, so a comparison covers every member. The softphone and the
// audio switch each appear twice, as a setting and as a feature: false gives "OFF" and also
// "Always_Audio_Disabled_PLMX".
json callControl(const std::string& softphone, const std::string& version, const std::string& vendor, bool alwaysAudio,
                 const std::string& device) {
  // Brace lists of name and value pairs become JSON objects; the list under "Features" holds two
  // objects, so it becomes an array, whose order counts when compared.
  return {{"DefaultSP", {{"SPName", softphone}, {"SPVersion", version}, {"SPVendor", vendor}}},
          {"AlwaysAudio", {{"AlwaysAudio", alwaysAudio ? "ON" : "OFF"}}},
          {"DefaultDevice", device},
          {"Features",
           {{{"FeatureName", "Default_Softphone_PLMX"}, {"FeatureValue", softphone}},
            {{"FeatureName", "Always_Audio_PLMX"},
             {"FeatureValue", alwaysAudio ? "Always_Audio_Enabled_PLMX" : "Always_Audio_Disabled_PLMX"}}}}};
}

// With exceptions turned off, malformed text gives a discarded value instead of a throw.
json parsed(const std::string& text) { return json::parse(text, nullptr, false); }

// A UI client that tells the answers to its requests from the notifications between them.
class UiClient {
 public:
  explicit UiClient(std::uint16_t port) : m_client(port) {}

  // The greeting must be the very first message; its timestamp is dropped because it differs from
  // run to run.
  bool connected() {
    return m_client.waitState(TestClient::State::open) && withoutTimestamp(m_client.message(0)) == kConnected;
  }
  // The data of the response to the command; null when none came.
  json ask(const std::string& cmd, const std::string& data = "{}") {
    // Counted before sending, so a quick answer is not missed and an older answer to the same
    // command is not taken for this one.
    std::size_t at = m_client.messageCount();
    m_client.send(request(cmd, data));
    for (std::string text; !(text = m_client.message(at)).empty(); ++at) {
      const json message = parsed(text);
      // Answers are matched by command name alone, so a client must have one request of a command
      // open at a time.
      if (message.value("type", "") == "response" && message.value("cmd", "") == cmd) return message["data"];
    }
    return nullptr;
  }
  // The data of the first notification of that event type from the n-th message on.
  json notified(const std::string& eventType, std::size_t from = 0) {
    // An empty text ends the search. Each call scans from its own start, so two events after one
    // change are found in whichever order they arrived.
    for (std::string text; !(text = m_client.message(from)).empty(); ++from) {
      const json message = parsed(text);
      if (message.value("type", "") == "notification" && message["data"].value("EventType", "") == eventType)
        return message["data"];
    }
    return nullptr;
  }
  // Taken before a change, this is the mark from which notified() searches, which keeps earlier
  // events of the same type out.
  std::size_t messageCount() { return m_client.messageCount(); }

 private:
  TestClient m_client;
};

class HostSettingsTest : public ::testing::Test {
 protected:
  HostSettingsTest() {
    // Set before the key is created, so that the entry goes into the test's own registry folder.
    env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry");
    auto key = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\zoom", reg::View::Bits64);
    key.setString("DisplayName", "Zoom Workplace");
    // Comes back as "SPVersion" once Zoom is the default softphone.
    key.setString("DisplayVersion", "6.0.2");
  }

  fs::path settingsFile() const { return env.programData() / "TALVSDK" / "SDKCore" / "CoreSettings.json"; }

  // Once the hub's first scan has found Zoom, the default softphone's record is known.
  static bool zoomFound(UiClient& client) {
    return eventually([&] {
      const json found = client.ask("getAvailableSPDetails");
      // A null answer contains nothing, so a missing response counts as not found yet and the poll
      // goes on.
      return found.contains("ConnSP") && found["ConnSP"].size() == 1;
    });
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  // Members are destroyed in reverse order, so the port locks outlast this environment.
  sdk_test::SdkTestEnvironment env;
  const std::uint16_t port = talv_sdk::uibridge::kUiListenPort;
};

TEST_F(HostSettingsTest, WhatAClientSetsIsAnsweredSentToTheOthersAndKeptAcrossARestart) {
  const json success = {{"Status", "SUCCESS"}};
  // The expected result of the partial change sent below: "Ringing" gets a new colour and ringtone
  // but keeps "FastFlash" and volume 2, which shows that the host merges members rather than
  // replacing the entry.
  json busylight = kShippedBusylight;
  busylight["Ringing"]["Color"] = "#0000FF";
  busylight["Ringing"]["Ringtone"] = 2;
  busylight["InCall"]["Pattern"] = "Breathing";
  const json settings = callControl("Zoom Workplace", "6.0.2", "Zoom Video Communications", true, "hid-7");
  {
    // The block ends this host and its clients before the second host needs the same port.
    HostProcess host({"--make-certificate"});
    ASSERT_TRUE(host.waitReady());
    UiClient setter(port), watcher(port);
    ASSERT_TRUE(setter.connected());
    ASSERT_TRUE(watcher.connected());
    // The change to Zoom below sends just a name; its version and vendor come from the record this
    // waits for.
    ASSERT_TRUE(zoomFound(setter));
    // A fresh data root answers the shipped settings.
    EXPECT_EQ(setter.ask("getQuelbSettings"), kShippedBusylight);
    EXPECT_EQ(setter.ask("getCCSettings"), callControl("None", "", "", false, ""));

    auto from = watcher.messageCount();
    EXPECT_EQ(setter.ask("setQuelbSettings", R"({"Ringing":{"Color":"#0000FF","Ringtone":2},"InCall":{"Pattern":"Breathing"}})"),
              success);
    // The notification carries the full merged settings, not just the members sent.
    EXPECT_EQ(watcher.notified("MSG_CC_SETTINGS_CHANGED", from),
              (json{{"EventType", "MSG_CC_SETTINGS_CHANGED"}, {"SetQuelbSettings", busylight}}));
    EXPECT_EQ(setter.ask("getQuelbSettings"), busylight);

    // A bad change is refused with its reason and changes nothing.
    EXPECT_EQ(setter.ask("setQuelbSettings", R"({"Idle":{"Color":"green"}})"),
              (json{{"Status", "FAILED"}, {"Reason", "\"Color\" of \"Idle\" must be a colour written #RRGGBB"}}));
    EXPECT_EQ(setter.ask("getQuelbSettings"), busylight);

    from = watcher.messageCount();
    // "On" is accepted here and reported as "ON".
    EXPECT_EQ(setter.ask("setCCSettings", R"({"DefaultSP":{"SPName":"Zoom Workplace"},"AlwaysAudio":{"AlwaysAudio":"On"}})"),
              success);
    EXPECT_EQ(watcher.notified("MSG_CC_Default_SP_Changed", from),
              (json{{"EventType", "MSG_CC_Default_SP_Changed"}, {"SPName", "Zoom Workplace"}}));
    // The device is still empty at this point; the next command sets it and must leave the
    // softphone and audio choice as they are.
    EXPECT_EQ(watcher.notified("MSG_CC_SETTINGS_CHANGED", from),
              (json{{"EventType", "MSG_CC_SETTINGS_CHANGED"},
                    {"SettingsChanged", callControl("Zoom Workplace", "6.0.2", "Zoom Video Communications", true, "")}}));
    from = watcher.messageCount();
    EXPECT_EQ(setter.ask("setDeviceUpdates", R"({"DefaultDevice":"hid-7"})"), success);
    EXPECT_EQ(watcher.notified("MSG_CC_SETTINGS_CHANGED", from),
              (json{{"EventType", "MSG_CC_SETTINGS_CHANGED"}, {"SettingsChanged", settings}}));
    EXPECT_EQ(setter.ask("getCCSettings"), settings);
    EXPECT_EQ(host.stop(SIGTERM), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(settingsFile().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits, so the file must be
  // readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Runs without --make-certificate, on what the first run left behind.
  HostProcess again({});
  ASSERT_TRUE(again.waitReady());
  UiClient client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(zoomFound(client));
  EXPECT_EQ(client.ask("getQuelbSettings"), busylight);
  EXPECT_EQ(client.ask("getCCSettings"), settings);
  EXPECT_EQ(again.stop(SIGTERM), 0);
}

TEST_F(HostSettingsTest, ADamagedSettingsFileIsSetAsideAndTheShippedSettingsHold) {
  fs::create_directories(settingsFile().parent_path());
  // The text breaks off inside a key, so it cannot parse. The temporary stream closes at the end
  // of this statement, so the bytes are written before the host starts.
  std::ofstream(settingsFile()) << R"({"Version":1,"CallControl":{"DefaultSoftph)";
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  UiClient client(port);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.ask("getQuelbSettings"), kShippedBusylight);
  EXPECT_EQ(client.ask("getCCSettings"), callControl("None", "", "", false, ""));
  // += appends without a separator, giving CoreSettings.json.damaged in the same folder.
  EXPECT_TRUE(fs::exists(fs::path(settingsFile()) += ".damaged"));
  std::size_t logged = 0;
  // Each matching line adds one; rfind from position 0 tests the prefix alone. The damage must be
  // logged exactly once, as an error naming the file.
  for (const auto& line : sdk_test::logMessages(env.sdkLogFile("TalvCallControlSdk")))
    logged += line.rfind("LOG_ERROR:", 0) == 0 &&
              line.find(":The settings file " + settingsFile().string() + " is damaged (") != std::string::npos;
  EXPECT_EQ(logged, 1u);
  EXPECT_EQ(host.stop(SIGTERM), 0);
}

}  // namespace
