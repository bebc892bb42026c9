#include "LogHub/CLogHub.h"

#include <utility>

#include <spdlog/spdlog.h>
#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "LogHub/LogQueueSink.h"
#include "platform/logfile/private_log_sink.h"
#include "platform/folders/known_folders.h"
#include "platform/savefile/save_file.h"

namespace talv_sdk::loghub {
namespace {

// The library's registry knows the SDK log by this name; a second logger of the same
// name is refused, which keeps one SDK log per process.
constexpr const char* kLoggerName = "talvsdk";
constexpr std::size_t kMaxFileSize = 5 * 1024 * 1024;
constexpr std::size_t kMaxFiles = 3;
// Only a full queue makes a writer wait.
constexpr std::size_t kMaxQueued = 8192;
constexpr const char* kLinePattern = "%Y-%m-%d :%H:%M:%S.%e:%v";

const char* typeName(LogTypes type) {
  switch (type) {
    case LOG_DEBUG: return "LOG_DEBUG";
    case LOG_INFO: return "LOG_INFO";
    case LOG_WARN: return "LOG_WARN";
    case LOG_ERROR: return "LOG_ERROR";
    case LOG_FATAL: return "LOG_FATAL";
    case LOG_EXP: return "LOG_EXP";
  }
  return "";
}

bool isKnownType(LogTypes type) { return type >= LOG_DEBUG && type <= LOG_EXP; }

namespace sf = ulvor::platform::savefile;

}  // namespace

LogTypes CLogHub::levelFromText(const std::string& levelText) {
  static const std::pair<const char*, LogTypes> kLevels[] = {
      {"Debug", LOG_DEBUG}, {"Info", LOG_INFO},   {"Warn", LOG_WARN},
      {"Error", LOG_ERROR}, {"Fatal", LOG_FATAL}, {"Exp", LOG_EXP},
  };
  for (const auto& [text, level] : kLevels) {
    if (levelText == text) return level;
  }
  return LOG_DEBUG;
}

CLogHub::CLogHub(const std::string& logName, bool enabled, const std::string& levelText)
    : m_enabled(enabled), m_level(levelFromText(levelText)) {
  const std::filesystem::path folder =
      ulvor::platform::folders::knownFolder("PROGRAMDATA") / "TALVSDK" / "SDKCore" / "Logs";
  m_logFolder = folder.string() + "/";
  m_logFilePath = m_logFolder + logName + ".log";
  std::error_code ignored;
  std::filesystem::create_directory(folder, ignored);
  // The log holds softphones' input as it came: the user's alone, whatever the umask.
  sf::makePrivateFolder(folder);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file(ignored)) sf::tightenPrivateFile(entry.path());
  }
  try {
    // Refuses, without waiting on it, a FIFO, a folder or a device in the log's place.
    auto file = std::make_shared<ulvor::platform::logfile::PrivateLogSink>(m_logFilePath, kMaxFileSize, kMaxFiles);
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<LogQueueSink>(file, kMaxQueued));
    // Refuses a second logger of the name.
    spdlog::initialize_logger(logger);
    // Every line is flushed after it, whatever came before: a reader of the file (a user,
    // a support tool) sees each line as it happens. The queue's worker does the flush.
    logger->flush_on(spdlog::level::trace);
    spdlog::set_level(static_cast<spdlog::level::level_enum>(m_level));
    spdlog::set_pattern(kLinePattern, spdlog::pattern_time_type::local);
    spdlog::set_default_logger(logger);
    std::lock_guard lock(m_loggerMutex);
    m_logger = std::move(logger);
    m_initialised.store(true);
  } catch (const std::exception& e) {
    // The program runs on without its log; one write, so that no other thread splits the line,
    // which names the program as the other lines on its standard error do.
    std::cerr << std::string(program_invocation_short_name) + ": cannot open the SDK log " + m_logFilePath + ": " +
                     e.what() + "; it runs without its log\n"
              << std::flush;
  }
}

CLogHub::~CLogHub() = default;

void CLogHub::writeLog(LogTypes type, const std::string& text) const {
  if (!m_enabled.load(std::memory_order_relaxed) || text.empty()) return;
  std::string line = typeName(type);
  line += ':';
  line += text;
  write(type, line);
}

void CLogHub::writeLog(LogTypes type, const std::string& function, std::int32_t line,
                       const std::string& text) const {
  if (!m_enabled.load(std::memory_order_relaxed) || text.empty() || function.empty()) return;
  std::string out = typeName(type);
  out += ':';
  out += std::to_string(static_cast<long>(::gettid()));
  out += ':';
  out += function;
  out += ":line ";
  out += std::to_string(line);
  out += ':';
  out += text;
  write(type, out);
}

void CLogHub::write(LogTypes type, const std::string& line) const {
  if (!m_initialised.load() || !isKnownType(type)) return;
  const auto logger = this->logger();
  if (!logger) return;
  const auto level = static_cast<spdlog::level::level_enum>(type);
  // The string_view form logs the text as it is; a "{}" in a softphone's name stays text.
  logger->log(level, spdlog::string_view_t(line.data(), line.size()));
}

void CLogHub::resetLogHub() {
  m_initialised.store(false);
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(m_loggerMutex);
    logger = std::exchange(m_logger, nullptr);
  }
  if (logger) {
    logger->flush();
    spdlog::shutdown();
    // The registry no longer holds the logger, but a writer on another thread may still;
    // the queue is written out and its worker gone before this returns.
    for (const auto& sink : logger->sinks()) {
      if (auto queue = std::dynamic_pointer_cast<LogQueueSink>(sink)) queue->stop();
    }
  }
}

void CLogHub::setLoggingEnabled(bool enabled) { m_enabled.store(enabled); }

bool CLogHub::isLogged(LogTypes type) const {
  if (!m_enabled.load(std::memory_order_relaxed) || !m_initialised.load() || !isKnownType(type)) return false;
  const auto logger = this->logger();
  return logger && logger->should_log(static_cast<spdlog::level::level_enum>(type));
}

std::shared_ptr<spdlog::logger> CLogHub::logger() const {
  std::lock_guard lock(m_loggerMutex);
  return m_logger;
}

}  // namespace talv_sdk::loghub
