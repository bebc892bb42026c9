#pragma once
// Usage data records in <ALLUSERSPROFILE>/Ulvor/Ulvorlink/Data/Data_<ddmmyyyy>.txt.
// When enabled at construction, a cleanup thread deletes files of the Data folder older
// than data_logger_age days, once a day; it stops and is joined on destruction.
// logData may be called from any thread; each record lands whole, since the day's file
// is replaced by its new content in one rename.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "CoreUtil/IDataLogger.h"

namespace ulvor::ulvorlink {

class ILogHub;
class IConfigFileData;

class CDataLogger : public IDataLogger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Takes the log hub and the configuration data from the current container.
  CDataLogger();
  // As above, reading the wall clock through the given function.
  explicit CDataLogger(Clock clock);
  ~CDataLogger() override;

  bool logData(DataLoggerEvent event, const std::string& data) override;

  // The Data folder, with a trailing separator.
  static std::string getDataLoggerDirectory();
  // "2024-05-01T10:15:30 +02:00" in local time; empty on failure (logged).
  std::string formatDateISO8601WithUTCOffset(std::chrono::system_clock::time_point time);
  // Deletes the folder's regular files whose last write is more than ageHours old,
  // counted in whole UTC days. Sub-folders stay.
  void DeleteOldLogFiles(const std::string& folder, long long ageHours);

 private:
  bool writeToFile(const std::string& record, const std::string& fileName);
  void RunCleanupTimerThread(std::stop_token stop);

  std::shared_ptr<ILogHub> logHub_;
  std::shared_ptr<IConfigFileData> configFileData_;
  Clock clock_;
  int ageInDays_ = 0;
  std::mutex waitMutex_;
  std::condition_variable_any wakeUp_;
  std::jthread cleanupThread_;  // last: stopped and joined before the members it uses go
};

}  // namespace ulvor::ulvorlink
