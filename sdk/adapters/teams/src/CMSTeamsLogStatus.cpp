#include "TeamsBridge/CMSTeamsLogStatus.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "TeamsBridge/TeamsTimings.h"

namespace fs = std::filesystem;

namespace talv_sdk::teams_bridge {
namespace {

constexpr const char* kClass = "talv_sdk::teams_bridge::CMSTeamsLogStatus::";
constexpr const char* kPackagesFolder = "AppData/Local/Packages";
constexpr const char* kPackagePrefix = "MSTeams_";
constexpr const char* kLogFolder = "LocalCache/Microsoft/MSTeams/Logs";
constexpr const char* kLogFilePrefix = "MSTeams_";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The file's length in bytes, or 0 when it cannot be opened.
std::int64_t sizeOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file.is_open()) return 0;
  const auto end = file.tellg();
  return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

}  // namespace

CMSTeamsLogStatus::CMSTeamsLogStatus(std::shared_ptr<loghub::ILogHub> logHub) : m_logHub(std::move(logHub)) {
  log(loghub::LOG_INFO, "CMSTeamsLogStatus", __LINE__, "CMSTeamsLogStatus Constructor");
  InitializeStateTables();
  log(loghub::LOG_INFO, "CMSTeamsLogStatus", __LINE__, "CMSTeamsLogStatus Constructor - Ended");
}

void CMSTeamsLogStatus::InitializeStateTables() {
  m_mapSPNameForPresence.try_emplace(kTeamsSoftphoneName, std::make_shared<SPStateInfo>());
  m_mapPresenceNames = {
      {"Available", "Available"},       {"Busy", "Busy"},
      {"DoNotDisturb", "Do not disturb"}, {"BeRightBack", "Be right back"},
      {"Away", "Away"},                 {"OnThePhone", "On the phone"},
      {"InAMeeting", "In a meeting"},   {"Presenting", "Presenting"},
      {"Offline", "Offline"},
  };
}

std::string CMSTeamsLogStatus::NameOf(const std::string& token) const {
  const auto it = m_mapPresenceNames.find(token);
  return it == m_mapPresenceNames.end() ? std::string() : it->second;
}

std::string CMSTeamsLogStatus::GetMostRecentLogFilePath() {
  const char* profile = std::getenv("USERPROFILE");
  if (!profile) {
    log(loghub::LOG_INFO, "GetMostRecentLogFilePath", __LINE__, "Error: USERPROFILE environment variable not found.");
    return {};
  }
  const fs::path packages = fs::path(profile) / kPackagesFolder;
  std::string package;
  std::error_code ec;
  for (fs::directory_iterator it(packages, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const std::string name = it->path().filename().string();
    if (it->is_directory(typeError) && startsWith(name, kPackagePrefix)) {
      package = name;
      break;
    }
  }
  if (ec) {
    log(loghub::LOG_ERROR, "GetMostRecentLogFilePath", __LINE__,
        "Filesystem error while searching for MSTeams package: " + ec.message());
    return {};
  }
  if (package.empty()) {
    log(loghub::LOG_INFO, "GetMostRecentLogFilePath", __LINE__, "Error: MSTeams package not found.");
    return {};
  }

  const fs::path logFolder = packages / package / kLogFolder;
  fs::path newest;
  fs::file_time_type newestTime{};
  for (fs::directory_iterator it(logFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError) || !startsWith(it->path().filename().string(), kLogFilePrefix)) continue;
    const auto written = it->last_write_time(entryError);
    if (entryError) continue;
    if (newest.empty() || written > newestTime) {
      newest = it->path();
      newestTime = written;
    }
  }
  if (ec) {
    log(loghub::LOG_ERROR, "GetMostRecentLogFilePath", __LINE__,
        "Filesystem error while reading log folder: " + ec.message());
    return {};
  }
  if (newest.empty()) {
    log(loghub::LOG_INFO, "GetMostRecentLogFilePath", __LINE__, "Error: No log files found in the directory.");
    return {};
  }
  return newest.string();
}

bool CMSTeamsLogStatus::OpenLogFileWithRetry(const std::string& path) {
  if (path.empty()) return false;
  if (path == m_currentLogPath && m_logStream.is_open()) return true;
  m_logStream.close();
  m_currentLogPath = path;
  const auto pause = GetTeamsTimings().openRetryPause;
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_logStream.clear();
    m_logStream.open(path, std::ios::binary);
    if (m_logStream.is_open()) return true;
    std::this_thread::sleep_for(pause);
  }
  log(loghub::LOG_ERROR, "OpenLogFileWithRetry", __LINE__, "Failed to open log file after retries: " + path);
  return false;
}

std::string CMSTeamsLogStatus::FetchSPPresenceFromLogsForTeams() {
  const std::string path = GetMostRecentLogFilePath();
  if (path.empty()) {
    log(loghub::LOG_INFO, "FetchSPPresenceFromLogsForTeams", __LINE__, "Log file Path Empty ");
    return {};
  }
  std::string presence;
  bool keepSearching = true;
  if (!OpenLogFileWithRetry(path)) return {};

  m_logStream.seekg(0, std::ios::end);
  const std::int64_t length = static_cast<std::int64_t>(m_logStream.tellg());
  if (length < kEndMargin) {
    m_initialScanDone = true;
  } else {
    const std::int64_t end = length - kEndMargin;
    std::int64_t window = kWindow;
    std::vector<char> buffer(static_cast<std::size_t>(kWindow) + 1);
    while (keepSearching) {
      const std::int64_t blockStart = end < window ? 0 : end - window;
      std::fill(buffer.begin(), buffer.end(), '\0');
      m_logStream.clear();
      m_logStream.seekg(blockStart);
      m_logStream.read(buffer.data(), kWindow);
      m_logStream.clear();
      const std::string block(buffer.data());  // up to the first zero byte, as a C string
      m_presenceCallback(block, presence, keepSearching);
      if (!presence.empty()) {
        m_initialScanDone = true;
        break;
      }
      if (end > window) {
        window += kWindow;
      } else {
        m_initialScanDone = true;
        break;
      }
    }
  }
  m_logStream.close();
  return NameOf(presence);
}

std::string CMSTeamsLogStatus::FetchSPPresenceAndCallStatesFromLogsForTeams() {
  const std::string path = GetMostRecentLogFilePath();
  if (path.empty()) {
    log(loghub::LOG_INFO, "FetchSPPresenceAndCallStatesFromLogsForTeams", __LINE__, "Log file Path Empty ");
    return {};
  }
  std::string presence;
  const std::int64_t size = sizeOf(path);
  if (path != m_currentLogPath || size < m_readPosition) {
    m_readPosition = 0;
    log(loghub::LOG_INFO, "FetchSPPresenceAndCallStatesFromLogsForTeams", __LINE__, "Log file Path updated " + path);
    m_currentLogPath = path;
  }
  if (!OpenLogFileWithRetry(path)) return {};

  m_logStream.seekg(0, std::ios::end);
  const std::int64_t length = static_cast<std::int64_t>(m_logStream.tellg());
  if (length >= kEndMargin) {
    const std::int64_t end = length - kEndMargin;
    const std::int64_t start = m_readPosition != 0 ? m_readPosition : (end < kWindow ? 0 : end - kWindow);
    m_logStream.clear();
    m_logStream.seekg(start);
    std::int64_t position = start;
    std::string line;
    bool keepSearching = true;
    while (std::getline(m_logStream, line)) {
      if (m_logStream.eof()) {
        // Teams is still writing this line: read it whole on the next pass.
        log(loghub::LOG_WARN, "FetchSPPresenceAndCallStatesFromLogsForTeams", __LINE__,
            "Partial line detected at end of file, deferring re-read.");
        m_readPosition = position;
        break;
      }
      position += static_cast<std::int64_t>(line.size()) + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) {
        m_presenceCallback(line, presence, keepSearching);
        m_lineCallback(line);
      }
      m_readPosition = position;
    }
  }
  m_logStream.close();
  m_logStream.clear();

  if (presence.empty()) {
    const auto record = m_mapSPNameForPresence.find(kTeamsSoftphoneName);
    if (record != m_mapSPNameForPresence.end() && record->second && !record->second->presence.empty()) {
      presence = record->second->presence;
    }
  }
  return NameOf(presence);
}

void CMSTeamsLogStatus::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logHub) m_logHub->writeLog(type, std::string(kClass) + method, line, text);
}

}  // namespace talv_sdk::teams_bridge
