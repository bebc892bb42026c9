// Which bridge library files the adapter agrees to load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SfbBridge/CSFBLibLoader.h"

namespace {

namespace fs = std::filesystem;
using talv_sdk::sfbbridge::CheckBridgeLibrary;
using talv_sdk::sfbbridge::TrustedOwnerAndMode;

TEST(BridgeLibraryCheck, OnlyTheRunningUserOrRootMayOwnItAndNobodyElseMayWriteIt) {
  struct Case {
    uid_t owner;
    mode_t mode;
    bool trusted;
  };
  constexpr uid_t self = 1000;
  const Case cases[] = {
      {self, 0755, true},  {0, 0755, true},      {self, 0700, true},  {0, 0555, true},
      {self, 0775, false}, {self, 0757, false},  {0, 0777, false},    {self, 01777, false},
      {1001, 0755, false}, {1001, 0700, false},  {65534, 0444, false}, {self, 0620, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrustedOwnerAndMode(c.owner, c.mode, self), c.trusted) << c.owner << " " << std::oct << c.mode;
  }
  // Run as root, root's own files are the running user's.
  EXPECT_TRUE(TrustedOwnerAndMode(0, 0700, 0));
  EXPECT_FALSE(TrustedOwnerAndMode(self, 0700, 0));
}

class BridgeLibraryFiles : public ::testing::Test {
 protected:
  BridgeLibraryFiles() {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    std::ofstream(file) << "code";
    fs::permissions(file, fs::perms(0755));
  }

  sdk_test::SdkTestEnvironment env;
  const fs::path folder = env.root() / "sdk";
  const fs::path elsewhere = env.root() / "elsewhere";
  const fs::path file = folder / "libTolvest.so";
};

TEST_F(BridgeLibraryFiles, ATrustedFileInATrustedFolderIsLoadedAsItselfAndAnyChangeAnOtherCouldMakeRefusesIt) {
  const auto good = CheckBridgeLibrary(file);
  EXPECT_EQ(good.refusal, "");
  EXPECT_EQ(good.resolved, fs::canonical(file));

  struct Case {
    const char* name;
    std::function<void()> change;
    std::string refusalStart;
  };
  const Case cases[] = {
      {"group-writable file", [&] { fs::permissions(file, fs::perms(0775)); }, file.string() + " is owned by user "},
      {"world-writable file", [&] { fs::permissions(file, fs::perms(0757)); }, file.string() + " is owned by user "},
      {"group-writable folder", [&] { fs::permissions(folder, fs::perms(0775)); },
       folder.string() + " is owned by user "},
      {"sticky world-writable folder", [&] { fs::permissions(folder, fs::perms(01777)); },
       folder.string() + " is owned by user "},
      {"missing file", [&] { fs::remove(file); }, file.string() + ": "},
      {"a folder in its place",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       },
       fs::canonical(folder).string() + "/libTolvest.so is not a regular file"},
      {"a link to a file in a writable folder",
       [&] {
         fs::remove(file);
         std::ofstream(elsewhere / "real.so") << "code";
         fs::permissions(elsewhere / "real.so", fs::perms(0755));
         fs::permissions(elsewhere, fs::perms(0777));
         fs::create_symlink(elsewhere / "real.so", file);
       },
       elsewhere.string() + " is owned by user "},
      {"a link to a writable file",
       [&] {
         fs::remove(file);
         std::ofstream(elsewhere / "real.so") << "code";
         fs::permissions(elsewhere / "real.so", fs::perms(0666));
         fs::create_symlink(elsewhere / "real.so", file);
       },
       (elsewhere / "real.so").string() + " is owned by user "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const auto check = CheckBridgeLibrary(file);
    EXPECT_EQ(check.refusal.rfind(c.refusalStart, 0), 0u) << check.refusal;
    // Back to the good layout.
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(elsewhere, fs::perms(0755));
    fs::remove_all(file);
    fs::remove_all(elsewhere / "real.so");
    std::ofstream(file) << "code";
    fs::permissions(file, fs::perms(0755));
    ASSERT_EQ(CheckBridgeLibrary(file).refusal, "");
  }
}

TEST_F(BridgeLibraryFiles, ALinkToATrustedFileResolvesToThatFile) {
  fs::rename(file, elsewhere / "real.so");
  fs::create_symlink(elsewhere / "real.so", file);
  const auto check = CheckBridgeLibrary(file);
  EXPECT_EQ(check.refusal, "");
  EXPECT_EQ(check.resolved, fs::canonical(elsewhere / "real.so"));
}

TEST(BridgeLibraryCheck, ARelativePathIsRefused) {
  EXPECT_EQ(CheckBridgeLibrary("TALV/TALVSDK/libTolvest.so").refusal,
            "TALV/TALVSDK/libTolvest.so is not an absolute path");
}

}  // namespace
