#include "platform/sim/process_status.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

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

namespace {

// The user and kernel time a stat file of /proc says its process or thread has used.
std::chrono::duration<double> statCpuTime(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name, in parentheses, may hold spaces: the fields are counted after it.
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  // utime and stime are the 14th and 15th fields; the state, the third, comes first here.
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (!(fields >> user >> system)) return {};
  return std::chrono::duration<double>(static_cast<double>(user + system) /
                                       static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

}  // namespace

std::chrono::duration<double> cpuTime(pid_t pid) { return statCpuTime("/proc/" + std::to_string(pid) + "/stat"); }

std::optional<std::chrono::duration<double>> threadCpuTime(pid_t pid, std::string_view name) {
  std::optional<std::chrono::duration<double>> used;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string named;
    if (std::getline(comm, named) && named == name)
      used = used.value_or(std::chrono::duration<double>{}) + statCpuTime(it->path() / "stat");
  }
  return used;
}

std::map<std::string, std::string> heldMemoryOnly() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string kept = options && *options ? std::string(options) + ":" : std::string();
  return {{"ASAN_OPTIONS", kept + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
}

}  // namespace ulvor::platform::sim
