/*
 * Closes some standard descriptors in a forked child, has them refilled there, and compares what
 * 0, 1 and 2 then refer to. The verdict travels in the child's exit code, since a failed
 * expectation in the child would not reach the parent's test result.
 */
#include "platform/service/standard_descriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace ulvor::platform::service {
namespace {

// The device numbers of /dev/null.
constexpr unsigned kNullMajor = 1, kNullMinor = 3;

// The access mode must match too: /dev/null opened for reading is no replacement for standard
// output.
bool isNullDevice(int fd, int access) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kNullMajor &&
         minor(st.st_rdev) == kNullMinor && (::fcntl(fd, F_GETFL) & O_ACCMODE) == access;
}

TEST(StandardDescriptorsTest, EachClosedOneIsNullAndAnOpenOneStays) {
  struct Case {
    const char* name;
    std::vector<int> closed;
  };
  const Case cases[] = {
      {"standard output closed", {1}},
      {"standard input and error closed", {0, 2}},
      {"all three closed", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In a child, whose descriptors the test may close; its exit code names the first
    // descriptor found wrong (10 + its number), 0 for none.
    const pid_t child = ::fork();
    if (child == 0) {
      const int kept = ::open("/proc/self/exe", O_RDONLY);
      // Puts one known file on all three, so that an untouched descriptor can be recognised by its
      // inode and device.
      for (int fd = 0; fd < 3; ++fd) ::dup2(kept, fd);
      for (const int fd : c.closed) ::close(fd);
      struct stat before{};
      ::fstat(kept, &before);
      if (!openNullOnClosedStandardDescriptors().empty()) ::_exit(1);
      for (int fd = 0; fd < 3; ++fd) {
        bool wasClosed = false;
        for (const int closed : c.closed) wasClosed = wasClosed || closed == fd;
        struct stat st{};
        const bool stayed = ::fstat(fd, &st) == 0 && st.st_ino == before.st_ino && st.st_dev == before.st_dev;
        // With 0 and 2 closed, those two must be /dev/null and 1 still the known file; a wrong 2
        // exits with 12. _exit keeps the child from running the parent's exit handlers and
        // flushing its copied buffers.
        if (wasClosed ? !isNullDevice(fd, fd == 0 ? O_RDONLY : O_WRONLY) : !stayed) ::_exit(10 + fd);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace ulvor::platform::service
