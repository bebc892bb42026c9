#include "CoreUtil/CDataLogger.h"

#include <time.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/ILogHub.h"
#include "platform/folders/known_folders.h"
#include "platform/savefile/walk_folder.h"

namespace ulvor::ulvorlink {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLogDataContext = "ulvor::ulvorlink::CDataLogger::logData";
constexpr const char* kWriteContext = "ulvor::ulvorlink::CDataLogger::writeToFile";
constexpr const char* kDeleteContext = "ulvor::ulvorlink::CDataLogger::DeleteOldLogFiles";
constexpr const char* kThreadContext = "ulvor::ulvorlink::CDataLogger::RunCleanupTimerThread";
constexpr const char* kFormatContext = "ulvor::ulvorlink::CDataLogger::formatDateISO8601WithUTCOffset";

constexpr long long kMaxSizeUnitBytes = 1'000'000;
constexpr auto kCleanupPeriod = 82'800s;  // 23 hours: the pass drifts by at most one wait step
constexpr auto kCleanupWaitStep = 1h;

constexpr const char* kEventNames[] = {"EVT_DEVICE_CONNECT", "EVT_DEVICE_DISCONNECT", "EVT_CALL_RECORD"};

const char* eventName(DataLoggerEvent event) {
  const auto index = static_cast<std::size_t>(event);
  if (index >= std::size(kEventNames)) throw std::out_of_range("unknown data logger event");
  return kEventNames[index];
}

// Serialises the appends of every data logger in the process: loggers of different
// containers write the same daily file.
std::mutex& writeLock() {
  static std::mutex lock;
  return lock;
}

std::string localTimeText(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) throw std::system_error(errno, std::generic_category(), "localtime");
  char buffer[80];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

}  // namespace

CDataLogger::CDataLogger() : CDataLogger(&std::chrono::system_clock::now) {}

CDataLogger::CDataLogger(Clock clock)
    : logHub_(ICoreUtils::getLogHub()), configFileData_(ICoreUtils::getConfigFileData()), clock_(std::move(clock)) {
  if (configFileData_->get("data_logger") == "ENABLED")
    cleanupThread_ = std::jthread([this](std::stop_token stop) { RunCleanupTimerThread(std::move(stop)); });
}

CDataLogger::~CDataLogger() {
  if (cleanupThread_.joinable()) {
    cleanupThread_.request_stop();  // wakes the wait at once
    cleanupThread_.join();
  }
}

std::string CDataLogger::getDataLoggerDirectory() {
  return (ulvor::platform::folders::agentDataFolder() / "Data" / "")
      .string();
}

bool CDataLogger::logData(DataLoggerEvent event, const std::string& data) {
  if (configFileData_->get("data_logger") != "ENABLED") return true;
  try {
    const std::string folder = getDataLoggerDirectory();
    if (folder.empty()) {
      logHub_->log(kLogError, kLogDataContext, "Failed to get data logger directory");
      return false;
    }
    if (!ICoreUtils::getFileManager()->createDirectory(folder)) {
      logHub_->log(kLogError, kLogDataContext, "Failed to create data logger directory");
      return false;
    }
    const auto now = clock_();
    const std::string fileName = folder + "Data_" + localTimeText(now, "%d%m%Y") + ".txt";
    const std::string record = formatDateISO8601WithUTCOffset(now) + "," + eventName(event) + "," + data;
    if (std::filesystem::exists(fileName)) {
      const long long limit = std::atoi(configFileData_->get("data_logger_max_size").c_str()) * kMaxSizeUnitBytes;
      // A full day's file takes nothing more that day.
      if (static_cast<long long>(std::filesystem::file_size(fileName)) >= limit) return false;
    }
    std::lock_guard lock(writeLock());
    return writeToFile(record, fileName);
  } catch (const std::system_error& e) {
    logHub_->log(kLogException, kLogDataContext, e.what());
  } catch (const std::bad_exception& e) {
    logHub_->log(kLogException, kLogDataContext, e.what());
  }
  return true;
}

bool CDataLogger::writeToFile(const std::string& record, const std::string& fileName) {
  try {
    // One record is one write of a whole line at the end of the file: the records
    // already there are never touched, so a crash can cost at most the line being added.
    const auto fileManager = ICoreUtils::getFileManager();
    fileManager->OpenFile(fileName, static_cast<int>(std::ios_base::out | std::ios_base::app));
    fileManager->WriteFile(record);
    const bool written = fileManager->IsOpen() && fileManager->IsFileExit();
    fileManager->CloseFile();
    if (!written) {
      logHub_->log(kLogException, kWriteContext, "Cannot write " + fileName);
      return false;
    }
    return true;
  } catch (const std::ios_base::failure& e) {
    logHub_->log(kLogException, kWriteContext, e.what());
    return false;
  }
}

std::string CDataLogger::formatDateISO8601WithUTCOffset(std::chrono::system_clock::time_point time) {
  try {
    std::string text = localTimeText(std::chrono::floor<std::chrono::seconds>(time), "%Y-%m-%dT%H:%M:%S %z");
    if (text.size() >= 2) text.insert(text.size() - 2, ":");  // +0200 -> +02:00
    return text;
  } catch (const std::system_error& e) {
    logHub_->log(kLogException, kFormatContext, e.what());
  } catch (const std::bad_exception& e) {
    logHub_->log(kLogException, kFormatContext, e.what());
  }
  return {};
}

void CDataLogger::DeleteOldLogFiles(const std::string& folder, long long ageHours) {
  using std::chrono::days;
  try {
    const auto today = std::chrono::floor<days>(clock_());
    // What is no regular file there (a link loop, a FIFO) is no data file: passed over, the
    // files beside it still go.
    const auto ec = platform::savefile::walkRegularFiles(
        folder, {.onFile =
                     [&](const std::filesystem::path& file) {
                       const auto written =
                           std::chrono::floor<days>(std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)));
                       if ((today - written).count() * 24 > ageHours) {
                         logHub_->log(kLogInfo, kDeleteContext, "Deleting old file: " + file.string());
                         std::filesystem::remove(file);
                       }
                     },
                 .onPassedOver = [&](const std::string& line) { logHub_->log(kLogWarn, kDeleteContext, line); },
                 .consequence = "it is left where it is"});
    if (ec) logHub_->log(kLogException, kDeleteContext, "cannot read " + folder + " (" + ec.message() + ")");
  } catch (const std::filesystem::filesystem_error& e) {
    logHub_->log(kLogException, kDeleteContext, e.what());
  }
}

void CDataLogger::RunCleanupTimerThread(std::stop_token stop) {
  logHub_->log(kLogInfo, kThreadContext, "*** Thread started ***");
  try {
    ageInDays_ = std::atoi(configFileData_->get("data_logger_age").c_str());
  } catch (const std::exception& e) {
    logHub_->log(kLogException, kThreadContext, e.what());
  }
  while (!stop.stop_requested()) {
    DeleteOldLogFiles(getDataLoggerDirectory(), ageInDays_ * 24LL);
    const auto mark = std::chrono::floor<std::chrono::seconds>(clock_()) + kCleanupPeriod;
    std::unique_lock lock(waitMutex_);
    while (!stop.stop_requested() && clock_() <= mark)
      wakeUp_.wait_for(lock, stop, kCleanupWaitStep, [] { return false; });
  }
}

}  // namespace ulvor::ulvorlink
