/*
 * Forwards each file operation to the system call or library function behind it, leaving return
 * values and errno as they come, since the callers read errno after a failure. The shared object
 * holds no state of its own.
 */
#include "platform/savefile/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace ulvor::platform::savefile {
namespace {

class SystemFileOps final : public FileOps {
 public:
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return std::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
};

}  // namespace

FileOps& systemFileOps() {
  // Built on the first call, once even when several threads arrive together.
  static SystemFileOps ops;
  return ops;
}

}  // namespace ulvor::platform::savefile
