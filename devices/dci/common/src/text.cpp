#include "dci/common/text.h"

#include <vector>

#include <fmt/format.h>

namespace ulvor::dci {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t valid_sequence_length(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t len;
    char32_t min;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

}  // namespace

void to_utf8(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = valid_sequence_length(text, i);
        if (len == 0) {
            append_code_point(out, replacement_character);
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
std::string from_ansi(std::string_view text) { return to_utf8(text); }
std::string ansi_to_utf8(std::string_view text) { return to_utf8(text); }

namespace {

template <typename ReadUnit>
std::string decode_utf16(std::size_t count, ReadUnit unit_at) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = unit_at(i);
        if (u == 0) {
            break;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const char32_t low = unit_at(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_code_point(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement_character : u);
    }
    return out;
}

}  // namespace

std::string wstring_from_utf16(const std::uint16_t* units, std::size_t count) {
    if (units == nullptr) {
        return {};
    }
    return decode_utf16(count, [units](std::size_t i) { return static_cast<char32_t>(units[i]); });
}

std::string wstring_from_utf16le(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr) {
        return {};
    }
    return decode_utf16(count, [bytes](std::size_t i) {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    });
}

std::string format_bd_address(const bd_address_t& a) {
    return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", a[0], a[1], a[2], a[3], a[4], a[5]);
}

std::string format_dect_address(const dect_address_t& a) {
    return fmt::format("{}-{}-{}-{}-{}", a[0], a[1], a[2], a[3], a[4]);
}

std::string format_address_groups(const bd_address_t& a) {
    return fmt::format("{}-{}-{}-{}", a[3], (a[4] << 8) | a[5], a[2], (a[0] << 8) | a[1]);
}

std::string format_usage(const usage_t& usage) {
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
    if (n < 16) {
        return "****" + tail;
    }
    return text.substr(0, starts[6]) + "****" + tail;
}

}  // namespace ulvor::dci
