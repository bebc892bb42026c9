#pragma once
// The SDK log file: an asynchronous rotating file "<log name>.log" in the SDK's log
// folder under PROGRAMDATA. Lines are formatted on the caller's thread, queued, and
// written by one worker thread that the first line starts; only a full queue makes a
// caller wait.
// The SDK core constructs one at start-up and calls resetLogHub() at shutdown; a second
// instance before that reset stays silent. A log that cannot be opened (a FIFO, a folder
// or a device in its place, a file not ours to write) is never waited on: one line on
// standard error names it and why, and the instance stays silent. One removed later (its
// folder gone) is made anew at the next line; one that later cannot be written (a FIFO in its
// place) is said once and made again at a later line, the lines lost meanwhile counted and said.
// Texts are written as they are, never used as format strings.
#include <atomic>
#include <mutex>
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"

namespace spdlog {
class logger;
}

namespace talv_sdk::loghub {

class CLogHub : public ILogHub {
 public:
  // levelText: "Debug", "Info", "Warn", "Error", "Fatal" or "Exp" (exact); any other
  // text lets every type through.
  CLogHub(const std::string& logName, bool enabled, const std::string& levelText);
  ~CLogHub() override;
  CLogHub(const CLogHub&) = delete;
  CLogHub& operator=(const CLogHub&) = delete;

  void writeLog(LogTypes type, const std::string& text) const override;
  void writeLog(LogTypes type, const std::string& function, std::int32_t line,
                const std::string& text) const override;
  // Flushes, shuts the logging library down and drops the logger: this object writes
  // nothing afterwards, and a new CLogHub may be built.
  void resetLogHub() override;
  void setLoggingEnabled(bool enabled) override;
  bool isLogged(LogTypes type) const override;

  const std::string& logFilePath() const { return m_logFilePath; }
  const std::string& logFolder() const { return m_logFolder; }
  bool isInitialised() const { return m_initialised.load(); }

  // The threshold a level text gives.
  static LogTypes levelFromText(const std::string& levelText);

 private:
  void write(LogTypes type, const std::string& line) const;

  std::atomic<bool> m_enabled;
  LogTypes m_level;
  std::string m_logFilePath;
  std::string m_logFolder;
  std::shared_ptr<spdlog::logger> logger() const;
  // Guarded by a mutex rather than held in an atomic<shared_ptr>, whose lock bit
  // ThreadSanitizer cannot follow.
  mutable std::mutex m_loggerMutex;
  std::shared_ptr<spdlog::logger> m_logger;
  std::atomic<bool> m_initialised{false};
};

}  // namespace talv_sdk::loghub
