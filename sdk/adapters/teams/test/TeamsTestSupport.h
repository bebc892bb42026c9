#pragma once
// A scripted Teams for the adapter's tests: a private USERPROFILE and APPDATA tree with
// Teams' package and log folders, log files that grow as Teams writes them, the
// language setting and the SDK's translation file.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "TeamsBridge/TeamsTimings.h"

namespace teams_test {

namespace fs = std::filesystem;

class ScriptedTeams {
 public:
  explicit ScriptedTeams(sdk_test::SdkTestEnvironment& env) : m_env(env) {
    env.setVariable("USERPROFILE", profile());
    env.setVariable("APPDATA", profile() / "AppData" / "Roaming");
  }

  fs::path profile() const { return m_env.root() / "profile"; }
  fs::path packages() const { return profile() / "AppData" / "Local" / "Packages"; }
  fs::path logFolder() const {
    return packages() / "MSTeams_8wekyb3d8bbwe" / "LocalCache" / "Microsoft" / "MSTeams" / "Logs";
  }
  // A log file of that name, created empty; its write time is `age` before now.
  fs::path createLog(const std::string& name, std::chrono::seconds age = std::chrono::seconds(0)) {
    fs::create_directories(logFolder());
    const fs::path file = logFolder() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    return file;
  }
  static void append(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
  }
  static void rewrite(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  void setLanguageSetting(const std::string& firstLine) {
    const fs::path folder = profile() / "AppData" / "Roaming" / "Microsoft" / "Teams";
    fs::create_directories(folder);
    std::ofstream(folder / "desktop-config.json") << firstLine;
  }
  fs::path languageSetting() const {
    return profile() / "AppData" / "Roaming" / "Microsoft" / "Teams" / "desktop-config.json";
  }
  void setTranslation(const std::string& xml) {
    const fs::path folder = m_env.root() / "ProgramFiles" / "TALV" / "TALVSDK" / "StateTranslation";
    fs::create_directories(folder);
    std::ofstream(folder / "MSTeamStates.dat") << xml;
  }

 private:
  sdk_test::SdkTestEnvironment& m_env;
};

// Teams' entries as it writes them.
inline std::string presenceEntry(const std::string& token) {
  return "2024-05-01T10:00:00.000Z Info Received Action: UserPresenceAction: {source: user, availability: " + token + "}\n";
}
inline std::string callEntry(const std::string& what, const std::string& id) {
  return "2024-05-01T10:00:01.000Z Info HfpVoipCallCoordinatorImpl: " + what + id + "\n";
}

// A sparse stretch of zero bytes, no line feed among them, added to the end of the file at
// once: gigabytes of one line that cost no disk.
inline void growBy(const fs::path& file, std::uintmax_t bytes) { fs::resize_file(file, fs::file_size(file) + bytes); }

// For its scope, the process may map no more than it maps now and 1 GiB: far above what
// the adapter reads in a pass, far below the gigabytes of a sparse log, so that a read
// that keeps such a log whole fails instead of filling the machine's memory.
class AddressSpaceBound {
 public:
  AddressSpaceBound() {
    ::getrlimit(RLIMIT_AS, &m_saved);
    std::uintmax_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit bound = m_saved;
    bound.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE)) + kHeadroom);
    m_ok = pages != 0 && ::setrlimit(RLIMIT_AS, &bound) == 0;
  }
  ~AddressSpaceBound() { ::setrlimit(RLIMIT_AS, &m_saved); }
  AddressSpaceBound(const AddressSpaceBound&) = delete;
  AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;
  bool ok() const { return m_ok; }

 private:
  static constexpr std::uintmax_t kHeadroom = std::uintmax_t{1} << 30;
  rlimit m_saved{};
  bool m_ok = false;
};

// Short waits for the adapter, restored afterwards.
class FastTeamsTimings {
 public:
  FastTeamsTimings() : m_saved(talv_sdk::teams_bridge::GetTeamsTimings()) {
    talv_sdk::teams_bridge::SetTeamsTimings({std::chrono::milliseconds(5), std::chrono::milliseconds(1)});
  }
  ~FastTeamsTimings() { talv_sdk::teams_bridge::SetTeamsTimings(m_saved); }

 private:
  talv_sdk::teams_bridge::TeamsTimings m_saved;
};

}  // namespace teams_test
