#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/instancelock/instance_lock.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::platform::instancelock {
namespace {

constexpr uid_t kNobody = 65534;
// What the reader takes of the kernel's table of locks in one read at most: its buffer.
constexpr std::size_t kFirstRead = 4096;
// Enough lock lines (some 50 bytes each) to fill more than that read.
constexpr int kNewerLocks = 300;

// Keeps the calling process on the first CPU it may run on, so that the kernel lists the
// locks it takes in one run, newest first; false when it cannot.
bool pinnedToOneCpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

// Where the kernel's table of locks lists a lock of the file: the offset of its line in the
// whole table, read here to its end; none when no line names the file.
std::optional<std::size_t> lineOffsetInLocksTable(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in("/proc/locks");
  const std::string table{std::istreambuf_iterator<char>(in), {}};
  char name[64];
  std::snprintf(name, sizeof name, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  const auto at = table.find(name);
  if (at == std::string::npos) return std::nullopt;
  const auto lineStart = table.rfind('\n', at);
  return lineStart == std::string::npos ? 0 : lineStart + 1;
}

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
  // The attempts of a user whom file permissions bind are nobody's when the test runs as
  // root, else the test's own user's.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> prepare;  // the folder to take the mark in
    MarkOutcome outcome;
    std::string reason;
    bool asUser = false;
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
      {"a data root below a folder the user may not write",
       [&] {
         std::filesystem::create_directory(base / "closed");
         ::chmod(base.c_str(), 0755);
         ::chmod((base / "closed").c_str(), 0555);
         return base / "closed" / "data" / "Ulvor" / "Locks";
       },
       MarkOutcome::Failed, "cannot make the folder " + (base / "closed/data/Ulvor/Locks: Permission denied").string(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto where = c.prepare();
    // Taken in a child, so that a mark the case holds is another process's.
    const std::string text = inChild([&] {
      if (c.asUser && root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return std::string("not nobody");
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

TEST_F(InstanceLockTest, RootsMarkIsTheMachinesAndAnotherUsersIsBesideItsDataRoot) {
  // Another user is nobody when the test runs as root, else the test's own user, and root's
  // cases are left out.
  const bool root = ::geteuid() == 0;
  // A user's copy has its mark beside its data root whatever its session or home say, and
  // sees the machine's mark; root's has the machine's mark as its own, and no other.
  constexpr const char* kHomeData = "/home/user/.local/share/ulvorlink/ProgramData/Ulvor/Locks";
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
       kHomeData},
      {"a user without a session", false, {{"HOME", "/home/user"}}, kHomeData},
      {"a user whose data home is relative, which counts as unset",
       false,
       {{"HOME", "/home/user"}, {"XDG_DATA_HOME", "share"}},
       kHomeData},
      {"a user that names its data home",
       false,
       {{"HOME", "/home/user"}, {"XDG_DATA_HOME", "/data/user"}},
       "/data/user/ulvorlink/ProgramData/Ulvor/Locks"},
      {"a user in its login session on a data root it names",
       false,
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/user"}, {"ALLUSERSPROFILE", "/srv/ulvorlink"}},
       "/srv/ulvorlink/Ulvor/Locks"},
      {"a user through sudo, with another home, on the same data root",
       false,
       {{"HOME", "/home/other"}, {"XDG_DATA_HOME", "/home/other/.local/share"}, {"ALLUSERSPROFILE", "/srv/ulvorlink"}},
       "/srv/ulvorlink/Ulvor/Locks"},
  };
  for (const auto& c : cases) {
    if (c.asRoot && !root) continue;
    SCOPED_TRACE(c.name);
    const std::string place = inChild([&] {
      if (root && !c.asRoot && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return std::string("not nobody");
      for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "HOME", "ALLUSERSPROFILE"}) ::unsetenv(name);
      for (const auto& [name, value] : c.environment) ::setenv(name, value, 1);
      const auto marks = defaultMarkPlace();
      return marks.folder.string() + "|" + marks.machine.string();
    });
    const std::string machine = c.asRoot ? "" : "/run/ulvorlink";
    EXPECT_EQ(place, c.folder.string() + "|" + machine);
  }
}

TEST_F(InstanceLockTest, AUsersMarkIsHeldWhileTheMachinesIs) {
  // The machine's mark, held by another process: alone, or with a few hundred locks the
  // holder took after it on the same CPU, which the kernel lists first, so that the mark's
  // line lies beyond the first read of the table, as on a machine with many locks. The
  // file stays when it is let go.
  struct Case {
    const char* name;
    int newerLocks;
  };
  const Case cases[] = {
      {"the machine's mark alone", 0},
      {"the machine's mark listed after a few hundred newer locks", kNewerLocks},
  };
  // Looked at by a user who may look at the machine's file but not open it: nobody, when
  // the test runs as root; the test's own user otherwise.
  const bool root = ::geteuid() == 0;
  if (root) ::chmod(base.c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = std::to_string(&c - cases);
    const auto machine = base / ("machine-" + index), own = base / ("user-" + index);
    const auto newer = base / ("newer-" + index);
    std::filesystem::create_directories(newer);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      char byte = pinnedToOneCpu() ? 1 : 0;
      byte = byte && take_instance_mark("word", machine).outcome == MarkOutcome::Taken ? 1 : 0;
      for (int i = 0; byte && i < c.newerLocks; ++i) {
        const int fd = ::open((newer / std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      }
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);
      _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 1);
    if (c.newerLocks > 0) {
      const auto at = lineOffsetInLocksTable(machine / lockFileName("word"));
      ASSERT_TRUE(at.has_value()) << "the table does not list the machine's mark";
      ASSERT_GE(*at, kFirstRead) << "the mark's line lies within the first read of the table: this case tests nothing";
    }
    if (root) {
      ::chmod(machine.c_str(), 0755);
      ::mkdir(own.c_str(), 0700);
      ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    }
    const auto asUser = [&] {
      return inChild([&] {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return std::string("not nobody");
        const auto attempt = take_instance_mark("word", MarkPlace{own, machine});
        return std::to_string(static_cast<int>(attempt.outcome)) + (attempt.machines ? "machine" : "own") +
               attempt.unseen;
      });
    };
    EXPECT_EQ(asUser(), std::to_string(static_cast<int>(MarkOutcome::Held)) + "machine");
    EXPECT_TRUE(mark_held("word", machine).held);
    char byte = 0;
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(machine / lockFileName("word")));
    EXPECT_EQ(mark_held("word", machine).unseen, "");
    EXPECT_FALSE(mark_held("word", machine).held);
    EXPECT_EQ(asUser(), std::to_string(static_cast<int>(MarkOutcome::Taken)) + "own");
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  }
}

TEST_F(InstanceLockTest, AUserWhoCannotSeeTheMachinesMarkTakesItsOwnAndSaysWhy) {
  // Looked at by nobody when the test runs as root, else by the test's own user, to whom a
  // folder it closed to itself is shut too; the case that hides the kernel's table of locks
  // needs a mount namespace, and root.
  const bool root = ::geteuid() == 0;
  const auto cover = base / "no-table";
  std::ofstream(cover) << "";
  ::chmod(cover.c_str(), 0);
  ::chmod(base.c_str(), 0755);
  struct Case {
    const char* name;
    mode_t machineMode;
    bool markThere;
    bool hideTable;
    std::string unseen;  // what the attempt says it could not tell; empty for nothing
  };
  const Case cases[] = {
      {"no machine's mark", 0755, false, false, ""},
      {"a machine's mark nobody holds", 0755, true, false, ""},
      {"a machine's folder it cannot look into", root ? mode_t{0700} : mode_t{0}, true, false, "cannot look into "},
      {"a kernel's table of locks it cannot read", 0755, true, true,
       "cannot read the kernel's table of locks /proc/locks: Permission denied"},
  };
  for (const auto& c : cases) {
    if (c.hideTable && !root) continue;
    SCOPED_TRACE(c.name);
    const auto index = std::to_string(&c - cases);
    const auto machine = base / ("machine-" + index), own = base / ("user-" + index);
    // The file a machine's copy that ended leaves behind.
    if (c.markThere) {
      ASSERT_FALSE(is_application_running("word", false, machine));
    }
    std::filesystem::create_directories(machine);
    if (root) {
      ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(machine.c_str(), c.machineMode);
    const std::string text = inChild([&] {
      if (c.hideTable &&
          (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           ::mount(cover.c_str(), "/proc/locks", nullptr, MS_BIND, nullptr) != 0))
        return std::string("the table stays");
      if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return std::string("not nobody");
      const auto attempt = take_instance_mark("word", MarkPlace{own, machine});
      return std::to_string(static_cast<int>(attempt.outcome)) + attempt.unseen;
    });
    ::chmod(machine.c_str(), 0755);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0] - '0', static_cast<int>(MarkOutcome::Taken)) << text;
    if (c.unseen.empty()) {
      EXPECT_EQ(text.substr(1), "");
    } else {
      EXPECT_NE(text.find(c.unseen), std::string::npos) << text;
    }
    if (c.machineMode != 0755) {
      EXPECT_NE(text.find(machine.string()), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace ulvor::platform::instancelock
