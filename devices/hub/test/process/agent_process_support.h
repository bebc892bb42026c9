#pragma once
// What the tests of the agent program as a process share: its environment on a fresh data
// root, its UI port and a UI client on it, the device list it sends its UI clients, its own
// log files and its clean end.
#include <cpprest/json.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIpcSettings.h"
#include "IpcTestSupport.h"
#include "RecordingLogHub.h"
#include "platform/sim/umockdev_node.h"
#include "spawn.h"

namespace ulvor::ulvorlink::testing::agent_process {

namespace fs = std::filesystem;

// The agent's UI port when nothing configures another.
constexpr std::uint16_t kUiPort = 58009;
// A patient bound on what the agent does on its own (start-up, enumeration, the device's
// start-up exchanges), generous for the sanitizer builds.
constexpr auto kPatience = std::chrono::milliseconds(90000);
// How long the agent is given to end after SIGTERM, its threads joined: twice the patience,
// so that only an agent that hangs on its way out fails.
constexpr auto kStopPatience = 2 * kPatience;

// The agent's environment on a fresh data root: every folder it uses below `data`.
inline std::vector<std::string> freshEnvironment(const fs::path& data) {
  fs::create_directories(data / "runtime");
  fs::permissions(data / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  return {"ALLUSERSPROFILE=" + (data / "ProgramData").string(),
          "PROGRAMDATA=" + (data / "ProgramData").string(),
          "LOCALAPPDATA=" + (data / "LocalAppData").string(),
          "APPDATA=" + (data / "AppData").string(),
          "HOME=" + (data / "home").string(),
          "XDG_DATA_HOME=" + (data / "home/.local/share").string(),
          "XDG_CONFIG_HOME=" + (data / "home/.config").string(),
          "XDG_RUNTIME_DIR=" + (data / "runtime").string()};
}

// The agent's own folder below the data root.
inline fs::path agentFolder(const fs::path& data) { return data / "ProgramData" / "Ulvor" / "Ulvorlink"; }

// The device's entry in a 2002 frame's list, by serial number.
inline std::optional<web::json::value> listed(const std::string& frame, const std::string& serial) {
  try {
    const auto message = web::json::value::parse(frame);
    if (message.at("MessageID").as_integer() != 2002 || !message.has_field("Data")) return std::nullopt;
    const auto list = web::json::value::parse(message.at("Data").at("DeviceDetails").as_string());
    if (!list.is_array()) return std::nullopt;
    for (const auto& d : list.as_array()) {
      if (d.has_field("serialNo") && d.at("serialNo").as_string() == serial) return d;
    }
  } catch (const web::json::json_exception&) {
  }
  return std::nullopt;
}

// How many entries of a 2002 frame's list have the serial.
inline std::size_t timesListed(const std::string& frame, const std::string& serial) {
  std::size_t times = 0;
  try {
    const auto message = web::json::value::parse(frame);
    if (message.at("MessageID").as_integer() != 2002 || !message.has_field("Data")) return 0;
    const auto list = web::json::value::parse(message.at("Data").at("DeviceDetails").as_string());
    if (!list.is_array()) return 0;
    for (const auto& d : list.as_array())
      if (d.has_field("serialNo") && d.at("serialNo").as_string() == serial) ++times;
  } catch (const web::json::json_exception&) {
  }
  return times;
}

// The last 2002 frame the UI got, for a failure's message.
inline std::string lastListing(const std::vector<std::string>& frames) {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (it->find("\"MessageID\":2002") != std::string::npos) return *it;
  return "no device list";
}

// Whether one of the agent's own log files holds the text.
inline bool agentLogged(const fs::path& data, const std::string& text) {
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
  }
  return false;
}

// The end of the agent's own log files, for a failure's message.
inline std::string agentLog(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e))
    if (it->is_regular_file() && it->path().extension() == ".log") text += platform::sim::tail_of(it->path());
  return text;
}

// The agent's threads still running, by their names, for a failure's message.
inline std::string agentThreads(pid_t agent) {
  std::string names;
  std::error_code e;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(agent) / "task", e), end; !e && it != end;
       it.increment(e)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream wchan(it->path() / "wchan");
    std::string waits;
    std::getline(wchan, waits);
    names += it->path().filename().string() + " " + name + " (" + waits + ")\n";
  }
  return names;
}

// Ends the agent with SIGTERM and fails the test unless it exits cleanly within
// kStopPatience (a sanitizer's report, a crash on the way or an agent that does not end is a
// failure), its output shown; one that has not ended by then is killed, its threads named.
// Answers how long the stop took.
inline std::chrono::milliseconds stopAgent(pid_t agent, const fs::path& log) {
  const auto began = std::chrono::steady_clock::now();
  ::kill(agent, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  const bool exited = eventually(
      [&] {
        ended = ::waitpid(agent, &status, WNOHANG);
        return ended == agent || (ended < 0 && errno != EINTR);
      },
      kStopPatience);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  if (!exited) {
    ADD_FAILURE() << "the agent did not end after SIGTERM; its threads:\n"
                  << agentThreads(agent) << platform::sim::tail_of(log);
    ::kill(agent, SIGKILL);
    while (::waitpid(agent, &status, 0) < 0 && errno == EINTR) {
    }
    return took;
  }
  EXPECT_TRUE(ended == agent && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the agent ended with status " << status << "\n"
      << platform::sim::tail_of(log);
  return took;
}

// Ends the agent (stopAgent) when it goes out of scope, unless stop() has ended it: held
// inside the body a test serves its testbed around, so the agent ends while its requests
// are still answered.
struct AgentStopper {
  pid_t agent;
  fs::path log;
  bool stopped = false;
  // Ends the agent now; how long its stop took.
  std::chrono::milliseconds stop() {
    stopped = true;
    return stopAgent(agent, log);
  }
  ~AgentStopper() {
    if (!stopped) stopAgent(agent, log);
  }
};

// The certificate the agent makes on its first start, which a UI client trusts; empty when
// none came within the patience.
inline fs::path agentCertificate(const fs::path& data) {
  fs::path ca;
  eventually(
      [&] {
        std::error_code e;
        for (fs::recursive_directory_iterator it(data / "ProgramData", e), end; !e && it != end; it.increment(e))
          if (it->path().filename() == kCertificateFileName) ca = it->path();
        return !ca.empty();
      },
      kPatience);
  return ca;
}

// A UI client on the agent's UI port trusting the agent's certificate, with the client's own
// log hub and settings in the container for its life.
class AgentUiClient {
 public:
  explicit AgentUiClient(const fs::path& ca)
      : settings_(std::make_shared<MapIpcSettings>(
            std::map<std::string, std::string>{{kSettingClientIp, "127.0.0.1"},
                                               {kSettingClientPort, std::to_string(kUiPort)},
                                               {kSettingClientCaFile, ca.string()}},
            "")) {
    ioc::ContainerBuilder builder;
    builder.registerInstance<ILogHub>(logs_);
    builder.registerInstance<IIpcSettings>(settings_);
    IOCCManager::SetIOCContainer(builder.build());
    client_ = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui, settings_);
  }
  ~AgentUiClient() {
    client_.reset();
    IOCCManager::SetIOCContainer(nullptr);
  }
  AgentUiClient(const AgentUiClient&) = delete;
  AgentUiClient& operator=(const AgentUiClient&) = delete;

  // Whether the client reached the agent within the patience. A new attempt starts only
  // once the last one has ended (refused before the agent listens, or closed): one still in
  // its handshake is never replaced, since the agent would take the connection it accepted
  // and then lost for a UI that went away, which ends the user's session.
  bool connected() {
    client_->ReInitalizeWebSocket();
    auto looked = logs_->lines().size();
    return eventually(
        [&] {
          if (client_->IsConnectionReady()) return true;
          const auto lines = logs_->lines();
          bool ended = false;
          for (auto i = looked; i < lines.size(); ++i) ended = ended || attemptEnded(lines[i].text);
          looked = lines.size();
          if (ended) {
            // The replaced attempt's thread is joined by then: what it logged is all in.
            client_->ReInitalizeWebSocket();
            looked = logs_->lines().size();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return false;
        },
        kPatience);
  }
  // Sends a frame's text; 0 when it went.
  int send(const std::string& frame) { return client_->sendDataToServer(frame); }
  // The device with the serial as the agent last listed it once that listing is what is
  // wanted, the list asked for again now and then; nothing when it never was within the
  // patience.
  std::optional<web::json::value> latest(const std::string& serial,
                                         const std::function<bool(const web::json::value&)>& wanted,
                                         std::chrono::milliseconds patience = kPatience) {
    std::optional<web::json::value> found;
    int tick = 0;
    eventually(
        [&] {
          if (tick++ % 250 == 0) send(R"({"MessageID":2082})");
          const auto frames = ui.messages();
          for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (auto d = listed(*it, serial)) {
              if (wanted(*d)) found = d;
              break;
            }
          }
          return found.has_value();
        },
        patience);
    return found;
  }
  // Closes the connection before the agent ends.
  void close() { client_.reset(); }

  RecordingListener ui;

 private:
  // The client's own lines for an attempt that failed or a connection that closed.
  static bool attemptEnded(const std::string& line) {
    return line.starts_with("could not connect because") || line.starts_with("could not create connection") ||
           line == "Websocket Client Connection Closed";
  }

  std::shared_ptr<RecordingLogHub> logs_ = std::make_shared<RecordingLogHub>();
  std::shared_ptr<MapIpcSettings> settings_;
  std::unique_ptr<IIPCClientInterface> client_;
};

// Starts the agent program as it ships on the data root, its log in agent.log there, and
// runs the body with a UI client connected to it while this thread serves the testbed; the
// agent ends once the body has, while its hidraw requests are still answered. The body is
// not run when the agent made no certificate or the client never reached it.
inline void withAgent(const fs::path& data, const std::vector<std::string>& environment,
                      const std::function<void(AgentUiClient&)>& body) {
  const auto log = data / "agent.log";
  const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, log, environment);
  platform::sim::serve_while([&] {
    const AgentStopper stopper{agent, log};
    const auto ca = agentCertificate(data);
    ASSERT_FALSE(ca.empty()) << "the agent made no certificate\n" << platform::sim::tail_of(log);
    AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << platform::sim::tail_of(log);
    body(client);
  });
}

}  // namespace ulvor::ulvorlink::testing::agent_process
