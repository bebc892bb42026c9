// Stored records come from disk and may be anything: decrypt must give the text of a
// genuine record or an empty text, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "CoreUtil/CEncryptDecryptData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ulvor::ulvorlink::CEncryptDecryptData;
  static CEncryptDecryptData crypt(ulvor::ulvorlink::kDefaultStoredTextKeyA, ulvor::ulvorlink::kDefaultStoredTextKeyB);
  static const bool quiet = [] {
    std::cout.setstate(std::ios::failbit);  // decrypt reports each attempt on standard output
    return true;
  }();
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Both as a record text and as the bytes a record decodes to.
  (void)crypt.decrypt(bytes);
  (void)crypt.decrypt(CEncryptDecryptData::base64Encode(bytes));
  return 0;
}
