#include "dci/io/hex_string.h"

namespace ulvor::dci {

std::string to_hex_string(std::span<const std::uint8_t> bytes, std::string_view separator) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    if (bytes.empty()) {
        return text;
    }
    text.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text.append(separator);
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace ulvor::dci
