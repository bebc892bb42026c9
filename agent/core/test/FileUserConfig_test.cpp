// The user's saved settings of a device on a file that is damaged: none is waited on or
// read without end; the file is set aside (logged), the device's saved settings read as
// none, and the next save writes the file anew.
// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AgentCore/FileUserConfig.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "RecordingLogHub.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

class FileUserConfigTest : public ::testing::Test {
 protected:
  FileUserConfigTest() {
    ioc::ContainerBuilder builder;
    builder.registerInstance<ILogHub>(log);
    IOCCManager::SetIOCContainer(builder.build());
  }
  ~FileUserConfigTest() override { IOCCManager::SetIOCContainer(nullptr); }

  static std::vector<DeviceConfiguration> ring(const std::string& value) {
    std::vector<DeviceConfiguration> records(1);
    records[0].FeatureName = "Ring";
    records[0].FeatureValue = value;
    return records;
  }
  // The file the device's settings are kept in: the only one in the folder once saved.
  fs::path fileOfTheDevice() {
    FileUserConfig(folder).saveUserConfig("d1", "aa:bb", ring("On"));
    const auto file = fs::directory_iterator(folder)->path();
    fs::remove(file);
    return file;
  }

  std::shared_ptr<testing::RecordingLogHub> log = std::make_shared<testing::RecordingLogHub>();
  platform::sim::TempFolder temp{"userconfig"};
  fs::path folder = temp.path() / "UserConfig";
};

TEST_F(FileUserConfigTest, ADamagedFileIsSetAsideAndTheSettingsReadAsNone) {
  const auto file = fileOfTheDevice();
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"garbage", [&] { std::ofstream(file) << "\x01 garbage"; }, "not valid JSON"},
      {"a file cut off", [&] { std::ofstream(file) << R"([{"FeatureName":"Ring","Feature)"; }, "not valid JSON"},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, "a folder, not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "a character device, not a regular file"},
      {"a file over its bound",
       [&] {
         std::ofstream(file) << R"([{"FeatureName":"Ring","FeatureValue":")" << std::string(2 << 20, 'x') << "\"}]";
       },
       "larger than"},
  };
  const auto aside = fs::path(file.string() + ".damaged");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    fs::remove_all(aside);
    log->clear();
    c.make();
    FileUserConfig config(folder);
    EXPECT_TRUE(config.getUserConfig("d1", "aa:bb").empty());
    const auto lines = log->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
      return l.level == kLogError && l.text.starts_with(file.string() + " is damaged (") &&
             l.text.find(c.reason) != std::string::npos &&
             l.text.find("set aside as " + aside.string()) != std::string::npos;
    })) << (lines.empty() ? "nothing logged" : lines.back().text);
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    // What the user saves next is kept.
    config.saveUserPreferences("d1", "aa:bb", "P", ring("Off"));
    const auto back = FileUserConfig(folder).getUserConfig("d1", "aa:bb");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].FeatureValue, "Off");
  }
}

}  // namespace
}  // namespace ulvor::ulvorlink
