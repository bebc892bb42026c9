/*
 * Opens a kept file through OpenedRegularFile, copies it into memory up to a limit, and puts into
 * words or moves aside what could not be read. OpenedKeptFile takes over the descriptor and
 * records the size; readKeptFile reads through such an object, which closes the descriptor on
 * every return. Failures to read come back as an outcome with a reason, whereas setAside throws
 * and setAsideSaying turns that exception into text.
 */
#include "platform/savefile/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "file_kind.h"
#include "platform/savefile/open_file.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDamagedSuffix = ".damaged";
// How many numbered copies setAside looks through before it gives up.
constexpr int kMaxAsideCopies = 1000;
constexpr std::size_t kReadChunk = 64 * 1024;

KeptFile outcome(KeptFile::Outcome what, std::string reason) {
  KeptFile file;
  file.outcome = what;
  file.reason = std::move(reason);
  return file;
}

}  // namespace

OpenedKeptFile::OpenedKeptFile(const fs::path& path) {
  OpenedRegularFile file(path, O_RDONLY);
  outcome_ = file.outcome();
  reason_ = file.reason();
  // On this return and the next, file still owns whatever it opened and closes it, so fd_ stays
  // -1.
  if (!file.opened()) return;
  struct stat st {};
  if (::fstat(file.descriptor(), &st) != 0) {
    outcome_ = KeptFile::Outcome::Unreadable;
    reason_ = std::strerror(errno);
    return;
  }
  size_ = static_cast<std::uintmax_t>(st.st_size);
  // Ownership moves as the last step; without release, both objects would close the same
  // descriptor number.
  fd_ = file.release();
}

OpenedKeptFile::~OpenedKeptFile() {
  if (fd_ >= 0) ::close(fd_);
}

KeptFile readKeptFile(const fs::path& path, std::size_t limit) {
  const OpenedKeptFile file(path);
  if (!file.opened()) return outcome(file.outcome(), file.reason());
  const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
  // A file of exactly limit bytes passes: with a limit of 10, size 10 is read and size 11 is
  // refused before anything is copied.
  if (file.size() > limit) return outcome(KeptFile::Outcome::Damaged, tooLarge);

  KeptFile read;
  read.outcome = KeptFile::Outcome::Read;
  // The size only sets the first allocation; the loop below runs to the end of the file, whatever
  // its length has become.
  read.content.reserve(static_cast<std::size_t>(file.size()));
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(file.descriptor(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return outcome(KeptFile::Outcome::Unreadable, std::strerror(errno));
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (read.content.size() + static_cast<std::size_t>(n) > limit)
      return outcome(KeptFile::Outcome::Damaged, tooLarge);
    read.content.append(chunk, static_cast<std::size_t>(n));
  }
  return read;
}

std::string whyNotRead(const fs::path& path, const KeptFile& file) {
  switch (file.outcome) {
    case KeptFile::Outcome::Damaged:
      return path.string() + " is damaged (" + file.reason + ")";
    case KeptFile::Outcome::Unreadable:
      return path.string() + " cannot be read (" + file.reason + ")";
    case KeptFile::Outcome::Read:
    case KeptFile::Outcome::Missing:
      break;
  }
  return {};
}

std::string notRegularFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return kindOfFile(st.st_mode);
}

fs::path setAside(const fs::path& path) {
  // For "a.json" the names tried are "a.json.damaged", "a.json.damaged.1" and so on up to
  // "a.json.damaged.999".
  for (int n = 0; n < kMaxAsideCopies; ++n) {
    fs::path aside = path;
    aside += kDamagedSuffix;
    if (n > 0) aside += "." + std::to_string(n);
    // No earlier copy is replaced, even one set aside by another process meanwhile.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    const int error = errno;
    if (error == EEXIST) continue;
    if (error != EINVAL && error != ENOSYS)
      throw std::system_error(error, std::generic_category(), "cannot move " + path.string() + " aside");
    // A file system without the no-replace rename: the check and the rename are two steps.
    std::error_code ec;
    // symlink_status does not follow links, so a link to nothing at that name counts as taken too.
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(path, aside, ec);
    if (ec) throw std::system_error(ec, "cannot move " + path.string() + " aside");
    return aside;
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists),
                          "cannot move " + path.string() + " aside: " + std::to_string(kMaxAsideCopies) +
                              " copies are there already");
}

std::string setAsideSaying(const fs::path& path, const std::string& reason) {
  std::string line = path.string() + " is damaged (" + reason + "); ";
  try {
    return line + "set aside as " + setAside(path).string();
  } catch (const std::system_error& e) {
    return line + "it cannot be set aside (" + e.what() + ")";
  }
}

}  // namespace ulvor::platform::savefile
