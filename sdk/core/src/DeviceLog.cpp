/*
 * Passes the device library's printf-style log calls on to the SDK's log hub. Each level method
 * packs its variable arguments for write(), which drops a message below the threshold, formats the
 * rest and hands the line over under the hub's type. The threshold is atomic, so set_level() can
 * run while other threads log.
 */
#include "DeviceLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace talv::callcontrol::sdk {
namespace {

using Level = ulvor::dci::Logger::warning_level_e;
using talv_sdk::loghub::LogTypes;

constexpr const char* kFunction = "ulvor::dci";

// Hands a log call's arguments on to write().
#define FORWARD(level, type)              \
  do {                                    \
    std::va_list args;                    \
    va_start(args, format);               \
    write(level, type, format, args);     \
    va_end(args);                         \
  } while (false)

class DeviceLog final : public ulvor::dci::Logger {
 public:
  explicit DeviceLog(std::shared_ptr<talv_sdk::loghub::ILogHub> log) : m_log(std::move(log)) {}
  void set_level(Level level) override { m_level = level; }
  // Trace and debug both become LOG_DEBUG, so the hub's type no longer tells them apart; only the
  // threshold does.
  void trace(const char* format, ...) override { FORWARD(Level::Trace, talv_sdk::loghub::LOG_DEBUG); }
  void debug(const char* format, ...) override { FORWARD(Level::Debug, talv_sdk::loghub::LOG_DEBUG); }
  void info(const char* format, ...) override { FORWARD(Level::Information, talv_sdk::loghub::LOG_INFO); }
  void warning(const char* format, ...) override { FORWARD(Level::Warning, talv_sdk::loghub::LOG_WARN); }
  void error(const char* format, ...) override { FORWARD(Level::Error, talv_sdk::loghub::LOG_ERROR); }
  void critical(const char* format, ...) override { FORWARD(Level::Critical, talv_sdk::loghub::LOG_FATAL); }

 private:
  void write(Level level, LogTypes type, const char* format, std::va_list args) {
    // Relies on the enum's values rising with severity. At the initial Information level, a debug
    // call returns here before any formatting.
    if (static_cast<int>(level) < static_cast<int>(m_level.load())) return;
    char line[1024];
    // Writes at most 1023 characters and the terminator; the rest of a longer message is cut off.
    std::vsnprintf(line, sizeof line, format, args);
    m_log->writeLog(type, kFunction, 0, line);
  }

  const std::shared_ptr<talv_sdk::loghub::ILogHub> m_log;
  std::atomic<Level> m_level{Level::Information};
};

#undef FORWARD

}  // namespace

std::shared_ptr<ulvor::dci::Logger> MakeDeviceLog(std::shared_ptr<talv_sdk::loghub::ILogHub> log) {
  // No hub gives no logger, so write() can use m_log without a check.
  if (!log) return nullptr;
  return std::make_shared<DeviceLog>(std::move(log));
}

}  // namespace talv::callcontrol::sdk
