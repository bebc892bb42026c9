#include "platform/savefile/read_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "platform/sim/temp_folder.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;
using Outcome = KeptFile::Outcome;

constexpr std::size_t kLimit = 16;

void write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// The outcome and reason of reading, in a child that is nobody when this process is root, so
// that file permissions bind it.
KeptFile readAsUser(const fs::path& path) {
  if (::geteuid() != 0) return readKeptFile(path, kLimit);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    const auto file = readKeptFile(path, kLimit);
    const std::string answer = std::to_string(static_cast<int>(file.outcome)) + " " + file.reason;
    (void)!::write(pipeFds[1], answer.data(), answer.size());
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
  ::waitpid(child, &status, 0);
  KeptFile file;
  if (answer.empty()) return file;
  file.outcome = static_cast<Outcome>(answer[0] - '0');
  file.reason = answer.substr(2);
  return file;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TempFolder folder;
    const auto path = folder.path() / "kept.json";
    c.make(path);
    const auto file = readKeptFile(path, kLimit);
    EXPECT_EQ(file.outcome, c.outcome);
    EXPECT_EQ(file.reason, c.reason);
    EXPECT_EQ(file.content, c.content);
  }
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
