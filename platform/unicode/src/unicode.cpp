#include "platform/unicode/unicode.h"

namespace ulvor::platform::unicode {

namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

template <typename UnitAt>
std::optional<std::string> decode_utf16(std::size_t count, UnitAt unit_at, malformed_e rule) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = unit_at(i);
        if (u == 0) {
            break;
        }
        if (is_high_surrogate(u) && i + 1 < count && is_low_surrogate(unit_at(i + 1))) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00));
            ++i;
        } else if (!is_surrogate(u)) {
            append_utf8(out, u);
        } else if (rule == malformed_e::replace) {
            append_utf8(out, replacement_character);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

utf8_sequence_t utf8_sequence_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return {};
    }
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    std::size_t length = 0;
    char32_t least = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, least = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, least = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, cp = b0 & 0x07;
    } else {
        return {};
    }
    if (length > text.size() - at) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80) {
            return {};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || is_surrogate(cp)) {
        return {};
    }
    return {cp, length};
}

void append_utf8(std::string& out, char32_t cp) {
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

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto s = utf8_sequence_at(text, i);
        if (s.length == 0) {
            return false;
        }
        i += s.length;
    }
    return true;
}

std::optional<std::string> utf8_from_utf16(const std::uint16_t* units, std::size_t count, malformed_e rule) {
    return decode_utf16(count, [units](std::size_t i) { return static_cast<char32_t>(units[i]); }, rule);
}

std::optional<std::string> utf8_from_utf16le(const std::uint8_t* bytes, std::size_t size, malformed_e rule) {
    return decode_utf16(
        size / 2, [bytes](std::size_t i) { return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); },
        rule);
}

std::optional<std::vector<std::uint16_t>> utf16_from_utf8(std::string_view text, malformed_e rule) {
    std::vector<std::uint16_t> out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        auto s = utf8_sequence_at(text, i);
        if (s.length == 0) {
            if (rule == malformed_e::refuse) {
                return std::nullopt;
            }
            s = {replacement_character, 1};
        }
        if (s.code_point >= 0x10000) {
            const char32_t v = s.code_point - 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(s.code_point));
        }
        i += s.length;
    }
    return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace ulvor::platform::unicode
