/*
 * Checks the log hub through what it really writes: files in a temporary folder, or captured
 * standard output. The fixture fills a fake configuration and puts it into the shared container;
 * configuredHub sets the threshold and configures a hub, the test logs, and writtenLines forces
 * the output to disk and returns it without the forcing lines. Logger names are shared across the
 * process, so each test, and each further hub within a test, needs a new project name before
 * configure. The cases cover line shape, levels, response shortening, paths, file modes, threads
 * and rotation.
 */
#include "CoreUtil/CLogHub.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IOCCManager.h"
#include "FakeConfigFileData.h"
#include "TempDir.h"

namespace {

using namespace ulvor::ulvorlink;
using ulvor::ulvorlink::testing::FakeConfigFileData;
using ulvor::ulvorlink::testing::TempDir;

// spdlog's registry is process-wide and keeps every logger: each hub gets its own name.
std::string uniqueProjectName() {
  // The counter is shared by the tests of this process, giving HubTest1, HubTest2 and so on.
  // Letters and digits only, so a name can go unescaped into the regular expressions below.
  static std::atomic<int> next{0};
  return "HubTest" + std::to_string(++next);
}

// Splits at the newline only. The hub ends its lines with \r\n, so each entry keeps its \r, which
// is why the expected patterns end in one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CLogHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto builder = std::make_shared<ioc::ContainerBuilder>();
    builder->registerInstance<FakeConfigFileData>(config_).as<IConfigFileData>();
    builder->registerType<FileManager>().as<IFileManager>();
    builder->registerType<FileSystemImpl>().as<IFileSystem>();
    // Read before the new container is set, so that TearDown brings back the earlier one and not
    // this test's.
    previous_ = IOCCManager::GetIOCContainer();
    IOCCManager::SetIOCContainer(builder->build());
  }
  void TearDown() override { IOCCManager::SetIOCContainer(previous_); }

  std::filesystem::path logFolder() const { return root_.path() / "logs"; }
  std::filesystem::path logFile() const { return logFolder() / (project_ + ".log"); }

  // The level has to be in the settings before configure, which takes the threshold from there. A
  // second call in one test needs new project and file names first, or configure raises.
  std::shared_ptr<CLogHub> configuredHub(const std::string& level = "TRACE") {
    config_->set("log_level", level);
    auto hub = std::make_shared<CLogHub>();
    hub->configure();
    return hub;
  }
  // Two critical lines: the second is flushed whatever came before. Returns the lines
  // written before them.
  std::vector<std::string> writtenLines(CLogHub& hub) {
    hub.log(kLogException, "flush", "sentinel");
    hub.log(kLogException, "flush", "sentinel");
    auto lines = linesOf(TempDir::read(logFile()));
    // Only useful where critical lines pass the threshold, and a test must not use this context
    // and text for lines it wants back.
    std::erase_if(lines, [](const std::string& l) { return l.find("flush : sentinel") != std::string::npos; });
    return lines;
  }

  TempDir root_{true};
  // Declared after root_ and before config_, whose initializer uses both; members are initialized
  // in the order of declaration.
  std::string project_ = uniqueProjectName();
  std::shared_ptr<FakeConfigFileData> config_ = std::make_shared<FakeConfigFileData>(ConfigValues{
      {"project_name", project_},
      {"log_output", "FILE"},
      {"log_level", "TRACE"},
      {"log_filepath", logFolder().string() + "/"},
      {"log_filename", project_},
  });
  std::shared_ptr<ioc::Container> previous_;
};

TEST_F(CLogHubTest, LineHasTimeProjectLevelThreadMethodAndText) {
  auto hub = configuredHub();
  EXPECT_EQ(hub->logFileName(), logFile().string());
  hub->log(kLogInfo, "ulvor::ulvorlink::CLogHub::Initalize", "hello {} %s {0}");
  const auto lines = writtenLines(*hub);
  // Braces and %s come out unchanged, so the text is data and not a format string. Of the context
  // only the part after the last "::" remains.
  ASSERT_EQ(lines.size(), 1u);
  const std::regex shape(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[)" + project_ +
                         R"(\] \[info\] \[\d+\] Initalize : hello \{\} %s \{0\}\r)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
}

// Level 6, off, is written as info when used for a call; a null name marks numbers that must leave
// no line, on either side of the range.
TEST_F(CLogHubTest, LevelNumbersMapToNamesAndOutOfRangeWritesNothing) {
  auto hub = configuredHub();
  const std::pair<int, const char*> cases[] = {
      {0, "[trace]"}, {1, "[debug]"}, {2, "[info]"}, {3, "[warning]"}, {4, "[error]"},
      {5, "[critical]"}, {6, "[info]"}, {7, nullptr}, {-1, nullptr}, {1000, nullptr},
  };
  for (const auto& [level, name] : cases) hub->log(level, "main", "level " + std::to_string(level));
  const auto lines = writtenLines(*hub);
  std::size_t expected = 0;
  for (const auto& [level, name] : cases) {
    // Skipped without advancing expected, so the index keeps step with the lines really written:
    // ten calls, seven lines.
    if (!name) continue;
    ASSERT_LT(expected, lines.size());
    EXPECT_NE(lines[expected].find(name), std::string::npos) << lines[expected];
    EXPECT_NE(lines[expected].find("] main : level " + std::to_string(level) + "\r"), std::string::npos)
        << lines[expected];
    ++expected;
  }
  EXPECT_EQ(lines.size(), expected);
}

TEST_F(CLogHubTest, EmptyTextOrContextWritesNothing) {
  auto hub = configuredHub();
  hub->log(kLogInfo, "", "text");
  hub->log(kLogInfo, "Class::method", "");
  EXPECT_TRUE(writtenLines(*hub).empty());
}

// Level names are compared with case: "info" is as unknown as "VERBOSE", and an unknown name
// silences the hub instead of falling back to a default.
TEST_F(CLogHubTest, ThresholdFiltersAndOffOrUnknownNameWritesNothing) {
  {
    auto hub = configuredHub("WARN");
    hub->log(kLogInfo, "main", "info line");
    hub->log(kLogWarn, "main", "warn line");
    hub->log(kLogOff, "main", "off-level line");  // written at info, so filtered
    const auto lines = writtenLines(*hub);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("warn line"), std::string::npos);
  }
  for (const char* level : {"OFF", "info", "VERBOSE"}) {
    // The previous hub's logger stays registered after the hub is gone, so the next one needs a
    // fresh name, and with it a fresh file.
    project_ = uniqueProjectName();
    config_->set("project_name", project_);
    config_->set("log_filename", project_);
    auto hub = configuredHub(level);
    for (int l = 0; l <= 6; ++l) hub->log(l, "main", "text");
    hub->log(kLogException, "flush", "sentinel");
    hub->log(kLogException, "flush", "sentinel");
    // Reads the file directly because writtenLines would strip the two critical lines and hide it
    // if they had got through.
    EXPECT_EQ(TempDir::read(logFile()), "") << level;
  }
}

// isLogged answers per level exactly what the threshold lets through; nothing before
// configure() or out of range.
TEST_F(CLogHubTest, IsLoggedFollowsTheThreshold) {
  struct Case {
    const char* threshold;
    std::vector<bool> logged;  // levels 0 to 6; off as a call level counts as info
  };
  const std::vector<Case> cases = {
      {"TRACE", {true, true, true, true, true, true, true}},
      {"WARN", {false, false, false, true, true, true, false}},
      {"OFF", {false, false, false, false, false, false, false}},
  };
  // Asked at the highest level, so only the lack of configuration can make the answer false.
  EXPECT_FALSE(CLogHub().isLogged(kLogException)) << "not configured";
  for (const auto& c : cases) {
    project_ = uniqueProjectName();
    config_->set("project_name", project_);
    config_->set("log_filename", project_);
    auto hub = configuredHub(c.threshold);
    std::vector<bool> logged;
    for (int l = 0; l <= 6; ++l) logged.push_back(hub->isLogged(l));
    EXPECT_EQ(logged, c.logged) << c.threshold;
    EXPECT_FALSE(hub->isLogged(-1));
    EXPECT_FALSE(hub->isLogged(7));
  }
}

// The second hub shares the settings, and so the project name, with a configured one. It must not
// pick up that registered logger without its own configure.
TEST_F(CLogHubTest, UnconfiguredHubDropsLinesEvenWhenTheLoggerExists) {
  auto configured = configuredHub();
  CLogHub unconfigured;
  unconfigured.log(kLogException, "main", "dropped");
  EXPECT_TRUE(writtenLines(*configured).empty());
}

TEST_F(CLogHubTest, CloudResponseLosesItsHeaders) {
  auto hub = configuredHub();
  // The status line and the JSON body are joined with nothing between them; both headers and the
  // blank line go, so the response takes one line in the log.
  hub->log(kLogDebug, "Rest::send", "Rest->Response 200 OK\r\nContent-Type: json\r\nX-A: b\r\n\r\n{\"a\":1}");
  const auto lines = writtenLines(*hub);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("send : Rest->Response 200 OK{\"a\":1}\r"), std::string::npos) << lines[0];
}

// The first line is kept only if a line break ends it; without one, just the part from the brace
// remains, and with neither a fixed text takes its place. A text lacking the full prefix, even by
// one letter, comes back unchanged. Nested braces do not cut the body short.
TEST(CLogHubFormatResponseTest, KeepsFirstLineAndJsonBody) {
  const std::pair<std::string, std::string> cases[] = {
      {"Rest->Response 200\r\nH: v\r\n\r\n{\"a\":{\"b\":2}}", "Rest->Response 200{\"a\":{\"b\":2}}"},
      {"Rest->Response without body\r\nH: v", "Rest->Response without body"},
      {"Rest->Response {\"a\":1}", "{\"a\":1}"},
      {"Rest->Response no break or brace", "Unable to format response"},
      {"plain text {\"a\":1}\r\nmore", "plain text {\"a\":1}\r\nmore"},
      {"Rest->Respons", "Rest->Respons"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CLogHub::formatResponse(in), out) << in;
}

TEST_F(CLogHubTest, ConsoleOutputIsReadyWithoutFolders) {
  config_->set("log_output", "CONSOLE");
  ::testing::internal::CaptureStdout();
  // Built while the capture is running, so that whatever the hub prints from its setup on is
  // caught.
  auto hub = configuredHub();
  hub->log(kLogWarn, "AgentCore::Execute", "to the console");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[" + project_ + "] [warning] ["), std::string::npos) << out;
  EXPECT_NE(out.find("] Execute : to the console\r\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(logFolder()));
  EXPECT_TRUE(hub->logFileName().empty());
}

// An empty setting selects a folder below the data root, not the working directory. The path holds
// "Logs" twice, and both levels belong to it.
TEST_F(CLogHubTest, EmptyFolderMeansTheDefaultLogsFolder) {
  config_->set("log_filepath", "");
  auto hub = configuredHub();
  const auto expected = root_.path() / "Ulvor" / "Ulvorlink" / "Logs" / "Logs" / (project_ + ".log");
  EXPECT_EQ(hub->logFileName(), expected.string());
  hub->log(kLogInfo, "main", "x");
  hub->log(kLogException, "main", "y");
  EXPECT_NE(TempDir::read(expected).find("main : y"), std::string::npos);
}

// The folder and a rotated file exist beforehand with wider modes, so setting modes on creation
// alone would not pass: 0755 must become 0700 and 0644 must become 0600.
TEST_F(CLogHubTest, TheLogAndItsOwnFolderAreTheUsersAloneWhateverTheUmask) {
  const auto modeOf = [](const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::mask);
  };
  // A rotated file of an earlier run, written with wider modes.
  const auto folder = root_.path() / "Ulvor" / "Ulvorlink" / "Logs" / "Logs";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  const auto rotated = folder / (project_ + ".1.log");
  { std::ofstream(rotated) << "old"; }
  std::filesystem::permissions(rotated, std::filesystem::perms(0644));
  config_->set("log_filepath", "");
  // With no mask, new files get the full mode they are created with, so a narrow result must come
  // from the hub. The mask belongs to the whole process and is put back before the checks.
  const mode_t old = ::umask(0);
  auto hub = configuredHub();
  hub->log(kLogException, "main", "y");
  ::umask(old);
  EXPECT_EQ(modeOf(hub->logFileName()), 0600u);
  EXPECT_EQ(modeOf(rotated), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
}

// Plain string joining would give "logsHubTest7.log" beside the folder; the file has to be the
// same as with the trailing slash.
TEST_F(CLogHubTest, FolderWithoutTrailingSeparatorStillHoldsTheFile) {
  config_->set("log_filepath", logFolder().string());
  auto hub = configuredHub();
  EXPECT_EQ(hub->logFileName(), logFile().string());
}

// A refused call leaves no file name behind and does not spoil the hub: the next call with a name
// succeeds and makes the folder.
TEST_F(CLogHubTest, InitalizeNeedsAFileName) {
  CLogHub hub;
  EXPECT_FALSE(hub.Initalize(logFolder().string() + "/", ""));
  EXPECT_TRUE(hub.logFileName().empty());
  EXPECT_TRUE(hub.Initalize(logFolder().string() + "/", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(logFolder()));
}

// The logger name is already taken in the registry. The error reaches the caller, so configure may
// run once for each project name in a process.
TEST_F(CLogHubTest, SecondConfigureOfTheSameProjectRaises) {
  auto hub = configuredHub();
  CLogHub second;
  EXPECT_ANY_THROW(second.configure());
}

TEST_F(CLogHubTest, LinesFromManyThreadsArriveWhole) {
  auto hub = configuredHub();
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Cycles through levels 0 to 5, which TRACE lets through, so 4 x 200 calls must give 800
        // lines, too few bytes to start a rotation.
        for (int i = 0; i < kEach; ++i) hub->log(i % 6, "Worker::run", "t" + std::to_string(t) + " i" + std::to_string(i));
      });
  }
  const auto lines = writtenLines(*hub);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  // Matches the entire line, so two lines run together or a torn one fail even if the count
  // happens to be right.
  const std::regex shape(R"(\[[^\]]+\] \[)" + project_ + R"(\] \[\w+\] \[\d+\] run : t\d i\d+\r)");
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, shape)) << l;
}

TEST_F(CLogHubTest, FileRotatesAtFiveMiBKeepingThree) {
  auto hub = configuredHub();
  const std::string chunk(1024 * 1024, 'x');
  // With its prefix each line is slightly over 1 MiB, so four fit under the limit and a fifth
  // starts a new file. 24 lines fill six files: the current one, three kept and the two oldest
  // dropped.
  for (int i = 0; i < 6 * 4; ++i) hub->log(kLogInfo, "main", chunk);
  hub->log(kLogException, "flush", "sentinel");
  hub->log(kLogException, "flush", "sentinel");
  for (int n = 1; n <= 3; ++n) {
    const auto rotated = logFolder() / (project_ + "." + std::to_string(n) + ".log");
    ASSERT_TRUE(std::filesystem::exists(rotated)) << rotated;
    EXPECT_LE(std::filesystem::file_size(rotated), 5u * 1024 * 1024);
  }
  // A fourth rotated file would mean that old ones pile up instead of being deleted.
  EXPECT_FALSE(std::filesystem::exists(logFolder() / (project_ + ".4.log")));
  EXPECT_LE(std::filesystem::file_size(logFile()), 5u * 1024 * 1024);
}

}  // namespace
