#pragma once
// Dotted version texts ("1.2.3", hex "1.a") and the character tests that vet serial
// numbers and device ids.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ulvor::dci {

// Splits at '.', skipping empty pieces; each piece is read like strtol (leading blanks,
// a sign, an optional 0x in hex; reading stops at the first non-digit) and cut to 16
// bits. A piece without a leading digit throws std::invalid_argument, a value outside
// long's range std::out_of_range; numbers read before it stay in `out`.
void parse_version_numbers(std::string_view text, std::vector<std::uint16_t>& out, bool hexadecimal);

// Negative, 0 or positive; both texts are read in hex when either holds a letter a-f.
// Missing numbers count as 0, so 1.2 equals 1.2.0.
int compare_version_texts(std::string_view a, std::string_view b);

// Every byte is a printable ASCII character or part of a valid UTF-8 sequence of a
// printable code point. Empty text is printable.
bool is_printable_text(std::string_view text);
// ASCII letter or digit of the low byte, whatever the locale.
bool is_alnum(int c);
// ASCII letter or digit; false at 256 and above.
bool is_alnum_wide(std::uint16_t c);

}  // namespace ulvor::dci
