#pragma once
// The call-control SDK's one log, shared by every SDK component as a
// std::shared_ptr<ILogHub>. Both writeLog forms may be called from any thread.
#include <cstdint>
#include <string>

namespace talv_sdk::loghub {

// A line's type; the enumerator's name is the type text written into the line.
enum LogTypes : std::int32_t {
  LOG_DEBUG = 0,
  LOG_INFO = 1,
  LOG_WARN = 2,
  LOG_ERROR = 3,
  LOG_FATAL = 4,
  LOG_EXP = 5,
};

class ILogHub {
 public:
  virtual ~ILogHub() = default;
  // "<type>:<text>"
  virtual void writeLog(LogTypes type, const std::string& text) const = 0;
  // "<type>:<thread id>:<function>:line <line>:<text>"
  virtual void writeLog(LogTypes type, const std::string& function, std::int32_t line,
                        const std::string& text) const = 0;
  virtual void resetLogHub() = 0;
  virtual void setLoggingEnabled(bool enabled) = 0;
  // False when a line of this type would be dropped (logging off, or the type below the
  // log's level), so a caller can skip building its text. A hub that cannot tell
  // answers true.
  virtual bool isLogged(LogTypes type) const {
    (void)type;
    return true;
  }
};

}  // namespace talv_sdk::loghub
