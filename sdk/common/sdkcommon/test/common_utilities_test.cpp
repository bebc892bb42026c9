#include "SdkCommon/CCommonUtilities.h"

#include <gtest/gtest.h>

#include <fstream>

#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/registry/utf16.h"

namespace {

using talv_sdk::common_utils::CCommonUtilities;
using talv_sdk::common_utils::InstalledApplications;
namespace reg = ulvor::platform::registry;
namespace fs = std::filesystem;

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class CommonUtilities : public ::testing::Test {
 protected:
  static void addUninstallEntry(reg::Hive hive, reg::View view, const std::string& subKey, const std::string& name,
                                const std::string& version) {
    auto key = reg::Key::create(hive, std::string(kUninstall) + "\\" + subKey, view);
    key.setString("DisplayName", name);
    key.setString("DisplayVersion", version);
    key.setString("DisplayIcon", "icon.ico");
  }
  sdk_test::SdkTestEnvironment env;
};

TEST_F(CommonUtilities, FolderPathsFollowTheKnownFolders) {
  const std::string pd = env.programData().string();
  EXPECT_EQ(CCommonUtilities::getProgramDataPath(), pd + "/TALVSDK/");
  EXPECT_EQ(CCommonUtilities::getConfigurablesFolder(), pd + "/TALVSDK/SDKCore");
  EXPECT_EQ(CCommonUtilities::GetCustomLogFolder(), pd + "/TALVSDK/SDKCore");
  EXPECT_EQ(CCommonUtilities::getCrashReportFolder(), pd + "/TALVSDK/SDKCore/CrashReports/");
  EXPECT_EQ(CCommonUtilities::getAppDataPath(), (env.root() / "LocalAppData").string() + "/Drovane/");
  EXPECT_EQ(CCommonUtilities::getCCLibrariesPath(), (env.root() / "ProgramFiles").string() + "/TALV/TALVSDK");
  EXPECT_EQ(CCommonUtilities::getSDKInstallPath(), CCommonUtilities::getCCLibrariesPath());
  EXPECT_EQ(CCommonUtilities::getBrandName(), "TALVSDK");

  env.unsetVariable("PROGRAMFILES");
  env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
  EXPECT_EQ(CCommonUtilities::getCCLibrariesPath(), (env.root() / "xdg/ulvorlink/ProgramFiles").string() + "/TALV/TALVSDK");
}

TEST_F(CommonUtilities, InstalledApplicationsComeFromEverySourceWithLaterSourcesWinning) {
  using reg::Hive;
  using reg::View;
  addUninstallEntry(Hive::LocalMachine, View::Bits32, "zoom32", "Zoom", "5.1");
  addUninstallEntry(Hive::LocalMachine, View::Bits64, "zoom64", "Zoom", "5.2");
  addUninstallEntry(Hive::LocalMachine, View::Bits64, "vc", "Microsoft Visual C++ 2019 Redistributable", "14.2");
  addUninstallEntry(Hive::LocalMachine, View::Bits32, "qtc", "Qt Creator", "4.0");
  addUninstallEntry(Hive::LocalMachine, View::Bits32, "qtw", "QtWebKit", "5.0");
  addUninstallEntry(Hive::CurrentUser, View::Bits32, "tele2", "Tele2 V\xC3\xA4xel", "");
  auto product = reg::Key::create(Hive::LocalMachine, "SOFTWARE\\Classes\\Installer\\Products\\ABC", View::Bits64);
  product.setString("ProductName", "Cisco Jabber");
  product.setString("", "12.9");
  auto noName = reg::Key::create(Hive::LocalMachine, std::string(kUninstall) + "\\noname", View::Bits64);
  noName.setString("DisplayVersion", "1.0");

  InstalledApplications apps{{"stale", "1"}};
  CCommonUtilities::getAppsInstalledOnThisMachine(apps);
  EXPECT_EQ(apps, (InstalledApplications{{"Cisco Jabber", "12.9"},
                                         {"QtWebKit", "5.0"},
                                         {"Tele2 V\xC3\xA4xel", ""},
                                         {"Zoom", "5.2"}}));
}

struct ExclusionCase {
  const char* lowered;
  bool passes;
};

TEST(CommonUtilitiesWords, ExclusionWordsMarkNoApplication) {
  const ExclusionCase cases[] = {
      {"zoom", true},         {"microsoft visual c++ 2019", false}, {"qt creator", false},
      {"qtwebkit", true},     {"teams machine-wide installer", true}, {"avaya plug-in", false},
      {"intel(r) audio", false}, {"microsoft teams", true},          {"git for windows", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CCommonUtilities::checkSubKeyValue(c.lowered), c.passes) << c.lowered;
}

TEST_F(CommonUtilities, RegistryTextsAreDecodedFromUtf16AndBoundedTo510Bytes) {
  auto key = reg::Key::create(reg::Hive::LocalMachine, "SOFTWARE\\T", reg::View::Bits64);
  key.setString("Name", "Avaya one-X\xC2\xAE \xE3\x81\x81");
  key.setValue({"Long", reg::ValueType::String, reg::utf8ToUtf16le(std::string(255, 'a'), false)});
  key.setValue({"TooLong", reg::ValueType::String, reg::utf8ToUtf16le(std::string(256, 'a'), false)});
  key.setDword("Major", 10);
  const auto read = [](const char* name) {
    return CCommonUtilities::readValueFromRegistry(reg::Hive::LocalMachine, "software\\t", name);
  };
  EXPECT_EQ(read("Name"), "Avaya one-X\xC2\xAE \xE3\x81\x81");
  EXPECT_EQ(read("Long"), std::string(255, 'a'));
  EXPECT_EQ(read("TooLong"), "");
  EXPECT_EQ(read("Major"), "10");
  EXPECT_EQ(read("Missing"), "");
  EXPECT_EQ(CCommonUtilities::readValueFromRegistry(reg::Hive::LocalMachine, "SOFTWARE\\None", "Name"), "");
}

TEST_F(CommonUtilities, SdkVersionAndInstallFolderComeFromTheSdkKeys) {
  EXPECT_EQ(CCommonUtilities::getSDKCurrentVersion(), "");
  const std::string libraries = CCommonUtilities::getCCLibrariesPath();
  EXPECT_EQ(CCommonUtilities::getExecutablePath(1), libraries);

  auto wow = reg::Key::create(reg::Hive::LocalMachine, "SOFTWARE\\Wow6432Node\\TALV\\TALV SDK\\Configs",
                              reg::View::Bits64);
  wow.setString("CurrentVersion", "3.4.1");
  wow.setString("DestinationDir", "/opt/talv");
  EXPECT_EQ(CCommonUtilities::getSDKCurrentVersion(), "3.4.1");
  EXPECT_EQ(CCommonUtilities::getExecutablePath(1), "/opt/talv");

  fs::create_directories(libraries);
  EXPECT_EQ(CCommonUtilities::getExecutablePath(1), libraries);
  EXPECT_EQ(CCommonUtilities::getExecutablePath(0), "/opt/talv");

  // The first key wins once it opens, even without the value.
  reg::Key::create(reg::Hive::LocalMachine, "SOFTWARE\\TALV\\TALV SDK\\Configs", reg::View::Bits64);
  EXPECT_EQ(CCommonUtilities::getSDKCurrentVersion(), "");
}

TEST_F(CommonUtilities, OsVersionJoinsProductAndNumbers) {
  EXPECT_THROW(CCommonUtilities::getOSVersion(), std::invalid_argument);
  auto key = reg::Key::create(reg::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                              reg::View::Bits64);
  key.setString("ProductName", "Windows 10 Pro");
  key.setString("CurrentVersion", "6.3");
  EXPECT_EQ(CCommonUtilities::getOSVersion(), "Windows 10 Pro");
  key.setDword("CurrentMajorVersionNumber", 10);
  key.setDword("CurrentMinorVersionNumber", 0);
  key.setString("CurrentBuild", "19045");
  EXPECT_EQ(CCommonUtilities::getOSVersion(), "Windows 10 Pro Version 10.0.19045");
  EXPECT_FALSE(CCommonUtilities::getOSArchitecture());
}

TEST_F(CommonUtilities, TeamsVersionIsTakenFromTheGreatestPackageName) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CCommonUtilities::getTeamsVersionFromPath(), "");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to open registry key."), std::string::npos);

  const std::string packages =
      "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";
  reg::Key::create(reg::Hive::CurrentUser, packages + "\\Other_1.0_x64__abc", reg::View::Bits64);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CCommonUtilities::getTeamsVersionFromPath(), "");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No MSTeams keys found."), std::string::npos);

  reg::Key::create(reg::Hive::CurrentUser, packages + "\\MSTeams_24004.1.1.1_x64__8wekyb3d8bbwe", reg::View::Bits64);
  reg::Key::create(reg::Hive::CurrentUser, packages + "\\MSTeams_9.0.0.0_x64__8wekyb3d8bbwe", reg::View::Bits64);
  EXPECT_EQ(CCommonUtilities::getTeamsVersionFromPath(), "9.0.0.0");

  reg::Key::remove(reg::Hive::CurrentUser, packages, reg::View::Bits64);
  reg::Key::create(reg::Hive::CurrentUser, packages + "\\MSTeams_1.5.0.1_x86__abc", reg::View::Bits32);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CCommonUtilities::getTeamsVersionFromPath(), "1.5.0.1");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(CommonUtilities, RunningProcessIsFoundByPattern) {
  env.startProcess(100, "ms-teams.exe");
  EXPECT_TRUE(CCommonUtilities::checkApplicationRunning("teams"));
  EXPECT_TRUE(CCommonUtilities::checkApplicationRunning("MS-TEAMS"));
  EXPECT_FALSE(CCommonUtilities::checkApplicationRunning("zoom"));
  EXPECT_FALSE(CCommonUtilities::checkApplicationRunning("C++ Phone (beta"));
  env.stopProcess(100);
  EXPECT_FALSE(CCommonUtilities::checkApplicationRunning("teams"));
}

TEST(CommonUtilitiesStrings, StringHelpers) {
  EXPECT_EQ(CCommonUtilities::NormalizeState("Do Not Disturb"), "donotdisturb");
  EXPECT_TRUE(CCommonUtilities::StringEqualsIgnoreCase("Microsoft Teams", "MICROSOFT teams"));
  EXPECT_FALSE(CCommonUtilities::isNumericString(""));
  EXPECT_TRUE(CCommonUtilities::isNumericString("0123"));
  EXPECT_FALSE(CCommonUtilities::isNumericString("12a"));
  EXPECT_TRUE(CCommonUtilities::regexMatch("Zoom Workplace", "zoom"));
  EXPECT_FALSE(CCommonUtilities::regexMatch("C++ Phone (beta", "(beta"));
  EXPECT_EQ(CCommonUtilities::ConvertStringToLPCWSTR(std::string("ab\0c", 4), true), "ab");
  EXPECT_EQ(CCommonUtilities::ConvertWstringtoString("V\xC3\xA4xel"), "V\xC3\xA4xel");
  EXPECT_TRUE(CCommonUtilities::isNumericString(CCommonUtilities::getCurrentTimeInEpochFormat()));
  std::string out = "kept";
  EXPECT_EQ(CCommonUtilities::createPath(1, "x", out), 0);
  EXPECT_EQ(out, "kept");
}

TEST(CommonUtilitiesStrings, TokenizeAppendsPieces) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a,,b,", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"", {}},
      {"abc", {"abc"}},
  };
  for (const auto& [text, pieces] : cases) {
    std::vector<std::string> out{"old"};
    CCommonUtilities::tokenizeString(text, ',', out);
    std::vector<std::string> expected{"old"};
    expected.insert(expected.end(), pieces.begin(), pieces.end());
    EXPECT_EQ(out, expected) << text;
  }
}

TEST_F(CommonUtilities, DeletingRemovesLinksWithoutFollowingThem) {
  const fs::path outside = env.root() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";

  const fs::path folder = env.root() / "doomed";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "f.txt") << "x";
  ASSERT_TRUE(CCommonUtilities::createDirectorySymLink((folder / "link").string(), outside.string()));
  EXPECT_TRUE(CCommonUtilities::IsJunction((folder / "link").string()));
  EXPECT_TRUE(CCommonUtilities::isDirectorySymLink((folder / "link").string()));
  EXPECT_FALSE(CCommonUtilities::isDirectorySymLink((folder / "sub").string()));
  EXPECT_FALSE(CCommonUtilities::IsJunction((folder / "sub").string()));
  EXPECT_FALSE(CCommonUtilities::isDirectorySymLink((folder / "missing").string()));

  EXPECT_TRUE(CCommonUtilities::ForceDeleteFolder(folder.string()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  const fs::path link = env.root() / "toplink";
  fs::create_directory_symlink(outside, link);
  EXPECT_TRUE(CCommonUtilities::ForceDeleteFolder(link.string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  fs::create_directories(folder);
  fs::create_directory_symlink(outside, folder / "link");
  EXPECT_TRUE(CCommonUtilities::removeDirectory(folder.string()));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(CCommonUtilities::removeDirectory(folder.string()));

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CCommonUtilities::ForceDeleteFolder(folder.string()));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to find files in folder. Error code: "),
            std::string::npos);
}

TEST_F(CommonUtilities, InterprocessLockFolderIsCleared) {
  const fs::path lockFolder = env.programData() / "boost_interprocess";
  fs::create_directories(lockFolder / "x");
  ::testing::internal::CaptureStdout();
  CCommonUtilities::clearBoostLockedFiles();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Folder deleted successfully.\n");
  EXPECT_FALSE(fs::exists(lockFolder));
}

TEST_F(CommonUtilities, CopyFileReportsOnlyAWholeCopyAsSuccess) {
  const fs::path source = env.root() / "source.bin";
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(source, std::ios::binary) << content;
  const fs::path copy = env.root() / "copy.bin";
  std::ofstream(copy) << "old content that is longer than nothing";

  EXPECT_TRUE(CCommonUtilities::copyFile(source.string(), copy.string()));
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);

  EXPECT_FALSE(CCommonUtilities::copyFile((env.root() / "missing").string(), copy.string()));
  EXPECT_FALSE(CCommonUtilities::copyFile(source.string(), (env.root() / "no" / "folder").string()));
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(CCommonUtilities::copyFile(source.string(), "/dev/full"));
  }
  EXPECT_TRUE(CCommonUtilities::fileExists(source.string()));
  EXPECT_FALSE(CCommonUtilities::fileExists(""));
  EXPECT_TRUE(CCommonUtilities::isDirectoryExists(env.root().string()));
  EXPECT_FALSE(CCommonUtilities::isDirectoryExists(source.string()));
}

}  // namespace
