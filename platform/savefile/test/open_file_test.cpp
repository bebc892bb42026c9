#include "platform/savefile/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/sim/temp_folder.h"
#include "socket_file.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;
using Outcome = KeptFile::Outcome;
using testsupport::bindSocket;

constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;

void write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

struct Case {
  const char* name;
  const char* at;                             // the path, in the test's folder
  std::function<void(const fs::path&)> make;  // makes what stands at the path
  int flags;
  Outcome outcome;
  const char* said;  // whyNotOpened() after the path, "" when open
};

// Whatever stands at the path, to read or to write: the open never waits, a descriptor is
// kept only for a regular file (blocking again, for a streaming caller), and what else is
// there is named.
TEST(OpenedRegularFile, KeepsOnlyARegularFileAndNamesWhatElseStandsThere) {
  const Case cases[] = {
      {"a file to read", "file", [](const fs::path& p) { write(p, "x"); }, O_RDONLY, Outcome::Read, ""},
      {"a file to append to", "file", [](const fs::path& p) { write(p, "x"); }, O_WRONLY | O_APPEND, Outcome::Read, ""},
      {"none, created", "file", [](const fs::path&) {}, kCreate, Outcome::Read, ""},
      {"none, to read", "file", [](const fs::path&) {}, O_RDONLY, Outcome::Missing, " is missing"},
      {"below a plain file", "plain/file", [](const fs::path& p) { write(p.parent_path(), "x"); }, O_RDONLY,
       Outcome::Missing, " is missing"},
      // No writer ever comes to the one, no reader to the other: neither open may wait.
      {"a FIFO to read", "file", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, O_RDONLY,
       Outcome::Damaged, " is damaged (a FIFO, not a regular file)"},
      {"a FIFO to write", "file", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kCreate,
       Outcome::Damaged, " is damaged (a FIFO, not a regular file)"},
      {"a socket", "file", bindSocket, O_RDWR, Outcome::Damaged, " is damaged (a socket, not a regular file)"},
      {"a folder to write", "file", [](const fs::path& p) { fs::create_directory(p); }, kCreate, Outcome::Damaged,
       " is damaged (a folder, not a regular file)"},
      {"a link to /dev/null", "file", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, kCreate,
       Outcome::Damaged, " is damaged (a character device, not a regular file)"},
      {"a link refused", "file",
       [](const fs::path& p) {
         write(p.string() + ".real", "x");
         fs::create_symlink(p.string() + ".real", p);
       },
       kCreate | O_NOFOLLOW, Outcome::Unreadable, " cannot be opened (Too many levels of symbolic links)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TempFolder folder;
    const auto path = folder.path() / c.at;
    c.make(path);
    const OpenedRegularFile file(path, c.flags);
    EXPECT_EQ(file.outcome(), c.outcome) << file.reason();
    EXPECT_EQ(file.opened(), c.outcome == Outcome::Read);
    EXPECT_EQ(file.whyNotOpened(), *c.said == '\0' ? std::string() : path.string() + c.said);
    if (!file.opened()) {
      EXPECT_EQ(file.descriptor(), -1);
      continue;
    }
    struct stat st {};
    ASSERT_EQ(::fstat(file.descriptor(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(::fcntl(file.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

}  // namespace
}  // namespace ulvor::platform::savefile
