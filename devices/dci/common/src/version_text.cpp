/*
 * Splits dotted version texts into 16-bit numbers and compares two of them number by number, and
 * also checks whether text is printable or alphanumeric. A comparison reads both texts in the same
 * base.
 */
#include "dci/common/version_text.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/unicode/unicode.h"

namespace ulvor::dci {

void parse_version_numbers(std::string_view text, std::vector<std::uint16_t>& out, bool hexadecimal) {
    out.clear();
    out.reserve(5);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Empty pieces are skipped, so "1..2" gives 1 and 2, and an empty text gives no numbers.
        if (end > start) {
            // strtol needs a terminating zero, which a view does not guarantee.
            const std::string piece(text.substr(start, end - start));
            char* stop = nullptr;
            // strtol sets errno on a range error but does not clear it on success.
            errno = 0;
            const long value = std::strtol(piece.c_str(), &stop, hexadecimal ? 16 : 10);
            if (stop == piece.c_str()) {
                throw std::invalid_argument("invalid stoi argument");
            }
            if (errno == ERANGE) {
                throw std::out_of_range("stoi argument out of range");
            }
            // Keeps the low 16 bits, so 65537 is stored as 1.
            out.push_back(static_cast<std::uint16_t>(value));
        }
        start = end + 1;
    }
}

int compare_version_texts(std::string_view a, std::string_view b) {
    auto has_hex_letter = [](std::string_view t) {
        return t.find_first_of("abcdefABCDEF") != std::string_view::npos;
    };
    // One hex letter in either text makes both hexadecimal: "1.10" against "1.a" compares 16 with
    // 10 and returns 6.
    const bool hexadecimal = has_hex_letter(a) || has_hex_letter(b);
    std::vector<std::uint16_t> na;
    std::vector<std::uint16_t> nb;
    parse_version_numbers(a, na, hexadecimal);
    parse_version_numbers(b, nb, hexadecimal);
    const std::size_t n = std::max(na.size(), nb.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Missing numbers count as zero, so "1.2" equals "1.2.0".
        const int x = i < na.size() ? na[i] : 0;
        const int y = i < nb.size() ? nb[i] : 0;
        if (x != y) {
            return x - y;
        }
    }
    return 0;
}

// An empty text counts as printable.
bool is_printable_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto s = platform::unicode::utf8_sequence_at(text, i);
        // Malformed UTF-8, C0 and C1 controls and DEL are not text.
        if (s.length == 0 || s.code_point < 0x20 || s.code_point == 0x7F ||
            (s.code_point >= 0x80 && s.code_point <= 0x9F)) {
            return false;
        }
        i += s.length;
    }
    return true;
}

bool is_alnum(int c) {
    // Looks at the low byte only, so 0x141 passes as 'A'. is_alnum_wide() therefore rules out
    // values from 256 up first.
    const unsigned char b = static_cast<unsigned char>(c & 0xFF);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

bool is_alnum_wide(std::uint16_t c) {
    return c < 256 && is_alnum(c);
}

}  // namespace ulvor::dci
