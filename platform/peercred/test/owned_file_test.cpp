/*
 * Runs readFileOwnedBy() on real files, each with one thing wrong except the first two, and checks
 * the text or the refusal. The cases give files to another uid with chown, so the whole test is
 * skipped without root. The reader is always asked for kNobody's files, which makes root's own
 * file the foreign one.
 */
#include "platform/peercred/owned_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/sim/temp_folder.h"

namespace ulvor::platform::peercred {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;
// The case over the limit writes 65 bytes, one more than is allowed; the default text of 3 is well
// under.
constexpr std::size_t kLimit = 64;

TEST(ReadFileOwnedBy, ReadsOnlyARegularFileOfItsOwnerThatNobodyElseMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  sim::TempFolder temp{"owned-file"};
  // A file of the given owner and mode holding the text.
  const auto file = [&](const char* name, uid_t owner, mode_t mode, const std::string& text = "PEM") {
    const auto path = temp / name;
    // The stream is a temporary: it is closed, and the text written out, at the end of this
    // statement.
    std::ofstream(path) << text;
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    // chmod ignores the umask, which with 022 would take the group's write bit and leave that case
    // nothing to refuse.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  struct Case {
    const char* name;
    // Called in the loop, so a case's file exists only from its own turn on.
    std::function<fs::path()> make;
    const char* refusal;  // empty: read
  };
  const Case cases[] = {
      {"the owner's file", [&] { return file("own.crt", kNobody, 0644); }, ""},
      {"the owner's file for its owner alone", [&] { return file("private.crt", kNobody, 0600); }, ""},
      {"another user's file", [&] { return file("root.crt", 0, 0644); }, "belongs to uid 0, not to uid 65534"},
      {"a file the group may write", [&] { return file("group.crt", kNobody, 0664); },
       "may be written by users other than its owner"},
      {"a file anyone may write", [&] { return file("world.crt", kNobody, 0646); },
       "may be written by users other than its owner"},
      {"a link to the owner's file",
       [&] {
         fs::create_symlink(file("target.crt", kNobody, 0644), temp / "link.crt");
         return temp / "link.crt";
       },
       "is a symbolic link"},
      {"a folder",
       [&] {
         fs::create_directory(temp / "folder.crt");
         // Given to the expected owner, so that only the type is left to refuse.
         EXPECT_EQ(::chown((temp / "folder.crt").c_str(), kNobody, kNobody), 0);
         return temp / "folder.crt";
       },
       "is not a regular file"},
      {"a FIFO, which never holds the reader",
       [&] {
         EXPECT_EQ(::mkfifo((temp / "fifo.crt").c_str(), 0644), 0);
         EXPECT_EQ(::chown((temp / "fifo.crt").c_str(), kNobody, kNobody), 0);
         return temp / "fifo.crt";
       },
       "is not a regular file"},
      {"a missing file", [&] { return temp / "missing.crt"; }, "No such file"},
      {"a file larger than the limit", [&] { return file("large.crt", kNobody, 0644, std::string(kLimit + 1, 'x')); },
       "is larger than 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make();
    const auto read = readFileOwnedBy(path, kNobody, kLimit);
    if (*c.refusal == '\0') {
      EXPECT_EQ(read.text, "PEM") << read.refusal;
    } else {
      EXPECT_FALSE(read.text);
      EXPECT_NE(read.refusal.find(c.refusal), std::string::npos) << read.refusal;
      EXPECT_NE(read.refusal.find(path.string()), std::string::npos) << read.refusal;
    }
  }
}

}  // namespace
}  // namespace ulvor::platform::peercred
