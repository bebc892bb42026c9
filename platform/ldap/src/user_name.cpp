/*
 * Finds the login name of the process's effective user, or an empty string when the lookup fails.
 */
#include "platform/ldap/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace ulvor::platform::ldap {

std::string currentUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to suggest.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return {};
  }
  // Copied into the result before buffer, which holds the characters, goes away.
  return found->pw_name;
}

}  // namespace ulvor::platform::ldap
