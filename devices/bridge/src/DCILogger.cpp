#include "bridge/DCILogger.h"

#include <cstdio>
#include <vector>

#include "BridgeLog.h"

namespace ulvor::ulvorlink {

namespace {
constexpr const char* kContext = "DCILogger::message";
constexpr const char* kPrefix = "DCILog : ";
}  // namespace

DCILogger::DCILogger(warning_level_e level) : level_(level), logHub_(bridge::currentLogHub()) {}

void DCILogger::set_level(warning_level_e level) { level_ = level; }

int DCILogger::hubLevel(warning_level_e level) {
  switch (level) {
    case warning_level_e::Trace: return kLogTrace;
    case warning_level_e::Debug: return kLogDebug;
    case warning_level_e::Information: return kLogInfo;
    case warning_level_e::Warning: return kLogWarn;
    case warning_level_e::Error: return kLogError;
    case warning_level_e::Critical: return kLogException;
    default: return -1;
  }
}

void DCILogger::message(warning_level_e level, const char* format, va_list args) {
  const int hub = hubLevel(level);
  // The device library logs every step of every device: a line the hub drops is not formatted.
  if (hub < 0 || !logHub_ || !logHub_->isLogged(hub)) return;
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data());
  }
  logHub_->log(hub, kContext, kPrefix + text);
}

#define ULVOR_DCI_LOGGER_LEVEL(name, level)        \
  void DCILogger::name(const char* format, ...) {   \
    va_list args;                                   \
    va_start(args, format);                         \
    message(warning_level_e::level, format, args);  \
    va_end(args);                                   \
  }

ULVOR_DCI_LOGGER_LEVEL(trace, Trace)
ULVOR_DCI_LOGGER_LEVEL(debug, Debug)
ULVOR_DCI_LOGGER_LEVEL(info, Information)
ULVOR_DCI_LOGGER_LEVEL(warning, Warning)
ULVOR_DCI_LOGGER_LEVEL(error, Error)
ULVOR_DCI_LOGGER_LEVEL(critical, Critical)

#undef ULVOR_DCI_LOGGER_LEVEL

void make_dci_logger() {
  static const std::shared_ptr<DCILogger> instance = std::make_shared<DCILogger>(dci::Logger::warning_level_e::All);
  dci::GlobalLogger::set_logger(instance);
}

}  // namespace ulvor::ulvorlink
