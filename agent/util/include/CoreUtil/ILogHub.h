#pragma once
// The agent's one logging interface. Any thread may log at any time; the
// implementation serialises its output. A line is dropped (never an error) before
// configure() has run, when the context or text is empty, or when the level is out of
// range.
#include <string>

namespace ulvor::ulvorlink {

// Levels of ILogHub::log and of the log_level configuration key; one scale.
enum LogLevel : int {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
  kLogException = 5,  // caught exceptions, with their text
  kLogOff = 6,        // as a threshold nothing is written; as a call's level, written at info
};

class ILogHub {
 public:
  virtual ~ILogHub() = default;
  // context is the caller's method name; only the part after its last ':' is written.
  virtual void log(int level, const std::string& context, const std::string& text) = 0;
  // False when a line of the level would be dropped (not configured, or below the
  // threshold), so a caller can skip building its text. A hub that cannot tell answers
  // true.
  virtual bool isLogged(int level) const {
    (void)level;
    return true;
  }
  // Creates the output from the start-up settings; called once per process.
  virtual void configure() = 0;
};

}  // namespace ulvor::ulvorlink
