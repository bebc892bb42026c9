#include "platform/instancelock/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/folders/known_folders.h"

namespace ulvor::platform::instancelock {
namespace {

// A user's lock folder, under the data root's product folder.
constexpr const char* kDataRootFolder = "Ulvor";
constexpr const char* kUserFolderName = "Locks";
// The kernel's table of the locks held.
constexpr const char* kLocksTable = "/proc/locks";
constexpr mode_t kOwnFolderMode = 0700;
constexpr mode_t kMachineFolderMode = 0755;
constexpr mode_t kFileMode = 0600;

// Descriptors of the marks kept for the process's life.
std::mutex keptMutex;
std::vector<int> kept;

// The folder must be a real folder of this user that nobody else can write into.
bool folderIsSafe(const std::filesystem::path& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isMachineFolder(const std::filesystem::path& folder) { return folder == kMachineFolder; }

std::string failure(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

struct Attempt {
  MarkAttempt result;
  int kept = -1;  // the descriptor kept for the mark taken
};

Attempt outcome(MarkOutcome what, std::string reason = {}) {
  Attempt made;
  made.result.outcome = what;
  made.result.reason = std::move(reason);
  return made;
}


Attempt attempt(std::string_view word, bool keep, const std::filesystem::path& folder) {
  // A new user's data base has no folders yet. Its parents need not be the user's alone:
  // the lock folder itself, which is, decides.
  const mode_t mode = isMachineFolder(folder) ? kMachineFolderMode : kOwnFolderMode;
  std::error_code madeParents;
  std::filesystem::create_directories(folder.parent_path(), madeParents);
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
    // A parent that could not be made says why (a folder the user may not write, a
    // read-only file system); the folder's own "No such file or directory" would hide it.
    const int error = errno == ENOENT && madeParents ? madeParents.value() : errno;
    return outcome(MarkOutcome::Failed, failure("cannot make the folder", folder, error));
  }
  if (!folderIsSafe(folder))
    return outcome(MarkOutcome::Failed, folder.string() + " is not a folder of this user that only it can write");
  // The process's umask may have narrowed the machine's folder, which users must be able
  // to look into.
  if (mode == kMachineFolderMode) (void)::chmod(folder.c_str(), mode);
  const auto file = folder / lockFileName(word);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return outcome(MarkOutcome::Failed, failure("cannot open", file, errno));
  // Nobody else may open the file: a descriptor of theirs could hold a lock on it.
  (void)::fchmod(fd, kFileMode);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return outcome(MarkOutcome::Held);
    return outcome(MarkOutcome::Failed, failure("cannot lock", file, error));
  }
  if (!keep) {
    ::close(fd);
    return outcome(MarkOutcome::Taken);
  }
  std::lock_guard lock(keptMutex);
  kept.push_back(fd);
  auto taken = outcome(MarkOutcome::Taken);
  taken.kept = fd;
  return taken;
}

// Lets go of a mark kept.
void letGo(int fd) {
  std::lock_guard lock(keptMutex);
  std::erase(kept, fd);
  ::close(fd);
}

// The device and inode of a lock line of /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234
// 00:1a:5678 0 EOF"); a process waiting for a lock has "->" after the number, and holds none.
bool lockLineNames(const std::string& line, unsigned major, unsigned minor, unsigned long inode) {
  std::istringstream in(line);
  std::string token;
  in >> token >> token;
  if (token == "->") return false;
  while (in >> token) {
    unsigned lineMajor = 0, lineMinor = 0;
    unsigned long lineInode = 0;
    char end = 0;
    if (std::sscanf(token.c_str(), "%x:%x:%lu%c", &lineMajor, &lineMinor, &lineInode, &end) == 3)
      return lineMajor == major && lineMinor == minor && lineInode == inode;
  }
  return false;
}

// The whole table, or the error that kept it from being read.
std::variant<std::string, int> readLocksTable() {
  const int fd = ::open(kLocksTable, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string table;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) table.append(buffer, static_cast<std::size_t>(n));
  const int error = n < 0 ? errno : 0;
  ::close(fd);
  if (error != 0) return error;
  return table;
}

Attempt attemptIn(std::string_view word, bool keep, const MarkPlace& place) {
  // Kept until the machine's mark is looked at, so that no copy of this user starts
  // between the two.
  auto own = attempt(word, true, place.folder);
  if (own.result.outcome != MarkOutcome::Taken) return own;
  if (!place.machine.empty()) {
    const auto machine = mark_held(word, place.machine);
    if (machine.held) {
      letGo(own.kept);
      auto held = outcome(MarkOutcome::Held);
      held.result.machines = true;
      return held;
    }
    own.result.unseen = machine.unseen;
  }
  if (!keep) {
    letGo(own.kept);
    own.kept = -1;
  }
  return own;
}

}  // namespace

MarkPlace defaultMarkPlace() {
  if (::geteuid() == 0) return {kMachineFolder, {}};
  return {folders::knownFolder("ALLUSERSPROFILE") / kDataRootFolder / kUserFolderName, kMachineFolder};
}

std::string lockFileName(std::string_view word) {
  return std::string("Global_") + kProgramGuid + "_" + std::string(word) + ".lock";
}

MarkAttempt take_instance_mark(std::string_view word, const std::filesystem::path& folder) {
  return attempt(word, true, folder).result;
}

MarkAttempt take_instance_mark(std::string_view word, const MarkPlace& place) {
  return attemptIn(word, true, place).result;
}

MarkSeen mark_held(std::string_view word, const std::filesystem::path& folder) {
  struct stat st{};
  if (::stat((folder / lockFileName(word)).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {false, failure("cannot look into", folder, errno)};
  }
  if (!S_ISREG(st.st_mode)) return {};
  const auto table = readLocksTable();
  if (const int* error = std::get_if<int>(&table))
    return {false, failure("cannot read the kernel's table of locks", kLocksTable, *error)};
  std::istringstream locks(std::get<std::string>(table));
  for (std::string line; std::getline(locks, line);)
    if (lockLineNames(line, major(st.st_dev), minor(st.st_dev), st.st_ino)) return {true, {}};
  return {};
}

bool is_application_running(std::string_view word, bool keep) {
  return attemptIn(word, keep, defaultMarkPlace()).result.outcome == MarkOutcome::Held;
}

bool is_application_running(std::string_view word, bool keep, const std::filesystem::path& folder) {
  return attempt(word, keep, folder).result.outcome == MarkOutcome::Held;
}

}  // namespace ulvor::platform::instancelock
