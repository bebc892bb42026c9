#pragma once
// The installation's password (16 bytes) and salt (8 bytes) that the user interface asks
// for. Built-in defaults, replaced by the settings file's "password" and "salt" when they
// have the right lengths. Held masked; unmasked only to answer a call, never logged.
#include <string>

namespace ldapconnect {

struct PasswordDetails {
  std::string password;
  std::string salt;
};

constexpr size_t kPasswordBytes = 16;
constexpr size_t kSaltBytes = 8;

PasswordDetails getPasswordDetails();

}  // namespace ldapconnect
