#include "SecureIpc/SecureIpcSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SecureIpcPeer/TestDoubles.h"

namespace {
using namespace talv_sdk::internal::secure_ipc;
namespace fs = std::filesystem;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("secureipc-settings-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& content, unsigned mode) {
    const fs::path file = dir / kSettingsFileName;
    std::ofstream(file) << content;
    ::chmod(file.c_str(), mode);
    return file;
  }
  fs::path dir;
  secureipc_test::RecordingIpcLogger log;
};

const char* kContent =
    "# channel settings\n"
    "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n"
    "KeyConstantB=fedcba9876543210FEDCBA9876543210\n"
    "SharedMemoryName = TestMem\n"
    "MutexName = TestMutex\n"
    "ObjectMode = 0660\n";

TEST_F(Settings, APrivateFileGivesItsValues) {
  const auto s = LoadSecureIpcSettings(write(kContent, 0600), log);
  EXPECT_EQ(s.keys.a, "0123456789abcdef0123456789ABCDEF");
  EXPECT_EQ(s.keys.b, "fedcba9876543210FEDCBA9876543210");
  EXPECT_EQ(s.sharedMemoryName, "TestMem");
  EXPECT_EQ(s.mutexName, "TestMutex");
  EXPECT_EQ(s.objectMode, 0660u);
  for (const auto& [level, line] : log.Lines()) EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
}

TEST_F(Settings, AFileOthersMayReadOrWriteIsIgnored) {
  for (unsigned mode : {0640u, 0604u, 0620u, 0602u}) {
    log.Clear();
    const auto s = LoadSecureIpcSettings(write(kContent, mode), log);
    EXPECT_TRUE(s.keys.a.empty()) << std::oct << mode;
    EXPECT_EQ(s.sharedMemoryName, kDefaultSharedMemoryName);
    EXPECT_EQ(s.objectMode, kDefaultObjectMode);
    EXPECT_TRUE(log.HasPrefix(3, "Secure IPC settings file ignored, others may read or write it: "));
  }
}

TEST_F(Settings, AMissingFileGivesTheDefaultsWithoutKeys) {
  const auto s = LoadSecureIpcSettings(dir / "absent.conf", log);
  EXPECT_TRUE(s.keys.a.empty());
  EXPECT_TRUE(s.keys.b.empty());
  EXPECT_EQ(s.sharedMemoryName, "TALVSDKSharedMemIPC");
  EXPECT_EQ(s.mutexName, "TALVSDKSharedMemIPCMutex");
  EXPECT_EQ(s.objectMode, 0600u);
}

TEST_F(Settings, ALinkIsNotFollowed) {
  const fs::path real = write(kContent, 0600);
  const fs::path link = dir / "link.conf";
  fs::create_symlink(real, link);
  EXPECT_TRUE(LoadSecureIpcSettings(link, log).keys.a.empty());
}

TEST_F(Settings, BadValuesAreIgnoredOneByOne) {
  const auto s = LoadSecureIpcSettings(
      write("KeyConstantA = short\nObjectMode = 9x\nMutexName = M\nnonsense\n", 0600), log);
  EXPECT_TRUE(s.keys.a.empty());
  EXPECT_EQ(s.objectMode, kDefaultObjectMode);
  EXPECT_EQ(s.mutexName, "M");
  EXPECT_TRUE(log.Has(3, "Secure IPC settings: KeyConstantA must be 32 characters; ignored"));
  EXPECT_FALSE(log.HasPrefix(3, "Secure IPC settings: KeyConstantA must be 32 characters; ignored short"));
}

}  // namespace
