#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogHub/CLogHub.h"
#include "LogHub/CLogHubOptions.h"
#include "LogHub/WebsocketLog.h"
#include "SdkTestSupport/SdkTestEnvironment.h"

namespace {

using namespace talv_sdk::loghub;
using sdk_test::logMessages;
using sdk_test::withoutThreadId;

constexpr const char* kName = "TalvSdkTest";

// The start of the line a log that cannot be opened gets on standard error: it names the
// program, as every line there does.
std::string cannotOpen(const CLogHub& log) {
  return std::string(program_invocation_short_name) + ": cannot open the SDK log " + log.logFilePath() + ": ";
}

class LogHubTest : public ::testing::Test {
 protected:
  std::vector<std::string> messages() const { return logMessages(env.sdkLogFile(kName)); }
  sdk_test::SdkTestEnvironment env;
};

TEST_F(LogHubTest, WritesBothLineFormsIntoTheSdkLogFolder) {
  CLogHub log(kName, true, "Debug");
  ASSERT_TRUE(log.isInitialised());
  EXPECT_EQ(std::filesystem::path(log.logFilePath()), env.sdkLogFile(kName));
  log.writeLog(LOG_INFO, "short text");
  log.writeLog(LOG_WARN, "talv_sdk::softphone_hub::CSoftphoneHub::SetDefaultSoftphone", -12, "long {} %s text");
  log.resetLogHub();

  const auto lines = messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "LOG_INFO:short text");
  EXPECT_EQ(withoutThreadId(lines[1]),
            "LOG_WARN:TID:talv_sdk::softphone_hub::CSoftphoneHub::SetDefaultSoftphone:line -12:long {} %s text");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(LOG_WARN:[0-9]+:.*)")));

  std::ifstream in(env.sdkLogFile(kName));
  std::string raw;
  std::getline(in, raw);
  EXPECT_TRUE(std::regex_match(raw, std::regex(R"(\d{4}-\d{2}-\d{2} :\d{2}:\d{2}:\d{2}\.\d{3}:LOG_INFO:short text)")))
      << raw;
}

struct ThresholdCase {
  const char* levelText;
  std::vector<std::string> expected;
};

TEST_F(LogHubTest, LevelTextSetsTheThreshold) {
  const std::vector<ThresholdCase> cases = {
      {"Error", {"LOG_ERROR:3", "LOG_FATAL:4", "LOG_EXP:5"}},
      {"info", {"LOG_DEBUG:0", "LOG_INFO:1", "LOG_WARN:2", "LOG_ERROR:3", "LOG_FATAL:4", "LOG_EXP:5"}},
      {"Info", {"LOG_INFO:1", "LOG_WARN:2", "LOG_ERROR:3", "LOG_FATAL:4", "LOG_EXP:5"}},
      {"", {"LOG_DEBUG:0", "LOG_INFO:1", "LOG_WARN:2", "LOG_ERROR:3", "LOG_FATAL:4", "LOG_EXP:5"}},
      {"Exp", {"LOG_EXP:5"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(env.sdkLogFile(kName));
    CLogHub log(kName, true, c.levelText);
    for (int t = 0; t <= 6; ++t) log.writeLog(static_cast<LogTypes>(t), std::to_string(t));
    log.resetLogHub();
    EXPECT_EQ(messages(), c.expected) << c.levelText;
  }
}

// isLogged answers for each type exactly whether a line of it is written: by the level,
// the enabled switch, and not at all after the reset or for an unknown type.
TEST_F(LogHubTest, IsLoggedAnswersWhetherALineIsWritten) {
  struct Case {
    const char* levelText;
    bool enabled;
  };
  static const char* const kTypeNames[] = {"LOG_DEBUG", "LOG_INFO", "LOG_WARN", "LOG_ERROR", "LOG_FATAL", "LOG_EXP"};
  for (const Case c : {Case{"Error", true}, Case{"Debug", true}, Case{"Exp", true}, Case{"Debug", false}}) {
    std::filesystem::remove(env.sdkLogFile(kName));
    CLogHub log(kName, c.enabled, c.levelText);
    std::vector<std::string> answered;
    for (int t = 0; t <= 6; ++t) {
      const auto type = static_cast<LogTypes>(t);
      if (log.isLogged(type)) answered.push_back(std::string(kTypeNames[t]) + ":" + std::to_string(t));
      log.writeLog(type, std::to_string(t));
    }
    log.resetLogHub();
    for (int t = 0; t <= 6; ++t) EXPECT_FALSE(log.isLogged(static_cast<LogTypes>(t))) << "after reset";
    EXPECT_EQ(answered, messages()) << c.levelText << (c.enabled ? " enabled" : " disabled");
  }
}

TEST_F(LogHubTest, EmptyTextsDisabledLoggingAndResetWriteNothing) {
  CLogHub log(kName, false, "Debug");
  log.writeLog(LOG_INFO, "while disabled");
  log.setLoggingEnabled(true);
  log.writeLog(LOG_INFO, "");
  log.writeLog(LOG_INFO, "", 1, "no function");
  log.writeLog(LOG_INFO, "f", 1, "");
  log.writeLog(LOG_INFO, "enabled");
  log.resetLogHub();
  log.writeLog(LOG_INFO, "after reset");
  EXPECT_EQ(messages(), std::vector<std::string>{"LOG_INFO:enabled"});

  CLogHub again(kName, true, "Debug");
  again.writeLog(LOG_INFO, "second life");
  again.resetLogHub();
  EXPECT_EQ(messages(), (std::vector<std::string>{"LOG_INFO:enabled", "LOG_INFO:second life"}));
}

TEST_F(LogHubTest, ASecondLogBeforeResetStaysSilentAndTheFirstKeepsWriting) {
  CLogHub first(kName, true, "Debug");
  ::testing::internal::CaptureStderr();
  CLogHub second("Other", true, "Debug");
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(second.isInitialised());
  EXPECT_EQ(out.rfind(cannotOpen(second), 0), 0u) << out;
  EXPECT_NE(out.find("talvsdk"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("; it runs without its log\n")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.back(), '\n');
  second.writeLog(LOG_INFO, "from second");
  first.writeLog(LOG_INFO, "from first");
  first.resetLogHub();
  EXPECT_EQ(messages(), std::vector<std::string>{"LOG_INFO:from first"});
}

TEST_F(LogHubTest, AnUnusableFolderLeavesTheLogUninitialised) {
  const auto file = env.root() / "plainfile";
  std::ofstream(file) << "x";
  env.setVariable("PROGRAMDATA", file);
  ::testing::internal::CaptureStderr();
  CLogHub log(kName, true, "Debug");
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind(cannotOpen(log), 0), 0u) << out;
  EXPECT_TRUE(out.ends_with("; it runs without its log\n")) << out;
  EXPECT_FALSE(log.isInitialised());
  log.writeLog(LOG_INFO, "nothing");
  log.resetLogHub();
}

TEST_F(LogHubTest, RotatesAtFiveMebibytesKeepingThreeFiles) {
  CLogHub log(kName, true, "Debug");
  const std::string big(1024 * 1024, 'x');
  for (int i = 0; i < 18; ++i) log.writeLog(LOG_INFO, big);
  log.resetLogHub();
  const auto folder = env.sdkLogFile(kName).parent_path();
  EXPECT_TRUE(std::filesystem::exists(folder / (std::string(kName) + ".1.log")));
  EXPECT_TRUE(std::filesystem::exists(folder / (std::string(kName) + ".3.log")));
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string(kName) + ".4.log")));
  EXPECT_LE(std::filesystem::file_size(env.sdkLogFile(kName)), 5u * 1024 * 1024);
}

// The names of this process's threads, sorted.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(LogHubTest, NoThreadAndNoWriteUntilTheFirstLineAndNoThreadAfterTheReset) {
  const auto before = threadNames();
  CLogHub log(kName, true, "Info");
  log.writeLog(LOG_DEBUG, "below the threshold");
  EXPECT_EQ(threadNames(), before);
  EXPECT_EQ(std::filesystem::file_size(env.sdkLogFile(kName)), 0u);

  log.writeLog(LOG_INFO, "first");
  // Counted by name: a sanitizer may start a thread of its own beside the first one.
  const auto writers = [] { return std::ranges::count(threadNames(), std::string("sdk-log")); };
  EXPECT_EQ(writers(), 1);
  log.resetLogHub();
  EXPECT_EQ(writers(), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"LOG_INFO:first"});
}

// A line in the file while the log runs on, whatever its level beside the line before it:
// a reader of the file waits for no later line, nor for the log's end.
struct FlushCase {
  const char* name;
  std::vector<std::pair<LogTypes, std::string>> lines;  // each line's type and what it says
};

TEST_F(LogHubTest, EachLineReachesTheFileWhileTheLogRunsWhateverCameBefore) {
  const FlushCase cases[] = {
      {"the first line", {{LOG_INFO, "LOG_INFO:first"}}},
      {"an error after a fatal line", {{LOG_FATAL, "LOG_FATAL:bad connection"}, {LOG_ERROR, "LOG_ERROR:why"}}},
      {"an info line after an exception", {{LOG_EXP, "LOG_EXP:thrown"}, {LOG_INFO, "LOG_INFO:served"}}},
      {"two lines alike", {{LOG_WARN, "LOG_WARN:one"}, {LOG_WARN, "LOG_WARN:two"}}},
  };
  // Only a line that never comes waits this long.
  constexpr auto kPatience = std::chrono::seconds(60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(env.sdkLogFile(kName));
    CLogHub log(kName, true, "Debug");
    std::vector<std::string> expected;
    for (const auto& [type, line] : c.lines) {
      log.writeLog(type, line.substr(line.find(':') + 1));
      expected.push_back(line);
    }
    // The queue's worker writes the file on its own thread: the lines are waited for.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (messages() != expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(messages(), expected);
    log.resetLogHub();
  }
}

// More lines than the queue holds, from several threads, then the reset at once.
TEST_F(LogHubTest, LinesFromSeveralThreadsAreWrittenInOrderAndNoneLostByAnImmediateReset) {
  constexpr int kWriters = 4;
  constexpr int kLines = 5000;
  CLogHub log(kName, true, "Debug");
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&log, w] {
        for (int i = 0; i < kLines; ++i) log.writeLog(LOG_INFO, "writer " + std::to_string(w) + " line " + std::to_string(i));
      });
    }
  }
  log.resetLogHub();
  std::vector<int> next(kWriters, 0);
  for (const auto& line : messages()) {
    int w = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "LOG_INFO:writer %d line %d", &w, &i), 2) << line;
    ASSERT_TRUE(w >= 0 && w < kWriters) << line;
    EXPECT_EQ(i, next[w]++) << line;
  }
  EXPECT_EQ(next, std::vector<int>(kWriters, kLines));
}

// A program that ends without resetting the log still finds every line in the file.
TEST_F(LogHubTest, EveryLineIsWrittenWhenTheProcessExitsWithoutAReset) {
  constexpr int kLines = 20000;
  // The child is forked, so it writes into this test's folder; exit() leaves the hub
  // alive and the logging library's registry is what lets go of the queue.
  EXPECT_EXIT(
      {
        CLogHub log(kName, true, "Debug");
        for (int i = 0; i < kLines; ++i) log.writeLog(LOG_INFO, std::to_string(i));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto lines = messages();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], "LOG_INFO:" + std::to_string(i));
}

TEST(LogHubOptions, OneInstanceAndAnEmptyFolderKeepsTheStoredOne) {
  std::shared_ptr<CLogHubOptions> a, b;
  std::thread t1([&] { a = CLogHubOptions::getInstance(); });
  std::thread t2([&] { b = CLogHubOptions::getInstance(); });
  t1.join();
  t2.join();
  ASSERT_EQ(a, b);
  EXPECT_FALSE(a->getLogEnableStatus());
  a->setCustomLogFolder("/var/log/talv");
  a->setCustomLogFolder("");
  EXPECT_EQ(b->getCustomLogFolder(), "/var/log/talv");
  a->setLogEnableStatus(true);
  EXPECT_TRUE(b->getLogEnableStatus());
  // The settings live as long as the process: leave logging off, as the case found it.
  a->setLogEnableStatus(false);
}

}  // namespace

// The websocket library's stream: each writer thread's characters make their own lines,
// written whole at debug level, however the writers interleave; nothing when no debug
// line is kept.
class RecordingLog : public talv_sdk::loghub::ILogHub {
 public:
  explicit RecordingLog(bool debugKept) : debugKept_(debugKept) {}
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& text) const override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(type, text);
  }
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string&, std::int32_t, const std::string& text) const override {
    writeLog(type, text);
  }
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
  bool isLogged(talv_sdk::loghub::LogTypes type) const override { return debugKept_ || type != talv_sdk::loghub::LOG_DEBUG; }
  std::vector<std::pair<talv_sdk::loghub::LogTypes, std::string>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  bool debugKept_;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<talv_sdk::loghub::LogTypes, std::string>> lines_;
};

TEST(WebsocketLogStream, WritesEachThreadsLinesWholeAtDebugLevel) {
  auto log = std::make_shared<RecordingLog>(true);
  talv_sdk::loghub::WebsocketLogStream stream(log);
  EXPECT_TRUE(stream.logged());
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (const char* name : {"alpha", "beta"}) {
    // A stream each, as each of the library's loggers has; written in pieces, as they
    // write a line.
    writers.emplace_back([&out = stream.stream(), name] {
      for (int i = 0; i < kLines; ++i) out << "[" << name << "] " << i << " of " << name << "\n" << std::flush;
    });
  }
  for (auto& w : writers) w.join();
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 2u * kLines);
  std::map<std::string, int> next{{"alpha", 0}, {"beta", 0}};
  for (const auto& [type, text] : lines) {
    EXPECT_EQ(type, talv_sdk::loghub::LOG_DEBUG);
    const auto name = text.substr(text.find('[') + 1, text.find(']') - text.find('[') - 1);
    ASSERT_TRUE(next.count(name)) << text;
    EXPECT_EQ(text, "websocketpp [" + name + "] " + std::to_string(next[name]++) + " of " + name);
  }
  EXPECT_FALSE(talv_sdk::loghub::WebsocketLogStream(std::make_shared<RecordingLog>(false)).logged());
  EXPECT_FALSE(talv_sdk::loghub::WebsocketLogStream(nullptr).logged());
}
