// Version texts from devices and the cloud: reading and comparing them must never
// crash or read past a vector, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CoreUtil/StringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ulvor::ulvorlink::StringUtil;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Three texts separated by NUL bytes: a version and a range around it.
  const auto first = input.find('\0');
  const auto second = first == std::string::npos ? first : input.find('\0', first + 1);
  const std::string a = input.substr(0, first);
  const std::string b = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  const std::string c = second == std::string::npos ? "" : input.substr(second + 1);

  (void)StringUtil::getVersion(a, static_cast<unsigned>(size % 8));
  (void)StringUtil::getFWVersion(a);
  (void)StringUtil::CompareVersion(a, b);
  (void)StringUtil::CompareVersion(b, a);
  (void)StringUtil::CompareMajorVersion(a, b);
  (void)StringUtil::CompareSupportedFWVersions(a, b, c);
  (void)StringUtil::CompareVersion(StringUtil::getFWVersion(a), StringUtil::getFWVersion(b),
                                   static_cast<int>(size % 16));
  (void)StringUtil::getFWversionfromFilePath(input);
  return 0;
}
