#pragma once
// The signed-in user's account name, in place of GetUserNameW: the password-database
// name of the effective user. Safe from any thread.
#include <string>

namespace ulvor::platform::ldap {

// Empty when the effective user has no password-database entry.
std::string currentUserName();

}  // namespace ulvor::platform::ldap
