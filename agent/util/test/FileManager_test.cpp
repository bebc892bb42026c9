#include <gtest/gtest.h>

#include "CoreUtil/FileManager.h"
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <string>
#include <vector>

#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IOCCManager.h"
#include "AsUnprivilegedUser.h"
#include "UtilTestSupport.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;
using testsupport::as_unprivileged_user;
using testsupport::CurrentLog;
using testsupport::readAll;
using testsupport::ScratchDir;

class FileManagerTest : public ::testing::Test {
 protected:
  CurrentLog log_;
  ScratchDir dir_;
  FileManager files_{std::make_shared<FileSystemImpl>()};
};

TEST_F(FileManagerTest, ContainerBuildsANewManagerAroundANewFileSystemEachTime) {
  const auto a = IOCCManager::Resolve<IFileManager>();
  const auto b = IOCCManager::Resolve<IFileManager>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->createDirectory(dir_.str("made")));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "made"));
}

TEST_F(FileManagerTest, WritesAndReadsLinesInOrder) {
  const std::string file = dir_.str("log.txt");
  files_.OpenFile(file, std::ios::out | std::ios::app);
  ASSERT_TRUE(files_.IsOpen());
  files_.WriteFile("first");
  files_.WriteFile("zweite ü");
  files_.CloseFile();
  EXPECT_FALSE(files_.IsOpen());
  EXPECT_EQ(readAll(file), "first\nzweite ü\n");

  files_.OpenFile(file, std::ios::in);
  std::vector<std::string> lines;
  while (files_.IsFileExit()) {
    std::string line = "stale";
    files_.ReadFile(line);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "zweite ü", ""}));
  EXPECT_TRUE(files_.IsFailed());
}

// Each open mode keeps its stream meaning: appending keeps what is there, writing replaces it,
// and a file made by the agent gets a stream's mode under the umask.
TEST_F(FileManagerTest, EachOpenModeAppendsReplacesOrMakesTheFileAsAStreamWould) {
  const std::string file = dir_.str("records.txt");
  const mode_t umask = ::umask(022);
  files_.OpenFile(file, std::ios::out | std::ios::app);
  files_.WriteFile("one");
  files_.CloseFile();
  ::umask(umask);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  files_.OpenFile(file, std::ios::out | std::ios::app);
  files_.WriteFile("two");
  files_.CloseFile();
  EXPECT_EQ(readAll(file), "one\ntwo\n");

  files_.OpenFile(file, std::ios::out);
  files_.WriteFile("three");
  files_.CloseFile();
  EXPECT_EQ(readAll(file), "three\n");
}

TEST_F(FileManagerTest, SecondOpenFailsOnceAndKeepsTheFirstFile) {
  const std::string first = dir_.str("a.txt");
  const std::string second = dir_.str("b.txt");
  files_.OpenFile(first, std::ios::out);
  files_.OpenFile(second, std::ios::out);
  EXPECT_TRUE(files_.IsFailed());
  EXPECT_FALSE(files_.IsFailed());
  files_.WriteFile("kept");
  files_.CloseFile();
  EXPECT_EQ(readAll(first), "kept\n");
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(FileManagerTest, OpeningAMissingFileSetsTheFailState) {
  files_.OpenFile(dir_.str("missing/none.txt"), std::ios::in);
  EXPECT_FALSE(files_.IsOpen());
  EXPECT_FALSE(files_.IsFileExit());
  EXPECT_TRUE(files_.IsFailed());
  std::string line;
  files_.WriteFile("ignored");
  files_.ReadFile(line);
  EXPECT_EQ(line, "");
}

// Only a regular file is opened, for reading or writing: a stream on a FIFO would wait for
// its peer (here the test holds both ends, so the old open would have gone through), on a
// device read or write it without end.
TEST_F(FileManagerTest, WhatIsNoRegularFileIsNeverOpened) {
  const auto fifo = dir_.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int bothEnds = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(bothEnds, 0);
  fs::create_symlink("/dev/null", dir_.path() / "device");
  fs::create_directory(dir_.path() / "folder");
  for (const char* name : {"fifo", "device", "folder"}) {
    for (const int mode : {int(std::ios::in), int(std::ios::out | std::ios::app)}) {
      SCOPED_TRACE(std::string(name) + (mode == int(std::ios::in) ? " read" : " written"));
      files_.OpenFile(dir_.str(name), mode);
      EXPECT_FALSE(files_.IsOpen());
      EXPECT_TRUE(files_.IsFailed());
      files_.CloseFile();
    }
  }
  ::close(bothEnds);
}

TEST_F(FileManagerTest, CreatesFoldersOnceOrNested) {
  EXPECT_TRUE(files_.createDirectory(dir_.str("one")));
  EXPECT_TRUE(files_.createDirectory(dir_.str("one")));
  EXPECT_FALSE(files_.createDirectory(dir_.str("missing/two")));
  EXPECT_TRUE(files_.createNestedDirectory(dir_.str("new1/new2")));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "new1" / "new2"));
  dir_.write("plain", "x");
  EXPECT_FALSE(files_.createDirectory(dir_.str("plain")));
  EXPECT_TRUE(files_.IsPathExist(dir_.str("plain")));
  EXPECT_TRUE(files_.IsPathExist(dir_.str("one")));
  EXPECT_FALSE(files_.IsPathExist(dir_.str("none")));
}

TEST_F(FileManagerTest, DeletesATreeButNeverFollowsLinks) {
  ScratchDir outside;
  outside.write("precious.txt", "keep");
  fs::create_directories(dir_.path() / "tree" / "sub" / "deeper");
  dir_.write("tree/a.txt", "a");
  dir_.write("tree/sub/deeper/b.txt", "b");
  fs::create_directory_symlink(outside.path(), dir_.path() / "tree" / "sub" / "link");

  std::string tree = dir_.str("tree");
  EXPECT_TRUE(files_.DeleteDirectory(tree, true));
  EXPECT_FALSE(fs::exists(dir_.path() / "tree"));
  EXPECT_EQ(readAll(outside.path() / "precious.txt"), "keep");

  std::string missing = dir_.str("missing");
  EXPECT_FALSE(files_.DeleteDirectory(missing, false));
}

TEST_F(FileManagerTest, DeleteStopsAtAnEntryItCannotRemove) {
  fs::create_directories(dir_.path() / "tree" / "locked");
  dir_.write("tree/locked/file.txt", "x");
  fs::permissions(dir_.path() / "tree" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  std::string tree = dir_.str("tree");
  EXPECT_TRUE(as_unprivileged_user(dir_.path(), [&] { return !files_.DeleteDirectory(tree, false); }))
      << "the delete went through an entry it could not remove";
  EXPECT_TRUE(fs::exists(dir_.path() / "tree" / "locked" / "file.txt"));
}

TEST_F(FileManagerTest, ListsFilesButNotFoldersNewestFirst) {
  const auto now = fs::file_time_type::clock::now();
  fs::create_directory(dir_.path() / "folder");
  const std::string names[] = {"old.txt", "new.txt", "mid.txt"};
  const int ages[] = {30, 1, 10};
  for (int i = 0; i < 3; ++i) {
    fs::last_write_time(dir_.write(names[i], "x"), now - std::chrono::seconds(ages[i]));
  }
  auto all = files_.getAllFileNamesInDirectory(dir_.str());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"mid.txt", "new.txt", "old.txt"}));
  EXPECT_EQ(files_.getFilesSortedOnModifiedTime(dir_.str()),
            (std::vector<std::string>{"new.txt", "mid.txt", "old.txt"}));
  EXPECT_TRUE(files_.getAllFileNamesInDirectory(dir_.str("none")).empty());

  auto paths = files_.getAllFilePathsInDirectory(dir_.str());
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_THROW(files_.getAllFilePathsInDirectory(dir_.str("none")), fs::filesystem_error);
}

TEST_F(FileManagerTest, MatchesAndReplacesExtensions) {
  struct Match {
    const char* path;
    const char* extension;
    bool matched;
  };
  const Match matches[] = {
      {"/dir/fw.zip", ".zip", true}, {"/dir/fw.zip", "zip", false}, {"/dir/fw.zip", ".ZIP", false},
      {"/dir/.profile", "", true},   {"/dir/noext", "", true},      {"/dir/a.tar.gz", ".gz", true},
  };
  for (const auto& m : matches) EXPECT_EQ(files_.isExtensionMatched(m.path, m.extension), m.matched) << m.path;

  EXPECT_EQ(files_.replaceExtension("/dir/log.txt", "zip"), "/dir/log.zip");
  EXPECT_EQ(files_.replaceExtension("/dir/log", ".txt"), "/dir/log.txt");
  EXPECT_EQ(files_.replaceExtension("/dir/log.txt", ""), "/dir/log");
}

TEST_F(FileManagerTest, ReportsSpacePermissionsAndWorkingFolder) {
  EXPECT_EQ(files_.getAvailableSpace(dir_.str("no/such/volume")), 4294967295u);
  EXPECT_LT(files_.getAvailableSpace(dir_.str()), 4294967295u);
  EXPECT_TRUE(files_.checkOthersrwPermission(dir_.str()));
  EXPECT_FALSE(files_.checkOthersrwPermission(dir_.str("none")));
  EXPECT_EQ(files_.getCurWorkingDir(), fs::current_path().string());
}

TEST_F(FileManagerTest, ReplacesContentWholeAndLeavesNoTemporaryFile) {
  const std::string file = dir_.write("tenant.dat", "old content");
  ::chmod(file.c_str(), 0640);
  EXPECT_TRUE(files_.replaceFileContent(file, "new content"));
  EXPECT_EQ(readAll(file), "new content");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  const std::string fresh = dir_.str("fresh.dat");
  EXPECT_TRUE(files_.replaceFileContent(fresh, ""));
  EXPECT_TRUE(fs::exists(fresh));

  // A target that cannot be replaced stays as it was.
  fs::create_directory(dir_.path() / "folder");
  dir_.write("folder/inside.txt", "x");
  EXPECT_FALSE(files_.replaceFileContent(dir_.str("folder"), "text"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "folder"));
  EXPECT_FALSE(files_.replaceFileContent(dir_.str("missing/file.dat"), "text"));

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder", "fresh.dat", "tenant.dat"}));
}

}  // namespace
}  // namespace ulvor::ulvorlink
