#include "CoreUtil/ConfigFileData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AsUnprivilegedUser.h"
#include "KeptNoticeLines.h"
#include "TempDir.h"

namespace {

using namespace ulvor::ulvorlink;
using ulvor::ulvorlink::testing::TempDir;
using ulvor::ulvorlink::testsupport::as_unprivileged_user;
using ulvor::ulvorlink::testsupport::KeptNoticeLines;

class ConfigFileDataTest : public ::testing::Test {
 protected:
  std::filesystem::path configFile() const {
    return root_.path() / "Ulvor" / "Ulvorlink" / "Config" / "config.txt";
  }
  // Reads the given config.txt into a fresh object and returns what went to stdout.
  std::string readWith(const std::string& content, const ConfigValues& overrides = {}) {
    TempDir::write(configFile(), content);
    ::testing::internal::CaptureStdout();
    data_.readConfigFile(overrides);
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir root_{true};
  ConfigFileData data_;  // built after ALLUSERSPROFILE points at root_
};

TEST_F(ConfigFileDataTest, DefaultsWithoutFile) {
  EXPECT_EQ(data_.configFilePath(), configFile());
  ::testing::internal::CaptureStdout();
  data_.readConfigFile({});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::pair<const char*, const char*> expected[] = {
      {"log_filepath", ""},          {"log_output", "FILE"},       {"log_level", "INFO"},
      {"max_fw_allowed", "ANY"},     {"project_name", "Ulvorlink"}, {"log_filename", "UlvorlinkAgent"},
      {"data_logger", "DISABLED"},   {"data_logger_age", "30"},     {"data_logger_max_size", "5"},
      {"proxy_setting", ""},         {"tenant_id", ""},             {"tenant_url", ""},
      {"tenant_filepath", ""},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(data_.get(key), value) << key;
}

TEST_F(ConfigFileDataTest, GetOfUnknownKeyThrowsNamingIt) {
  try {
    data_.get("nope");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "nope entry does not exist");
  }
}

struct LineCase {
  const char* line;
  const char* key;
  const char* expected;
  const char* message;  // part of what stdout must show; "" for nothing at all
};

class ConfigFileLineTest : public ConfigFileDataTest,
                           public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConfigFileLineTest, LineHasItsEffect) {
  const auto& c = GetParam();
  const std::string out = readWith(std::string(c.line) + "\n");
  EXPECT_EQ(data_.get(c.key), c.expected);
  if (std::string(c.message).empty()) EXPECT_EQ(out, "");
  else EXPECT_NE(out.find(c.message), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFileData, ConfigFileLineTest,
    ::testing::Values(
        LineCase{"log_level = DEBUG", "log_level", "DEBUG", ""},
        LineCase{"log_level=DEBUG\r", "log_level", "DEBUG", ""},
        LineCase{"log_level=debug", "log_level", "INFO",
                 "Invalid config.txt key value for log_level. Continuing with default value as INFO"},
        LineCase{"log_output=CLOUD", "log_output", "FILE",
                 "Invalid config.txt key value for log_output. Continuing with default value as FILE"},
        LineCase{"max_fw_allowed=CLOUD", "max_fw_allowed", "CLOUD", ""},
        LineCase{"#log_level=DEBUG", "log_level", "INFO", ""},
        LineCase{" #log_level=DEBUG", "#log_level", "DEBUG", ""},
        LineCase{"proxy_setting=", "proxy_setting", "", ""},
        LineCase{"log_filename=", "log_filename", "UlvorlinkAgent", ""},
        LineCase{"log_level=", "log_level", "INFO", ""},
        LineCase{"data_logger_age=180", "data_logger_age", "180", ""},
        LineCase{"data_logger_age=181", "data_logger_age", "30", ""},
        LineCase{"data_logger_age=1x", "data_logger_age", "30", ""},
        LineCase{"data_logger_age=0", "data_logger_age", "30", ""},
        LineCase{"data_logger_max_size=0", "data_logger_max_size", "5", ""},
        LineCase{"data_logger_max_size=101", "data_logger_max_size", "5", ""},
        LineCase{"data_logger_max_size=100", "data_logger_max_size", "100", ""},
        LineCase{"foo=bar", "foo", "bar", ""},
        LineCase{"a=b=c", "a", "b=c", ""},
        LineCase{"log_output", "log_output", "FILE", ""},
        LineCase{"=FILE", "log_output", "FILE", ""},
        LineCase{"   ", "log_output", "FILE", ""}));

TEST_F(ConfigFileDataTest, BadValueKeepsTheEarlierLinesValue) {
  const std::string out = readWith("log_level=WARN\nlog_level=verbose\ndata_logger_age=7\ndata_logger_age=0\n");
  EXPECT_EQ(data_.get("log_level"), "WARN");
  EXPECT_EQ(data_.get("data_logger_age"), "7");
  EXPECT_NE(out.find("Continuing with default value as WARN"), std::string::npos) << out;
}

TEST_F(ConfigFileDataTest, OverridesApplyAfterTheFile) {
  readWith("log_level=WARN\nproxy_setting=http://p:8080\n",
           {{"log_level", "DEBUG"}, {"log_filepath", "/x/"}, {"unknown_key", "v"}});
  EXPECT_EQ(data_.get("log_level"), "DEBUG");
  EXPECT_EQ(data_.get("log_filepath"), "/x/");
  EXPECT_EQ(data_.get("proxy_setting"), "http://p:8080");
  EXPECT_THROW(data_.get("unknown_key"), std::invalid_argument);
}

TEST_F(ConfigFileDataTest, BadOverrideThrowsAndKeepsEarlierEntries) {
  struct Case {
    const char* key;
    const char* value;
    const char* what;
  };
  const Case cases[] = {
      {"log_output", "CLOUD", "Invalid Command line argument for log_output. "},
      {"log_level", "debug", "Invalid Command line value for log_level. "},
      {"max_fw_allowed", "SOME", "Invalid Command line value for max_fw_allowed. "},
  };
  for (const auto& c : cases) {
    ConfigFileData data;
    ::testing::internal::CaptureStdout();
    try {
      // "data_logger" sorts before every key above, so it is applied first.
      data.readConfigFile({{"data_logger", "ENABLED"}, {c.key, c.value}});
      ADD_FAILURE() << c.key << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.what), std::string::npos) << out;
    EXPECT_EQ(data.get("data_logger"), "ENABLED");
  }
}

TEST_F(ConfigFileDataTest, CmdLineGivesOverridesAndTheFilePath) {
  const auto other = root_.path() / "other.txt";
  TempDir::write(other, "log_output=CONSOLE\n");
  const std::string pathArg = "--config_filepath=" + other.string();
  const char* argv[] = {"agent", "-Dlog_level=INFO", "-Dproxy_setting= a=b ", pathArg.c_str(),
                        "-Dlog_level=DEBUG"};
  const auto overrides = data_.parseCmdLine(5, argv);
  EXPECT_EQ(overrides, (ConfigValues{{"log_level", "DEBUG"}, {"proxy_setting", " a=b "}}));
  EXPECT_EQ(data_.configFilePath(), other);
  data_.readConfigFile(overrides);
  EXPECT_EQ(data_.get("log_output"), "CONSOLE");
  EXPECT_EQ(data_.get("log_level"), "DEBUG");
}

TEST_F(ConfigFileDataTest, CmdLineRejectsUnknownOptionsWithoutShowingValues) {
  for (const char* bad : {"-Dproject_name=x", "-Dlog_level", "log_level=DEBUG", "-Dlog_levels=INFO"}) {
    const char* argv[] = {"agent", bad};
    ::testing::internal::CaptureStdout();
    try {
      data_.parseCmdLine(2, argv);
      ADD_FAILURE() << bad << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid Command line argument. ");
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Invalid Command line argument"), std::string::npos) << bad;
  }
  const char* secret[] = {"agent", "-Dproxy=http://user:secret@proxy"};
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(data_.parseCmdLine(2, secret), std::invalid_argument);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("secret"), std::string::npos);
}

// A file its reader may not open, and a folder where the file should be: the built-in keys
// hold under the command line's, and the board hears one line naming the file and the cause,
// nothing else being said.
TEST_F(ConfigFileDataTest, UnreadableFileLeavesDefaultsWithOneLineToTheBoard) {
  TempDir::write(configFile(), "log_output=CONSOLE\n");
  ASSERT_EQ(::chmod(configFile().c_str(), 0), 0);
  EXPECT_TRUE(as_unprivileged_user(root_.path(), [&] {
    KeptNoticeLines board;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    data_.readConfigFile({{"log_level", "WARN"}});
    const bool silent = ::testing::internal::GetCapturedStderr().empty();
    return ::testing::internal::GetCapturedStdout().empty() && silent &&
           board.lines() == std::vector<std::string>{configFile().string() +
                                                     " cannot be read (Permission denied); the built-in keys hold"} &&
           data_.get("log_output") == "FILE" && data_.get("log_level") == "WARN";
  }));

  std::filesystem::remove(configFile());
  std::filesystem::create_directories(configFile());
  KeptNoticeLines board;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(data_.readConfigFile({{"log_level", "WARN"}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(board.lines(), std::vector<std::string>{configFile().string() +
                                                    " is damaged (a folder, not a regular file); the built-in keys hold"});
  EXPECT_EQ(data_.get("log_output"), "FILE");
  EXPECT_EQ(data_.get("log_level"), "WARN");
}

// What else can stand where config.txt (or the file --config_filepath names) should be:
// none is waited on or read without end, each is told to the board, and the built-in keys
// hold under the command line's.
TEST_F(ConfigFileDataTest, AFileThatIsNoRegularFileOrTooLargeLeavesTheBuiltInKeys) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a file over its bound",
       [](const auto& p) { TempDir::write(p, "log_output=CONSOLE\n" + std::string(1024 * 1024, '#') + "\n"); },
       "larger than"},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "a character device, not a regular file"},
  };
  const auto other = root_.path() / "other.txt";
  for (const auto& c : cases) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (named ? " named on the command line" : " as config.txt"));
      const auto path = named ? other : configFile();
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path.parent_path());
      c.make(path);
      ConfigFileData data;
      const std::string argument = "--config_filepath=" + other.string();
      const char* argv[] = {"agent", argument.c_str()};
      if (named) (void)data.parseCmdLine(2, argv);
      KeptNoticeLines board;
      data.readConfigFile({{"log_level", "WARN"}});
      const auto lines = board.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with(path.string() + " is damaged (")) << lines[0];
      EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
      EXPECT_TRUE(lines[0].ends_with("; the built-in keys hold")) << lines[0];
      EXPECT_EQ(data.get("log_output"), "FILE");
      EXPECT_EQ(data.get("log_level"), "WARN");
      std::filesystem::remove_all(path);
    }
  }
}

}  // namespace
