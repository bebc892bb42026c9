#include "CoreUtil/CLogHub.h"

#include <errno.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/IOCCManager.h"
#include "platform/folders/known_folders.h"
#include "platform/logfile/private_log_sink.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink {
namespace {

constexpr std::size_t kMaxLogFileBytes = 5 * 1024 * 1024;
constexpr std::size_t kRotatedLogFiles = 3;
constexpr const char* kLinePattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%^%l] [%t] %v%$";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kResponseMarker = "Rest->Response";
constexpr std::size_t kResponseMarkerLength = 14;

// Index: the level number of a call (0 to 6). Off as a call level writes at info.
constexpr spdlog::level::level_enum kCallLevels[] = {
    spdlog::level::trace, spdlog::level::debug, spdlog::level::info,     spdlog::level::warn,
    spdlog::level::err,   spdlog::level::critical, spdlog::level::info,
};

struct ThresholdName {
  const char* name;
  spdlog::level::level_enum threshold;
};

constexpr ThresholdName kThresholds[] = {
    {"TRACE", spdlog::level::trace}, {"DEBUG", spdlog::level::debug},
    {"INFO", spdlog::level::info},   {"WARN", spdlog::level::warn},
    {"ERROR", spdlog::level::err},   {"EXCEPTION", spdlog::level::critical},
    {"OFF", spdlog::level::off},
};

// The files an earlier run left, rotated ones included, and the agent's own log folder (a
// configured folder may hold what is not the agent's, and keeps its modes). What stands in
// their place and is no regular file is not the agent's to change.
void tightenLogFiles(const std::filesystem::path& log, std::size_t rotated, bool ownFolder) {
  namespace sf = platform::savefile;
  if (ownFolder) sf::makePrivateFolder(log.parent_path());
  sf::tightenPrivateFile(log);
  for (std::size_t i = 1; i <= rotated; ++i) {
    sf::tightenPrivateFile(platform::logfile::PrivateLogSink::rotatedName(log, i));
  }
}

// The log file's sink, or why the file cannot be the log: its folder cannot be made, what
// stands in its place is no regular file (never opened: a FIFO would wait for a reader, a
// device would take the lines), or this user may not write it.
struct LogFile {
  std::shared_ptr<spdlog::sinks::sink> sink;
  std::string cause;
};

LogFile openLogFile(const std::filesystem::path& file) {
  if (file.empty()) return {nullptr, "no log file is named"};
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return {nullptr, "cannot make the folder " + file.parent_path().string() + ": " + ec.message()};
  try {
    // The log holds what peers sent as it came: the user's alone, whatever the umask.
    return {std::make_shared<platform::logfile::PrivateLogSink>(file, kMaxLogFileBytes, kRotatedLogFiles), {}};
  } catch (const std::exception& e) {
    return {nullptr, e.what()};
  }
}

spdlog::level::level_enum thresholdOf(const std::string& name) {
  for (const auto& t : kThresholds)
    if (name == t.name) return t.threshold;
  return spdlog::level::off;
}

}  // namespace

CLogHub::CLogHub()
    : configFileData_(IOCCManager::Resolve<IConfigFileData>()), fileManager_(ICoreUtils::getFileManager()) {}

CLogHub::~CLogHub() {
  if (fileManager_ && fileManager_->IsOpen()) fileManager_->CloseFile();
}

std::shared_ptr<spdlog::logger> CLogHub::loggerFor(int level) const {
  if (!ready_.load(std::memory_order_acquire)) return nullptr;
  if (static_cast<unsigned>(level) > static_cast<unsigned>(kLogOff)) return nullptr;
  return spdlog::get(configFileData_->get("project_name"));
}

bool CLogHub::isLogged(int level) const {
  try {
    const auto logger = loggerFor(level);
    return logger && logger->should_log(kCallLevels[level]);
  } catch (const std::exception&) {
    return false;
  }
}

void CLogHub::log(int level, const std::string& context, const std::string& text) {
  try {
    if (text.empty() || context.empty()) return;
    const auto logger = loggerFor(level);
    if (!logger) return;
    const auto spdLevel = kCallLevels[level];
    // A line below the threshold is not built.
    if (logger->should_log(spdLevel)) {
      const auto colon = context.rfind(':');
      const std::string method = colon == std::string::npos ? context : context.substr(colon + 1);
      const std::string line = method + " : " + formatResponse(text);
      // As plain text, never as a format string: braces in the text stay as they are.
      logger->log(spdLevel, spdlog::string_view_t(line));
    }
    // A line is flushed at once when it is at least as severe as the one before it.
    spdlog::flush_on(spdLevel);
  } catch (const std::exception&) {
    // Logging never fails towards its caller; the line is lost.
  }
}

std::string CLogHub::formatResponse(const std::string& text) {
  try {
    if (text.size() < kResponseMarkerLength || text.find(kResponseMarker) == std::string::npos)
      return text;
    const auto lineEnd = text.find("\r\n");
    const std::string head = lineEnd == std::string::npos ? std::string() : text.substr(0, lineEnd);
    const auto brace = text.find('{');
    const std::string body = brace == std::string::npos ? std::string() : text.substr(brace);
    if (head.empty() && body.empty()) return "Unable to format response";
    return head + body;
  } catch (const std::system_error& e) {
    return e.what();
  } catch (const std::bad_exception& e) {
    return e.what();
  }
}

void CLogHub::configure() {
  const std::string projectName = configFileData_->get("project_name");
  const std::string output = configFileData_->get("log_output");
  const std::string level = configFileData_->get("log_level");
  std::shared_ptr<spdlog::logger> logger;
  if (output == "FILE") {
    Initalize(configFileData_->get("log_filepath"), configFileData_->get("log_filename"));
    auto file = openLogFile(logFileName_);
    if (!file.sink) {
      // A log the agent cannot open keeps it from nothing else: its lines go to standard
      // error, where the service manager's journal takes them.
      std::cerr << program_invocation_short_name << " cannot open its log " << logFileName_ << " (" << file.cause
                << "); it logs to standard error." << std::endl;
      file.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
      logFileName_.clear();
    }
    logger = std::make_shared<spdlog::logger>(projectName, std::move(file.sink));
    // Raises for a second logger of the project name.
    spdlog::initialize_logger(logger);
    ready_.store(true, std::memory_order_release);
  } else if (output == "CONSOLE") {
    ready_.store(true, std::memory_order_release);
    logger = spdlog::stdout_color_mt(projectName, spdlog::color_mode::automatic);
  } else {
    return;  // the configuration data admits no other output
  }
  logger->set_level(thresholdOf(level));
  logger->set_formatter(
      std::make_unique<spdlog::pattern_formatter>(kLinePattern, spdlog::pattern_time_type::local, kLineEnd));
  logger_ = std::move(logger);
}

bool CLogHub::Initalize(std::string_view logFolder, const std::string& logFileName) {
  try {
    if (logFileName.empty()) return false;
    std::filesystem::path folder =
        logFolder.empty()
            ? ulvor::platform::folders::agentDataFolder() / "Logs" / "Logs" / ""
            : std::filesystem::path(logFolder);
    fileManager_->createDirectory(folder.string());  // an existing folder is fine
    // Joined as a path: a folder given without a trailing separator still holds the file.
    logFileName_ = (folder / (logFileName + ".log")).string();
    tightenLogFiles(logFileName_, kRotatedLogFiles, logFolder.empty());
    ready_.store(true, std::memory_order_release);
    return true;
  } catch (const std::system_error& e) {
    log(kLogException, "ulvor::ulvorlink::CLogHub::Initalize", e.what());
    return false;
  }
}

std::string CLogHub::logFileName() const { return logFileName_; }

}  // namespace ulvor::ulvorlink
