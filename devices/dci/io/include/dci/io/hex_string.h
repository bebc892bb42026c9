#pragma once
// Packet bytes as log texts show them: two lower-case hex digits per byte, joined by a
// separator (the library passes " "): 0x01 0xAB -> "01 ab".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::dci {

std::string to_hex_string(std::span<const std::uint8_t> bytes, std::string_view separator);
inline std::string to_hex_string(const std::vector<std::uint8_t>& bytes, std::string_view separator) {
    return to_hex_string(std::span<const std::uint8_t>(bytes), separator);
}

}  // namespace ulvor::dci
