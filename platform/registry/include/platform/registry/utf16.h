#pragma once
// UTF-16LE byte data as registry values hold it, and UTF-8 text as the system's code
// sees it. Pure functions; safe from any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::platform::registry {

// Decodes UTF-16LE up to the first NUL unit (or the end). Surrogate pairs become one
// code point; an unpaired surrogate becomes U+FFFD; an odd trailing byte is ignored.
std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);

// Encodes UTF-8 as UTF-16LE, with a terminating NUL unit when `terminate` is set.
// Malformed UTF-8 sequences become U+FFFD.
std::vector<std::uint8_t> utf8ToUtf16le(std::string_view text, bool terminate = true);

}  // namespace ulvor::platform::registry
