#pragma once
// The framing of Qtil datagrams on an RFCOMM stream: the kovrand header and payload,
// escaped, each frame closed by a delimiter. Pure functions over bytes.

#include <cstdint>
#include <span>
#include <vector>

namespace ulvor::dci {

inline constexpr std::uint8_t qtil_bt_delimiter = 0x2A;  // '*'
inline constexpr std::uint8_t qtil_bt_escape = 0x3F;     // '?'
// What follows the escape byte to stand for a delimiter in the data ('/').
inline constexpr std::uint8_t qtil_bt_escaped_delimiter = 0x2F;

// Appends the escaped bytes and a closing delimiter, with an opening one when asked.
void qtil_bt_escape_frame(std::span<const std::uint8_t> data, bool leading_delimiter, std::vector<std::uint8_t>& out);

// Appends the unescaped frame (no delimiters in it); false when it ends in the escape byte.
// An escape byte before anything but '?' or '/' stands for nothing.
bool qtil_bt_unescape_frame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);

}  // namespace ulvor::dci
