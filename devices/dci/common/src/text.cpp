/*
 * Turns incoming text into well-formed UTF-8 and formats addresses, usages and hardware ids for
 * display. The byte-string conversions all go through one to_utf8(), which replaces malformed
 * bytes instead of failing. mask_serial_number() relies on that result to count code points by
 * their first bytes.
 */
#include "dci/common/text.h"

#include <vector>

#include <fmt/format.h>

#include "platform/unicode/unicode.h"

namespace ulvor::dci {

using platform::unicode::malformed_e;

// Clears the output first, so the text must not be a view into it.
void to_utf8(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = platform::unicode::utf8_sequence_at(text, i).length;
        if (len == 0) {
            platform::unicode::append_utf8(out, platform::unicode::replacement_character);
            // Skips a single byte, so each malformed byte gives its own replacement character and
            // decoding picks up at the next byte.
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
}

std::string to_utf8(std::string_view text) {
    std::string out;
    to_utf8(text, out);
    return out;
}

void from_utf8(std::string_view text, std::string& out) { to_utf8(text, out); }
std::string from_utf8(std::string_view text) { return to_utf8(text); }
// The input is read as UTF-8 here too, with no code page applied: a lone 0xE9 becomes the
// replacement character.
std::string from_ansi(std::string_view text) { return to_utf8(text); }
std::string ansi_to_utf8(std::string_view text) { return to_utf8(text); }

std::string wstring_from_utf16(const std::uint16_t* units, std::size_t count) {
    if (units == nullptr) {
        return {};
    }
    return platform::unicode::utf8_from_utf16(units, count, malformed_e::replace).value_or(std::string());
}

std::string wstring_from_utf16le(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr) {
        return {};
    }
    // The count is in 16-bit units, so 4 units read 8 bytes.
    return platform::unicode::utf8_from_utf16le(bytes, 2 * count, malformed_e::replace).value_or(std::string());
}

std::string format_bd_address(const bd_address_t& a) {
    return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", a[0], a[1], a[2], a[3], a[4], a[5]);
}

std::string format_dect_address(const dect_address_t& a) {
    return fmt::format("{}-{}-{}-{}-{}", a[0], a[1], a[2], a[3], a[4]);
}

std::string format_address_groups(const bd_address_t& a) {
    // The bytes 01 02 03 04 05 06 give "4-1286-3-258", as 5 * 256 + 6 is 1286 and 1 * 256 + 2 is
    // 258.
    return fmt::format("{}-{}-{}-{}", a[3], (a[4] << 8) | a[5], a[2], (a[0] << 8) | a[1]);
}

std::string format_usage(const usage_t& usage) {
    // The width of 6 includes the "0x", so 1 is written as 0x0001.
    return fmt::format("{:#06x}:{:#06x}", usage.usage_page, usage.usage);
}

std::string format_hardware_id(std::uint16_t vendor_id, std::uint16_t product_id, std::uint16_t version_number) {
    return fmt::format("{:#06x}:{:#06x}:{:#06x}", vendor_id, product_id, version_number);
}

std::string mask_serial_number(std::string_view serial) {
    const std::string text = to_utf8(serial);
    // Byte offsets of each code point's start, and the end.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point; any other byte starts one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    const std::size_t n = starts.size();
    starts.push_back(text.size());
    if (n <= 4) {
        return text;
    }
    const std::string tail = text.substr(starts[n - 4]);
    // Below 16 code points only the last four are shown: "12345" gives "****2345". From 16 on the
    // first six are shown too: "ABCDEFGHIJKLMNOP" gives "ABCDEF****MNOP".
    if (n < 16) {
        return "****" + tail;
    }
    return text.substr(0, starts[6]) + "****" + tail;
}

}  // namespace ulvor::dci
