/*
 * Converts registry text between UTF-8 and little-endian UTF-16 bytes, replacing malformed input
 * instead of rejecting it, and returns an empty result when the conversion yields none.
 */
#include "platform/registry/utf16.h"

#include "platform/unicode/unicode.h"

namespace ulvor::platform::registry {

using unicode::malformed_e;

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
  return unicode::utf8_from_utf16le(bytes.data(), bytes.size(), malformed_e::replace).value_or(std::string());
}

std::vector<std::uint8_t> utf8ToUtf16le(std::string_view text, bool terminate) {
  const auto units = unicode::utf16_from_utf8(text, malformed_e::replace).value_or(std::vector<std::uint16_t>());
  std::vector<std::uint8_t> out;
  out.reserve(units.size() * 2 + 2);
  for (const auto unit : units) {
    // Low byte first whatever the host's byte order: U+3041 becomes 0x41, 0x30.
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

}  // namespace ulvor::platform::registry
