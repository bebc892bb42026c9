#pragma once
// The cipher the configuration store keeps its secrets with (the token, the tenant
// settings, the machine data files): a text to a printable record and back. The program
// names where the store finds it (FileConfigStore::setCipherSource).
#include <string>

namespace ulvor::ulvorlink {

class IStoredTextCipher {
 public:
  virtual ~IStoredTextCipher() = default;
  // The record of the text; "" when encryption fails.
  virtual std::string encrypt(const std::string& text) = 0;
  // The text of a record; "" for any record that cannot be read back.
  virtual std::string decrypt(const std::string& record) = 0;
};

}  // namespace ulvor::ulvorlink
