#pragma once
// A sound server of the test's own: Debian's pulseaudio with a private runtime folder, no
// configuration of the machine's, no hardware modules and no idle exit, serving a null sink
// (test_sink, with its monitor source) and a null source (test_source) on a socket in a
// temporary folder. While the object lives PULSE_SERVER names it; the old value comes back
// afterwards. The constructor throws std::runtime_error when the server cannot start, so
// a test that needs it fails rather than skips. One owner thread.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ulvor::platform::sim {

class PrivatePulse {
 public:
  static constexpr const char* test_sink = "ulvor_test";
  static constexpr const char* test_source = "ulvor_test_source";

  PrivatePulse();
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // "unix:<folder>/native"
  const std::string& server() const { return server_; }

 private:
  void shut_down();

  std::filesystem::path folder_;
  std::string server_;
  pid_t pid_ = -1;
  std::optional<std::string> previous_;
};

}  // namespace ulvor::platform::sim
