#include "platform/savefile/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/temp_folder.h"
#include "socket_file.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;
using Outcome = KeptFile::Outcome;
using testsupport::bindSocket;

constexpr std::size_t kLimit = 16;

void write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// The outcome, reason and content of reading path in a child process, which first runs
// prepare (false: the child could not be prepared, and nothing is read).
KeptFile readInChild(const fs::path& path, const std::function<bool()>& prepare) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The child never returns into the test: a reader that throws (out of memory) ends it.
    try {
      if (!prepare()) ::_exit(1);
      const auto file = readKeptFile(path, kLimit);
      const std::string answer =
          std::to_string(static_cast<int>(file.outcome)) + "\n" + file.reason + "\n" + file.content;
      (void)!::write(pipeFds[1], answer.data(), answer.size());
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  KeptFile file;
  const auto reasonEnd = answer.find('\n', 2);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.size() < 2 || reasonEnd == std::string::npos) {
    file.reason = "the reading child ended without an answer (" +
                  (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status))) +
                  ")";
    return file;
  }
  file.outcome = static_cast<Outcome>(answer[0] - '0');
  file.reason = answer.substr(2, reasonEnd - 2);
  file.content = answer.substr(reasonEnd + 1);
  return file;
}

// Read as nobody when this process is root, so that file permissions bind the reader.
KeptFile readAsUser(const fs::path& path) {
  if (::geteuid() != 0) return readKeptFile(path, kLimit);
  return readInChild(path, [] { return ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0; });
}

// Read with the reader's address space held to what it has and 1 GiB more, so that a reader
// that takes an endless file whole runs out of its own memory, not the machine's.
KeptFile readWithMemoryCap(const fs::path& path) {
  return readInChild(path, [] {
    long pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) return false;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    const rlimit memory{cap, cap};
    const rlimit noCore{0, 0};
    return ::setrlimit(RLIMIT_CORE, &noCore) == 0 && ::setrlimit(RLIMIT_AS, &memory) == 0;
  });
}

struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;  // makes what stands at the path
  Outcome outcome;
  std::string reason;
  std::string content;
};

TEST(ReadKeptFile, ReadsOnlyARegularFileWithinItsBound) {
  const Case cases[] = {
      {"plain", [](const fs::path& p) { write(p, "{\"a\":1}"); }, Outcome::Read, "", "{\"a\":1}"},
      {"empty", [](const fs::path& p) { write(p, ""); }, Outcome::Read, "", ""},
      {"exactly the bound", [](const fs::path& p) { write(p, std::string(kLimit, 'x')); }, Outcome::Read, "",
       std::string(kLimit, 'x')},
      {"missing", [](const fs::path&) {}, Outcome::Missing, "", ""},
      {"one byte over", [](const fs::path& p) { write(p, std::string(kLimit + 1, 'x')); }, Outcome::Damaged,
       "larger than 16 bytes", ""},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, Outcome::Damaged,
       "a folder, not a regular file", ""},
      // No writer ever comes: the read must not wait for one.
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Outcome::Damaged,
       "a FIFO, not a regular file", ""},
      // Endless: the read must not try to take it whole.
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, Outcome::Damaged,
       "a character device, not a regular file", ""},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }, Outcome::Missing,
       "", ""},
      // A regular file that reads on far past the size it has when opened (none): 8 bytes
      // for every page of the reader's address space.
      {"a link to /proc/self/pagemap", [](const fs::path& p) { fs::create_symlink("/proc/self/pagemap", p); },
       Outcome::Damaged, "larger than 16 bytes", ""},
      // Its open fails (ENXIO), as no file's does: what stands there is named all the same.
      {"a socket", [](const fs::path& p) { bindSocket(p); }, Outcome::Damaged, "a socket, not a regular file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TempFolder folder;
    const auto path = folder.path() / "kept.json";
    c.make(path);
    const auto file = readWithMemoryCap(path);
    EXPECT_EQ(file.outcome, c.outcome) << file.reason;
    EXPECT_EQ(file.reason, c.reason);
    EXPECT_EQ(file.content, c.content);
  }
}

// A writer that keeps a file growing while it is read, as a log's writer does, a part ahead
// of each of its reader's reads: fanotify holds every read of the file until the writer has
// added to it. It gives up after a few parts, so that a reader without a bound ends too.
TEST(ReadKeptFile, AFileThatGrowsWhileItIsReadIsDamagedAtTheBound) {
  const int events = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
  if (events < 0) GTEST_SKIP() << "this machine holds no read for a writer (fanotify: " << std::strerror(errno) << ")";
  sim::TempFolder folder;
  const auto path = folder.path() / "kept.log";
  write(path, std::string(kLimit, 'x'));
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::fanotify_mark(events, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()), 0) << std::strerror(errno);

  int ended[2];
  ASSERT_EQ(::pipe2(ended, O_CLOEXEC), 0);
  KeptFile file;
  std::jthread reader([&] {
    file = readKeptFile(path, kLimit);
    (void)!::write(ended[1], "", 1);
  });
  constexpr int kParts = 8;
  int reads = 0;
  for (;;) {
    pollfd waits[] = {{events, POLLIN, 0}, {ended[0], POLLIN, 0}};
    // Only a reader that never ends waits this long.
    const int ready = ::poll(waits, 2, 60 * 1000);
    if (ready < 0 && errno == EINTR) continue;
    ASSERT_GT(ready, 0) << "the reader never ended";
    if ((waits[0].revents & POLLIN) == 0) break;
    fanotify_event_metadata event[4];
    ssize_t n = ::read(events, event, sizeof event);
    ASSERT_GT(n, 0) << std::strerror(errno);
    for (auto* e = event; FAN_EVENT_OK(e, n); e = FAN_EVENT_NEXT(e, n)) {
      if (reads++ < kParts) {
        const std::string part(kLimit, 'y');
        EXPECT_EQ(::write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
      }
      const fanotify_response allow{e->fd, FAN_ALLOW};
      EXPECT_EQ(::write(events, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
      if (e->fd >= 0) ::close(e->fd);
    }
  }
  reader.join();
  for (const int fd : {events, writer, ended[0], ended[1]}) ::close(fd);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(file.outcome, Outcome::Damaged);
  EXPECT_EQ(file.reason, "larger than 16 bytes");
  EXPECT_EQ(file.content, "");
}

TEST(ReadKeptFile, AFileBelowAPlainFileIsMissing) {
  sim::TempFolder folder;
  write(folder.path() / "file", "x");
  EXPECT_EQ(readKeptFile(folder.path() / "file" / "kept.json", kLimit).outcome, Outcome::Missing);
}

TEST(ReadKeptFile, AFileTheUserMayNotReadIsUnreadableWithItsCause) {
  sim::TempFolder folder;
  fs::permissions(folder.path(), fs::perms::all);
  const auto path = folder.path() / "kept.json";
  write(path, "{}");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  if (::geteuid() != 0) fs::permissions(path, fs::perms::none, fs::perm_options::replace);
  const auto file = readAsUser(path);
  EXPECT_EQ(file.outcome, Outcome::Unreadable);
  EXPECT_EQ(file.reason, "Permission denied");
}

TEST(SetAside, KeepsEveryEarlierCopy) {
  sim::TempFolder folder;
  const auto path = folder.path() / "confstore.json";
  write(path, "first");
  EXPECT_EQ(setAside(path), folder.path() / "confstore.json.damaged");
  write(path, "second");
  EXPECT_EQ(setAside(path), folder.path() / "confstore.json.damaged.1");
  fs::create_directory(path);
  EXPECT_EQ(setAside(path), folder.path() / "confstore.json.damaged.2");
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(readKeptFile(folder.path() / "confstore.json.damaged", kLimit).content, "first");
  EXPECT_EQ(readKeptFile(folder.path() / "confstore.json.damaged.1", kLimit).content, "second");
  EXPECT_TRUE(fs::is_directory(folder.path() / "confstore.json.damaged.2"));
  EXPECT_THROW(setAside(path), std::system_error);
}

// What a run of this test program under the stand-in for a file system without the
// no-replace rename printed, and its exit code.
struct Run {
  int code = -1;
  std::string output;
};

Run runWithoutNoReplaceRename(const std::string& filter, const char* answer) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::setenv("LD_PRELOAD", ULVOR_RENAME_WITHOUT_NOREPLACE, 1);
    ::setenv("ULVOR_NOREPLACE_ANSWER", answer, 1);
    // A sanitizer's run time wants to come first; the stand-in only has to come before the C library.
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string gtestFilter = "--gtest_filter=" + filter;
    ::execl(self.c_str(), self.c_str(), gtestFilter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Run run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// NFS and many FUSE file systems refuse the no-replace rename, each in its kernel's way:
// the copies set aside there are kept all the same.
TEST(SetAside, KeepsEveryEarlierCopyWhereTheFileSystemHasNoNoReplaceRename) {
  for (const char* answer : {"EINVAL", "ENOSYS"}) {
    SCOPED_TRACE(answer);
    const auto run = runWithoutNoReplaceRename("SetAside.KeepsEveryEarlierCopy", answer);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("renameat2: no RENAME_NOREPLACE on this file system"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
  }
}

TEST(NotRegularFile, NamesWhatStandsInAFilesPlace) {
  sim::TempFolder folder;
  const auto path = folder.path() / "agent.log";
  EXPECT_EQ(notRegularFile(path), "");
  write(path, "");
  EXPECT_EQ(notRegularFile(path), "");
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(notRegularFile(path), "a FIFO");
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(notRegularFile(path), "a folder");
}

}  // namespace
}  // namespace ulvor::platform::savefile
