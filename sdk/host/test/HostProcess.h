#pragma once
// talv-sdk-host as a child process with the test's environment, some variables replaced
// (the shared ChildProgram), and the lines the host itself printed before "ready".
#include <map>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/sim/child_program.h"

namespace sdk_host_test {

using uibridge_test::kWaitLimit;

class HostProcess : public ulvor::platform::sim::ChildProgram {
 public:
  HostProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables = {})
      : ChildProgram(TALV_SDK_HOST_PATH, arguments, variables) {}

  // True once the host printed "ready"; the listener's unsynchronised output may precede
  // it on the same line.
  bool waitReady() {
    return wait_for_line_ending("ready", std::chrono::seconds(60));
  }
  // The host's own lines (the made certificate) before "ready": the web call-control
  // listener writes its websocket library's access log and its TLS set-up lines on
  // standard output, from several threads at once, and those do not count.
  std::vector<std::string> linesBeforeReady() const {
    std::vector<std::string> before;
    for (const auto& line : lines()) {
      if (line.size() >= 5 && line.compare(line.size() - 5, 5, "ready") == 0) break;
      if (line.rfind("Made a ", 0) == 0) before.push_back(line);
    }
    return before;
  }
};

}  // namespace sdk_host_test
