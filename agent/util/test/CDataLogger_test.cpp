/*
 * Checks the data logger on a real temporary folder, with its clock, settings and log hub replaced
 * by fakes. The fixture puts the fakes into the shared container before a logger is built; tests
 * then move the time or change settings between calls and read back the day files, the return
 * values and the hub's lines. When a setting changes matters: data_logger decides at construction
 * whether the cleanup thread starts, and at logData whether a record is written. A second fixture
 * adds files of set ages and runs the cleanup directly or through the logger's own thread.
 */
#include "CoreUtil/CDataLogger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IOCCManager.h"
#include "FakeConfigFileData.h"
#include "RecordingLogHub.h"
#include "TempDir.h"

namespace {

using namespace ulvor::ulvorlink;
using namespace std::chrono_literals;
using ulvor::ulvorlink::testing::FakeConfigFileData;
using ulvor::ulvorlink::testing::RecordingLogHub;
using ulvor::ulvorlink::testing::TempDir;
using Clock = std::chrono::system_clock;

// Goes through mktime in local time, so the expected file names and stamps hold in whatever zone
// the test runs. The fields count from 1900 and from month 0: 2024, 5 becomes 124, 4.
Clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out itself whether summer time applies; 0 would move the
  // hour of a summer date in zones that have it.
  tm.tm_isdst = -1;
  return Clock::from_time_t(mktime(&tm));
}

// A newline at the very end adds no empty last line, so "a\nb\n" gives two entries and the size is
// the number of records.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CDataLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the parent only. The Data folder is left to the logger, so its absence later proves
    // that nothing was written.
    std::filesystem::create_directories(root_.path() / "Ulvor" / "Ulvorlink");
    auto builder = std::make_shared<ioc::ContainerBuilder>();
    builder->registerInstance<RecordingLogHub>(hub_).as<ILogHub>();
    builder->registerInstance<FakeConfigFileData>(config_).as<IConfigFileData>();
    builder->registerType<FileManager>().as<IFileManager>();
    builder->registerType<FileSystemImpl>().as<IFileSystem>();
    // Saved before the replacement; the other way round, TearDown would put this test's own
    // container back and its fakes would leak into later tests.
    previous_ = IOCCManager::GetIOCContainer();
    IOCCManager::SetIOCContainer(builder->build());
  }
  void TearDown() override { IOCCManager::SetIOCContainer(previous_); }

  std::filesystem::path dataFolder() const { return root_.path() / "Ulvor" / "Ulvorlink" / "Data"; }
  // The lambda reads now_ anew at each call, so a test can change the day under a living logger.
  // It captures the fixture, which must outlive the logger.
  std::unique_ptr<CDataLogger> logger() {
    return std::make_unique<CDataLogger>([this] { return Clock::time_point(now_.load()); });
  }
  // Compares the whole text, not a part of it, and ignores level, context and any other lines
  // around it.
  bool hubHas(const std::string& text) const {
    for (const auto& l : hub_->lines())
      if (l.text == text) return true;
    return false;
  }

  TempDir root_{true};
  std::shared_ptr<RecordingLogHub> hub_ = std::make_shared<RecordingLogHub>();
  // The cleanup thread is off unless a test turns it on before building a logger.
  std::shared_ptr<FakeConfigFileData> config_ = std::make_shared<FakeConfigFileData>(ConfigValues{
      {"data_logger", "DISABLED"}, {"data_logger_age", "30"}, {"data_logger_max_size", "5"}});
  // Atomic because threads other than the test's own may ask the logger for the time.
  std::atomic<Clock::duration> now_{localTime(2024, 5, 1, 10, 15, 30).time_since_epoch()};
  std::shared_ptr<ioc::Container> previous_;
};

// The setting is compared with case, so "enabled" is off too. Being off is no failure: logData
// returns true, yet makes neither file nor folder.
TEST_F(CDataLoggerTest, OffUnlessExactlyEnabled) {
  for (const char* value : {"DISABLED", "enabled", ""}) {
    config_->set("data_logger", value);
    auto dl = logger();
    EXPECT_TRUE(dl->logData(EVT_DEVICE_CONNECT, "x")) << value;
  }
  EXPECT_FALSE(std::filesystem::exists(dataFolder()));
  EXPECT_FALSE(hubHas("*** Thread started ***"));
}

// The second and third records are two seconds apart but on either side of local midnight, so they
// land in Data_01052024.txt and Data_02052024.txt: day, month, year.
TEST_F(CDataLoggerTest, RecordsGoToTheDaysFileInOrder) {
  auto dl = logger();
  config_->set("data_logger", "ENABLED");  // after construction: no cleanup thread
  EXPECT_TRUE(dl->logData(EVT_DEVICE_CONNECT, "Jabra, 1"));
  now_ = localTime(2024, 5, 1, 23, 59, 59).time_since_epoch();
  EXPECT_TRUE(dl->logData(EVT_DEVICE_DISCONNECT, "second"));
  now_ = localTime(2024, 5, 2, 0, 0, 1).time_since_epoch();
  EXPECT_TRUE(dl->logData(EVT_CALL_RECORD, "next day"));

  const auto first = linesOf(TempDir::read(dataFolder() / "Data_01052024.txt"));
  ASSERT_EQ(first.size(), 2u);
  // The offset stays open since it depends on the machine's zone. The comma inside the text is
  // written as it is, so only the first two commas of a record separate fields.
  const std::regex shape(R"(2024-05-01T10:15:30 [+-]\d\d:\d\d,EVT_DEVICE_CONNECT,Jabra, 1)");
  EXPECT_TRUE(std::regex_match(first[0], shape)) << first[0];
  EXPECT_TRUE(std::regex_match(first[1], std::regex(R"(2024-05-01T23:59:59 [+-]\d\d:\d\d,EVT_DEVICE_DISCONNECT,second)")))
      << first[1];
  const auto second = linesOf(TempDir::read(dataFolder() / "Data_02052024.txt"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find(",EVT_CALL_RECORD,next day"), std::string::npos);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataFolder()), {}), 2);
}

TEST_F(CDataLoggerTest, OffsetHasAColon) {
  auto dl = logger();
  const std::string text = dl->formatDateISO8601WithUTCOffset(Clock::now());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d [+-]\d\d:\d\d)"))) << text;
}

// The size is checked before a record is added, so the last one may pass the limit: 999,999 bytes
// still take about 50 more, and the next call is refused. A refusal at some 1,000,050 bytes also
// shows that the setting counts millions of bytes, not units of 1,048,576.
TEST_F(CDataLoggerTest, FullDayFileTakesNoMoreRecords) {
  config_->set("data_logger", "ENABLED");
  config_->set("data_logger_max_size", "1");
  auto dl = logger();
  const auto file = dataFolder() / "Data_01052024.txt";
  TempDir::write(file, std::string(999'999, 'a'));
  EXPECT_TRUE(dl->logData(EVT_DEVICE_CONNECT, "fits"));
  const auto grown = std::filesystem::file_size(file);
  EXPECT_GT(grown, 1'000'000u);
  EXPECT_FALSE(dl->logData(EVT_DEVICE_CONNECT, "dropped"));
  EXPECT_EQ(std::filesystem::file_size(file), grown);
  EXPECT_EQ(TempDir::read(file).find("dropped"), std::string::npos);
}

// The logger makes its own Data folder but not the folders above it; with those gone the record is
// lost and the caller gets false.
TEST_F(CDataLoggerTest, MissingParentFolderFailsWithALine) {
  std::filesystem::remove_all(root_.path() / "Ulvor");
  config_->set("data_logger", "ENABLED");
  auto dl = logger();
  EXPECT_FALSE(dl->logData(EVT_DEVICE_CONNECT, "x"));
  EXPECT_TRUE(hubHas("Failed to create data logger directory"));
}

// A number without an event name throws out of logData, whereas a full file or a missing folder is
// reported by returning false.
TEST_F(CDataLoggerTest, UnknownEventRaises) {
  auto dl = logger();
  config_->set("data_logger", "ENABLED");
  EXPECT_THROW(dl->logData(static_cast<DataLoggerEvent>(3), "x"), std::out_of_range);
}

// The clock stands still, so the 4 x 20 records compete for one file.
TEST_F(CDataLoggerTest, ConcurrentRecordsAllLandWhole) {
  auto dl = logger();
  config_->set("data_logger", "ENABLED");
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  {
    // The jthreads join when this block closes, so the file is read only after the last write.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) dl->logData(EVT_DEVICE_CONNECT, std::to_string(t) + "-" + std::to_string(i));
      });
  }
  const auto lines = linesOf(TempDir::read(dataFolder() / "Data_01052024.txt"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<std::string> seen;
  // What follows the last comma is the text, such as "2-17", unique to its thread and round. As
  // many different texts as lines means none was doubled.
  for (const auto& l : lines) seen.insert(l.substr(l.rfind(',') + 1));
  EXPECT_EQ(seen.size(), lines.size());
}

class CDataLoggerCleanupTest : public CDataLoggerTest {
 protected:
  void SetUp() override {
    CDataLoggerTest::SetUp();
    // File times come from the real clock, so the logger's clock has to leave 2024 for the ages to
    // come out right.
    now_ = Clock::now().time_since_epoch();
    std::filesystem::create_directories(dataFolder() / "sub");
    age(dataFolder() / "sub", 400 * 24h);
    for (const auto& [name, ago] : files_) {
      TempDir::write(dataFolder() / name, "r\n");
      // Set after writing, because the write itself would renew the time.
      age(dataFolder() / name, ago);
    }
  }
  // Takes now from the file clock, whose epoch may differ from that of system_clock.
  static void age(const std::filesystem::path& p, std::chrono::hours ago) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - ago);
  }
  // The limit is exclusive and the name plays no part: 31 and 40 days go, exactly 30 stays, and
  // the 400-day folder stays because it is a folder.
  void expectOnlyYoungFilesLeft() {
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "Data_old.txt"));
    EXPECT_FALSE(std::filesystem::exists(dataFolder() / "other.bin"));
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "Data_30days.txt"));
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "Data_today.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dataFolder() / "sub"));
  }

  // Whole multiples of a day: the number of UTC days between is exact.
  const std::vector<std::pair<std::string, std::chrono::hours>> files_{
      {"Data_old.txt", 31 * 24h}, {"other.bin", 40 * 24h}, {"Data_30days.txt", 30 * 24h}, {"Data_today.txt", 0h}};
};

TEST_F(CDataLoggerCleanupTest, DeletesRegularFilesOlderThanTheAge) {
  auto dl = logger();
  // The age is given in hours, here 720. The setting is still DISABLED, so no cleanup thread works
  // on the folder at the same time.
  dl->DeleteOldLogFiles(dataFolder().string(), 30 * 24);
  expectOnlyYoungFilesLeft();
  EXPECT_TRUE(hubHas("Deleting old file: " + (dataFolder() / "Data_old.txt").string()));
}

// What is no regular file among the data files (a link loop, a FIFO that no writer opens)
// is passed over with one line, left as it is, and the files beside it still go.
TEST_F(CDataLoggerCleanupTest, WhatIsNoRegularFileAmongTheFilesIsPassedOverWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* what;
    std::filesystem::file_type left;
  };
  // The link names itself, so following it ends in the loop error; opening the FIFO to read in
  // blocking mode would hang the pass.
  const Case cases[] = {
      {"Data_loop.txt", [](const std::filesystem::path& p) { std::filesystem::create_symlink(p.filename(), p); },
       "Too many levels of symbolic links", std::filesystem::file_type::symlink},
      {"Data_fifo.txt", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "a FIFO, not a regular file", std::filesystem::file_type::fifo},
  };
  for (const auto& c : cases) c.make(dataFolder() / c.name);
  auto dl = logger();
  dl->DeleteOldLogFiles(dataFolder().string(), 30 * 24);
  expectOnlyYoungFilesLeft();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dataFolder() / c.name;
    EXPECT_TRUE(hubHas(path.string() + " is passed over (" + c.what + "); it is left where it is"));
    // Looks at the entry itself; a call that follows links would fail on the loop.
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.left);
  }
}

// The failure stays inside the call: it returns normally and leaves one exception-level line with
// the full method name as context.
TEST_F(CDataLoggerCleanupTest, MissingFolderEndsThePassWithALine) {
  auto dl = logger();
  dl->DeleteOldLogFiles((root_.path() / "absent").string(), 24);
  const auto lines = hub_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLogException);
  EXPECT_EQ(lines[0].context, "ulvor::ulvorlink::CDataLogger::DeleteOldLogFiles");
}

TEST_F(CDataLoggerCleanupTest, EnabledLoggerCleansUpAtOnceAndStopsWhenDestroyed) {
  config_->set("data_logger", "ENABLED");
  auto dl = logger();
  // Polls for at most 2000 x 5 ms, ten seconds, since the thread deletes in its own time.
  // Directory order is unspecified, so other.bin may go first; the checks after the reset count on
  // the rest of that pass being done.
  for (int i = 0; i < 2000 && std::filesystem::exists(dataFolder() / "other.bin"); ++i)
    std::this_thread::sleep_for(5ms);
  dl.reset();  // returns promptly: the thread's wait ends on the stop request
  expectOnlyYoungFilesLeft();
  EXPECT_TRUE(hubHas("*** Thread started ***"));
}

}  // namespace
