#include "platform/processes/process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace ulvor::platform::processes;
namespace fs = std::filesystem;

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ProcessList, ReadsNamesFromExeCmdlineOrComm) {
  const fs::path root = fs::temp_directory_path() / ("ulvor-proc-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "10");
  fs::create_directory_symlink("/opt/teams/ms-teams.exe (deleted)", root / "10" / "exe");
  fs::create_directories(root / "11");
  std::ofstream(root / "11" / "cmdline", std::ios::binary) << std::string("/usr/bin/zoom\0--flag\0", 21);
  fs::create_directories(root / "12");
  std::ofstream(root / "12" / "comm") << "kworker/0:1\n";
  fs::create_directories(root / "self");
  std::ofstream(root / "self" / "comm") << "notapid\n";

  setProcRoot(root);
  const auto names = runningExecutableNames();
  setProcRoot({});
  fs::remove_all(root);

  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(contains(names, "ms-teams.exe"));
  EXPECT_TRUE(contains(names, "zoom"));
  EXPECT_TRUE(contains(names, "kworker/0:1"));
}

TEST(ProcessList, TheRealProcListsThisTest) {
  EXPECT_EQ(procRoot(), fs::path("/proc"));
  EXPECT_TRUE(contains(runningExecutableNames(), fs::read_symlink("/proc/self/exe").filename().string()));
}

TEST(ProcessList, MissingRootGivesNoNames) {
  setProcRoot("/nonexistent/ulvor-proc");
  EXPECT_TRUE(runningExecutableNames().empty());
  setProcRoot({});
}

}  // namespace

namespace {

TEST(ProcessList, AProgramRunByATestTakesItsFolderFromTheEnvironmentUnlessOneWasSet) {
  const fs::path root = fs::temp_directory_path() / ("ulvor-proc-env-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "20");
  std::ofstream(root / "20" / "comm") << "Skype for Business\n";
  ::setenv("ULVOR_PROC_ROOT", root.c_str(), 1);
  const auto fromVariable = runningExecutableNames();
  setProcRoot(root / "none");
  const fs::path set = procRoot();
  setProcRoot({});
  ::setenv("ULVOR_PROC_ROOT", "", 1);
  const fs::path emptyVariable = procRoot();
  ::unsetenv("ULVOR_PROC_ROOT");
  fs::remove_all(root);

  EXPECT_EQ(fromVariable, std::vector<std::string>{"Skype for Business"});
  EXPECT_EQ(set, root / "none");
  EXPECT_EQ(emptyVariable, fs::path("/proc"));
}

}  // namespace
