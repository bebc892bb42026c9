#pragma once
// Opening a file to read, write or append for a program that streams it itself (an archive
// it builds or unpacks, a download): the open never waits (a FIFO without a peer, a device
// that blocks) and the descriptor is kept only when it is a regular file, so that whatever
// stands in the file's place costs one refusal instead of a thread. Any thread may use it.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/savefile/read_file.h"

namespace ulvor::platform::savefile {

class OpenedRegularFile {
 public:
  // flags are open(2)'s (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR, ... with O_NOFOLLOW
  // where a link at the file must be refused); mode is a created file's.
  OpenedRegularFile(const std::filesystem::path& path, int flags, mode_t mode = 0600);
  ~OpenedRegularFile();
  OpenedRegularFile(const OpenedRegularFile&) = delete;
  OpenedRegularFile& operator=(const OpenedRegularFile&) = delete;

  // Read means open; Missing, no file there (nor a folder on its way) and none created;
  // Damaged, no regular file there; Unreadable, the open's cause (permissions, a link refused).
  KeptFile::Outcome outcome() const { return outcome_; }
  const std::string& reason() const { return reason_; }
  bool opened() const { return outcome_ == KeptFile::Outcome::Read; }
  int descriptor() const { return fd_; }
  // The descriptor, now the caller's to close.
  int release();
  // What a program says of the file it did not open: "<path> is damaged (<reason>)", "<path>
  // cannot be opened (<reason>)" or "<path> is missing"; empty when it is open.
  std::string whyNotOpened() const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  KeptFile::Outcome outcome_ = KeptFile::Outcome::Missing;
  std::string reason_;
};

}  // namespace ulvor::platform::savefile
