#include "CoreUtil/CEncryptDecryptData.h"

namespace ulvor::ulvorlink {
CEncryptDecryptData::CEncryptDecryptData() = default;
CEncryptDecryptData::CEncryptDecryptData(std::string, std::string) {}
std::string CEncryptDecryptData::encrypt(const std::string&) { return {}; }
std::string CEncryptDecryptData::decrypt(const std::string&) { return {}; }
std::string CEncryptDecryptData::base64Encode(const std::string&) { return {}; }
std::string CEncryptDecryptData::base64Decode(const std::string&) { return {}; }
}  // namespace ulvor::ulvorlink
