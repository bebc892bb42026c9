#include "platform/sim/process_status.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace ulvor::platform::sim {

std::size_t statusBytes(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string name = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name, 0) != 0) continue;
    const auto digits = line.find_first_of("0123456789", name.size());
    std::size_t kib = 0;
    if (digits == std::string::npos ||
        std::from_chars(line.data() + digits, line.data() + line.size(), kib).ec != std::errc())
      return 0;
    return kib * 1024;
  }
  return 0;
}

std::chrono::milliseconds processorTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  // The command's name, in parentheses, may hold spaces and parentheses itself; the fields
  // after its last parenthesis begin with the state, and user and kernel time are the 12th
  // and 13th of them, in clock ticks.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 0; i < 11 && fields >> field; ++i) {
  }
  long long user = 0;
  long long kernel = 0;
  if (!(fields >> user >> kernel)) return {};
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((user + kernel) * 1000 / (ticks > 0 ? ticks : 100));
}

std::map<std::string, std::string> heldMemoryOnly() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string kept = options && *options ? std::string(options) + ":" : std::string();
  return {{"ASAN_OPTIONS", kept + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
}

}  // namespace ulvor::platform::sim
