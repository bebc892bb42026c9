#pragma once
// Carries the device library's log lines into the agent's log: each line is expanded,
// marked "DCILog : " and written to the agent's log hub at the matching level. One
// instance per process, installed by make_dci_logger; any library thread may log.
#include <atomic>
#include <cstdarg>
#include <memory>

#include "CoreUtil/ILogHub.h"
#include "dci/common/logger.h"

namespace ulvor::ulvorlink {

class DCILogger : public dci::Logger {
 public:
  explicit DCILogger(warning_level_e level);
  void set_level(warning_level_e level) override;
  void trace(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void debug(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void warning(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void error(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void critical(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  // The hub level of a library level; -1 for a level that is not written.
  static int hubLevel(warning_level_e level);

 private:
  void message(warning_level_e level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

  std::atomic<warning_level_e> level_;
  std::shared_ptr<ILogHub> logHub_;
};

// Creates the process's DCILogger on the first call and installs it in the library on
// every call.
void make_dci_logger();

}  // namespace ulvor::ulvorlink
