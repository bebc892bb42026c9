#include "platform/instancelock/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/folders/known_folders.h"

namespace ulvor::platform::instancelock {
namespace {

constexpr const char* kFolderName = "ulvorlink";
// The lock folder's name under a user's data base.
constexpr const char* kUserFolderName = "Locks";

// Descriptors of the marks kept for the process's life.
std::mutex keptMutex;
std::vector<int> kept;

// The folder must be a real folder of this user that nobody else can write into.
bool folderIsSafe(const std::filesystem::path& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string failure(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

MarkAttempt attempt(std::string_view word, bool keep, const std::filesystem::path& folder) {
  // A new user's data base has no folders yet. Its parents need not be the user's alone:
  // the lock folder itself, which is, decides.
  std::error_code madeParents;
  std::filesystem::create_directories(folder.parent_path(), madeParents);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return {MarkOutcome::Failed, failure("cannot make the folder", folder, errno)};
  if (!folderIsSafe(folder))
    return {MarkOutcome::Failed, folder.string() + " is not a folder of this user that only it can write"};
  const auto file = folder / lockFileName(word);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {MarkOutcome::Failed, failure("cannot open", file, errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return {MarkOutcome::Held, {}};
    return {MarkOutcome::Failed, failure("cannot lock", file, error)};
  }
  if (keep) {
    std::lock_guard lock(keptMutex);
    kept.push_back(fd);
  } else {
    ::close(fd);
  }
  return {MarkOutcome::Taken, {}};
}

}  // namespace

std::filesystem::path defaultLockFolder() {
  if (::geteuid() == 0) return std::filesystem::path("/run") / kFolderName;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / kFolderName;
  return folders::defaultBase() / kUserFolderName;
}

std::string lockFileName(std::string_view word) {
  return std::string("Global_") + kProgramGuid + "_" + std::string(word) + ".lock";
}

MarkAttempt take_instance_mark(std::string_view word, const std::filesystem::path& folder) {
  return attempt(word, true, folder);
}

bool is_application_running(std::string_view word, bool keep) {
  return is_application_running(word, keep, defaultLockFolder());
}

bool is_application_running(std::string_view word, bool keep, const std::filesystem::path& folder) {
  return attempt(word, keep, folder).outcome == MarkOutcome::Held;
}

}  // namespace ulvor::platform::instancelock
