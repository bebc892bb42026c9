#pragma once
// Runs a check as a user whom file permissions bind: as is when this process is not root;
// as root, in a child that drops to nobody (65534) after the folder is given to it.
#include <errno.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace ulvor::ulvorlink::testsupport {

// True when `check` is.
inline bool as_unprivileged_user(const std::filesystem::path& folder, const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  constexpr uid_t nobody = 65534;
  constexpr gid_t nogroup = 65534;
  if (::chown(folder.c_str(), nobody, nogroup) != 0) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (::lchown(entry.path().c_str(), nobody, nogroup) != 0) return false;
  }
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(nogroup, nogroup, nogroup) == 0 &&
                         ::setresuid(nobody, nobody, nobody) == 0 && ::geteuid() == nobody;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ulvor::ulvorlink::testsupport
