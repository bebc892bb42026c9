/*
 * Replaces a file by writing a temporary beside it, syncing it, renaming it over the target and
 * syncing the folder. The temporary's name carries the pid of its writer, and removeStale later
 * reads that pid back to tell an abandoned temporary from one still being written. The
 * private-file helpers share narrow, which only takes permission bits away. Saving and syncing
 * raise std::system_error, while the clean-up and tightening functions drop their errors and
 * preparePrivateFile returns its reason as text.
 */
#include "platform/savefile/save_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/savefile/read_file.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempInfix = ".tmp.";

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The pid keeps processes apart and the counter keeps threads and successive saves apart: the
// first save of "/d/a.json" by process 412 uses "/d/a.json.tmp.412.0". The form must stay in step
// with pidOfTail, or leftovers are no longer recognised.
std::string temporaryName(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  return path.string() + std::string(kTempInfix) + std::to_string(::getpid()) + '.' +
         std::to_string(counter.fetch_add(1));
}

// The pid of "<pid>" or "<pid>.<n>", 0 for any other text.
pid_t pidOfTail(std::string_view tail) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), pid);
  // The pid must be positive because kill treats 0 and negative numbers as process groups, not as
  // one process.
  if (ec != std::errc() || end == tail.data() || pid <= 0) return 0;
  const std::string_view rest(end, static_cast<std::size_t>(tail.data() + tail.size() - end));
  if (rest.empty()) return pid;
  // "412" and "412.7" both give 412, while "412.", "412.x" and "412-7" give 0, so a file that
  // merely resembles a temporary is kept.
  if (rest.size() < 2 || rest[0] != '.' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos) return 0;
  return pid;
}

// The pid in "<name>.tmp.<pid>[.<n>]", 0 when entry is no temporary of name (of any
// name when name is empty).
pid_t temporaryOwner(const std::string& entry, const std::string& name) {
  if (!name.empty()) {
    const std::string prefix = name + std::string(kTempInfix);
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
    return pidOfTail(std::string_view(entry).substr(prefix.size()));
  }
  // The search starts at 1 so that at least one character of a name precedes the infix. It goes on
  // after a failed match: in "a.tmp.b.tmp.412.0" the first tail, "b.tmp.412.0", holds no pid, and
  // the second gives 412.
  for (auto at = entry.find(kTempInfix, 1); at != std::string::npos; at = entry.find(kTempInfix, at + 1)) {
    if (const pid_t pid = pidOfTail(std::string_view(entry).substr(at + kTempInfix.size())); pid != 0) return pid;
  }
  return 0;
}

// Signal 0 only asks whether the process exists. A refusal for lack of permission (EPERM) means
// that it does, so only ESRCH counts as ended.
bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Narrows what stands at path when it is of the kind the caller keeps there (a regular file,
// or a folder): a folder in a file's place would lose its search bit, a FIFO or a device is
// not the caller's to change, and a link's target neither.
void narrow(const fs::path& path, mode_t allowed, mode_t kind) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if ((st.st_mode & S_IFMT) != kind) return;
  // With 0700 allowed, 0755 has the excess bits 0055 and becomes 0700, while 0500 has none and is
  // left alone: bits are never added.
  if ((st.st_mode & 07777 & ~allowed) != 0) (void)::chmod(path.c_str(), st.st_mode & allowed);
}

}  // namespace

void saveAtomically(const fs::path& path, std::string_view content, mode_t mode, FileOps& ops) {
  const std::string temp = temporaryName(path);
  // O_EXCL refuses a name already in use, so no other save's temporary is written into. Whatever
  // mode asks for, group and others get no access until fchmod below.
  const int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0600);
  if (fd < 0) fail(errno, "cannot create " + temp);
  // The error arrives as a value, taken before unlink can change errno. The descriptor must
  // already be closed by the caller; fail throws, so control never comes back.
  auto abandon = [&](int error, const std::string& what) {
    (void)ops.unlink(temp.c_str());
    fail(error, what);
  };
  std::size_t done = 0;
  while (done < content.size()) {
    const auto n = ops.write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it; carrying on instead could
      // loop forever.
      const int error = n < 0 ? errno : EIO;
      (void)ops.close(fd);
      abandon(error, "cannot write " + temp);
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode is set on the open file: the umask played its part at the open already.
  if (ops.fchmod(fd, mode) != 0 || ops.fsync(fd) != 0) {
    const int error = errno;
    (void)ops.close(fd);
    abandon(error, "cannot write " + temp);
  }
  // The sync and the close come before the rename, so that the target's name never points at
  // content whose write has failed.
  if (ops.close(fd) != 0) abandon(errno, "cannot write " + temp);
  if (ops.rename(temp.c_str(), path.c_str()) != 0) abandon(errno, "cannot replace " + path.string());
  // A bare "a.json" has no parent path, and its folder is the current one.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dirFd = ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // The temporary has become the target by now, so there is nothing to unlink and fail is called
  // directly.
  if (dirFd < 0) fail(errno, "cannot open " + folder.string());
  const bool synced = ops.fsync(dirFd) == 0;
  // Kept before close, which may overwrite errno.
  const int error = errno;
  (void)ops.close(dirFd);
  if (!synced) fail(error, "cannot sync " + folder.string());
}


namespace {

void syncPath(const fs::path& path, int flags) {
  FileOps& ops = systemFileOps();
  const int fd = ops.open(path.c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0) fail(errno, "cannot open " + path.string());
  const bool synced = ops.fsync(fd) == 0;
  const int error = errno;
  (void)ops.close(fd);
  if (!synced) fail(error, "cannot sync " + path.string());
}

}  // namespace

// With O_NOFOLLOW, a link in the file's place makes the open fail instead of syncing its target.
void syncFile(const fs::path& file) { syncPath(file, O_RDONLY | O_NOFOLLOW); }

void syncFolder(const fs::path& folder) { syncPath(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY); }

namespace {

void removeStale(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const pid_t owner = temporaryOwner(entry, name);
    const bool legacy = !name.empty() && entry == name + ".tmp";
    // Passes over entries that are no temporaries, those of this process, whose other threads may
    // be saving, and those of a process still running.
    if (!legacy && (owner == 0 || owner == ::getpid() || !processEnded(owner))) continue;
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(it->path(), ignored))) fs::remove(it->path(), ignored);
  }
}

}  // namespace

void removeStaleTemporaries(const fs::path& path) {
  const std::string name = path.filename().string();
  // A path ending in a slash has an empty filename, which removeStale would take as a request to
  // clean every file's temporaries.
  if (!name.empty()) removeStale(path.parent_path(), name);
}

void removeStaleTemporariesIn(const fs::path& folder) { removeStale(folder, {}); }

void makePrivateFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  // mkdir is subject to the umask, which may have taken some of the owner's bits; chmod restores
  // them, as narrow can only remove bits. When the folder exists already, mkdir fails and narrow
  // alone acts.
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) (void)::chmod(folder.c_str(), kPrivateFolderMode);
  narrow(folder, kPrivateFolderMode, S_IFDIR);
}

void tightenPrivateFile(const fs::path& file) { narrow(file, kPrivateFileMode, S_IFREG); }

std::string preparePrivateFile(const fs::path& file) {
  const auto notRegular = [&] {
    const auto kind = notRegularFile(file);
    return kind.empty() ? kind : kind + ", not a regular file";
  };
  if (auto why = notRegular(); !why.empty()) return why;
  struct stat link {};
  // Noted before the open, which follows links: fstat then describes the target, whose mode is not
  // to be changed.
  const bool linked = ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  // O_NONBLOCK: a FIFO put in the file's place meanwhile must not make the open wait for a
  // reader.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kPrivateFileMode);
  if (fd < 0) {
    const int error = errno;
    // Looks again, since what stands there may explain the failure better than the error's own
    // text.
    if (auto why = notRegular(); !why.empty()) return why;
    return std::strerror(error);
  }
  std::string why;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = notRegular();
    // The path may have changed since the open, so the second look can find nothing to name; the
    // reason must still not be empty, as empty means success.
    if (why.empty()) why = "no regular file";
  } else if (!linked && (st.st_mode & 07777 & ~kPrivateFileMode) != 0) {
    (void)::fchmod(fd, st.st_mode & kPrivateFileMode);
  }
  ::close(fd);
  return why;
}

}  // namespace ulvor::platform::savefile
