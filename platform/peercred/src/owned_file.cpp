/*
 * Reads a whole file into memory only if it is a regular one of the given uid, with no write bit
 * for group or others and no more bytes than the limit. The path is resolved once, by the open:
 * type, owner, mode and size come from fstat on that descriptor, so another file put under the
 * name afterwards is never the one read. The result holds either the text or a refusal naming the
 * path.
 */
#include "platform/peercred/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ulvor::platform::peercred {

OwnedFileRead readFileOwnedBy(const std::filesystem::path& file, uid_t owner, std::size_t maxSize) {
  const std::string name = file.string();
  // Non-blocking, so that a FIFO put in the file's place cannot hold the reader.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return {std::nullopt, name + " is a symbolic link"};
    return {std::nullopt, name + ": " + std::strerror(error)};
  }
  OwnedFileRead result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.refusal = name + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.refusal = name + " is not a regular file";
  } else if (st.st_uid != owner) {
    result.refusal = name + " belongs to uid " + std::to_string(st.st_uid) + ", not to uid " + std::to_string(owner);
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    result.refusal = name + " may be written by users other than its owner";
  } else if (static_cast<std::size_t>(st.st_size) > maxSize) {
    result.refusal = name + " is larger than " + std::to_string(maxSize) + " bytes";
  } else {
    std::string text;
    char buffer[4096];
    // The file may have grown since fstat, so the loop ends by itself once the text has passed
    // maxSize.
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= maxSize) text.append(buffer, n);
    if (n < 0)
      result.refusal = name + ": " + std::strerror(errno);
    else if (text.size() > maxSize)
      result.refusal = name + " is larger than " + std::to_string(maxSize) + " bytes";
    else
      result.text = std::move(text);
  }
  ::close(fd);
  return result;
}

}  // namespace ulvor::platform::peercred
