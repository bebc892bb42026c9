#pragma once
// talv-sdk-host as a child process with the test's environment, some variables replaced
// (the shared ChildProgram), and the lines the host itself printed before "ready".
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "UiBridge/CWebSocketServer.h"
#include "UiTestSupport.h"
#include "platform/sim/child_program.h"

namespace sdk_host_test {

using uibridge_test::kWaitLimit;

// A patient bound on the host's start-up, generous for the sanitizer builds.
constexpr auto kPatience = std::chrono::seconds(60);

// A stop waits kStopCloseWaitMs for the clients' closing handshakes, which a client that never
// reads leaves unanswered; the rest of a stop is short. Whatever a client left queued, the host
// ends within that wait and a few seconds more, where one that handles all a flood left queued
// takes minutes.
constexpr auto kUsualStop = std::chrono::milliseconds(talv_sdk::uibridge::kStopCloseWaitMs) + std::chrono::seconds(10);

class HostProcess : public ulvor::platform::sim::ChildProgram {
 public:
  HostProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables = {})
      : ChildProgram(TALV_SDK_HOST_PATH, arguments, variables) {}
  // The host's program at `program` (the build's, or where a user reaches it), run as `user`
  // when one is given, its standard error where `errors` says.
  HostProcess(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& variables, std::optional<user_t> user, errors_t errors)
      : ChildProgram(program, arguments, variables, user, errors) {}

  // True once the host printed "ready"; the listener's unsynchronised output may precede
  // it on the same line.
  bool waitReady() { return wait_for_line_ending("ready", kPatience); }
  // The host's own lines (the made certificate) before "ready": the web call-control
  // listener's TLS set-up lines on standard output, from several threads at once, do not
  // count.
  std::vector<std::string> linesBeforeReady() const {
    std::vector<std::string> before;
    for (const auto& line : lines()) {
      if (line.size() >= 5 && line.compare(line.size() - 5, 5, "ready") == 0) break;
      if (line.rfind("Made a ", 0) == 0) before.push_back(line);
    }
    return before;
  }
  // The lines of the websocket library's own loggers ("[2026-12-28 12:00:00] [error] ...")
  // or the texts it logs when a connection or a server ends: its lines go into the log.
  std::vector<std::string> websocketLibraryLines() const {
    static const std::regex form(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[)");
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      bool library = std::regex_search(line, form);
      for (const char* text : {"Error getting remote endpoint", "handle_accept error", "async_shutdown error"})
        library = library || line.find(text) != std::string::npos;
      if (library) found.push_back(line);
    }
    return found;
  }
};

}  // namespace sdk_host_test
