#pragma once
// The system calls a durable save goes through, one virtual each, so that a test can see
// their order and fail any of them. systemFileOps() is the process's real one; any thread
// may use it.
#include <sys/types.h>

#include <cstddef>

namespace ulvor::platform::savefile {

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Each answers as its system call does: -1 with errno set on failure.
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
};

FileOps& systemFileOps();

}  // namespace ulvor::platform::savefile
