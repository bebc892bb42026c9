#include "platform/savefile/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_kind.h"

namespace ulvor::platform::savefile {

std::string kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

std::string notRegularReason(mode_t mode) { return kindOfFile(mode) + ", not a regular file"; }

OpenedRegularFile::OpenedRegularFile(const std::filesystem::path& path, int flags, mode_t mode) : path_(path) {
  // O_NONBLOCK: a FIFO's open returns at once (or fails with ENXIO for a writer without a
  // reader) instead of waiting for its peer; it is taken off again once the file is known
  // to be a regular one.
  fd_ = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return;
    outcome_ = KeptFile::Outcome::Unreadable;
    reason_ = std::strerror(error);
    // A FIFO without a reader, a socket or a device without its driver cannot be opened.
    struct stat st {};
    if ((error == ENXIO || error == ENODEV || error == EISDIR) && ::stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      outcome_ = KeptFile::Outcome::Damaged;
      reason_ = notRegularReason(st.st_mode);
    }
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    outcome_ = KeptFile::Outcome::Unreadable;
    reason_ = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    outcome_ = KeptFile::Outcome::Damaged;
    reason_ = notRegularReason(st.st_mode);
  } else {
    const int status = ::fcntl(fd_, F_GETFL);
    if (status >= 0) ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK);
    outcome_ = KeptFile::Outcome::Read;
    return;
  }
  ::close(fd_);
  fd_ = -1;
}

OpenedRegularFile::~OpenedRegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenedRegularFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string OpenedRegularFile::whyNotOpened() const {
  switch (outcome_) {
    case KeptFile::Outcome::Damaged:
      return path_.string() + " is damaged (" + reason_ + ")";
    case KeptFile::Outcome::Unreadable:
      return path_.string() + " cannot be opened (" + reason_ + ")";
    case KeptFile::Outcome::Missing:
      return path_.string() + " is missing";
    case KeptFile::Outcome::Read:
      break;
  }
  return {};
}

}  // namespace ulvor::platform::savefile
