// Bypass lists come from the user's environment and from proxy scripts, URLs from the user
// interface: any pair must be matched without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dirlookup/bypass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL (or the middle) separates the list from the URL.
  size_t cut = input.find('\0');
  if (cut == std::string_view::npos) cut = size / 2;
  const std::string_view list = input.substr(0, cut);
  const std::string_view url = cut < size ? input.substr(cut + 1) : std::string_view{};
  const bool bypassed = ldapconnect::isProxyBypassed(list, url);
  // An entry that is the whole URL always bypasses it.
  if (!bypassed && list.find_first_of("*;") == std::string_view::npos && list == url && !url.empty()) __builtin_trap();
  return 0;
}
