#pragma once
// UTF-8 (the system's text), UTF-16 (what registry values, USB string descriptors and some
// device protocols hold) and ASCII case. What a malformed sequence becomes is the caller's
// rule: U+FFFD in its place, or the whole text refused. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::platform::unicode {

inline constexpr char32_t replacement_character = 0xFFFD;

enum class malformed_e {
    replace,  // each malformed unit or byte becomes U+FFFD
    refuse,   // the conversion gives nothing
};

// The code point of the well-formed UTF-8 sequence at text[at] and its length; length 0
// when none starts there (a stray or cut-short byte, an overlong form, a surrogate, a code
// point past U+10FFFF).
struct utf8_sequence_t {
    char32_t code_point = 0;
    std::size_t length = 0;
};
utf8_sequence_t utf8_sequence_at(std::string_view text, std::size_t at);

// Appends the code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);

// Decodes UTF-16 up to the first NUL unit or the end. A surrogate pair becomes one code
// point; an unpaired surrogate follows `rule`. (Pointer and count: C++17 callers use it too.)
std::optional<std::string> utf8_from_utf16(const std::uint16_t* units, std::size_t count, malformed_e rule);
// The same over `size` little-endian bytes; an odd trailing byte is ignored.
std::optional<std::string> utf8_from_utf16le(const std::uint8_t* bytes, std::size_t size, malformed_e rule);

// Encodes UTF-8 as UTF-16 units; a malformed byte follows `rule`.
std::optional<std::vector<std::uint16_t>> utf16_from_utf8(std::string_view text, malformed_e rule);

// ASCII letters lower-cased, every other byte (UTF-8 included) kept: no locale applies.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace ulvor::platform::unicode
