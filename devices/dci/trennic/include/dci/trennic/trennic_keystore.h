#pragma once
// The answer a Trennic unit expects to its keystore login challenge. The unit fixes the
// arithmetic's constants (two masks, two addends and a modulus); the program hands them
// to the family under trennic_keystore_login_key when it makes the device (the units' own
// constants, trennic_keystore_login_default, when it hands none), and they are never
// written to a log.
// The value is five numbers (decimal or 0x-prefixed hexadecimal, each below 0x10000)
// separated by commas: first mask, second mask, first addend, second addend, modulus.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ulvor::dci {

inline constexpr const char* trennic_keystore_login_key = "trennic_keystore_login";
// The constants the units ship with.
inline constexpr const char* trennic_keystore_login_default = "0x5A17,0x0C3E,0x0101,0x2203,0xFA11";

struct trennic_login_rule_t {
    std::uint16_t first_mask = 0;
    std::uint16_t second_mask = 0;
    std::uint16_t first_addend = 0;
    std::uint16_t second_addend = 0;
    std::uint16_t modulus = 0;
};

// Nothing for a text that is not five numbers in range or whose modulus is 0.
std::optional<trennic_login_rule_t> parse_trennic_login_rule(std::string_view text);

// The challenge XORed with each mask, each offset by its addend, the two multiplied in 16
// bits and brought to at most the modulus.
std::uint16_t trennic_login_answer(const trennic_login_rule_t& rule, std::uint16_t challenge);

// The rule of the handed-over text, or the units' own when the text is empty; nothing when
// the text is bad.
std::optional<trennic_login_rule_t> trennic_login_rule_or_default(std::string_view text);

}  // namespace ulvor::dci
