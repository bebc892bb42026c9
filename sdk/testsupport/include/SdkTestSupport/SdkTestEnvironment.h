#pragma once
// A private machine for one test: PROGRAMDATA, LOCALAPPDATA and PROGRAMFILES, the
// registry root and the proc folder all point into a fresh temporary folder of its own,
// removed again (with the variables restored) when the object goes. Build it before any
// thread starts: it sets environment variables.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/process_list.h"
#include "platform/registry/registry.h"
#include "platform/sim/temp_folder.h"

namespace sdk_test {

class SdkTestEnvironment {
 public:
  SdkTestEnvironment() : m_folder("ulvor-sdk-test"), m_root(m_folder.path()) {
    // Open to the other user a test may run a program as (its home lies below).
    namespace fs = std::filesystem;
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::filesystem::create_directories(m_root / "proc");
    setVariable("PROGRAMDATA", m_root / "ProgramData");
    setVariable("LOCALAPPDATA", m_root / "LocalAppData");
    setVariable("PROGRAMFILES", m_root / "ProgramFiles");
    setVariable("ULVOR_REGISTRY_ROOT", m_root / "Registry");
    ulvor::platform::processes::setProcRoot(m_root / "proc");
    writeSecureIpcSettings("");
  }
  ~SdkTestEnvironment() {
    ulvor::platform::processes::setProcRoot({});
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    // The secure IPC channel's objects outlive their server by design; not the test's.
    std::filesystem::remove("/dev/shm/" + secureIpcSharedMemoryName(), ec);
    std::filesystem::remove("/dev/shm/" + secureIpcMutexName(), ec);
  }
  SdkTestEnvironment(const SdkTestEnvironment&) = delete;
  SdkTestEnvironment& operator=(const SdkTestEnvironment&) = delete;

  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path programData() const { return m_root / "ProgramData"; }
  std::filesystem::path sdkLogFile(const std::string& logName) const {
    return programData() / "TALVSDK" / "SDKCore" / "Logs" / (logName + ".log");
  }

  void setVariable(const std::string& name, const std::filesystem::path& value) {
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unsetVariable(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name.c_str());
  }

  // The secure IPC channel's settings file for this test: shared-memory names of its
  // own, made of its folder's unique name (the plain and sanitizer suites, and runs in
  // other PID namespaces, share the machine's shared memory), plus `extraLines`.
  void writeSecureIpcSettings(const std::string& extraLines) {
    const auto folder = programData() / "TALVSDK" / "SDKCore";
    std::filesystem::create_directories(folder);
    const auto file = folder / "secureipc.conf";
    std::ofstream(file) << "SharedMemoryName = " << secureIpcSharedMemoryName() << "\n"
                        << "MutexName = " << secureIpcMutexName() << "\n"
                        << extraLines;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::string secureIpcSharedMemoryName() const { return "ulvor-sdk-ipc-" + m_root.filename().string(); }
  std::string secureIpcMutexName() const { return "ulvor-sdk-ipc-mutex-" + m_root.filename().string(); }

  // A running process of that executable name in the test's proc folder.
  void startProcess(int pid, const std::string& executable) {
    const auto folder = m_root / "proc" / std::to_string(pid);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "comm") << executable << '\n';
  }
  void stopProcess(int pid) { std::filesystem::remove_all(m_root / "proc" / std::to_string(pid)); }

 private:
  ulvor::platform::sim::TempFolder m_folder;
  std::filesystem::path m_root;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The log file's lines with the time stamp ("YYYY-MM-DD :HH:MM:SS.mmm:") cut off.
inline std::vector<std::string> logMessages(const std::filesystem::path& file) {
  constexpr std::size_t kStampLength = 25;
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
  return out;
}

// The message with its thread id field ("<type>:<tid>:") replaced by "<type>:TID:".
inline std::string withoutThreadId(const std::string& message) {
  const auto first = message.find(':');
  if (first == std::string::npos) return message;
  const auto second = message.find(':', first + 1);
  if (second == std::string::npos) return message;
  return message.substr(0, first + 1) + "TID" + message.substr(second);
}

}  // namespace sdk_test
