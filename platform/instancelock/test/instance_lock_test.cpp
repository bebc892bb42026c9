#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/instancelock/instance_lock.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::platform::instancelock {
namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temp.path();
    folder = base / "locks";
  }

  // Whether another process sees the mark as held.
  bool heldInChild(const std::string& word) {
    const pid_t pid = fork();
    if (pid == 0) _exit(is_application_running(word, false, folder) ? 1 : 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  }

  ulvor::platform::sim::TempFolder temp{"instancelock"};
  std::filesystem::path base, folder;
};

TEST_F(InstanceLockTest, AKeptMarkIsSeenByASecondCallAndAnotherProcess) {
  EXPECT_FALSE(is_application_running("ulvorlink", true, folder));
  EXPECT_TRUE(is_application_running("ulvorlink", true, folder));
  EXPECT_TRUE(heldInChild("ulvorlink"));
  EXPECT_FALSE(heldInChild("other"));
  EXPECT_TRUE(std::filesystem::exists(folder / ("Global_" + std::string(kProgramGuid) + "_ulvorlink.lock")));
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(InstanceLockTest, AMarkNotKeptIsLetGo) {
  EXPECT_FALSE(is_application_running("word", false, folder));
  EXPECT_FALSE(is_application_running("word", false, folder));
  EXPECT_FALSE(heldInChild("word"));
}

TEST_F(InstanceLockTest, AFolderOthersCanWriteIsNotUsed) {
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  EXPECT_FALSE(is_application_running("word", true, folder));
  EXPECT_FALSE(std::filesystem::exists(folder / lockFileName("word")));
}

TEST_F(InstanceLockTest, ASymlinkedFolderIsNotUsed) {
  std::filesystem::create_directory(base / "real", base);
  std::filesystem::create_directory_symlink(base / "real", folder);
  EXPECT_FALSE(is_application_running("word", true, folder));
  EXPECT_FALSE(std::filesystem::exists(base / "real" / lockFileName("word")));
}

TEST_F(InstanceLockTest, TakingAMarkSaysWhetherItWasTakenHeldOrWhyNot) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> prepare;  // the folder to take the mark in
    MarkOutcome outcome;
    const char* reason;
  };
  const Case cases[] = {
      {"a fresh folder", [&] { return base / "fresh"; }, MarkOutcome::Taken, ""},
      {"held by another process",
       [&] {
         EXPECT_FALSE(is_application_running("word", true, base / "held"));
         return base / "held";
       },
       MarkOutcome::Held, ""},
      {"a folder that cannot be made", [&] { return base / "missing" / "locks"; }, MarkOutcome::Failed,
       "cannot make the folder"},
      {"a folder others can write",
       [&] {
         std::filesystem::create_directory(base / "open");
         ::chmod((base / "open").c_str(), 0777);
         return base / "open";
       },
       MarkOutcome::Failed, "is not a folder of this user that only it can write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto where = c.prepare();
    // Taken in a child, so that a mark the case holds is another process's.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const auto attempt = take_instance_mark("word", where);
      const std::string text = std::to_string(static_cast<int>(attempt.outcome)) + attempt.reason;
      (void)!::write(pipe[1], text.data(), text.size());
      _exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipe[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0] - '0', static_cast<int>(c.outcome));
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    if (c.outcome == MarkOutcome::Failed) {
      EXPECT_NE(text.find(where.string()), std::string::npos) << text;
    }
  }
}

TEST_F(InstanceLockTest, TheSessionsRuntimeFolderIsPreferred) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  EXPECT_EQ(defaultLockFolder(), base / "ulvorlink");
  EXPECT_FALSE(is_application_running("word", false));
  EXPECT_TRUE(std::filesystem::exists(base / "ulvorlink" / lockFileName("word")));
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace ulvor::platform::instancelock
