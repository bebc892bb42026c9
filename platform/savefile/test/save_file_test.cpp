#include "platform/savefile/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/sim/temp_folder.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// Passes every call to the system and records it as "call(what)"; the call named failAt
// fails with EIO instead.
class RecordingOps final : public FileOps {
 public:
  explicit RecordingOps(const fs::path& folder) : folder_(folder.string()) {}
  std::vector<std::string> calls;
  std::string failAt;

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = step("open", nameOf(path)) ? systemFileOps().open(path, flags, mode) : -1;
    if (fd >= 0) fds_[fd] = nameOf(path);
    return fd;
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return step("write", fds_[fd]) ? systemFileOps().write(fd, data, size) : -1;
  }
  int fchmod(int fd, mode_t mode) override {
    return step("fchmod", fds_[fd]) ? systemFileOps().fchmod(fd, mode) : -1;
  }
  int fsync(int fd) override { return step("fsync", fds_[fd]) ? systemFileOps().fsync(fd) : -1; }
  int close(int fd) override {
    const auto name = fds_[fd];
    const bool go = step("close", name);
    systemFileOps().close(fd);
    return go ? 0 : -1;
  }
  int rename(const char* from, const char* to) override {
    return step("rename", nameOf(from) + ">" + nameOf(to)) ? systemFileOps().rename(from, to) : -1;
  }
  int unlink(const char* path) override { return step("unlink", nameOf(path)) ? systemFileOps().unlink(path) : -1; }

 private:
  // The folder is "dir", the temporary file "temp", others their names.
  std::string nameOf(const std::string& path) const {
    if (path == folder_) return "dir";
    const auto name = fs::path(path).filename().string();
    return name.find(".tmp.") != std::string::npos ? "temp" : name;
  }
  bool step(const std::string& call, const std::string& what) {
    const auto entry = call + "(" + what + ")";
    calls.push_back(entry);
    if (entry != failAt) return true;
    errno = EIO;
    return false;
  }
  std::string folder_;
  std::map<int, std::string> fds_;
};

TEST(SaveAtomically, WritesSyncsRenamesThenSyncsTheFolder) {
  sim::TempFolder folder("savefile");
  const auto target = folder.path() / "store.json";
  RecordingOps ops(folder.path());
  saveAtomically(target, "{\"a\":1}", kPrivateFileMode, ops);
  const std::vector<std::string> expected = {"open(temp)",  "write(temp)",          "fchmod(temp)",
                                             "fsync(temp)", "close(temp)",          "rename(temp>store.json)",
                                             "open(dir)",   "fsync(dir)",           "close(dir)"};
  EXPECT_EQ(ops.calls, expected);
  EXPECT_EQ(readAll(target), "{\"a\":1}");
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"store.json"});
}

TEST(SaveAtomically, AFailedStepLeavesTheOldContentAndNoTemporary) {
  for (const std::string step : {"write(temp)", "fchmod(temp)", "fsync(temp)", "close(temp)",
                                 "rename(temp>store.json)"}) {
    SCOPED_TRACE(step);
    sim::TempFolder folder("savefile");
    const auto target = folder.path() / "store.json";
    saveAtomically(target, "old", kPrivateFileMode);
    RecordingOps ops(folder.path());
    ops.failAt = step;
    EXPECT_THROW(saveAtomically(target, "new", kPrivateFileMode, ops), std::system_error);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"store.json"});
  }
}

TEST(SaveAtomically, AFolderThatCannotBeSyncedIsReported) {
  sim::TempFolder folder("savefile");
  RecordingOps ops(folder.path());
  ops.failAt = "fsync(dir)";
  EXPECT_THROW(saveAtomically(folder.path() / "store.json", "new", kPrivateFileMode, ops), std::system_error);
  EXPECT_EQ(ops.calls.back(), "close(dir)");
}

TEST(SaveAtomically, GivesTheModeAskedWhateverTheUmask) {
  sim::TempFolder folder("savefile");
  const auto target = folder.path() / "store.json";
  const mode_t old = ::umask(0);
  saveAtomically(target, "x", kPrivateFileMode);
  EXPECT_EQ(modeOf(target), kPrivateFileMode);
  ::umask(077);
  saveAtomically(folder.path() / "shared.json", "x", kSharedFileMode);
  EXPECT_EQ(modeOf(folder.path() / "shared.json"), kSharedFileMode);
  ::umask(old);
}

TEST(RemoveStaleTemporaries, RemovesThoseOfEndedProcessesOnly) {
  sim::TempFolder folder("savefile");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const auto ended = std::to_string(child);
  const auto alive = std::to_string(::getppid());
  for (const auto& name : std::vector<std::string>{"store.json", "store.json.tmp." + ended + ".0", "store.json.tmp." + ended,
                           "store.json.tmp." + alive + ".3", "other.json.tmp." + ended + ".0",
                           "store.json.tmp.notapid", "store.json.tmp"}) {
    std::ofstream(folder.path() / name) << "x";
  }
  removeStaleTemporaries(folder.path() / "store.json");
  auto left = entries(folder.path());
  std::sort(left.begin(), left.end());
  const std::vector<std::string> expected = {"other.json.tmp." + ended + ".0", "store.json",
                                             "store.json.tmp." + alive + ".3", "store.json.tmp.notapid"};
  EXPECT_EQ(left, expected);

  removeStaleTemporariesIn(folder.path());
  left = entries(folder.path());
  std::sort(left.begin(), left.end());
  const std::vector<std::string> rest = {"store.json", "store.json.tmp." + alive + ".3", "store.json.tmp.notapid"};
  EXPECT_EQ(left, rest);
}

TEST(PrivateModes, NewFoldersAndFilesAreOwnerOnlyAndWiderOnesAreTightened) {
  sim::TempFolder folder("savefile");
  const mode_t old = ::umask(0);
  makePrivateFolder(folder.path() / "a" / "b");
  EXPECT_EQ(modeOf(folder.path() / "a"), 0777u);  // a parent, made as create_directories does
  EXPECT_EQ(modeOf(folder.path() / "a" / "b"), kPrivateFolderMode);
  fs::create_directory(folder.path() / "wide");
  fs::permissions(folder.path() / "wide", fs::perms::all);
  makePrivateFolder(folder.path() / "wide");
  EXPECT_EQ(modeOf(folder.path() / "wide"), kPrivateFolderMode);

  const auto log = folder.path() / "a" / "b" / "x.log";
  EXPECT_EQ(preparePrivateFile(log), "");
  EXPECT_EQ(modeOf(log), kPrivateFileMode);
  fs::permissions(log, fs::perms::all);
  preparePrivateFile(log);
  EXPECT_EQ(modeOf(log), kPrivateFileMode);
  fs::permissions(log, static_cast<fs::perms>(0644));
  tightenPrivateFile(log);
  EXPECT_EQ(modeOf(log), kPrivateFileMode);
  // A narrower mode stays as it is; a missing file stays missing.
  fs::permissions(log, static_cast<fs::perms>(0400));
  tightenPrivateFile(log);
  EXPECT_EQ(modeOf(log), 0400u);
  tightenPrivateFile(folder.path() / "missing");
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));
  ::umask(old);
}

TEST(PrivateModes, WhatStandsInAFilesPlaceIsLeftAsItIs) {
  sim::TempFolder folder("savefile");
  // A folder keeps its search bit, a FIFO its mode, and preparing one never waits for a reader.
  const auto inPlace = folder.path() / "x.log";
  fs::create_directory(inPlace);
  fs::permissions(inPlace, static_cast<fs::perms>(0755), fs::perm_options::replace);
  tightenPrivateFile(inPlace);
  EXPECT_EQ(preparePrivateFile(inPlace), "a folder, not a regular file");
  EXPECT_EQ(modeOf(inPlace), 0755u);
  const auto fifo = folder.path() / "y.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0644), 0);
  tightenPrivateFile(fifo);
  EXPECT_EQ(preparePrivateFile(fifo), "a FIFO, not a regular file");
  EXPECT_EQ(modeOf(fifo), 0644u);
  // And a folder where a private folder should be is narrowed as a folder.
  makePrivateFolder(inPlace);
  EXPECT_EQ(modeOf(inPlace), kPrivateFolderMode);
}

}  // namespace
}  // namespace ulvor::platform::savefile
