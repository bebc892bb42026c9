#include "platform/sim/process_status.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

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

std::map<std::string, std::string> heldMemoryOnly() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string kept = options && *options ? std::string(options) + ":" : std::string();
  return {{"ASAN_OPTIONS", kept + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
}

}  // namespace ulvor::platform::sim
