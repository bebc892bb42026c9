#pragma once
// Text conversions and the text forms of addresses, usages and hardware ids. All text in
// the library is UTF-8 std::string; device wire formats keep their own encodings and are
// decoded here explicitly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulvor::dci {

// A Bluetooth device address, first byte most significant.
using bd_address_t = std::array<std::uint8_t, 6>;
// A DECT address.
using dect_address_t = std::array<std::uint8_t, 5>;

// A HID usage: its page, then the usage.
struct usage_t {
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    friend bool operator==(const usage_t&, const usage_t&) = default;
};

// The text as valid UTF-8: each byte that does not start a valid sequence becomes U+FFFD.
std::string to_utf8(std::string_view text);
void to_utf8(std::string_view text, std::string& out);
std::string from_utf8(std::string_view text);
void from_utf8(std::string_view text, std::string& out);
// The system's code page is UTF-8, so these read their input as UTF-8.
std::string from_ansi(std::string_view text);
std::string ansi_to_utf8(std::string_view text);

// UTF-16 units (as a device sends them) to UTF-8: at most `count` units, stopping before
// the first zero unit; surrogate pairs are joined, a lone surrogate becomes U+FFFD.
std::string wstring_from_utf16(const std::uint16_t* units, std::size_t count);
// The same over little-endian bytes on the wire (count is in units).
std::string wstring_from_utf16le(const std::uint8_t* bytes, std::size_t count);

// 12:34:56:78:9a:bc
std::string format_bd_address(const bd_address_t& address);
// 1-2-3-4-5
std::string format_dect_address(const dect_address_t& address);
// "{}-{}-{}-{}": byte 3; bytes 4,5 as one number (4 high); byte 2; bytes 0,1 (0 high).
std::string format_address_groups(const bd_address_t& address);
// 0xff58:0x0001
std::string format_usage(const usage_t& usage);
// 0x1395:0x0074:0x0000
std::string format_hardware_id(std::uint16_t vendor_id, std::uint16_t product_id,
                               std::uint16_t version_number);

// A serial number as log lines show it: up to 4 characters unchanged; 5 to 15 give "****"
// and the last 4; 16 or more the first 6, "****" and the last 4. Characters are counted
// as UTF-8 code points, so a masked text is never cut inside one.
std::string mask_serial_number(std::string_view serial);

}  // namespace ulvor::dci
