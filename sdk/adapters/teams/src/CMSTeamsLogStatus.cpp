#include "TeamsBridge/CMSTeamsLogStatus.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "TeamsBridge/TeamsTimings.h"
#include "platform/savefile/read_file.h"

namespace fs = std::filesystem;
namespace savefile = ulvor::platform::savefile;

namespace talv_sdk::teams_bridge {
namespace {

constexpr const char* kClass = "talv_sdk::teams_bridge::CMSTeamsLogStatus::";
constexpr const char* kPackagesFolder = "AppData/Local/Packages";
constexpr const char* kPackagePrefix = "MSTeams_";
constexpr const char* kLogFolder = "LocalCache/Microsoft/MSTeams/Logs";
constexpr const char* kLogFilePrefix = "MSTeams_";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Reads up to count bytes at offset; the count read, short at the end of the file or on
// an error.
std::size_t readAt(int fd, char* buffer, std::size_t count, std::int64_t offset) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        ::pread(fd, buffer + got, count - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

CMSTeamsLogStatus::CMSTeamsLogStatus(std::shared_ptr<loghub::ILogHub> logHub) : m_logHub(std::move(logHub)) {
  log(loghub::LOG_INFO, "CMSTeamsLogStatus", __LINE__, "CMSTeamsLogStatus Constructor");
  InitializeStateTables();
  log(loghub::LOG_INFO, "CMSTeamsLogStatus", __LINE__, "CMSTeamsLogStatus Constructor - Ended");
}

CMSTeamsLogStatus::~CMSTeamsLogStatus() = default;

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
  if (path == m_currentLogPath && m_logFile) return true;
  m_logFile.reset();
  m_currentLogPath = path;
  const auto pause = GetTeamsTimings().openRetryPause;
  std::string reason;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto file = std::make_unique<savefile::OpenedKeptFile>(path);
    if (file->opened()) {
      m_logFile = std::move(file);
      return true;
    }
    if (file->outcome() == savefile::KeptFile::Outcome::Damaged) {
      // What stands there is no log (a FIFO, a device): trying again changes nothing.
      savefile::KeptFile damaged;
      damaged.outcome = file->outcome();
      damaged.reason = file->reason();
      log(loghub::LOG_ERROR, "OpenLogFileWithRetry", __LINE__, savefile::whyNotRead(path, damaged));
      return false;
    }
    reason = file->reason();
    std::this_thread::sleep_for(pause);
  }
  log(loghub::LOG_ERROR, "OpenLogFileWithRetry", __LINE__,
      "Failed to open log file after retries: " + path + (reason.empty() ? "" : " (" + reason + ")"));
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

  const auto length = static_cast<std::int64_t>(m_logFile->size());
  if (length < kEndMargin) {
    m_initialScanDone = true;
  } else {
    const std::int64_t end = length - kEndMargin;
    std::int64_t window = kWindow;
    std::vector<char> buffer(static_cast<std::size_t>(kWindow) + 1);
    while (keepSearching) {
      const std::int64_t blockStart = end < window ? 0 : end - window;
      std::fill(buffer.begin(), buffer.end(), '\0');
      readAt(m_logFile->descriptor(), buffer.data(), static_cast<std::size_t>(kWindow), blockStart);
      const std::string block(buffer.data());  // up to the first zero byte, as a C string
      m_presenceCallback(block, presence, keepSearching);
      if (!presence.empty()) {
        m_initialScanDone = true;
        break;
      }
      if (end > window && window < kScanLimit) {
        window += kWindow;
      } else {
        if (end > window) {
          log(loghub::LOG_INFO, "FetchSPPresenceFromLogsForTeams", __LINE__,
              "No presence in the last " + std::to_string(window) + " bytes of " + path +
                  "; the scan looks no further back");
        }
        m_initialScanDone = true;
        break;
      }
    }
  }
  m_logFile.reset();
  return NameOf(presence);
}

std::string CMSTeamsLogStatus::FetchSPPresenceAndCallStatesFromLogsForTeams() {
  constexpr const char* kMethod = "FetchSPPresenceAndCallStatesFromLogsForTeams";
  const std::string path = GetMostRecentLogFilePath();
  if (path.empty()) {
    log(loghub::LOG_INFO, kMethod, __LINE__, "Log file Path Empty ");
    return {};
  }
  std::string presence;
  if (path != m_currentLogPath) {
    m_readPosition = 0;
    m_passingOverLine = false;
    log(loghub::LOG_INFO, kMethod, __LINE__, "Log file Path updated " + path);
    m_currentLogPath = path;
  }
  if (!OpenLogFileWithRetry(path)) return {};
  const auto length = static_cast<std::int64_t>(m_logFile->size());
  if (length < m_readPosition) {
    m_readPosition = 0;
    m_passingOverLine = false;
    log(loghub::LOG_INFO, kMethod, __LINE__, "Log file Path updated " + path);
  }

  if (length >= kEndMargin) {
    const int fd = m_logFile->descriptor();
    const std::int64_t end = length - kEndMargin;
    std::int64_t start = m_readPosition != 0 ? m_readPosition : (end < kWindow ? 0 : end - kWindow);
    if (length - start > kPassLimit) {
      const std::int64_t newest = length - kPassLimit;
      log(loghub::LOG_WARN, kMethod, __LINE__,
          "Teams' log grew by " + std::to_string(length - start) + " bytes since the last pass; only its last " +
              std::to_string(kPassLimit) + " bytes are read, " + std::to_string(newest - start) +
              " bytes are passed over");
      // The newest part starts inside a line unless the byte before it ends one.
      char before = 0;
      m_passingOverLine = readAt(fd, &before, 1, newest - 1) != 1 || before != '\n';
      start = newest;
    }
    std::vector<char> chunk(64 * 1024);
    std::string line;
    bool passingOver = m_passingOverLine;
    bool keepSearching = true;
    std::int64_t position = start;   // the next byte to read
    std::int64_t lineStart = start;  // where the line being read began
    while (position < length) {
      const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length - position, std::ssize(chunk)));
      const std::size_t got = readAt(fd, chunk.data(), wanted, position);
      if (got == 0) break;
      std::size_t at = 0;
      while (at < got) {
        const auto* feed = static_cast<const char*>(std::memchr(chunk.data() + at, '\n', got - at));
        const std::size_t pieceEnd = feed ? static_cast<std::size_t>(feed - chunk.data()) : got;
        if (!passingOver) {
          if (line.size() + (pieceEnd - at) > kLineLimit) {
            log(loghub::LOG_WARN, kMethod, __LINE__,
                "A line of " + path + " at byte " + std::to_string(lineStart) + " is longer than " +
                    std::to_string(kLineLimit) + " bytes and is passed over");
            passingOver = true;
            line.clear();
          } else {
            line.append(chunk.data() + at, pieceEnd - at);
          }
        }
        if (!feed) break;
        if (!passingOver) HandOn(line, presence, keepSearching);
        passingOver = false;
        line.clear();
        at = pieceEnd + 1;
        lineStart = position + static_cast<std::int64_t>(at);
        m_readPosition = lineStart;
      }
      position += static_cast<std::int64_t>(got);
    }
    m_passingOverLine = passingOver;
    if (passingOver) {
      // What was passed over of the line is never read again.
      m_readPosition = position;
    } else if (position > lineStart) {
      // Teams is still writing this line: read it whole on the next pass.
      log(loghub::LOG_WARN, kMethod, __LINE__, "Partial line detected at end of file, deferring re-read.");
      m_readPosition = lineStart;
    }
  }
  m_logFile.reset();

  if (presence.empty()) {
    const auto record = m_mapSPNameForPresence.find(kTeamsSoftphoneName);
    if (record != m_mapSPNameForPresence.end() && record->second && !record->second->presence.empty()) {
      presence = record->second->presence;
    }
  }
  return NameOf(presence);
}

void CMSTeamsLogStatus::HandOn(std::string& line, std::string& presence, bool& keepSearching) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return;
  m_presenceCallback(line, presence, keepSearching);
  m_lineCallback(line);
}

void CMSTeamsLogStatus::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logHub) m_logHub->writeLog(type, std::string(kClass) + method, line, text);
}

}  // namespace talv_sdk::teams_bridge
