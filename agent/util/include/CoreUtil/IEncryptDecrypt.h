#pragma once
// Encrypts texts the agent keeps on disk (above all the tenant settings, a JSON text)
// into a printable record, and reads such records back. One instance per container;
// any thread.
#include <string>

namespace ulvor::ulvorlink {

class IEncryptDecrypt {
 public:
  virtual ~IEncryptDecrypt() = default;
  // The Base64 record of the UTF-8 text; "" when encryption fails.
  virtual std::string encrypt(const std::string& text) = 0;
  // The text of a record; "" for any record that is empty, truncated, altered, foreign or
  // made with another passphrase. Never raises for bad input.
  virtual std::string decrypt(const std::string& record) = 0;
};

}  // namespace ulvor::ulvorlink
