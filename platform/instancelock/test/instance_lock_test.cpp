#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

  // What `run` gives in a child process, as the other process a mark is held against.
  static std::string inChild(const std::function<std::string()>& run) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string text = run();
      (void)!::write(pipe[1], text.data(), text.size());
      _exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipe[0]);
    waitpid(pid, nullptr, 0);
    return text;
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
      {"missing parents", [&] { return base / "missing" / "parents" / "locks"; }, MarkOutcome::Taken, ""},
      {"a folder that cannot be made",
       [&] {
         std::ofstream(base / "file") << "a file, not a folder";
         return base / "file" / "locks";
       },
       MarkOutcome::Failed, "cannot make the folder"},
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
    const std::string text = inChild([&] {
      const auto attempt = take_instance_mark("word", where);
      return std::to_string(static_cast<int>(attempt.outcome)) + attempt.reason;
    });
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0] - '0', static_cast<int>(c.outcome));
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    if (c.outcome == MarkOutcome::Failed) {
      EXPECT_NE(text.find(where.string()), std::string::npos) << text;
    }
  }
}

TEST_F(InstanceLockTest, RootsMarkIsTheMachinesAndAnotherUsersIsInItsOwnFolders) {
  // Another user is nobody when the test runs as root, else the test's own user, and root's
  // cases are left out.
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool asRoot;
    std::vector<std::pair<const char*, const char*>> environment;  // the others of the four unset
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {"root as the service", true, {{"HOME", "/root"}}, "/run/ulvorlink"},
      {"root in its login session", true, {{"XDG_RUNTIME_DIR", "/run/user/0"}, {"HOME", "/root"}}, "/run/ulvorlink"},
      {"root through su from a user's session",
       true,
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/user"}, {"XDG_DATA_HOME", "/home/user/.local/share"}},
       "/run/ulvorlink"},
      {"a user in its login session",
       false,
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/user"}},
       "/run/user/1000/ulvorlink"},
      {"a user without a session", false, {{"HOME", "/home/user"}}, "/home/user/.local/share/ulvorlink/Locks"},
      {"a user without a session that names its data home",
       false,
       {{"HOME", "/home/user"}, {"XDG_DATA_HOME", "/data/user"}},
       "/data/user/ulvorlink/Locks"},
      {"a user without a session on another data root",
       false,
       {{"HOME", "/home/user"}, {"ALLUSERSPROFILE", "/srv/ulvorlink/ProgramData"}},
       "/home/user/.local/share/ulvorlink/Locks"},
  };
  for (const auto& c : cases) {
    if (c.asRoot && !root) continue;
    SCOPED_TRACE(c.name);
    const std::string folder = inChild([&] {
      if (root && !c.asRoot && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return std::string("not nobody");
      for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "HOME", "ALLUSERSPROFILE"}) ::unsetenv(name);
      for (const auto& [name, value] : c.environment) ::setenv(name, value, 1);
      return defaultLockFolder().string();
    });
    EXPECT_EQ(folder, c.folder.string());
  }
}

}  // namespace
}  // namespace ulvor::platform::instancelock
