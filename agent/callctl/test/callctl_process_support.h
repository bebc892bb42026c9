#pragma once
// What the call-control process tests share: the two programs as children, the agent's UI
// frames and the call-control events in its log, a websocket web softphone on the host's
// listener, and the fixture that gives both programs one fresh data root.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/MapIpcSettings.h"
#include "IpcTestSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "WsTestClient.h"
#include "platform/localcert/local_certificate.h"
#include "platform/localcert/sdk_certificate.h"
#include "platform/registry/registry.h"
#include "platform/sim/child_program.h"

namespace ulvor::ulvorlink::testing {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using namespace std::chrono_literals;

inline constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::uint16_t kAgentUiPort = 58009;
inline constexpr std::uint16_t kSdkUiPort = 41090;

// One program with the test's environment, some variables replaced; killed at the end.
class Program : public platform::sim::ChildProgram {
 public:
  using ChildProgram::ChildProgram;
  // True once the program printed a line ending in word.
  bool waitLine(const std::string& word) { return wait_for_line_ending(word, 30s); }
};

// The frames of one message id the UI received, in order.
inline std::vector<web::json::value> framesOf(RecordingListener& ui, int id) {
  std::vector<web::json::value> frames;
  for (const auto& text : ui.messages()) {
    std::error_code ec;
    const auto v = web::json::value::parse(text, ec);
    if (!ec && v.is_object() && v.has_field("MessageID") && v.at("MessageID").as_integer() == id) frames.push_back(v);
  }
  return frames;
}

// The call-control settings text of the last device-details frame; empty when none had one.
inline std::string lastCallControlSettings(RecordingListener& ui) {
  std::string settings;
  for (const auto& f : framesOf(ui, 2002)) {
    if (f.has_field("Data") && f.at("Data").is_object() && f.at("Data").has_field("CCSettings"))
      settings = f.at("Data").at("CCSettings").as_string();
  }
  return settings;
}

// The call-control state the last start-up status frame reported ("isCCAvailable": 0
// connected, 1 not connected); -1 before one came.
inline int lastCallControlState(RecordingListener& ui) {
  const auto frames = framesOf(ui, 2082);
  if (frames.empty()) return -1;
  static const std::regex state(R"(isCCAvailable[\\"]*:(-?[0-9]+))");
  std::smatch match;
  const auto text = frames.back().serialize();
  return std::regex_search(text, match, state) ? std::stoi(match[1]) : -1;
}

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// The call-control events the agent took from its module (its log's "json from cc engine
// is" lines), each with the line its thread logged next (the name of the event's code, for
// the codes the agent acts on) and before (the agent's message it came in), in order.
struct agent_event_t {
  web::json::value event;
  std::string before, next;
};
// The thread of a log line: "[time] [Ulvorlink] [level] [thread] text".
inline std::string threadOf(const std::string& line) {
  static const std::regex thread(R"(^\[[^\]]*\] \[[^\]]*\] \[[^\]]*\] \[([0-9]+)\])");
  std::smatch match;
  return std::regex_search(line, match, thread) ? match[1].str() : std::string();
}
inline std::vector<agent_event_t> agentCallControlEvents(const fs::path& data) {
  static const std::string kTaken = "json from cc engine is";
  std::vector<agent_event_t> events;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto at = lines[i].find(kTaken);
      if (at == std::string::npos) continue;
      std::error_code parseError;
      auto event = web::json::value::parse(lines[i].substr(at + kTaken.size()), parseError);
      if (parseError || !event.is_object()) continue;
      std::string before, next;
      for (std::size_t j = i; j-- > 0 && before.empty();)
        if (threadOf(lines[j]) == threadOf(lines[i])) before = lines[j];
      for (std::size_t j = i + 1; j < lines.size() && next.empty(); ++j)
        if (threadOf(lines[j]) == threadOf(lines[i])) next = lines[j];
      events.push_back({event, before, next});
    }
  }
  return events;
}

inline std::string textOf(const web::json::value& object, const char* key) {
  return object.is_object() && object.has_field(key) && object.at(key).is_string() ? object.at(key).as_string()
                                                                                   : std::string();
}

// A websocket web softphone on the host's listener.
class WsSoftphone {
 public:
  explicit WsSoftphone(std::uint16_t port) : ws_(port) {}
  // Connected, registered under the name and logged in.
  bool loggedIn(const std::string& name) {
    return ws_.waitState(Client::State::open) &&
           request("EstablishConnection", R"("SPName":")" + name +
                                              R"(","ProtocolVersion":"2.0","MuteSupport":"Yes","OffHookSupport":"Yes")") ==
               0 &&
           request("SPLoggedIn") == 0;
  }
  // Sends a request of the event with the further fields; the return code of the
  // acknowledgement that follows, -1 when none came.
  int request(const std::string& event, const std::string& fields = "") {
    std::size_t at = ws_.frameCount();
    ws_.send(R"({"Event":")" + event + R"(","EventType":"Request")" + (fields.empty() ? "" : "," + fields) + "}");
    for (std::string text; !(text = ws_.message(at)).empty(); ++at) {
      std::error_code ec;
      const auto frame = web::json::value::parse(text, ec);
      if (!ec && textOf(frame, "EventType") == "Acknowledgement" && frame.at("ReturnCode").is_integer())
        return frame.at("ReturnCode").as_integer();
    }
    return -1;
  }
  // True once a frame of the event came.
  bool received(const std::string& event) {
    return waitUntil(
        [&] {
          for (std::size_t i = 0, n = ws_.frameCount(); i < n; ++i) {
            std::error_code ec;
            const auto frame = web::json::value::parse(ws_.message(i), ec);
            if (!ec && textOf(frame, "Event") == event) return true;
          }
          return false;
        },
        20s);
  }
  void close() { ws_.close(); }

 private:
  using Client = weblistener_test::WsTestClient<false>;
  Client ws_;
};

class CallControlProcessTest : public ::testing::Test {
 protected:
  CallControlProcessTest() {
    // The test's own UI client logs through a container of its own.
    ICoreUtils::ILoadCoreUtils();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<ILogHub>(logHub);
    IOCCManager::SetIOCContainer(builder->build());
    env.setVariable("ALLUSERSPROFILE", env.root() / "AllUsers");
    env.setVariable("XDG_RUNTIME_DIR", env.root() / "run");
    env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry");
    fs::create_directories(env.root() / "run");
    // An installed softphone the host's finder reports at once.
    auto key = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\zoom", reg::View::Bits64);
    key.setString("DisplayName", "Zoom Workplace");
    key.setString("DisplayVersion", "6.0.2");
  }

  ~CallControlProcessTest() override {
    ui.reset();
    IOCCManager::SetIOCContainer(nullptr);
  }

  std::unique_ptr<Program> startHost(const std::map<std::string, std::string>& variables = {}) {
    auto host =
        std::make_unique<Program>(TALV_SDK_HOST_PATH, std::vector<std::string>{"--make-certificate"}, variables);
    EXPECT_TRUE(host->waitLine("ready"));
    return host;
  }
  std::unique_ptr<Program> startAgent(const std::map<std::string, std::string>& variables = {}) {
    return std::make_unique<Program>(ULVORLINK_AGENT_PATH, std::vector<std::string>{"--console", "--make-certificate"},
                                     variables);
  }
  // A UI client on the agent's port, trusting the certificate the agent made. A test goes on
  // only under ASSERT_NO_FATAL_FAILURE: a failure here leaves it without the client.
  void connectUi() {
    fs::path certificate;
    ASSERT_TRUE(waitUntil(
        [&] {
          std::error_code ec;
          for (auto it = fs::recursive_directory_iterator(env.root() / "AllUsers", ec);
               it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->path().filename() == "local.crt") certificate = it->path();
          }
          return !certificate.empty();
        },
        30s))
        << "no certificate under " << (env.root() / "AllUsers").string();
    auto settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, std::to_string(kAgentUiPort)},
                                           {kSettingClientCaFile, certificate.string()}},
        "");
    ui = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &listener, settings);
    ASSERT_TRUE(waitUntil(
        [&] {
          if (ui->IsConnectionReady()) return true;
          ui->ReInitalizeWebSocket();
          std::this_thread::sleep_for(200ms);
          return ui->IsConnectionReady();
        },
        30s));
  }
  // Asks for the start-up status until it reports the call-control state.
  bool uiShowsCallControlState(int expected, std::chrono::seconds limit) {
    return waitUntil(
        [&] {
          ui->sendDataToServer(R"({"MessageID":2082,"MessageType":1})");
          std::this_thread::sleep_for(300ms);
          return lastCallControlState(listener) == expected;
        },
        limit);
  }
  // Asks for the start-up status (answered with the device details) until the settings
  // the agent shows hold the text.
  bool uiShowsCallControl(const std::string& text, std::chrono::seconds limit) {
    return waitUntil(
        [&] {
          ui->sendDataToServer(R"({"MessageID":2082,"MessageType":1})");
          std::this_thread::sleep_for(300ms);
          return lastCallControlSettings(listener).find(text) != std::string::npos;
        },
        limit);
  }

  // The ports the two programs serve on the machine, taken in turn with other suites.
  sdk_test::FixedPortLock agentPort{kAgentUiPort};
  sdk_test::FixedPortLock sdkPort{kSdkUiPort};
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> webPorts = [] {
    std::vector<std::unique_ptr<sdk_test::FixedPortLock>> locks;
    for (std::uint16_t port = 41081; port <= 41088; ++port)
      locks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
    return locks;
  }();
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<RecordingLogHub> logHub = std::make_shared<RecordingLogHub>();
  RecordingListener listener;
  std::unique_ptr<IIPCClientInterface> ui;
};

}  // namespace ulvor::ulvorlink::testing
