#include "dci/trennic/trennic_keystore.h"

#include <array>
#include <charconv>
#include <string>

namespace ulvor::dci {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint16_t> parse_word(std::string_view text) {
    text = trimmed(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<trennic_login_rule_t> parse_trennic_login_rule(std::string_view text) {
    std::array<std::uint16_t, 5> words{};
    std::size_t count = 0;
    while (true) {
        const auto comma = text.find(',');
        const auto word = parse_word(text.substr(0, comma));
        if (!word || count == words.size()) {
            return std::nullopt;
        }
        words[count++] = *word;
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (count != words.size() || words[4] == 0) {
        return std::nullopt;
    }
    return trennic_login_rule_t{words[0], words[1], words[2], words[3], words[4]};
}

std::uint16_t trennic_login_answer(const trennic_login_rule_t& rule, std::uint16_t challenge) {
    const auto first = static_cast<std::uint16_t>((challenge ^ rule.first_mask) + rule.first_addend);
    const auto second = static_cast<std::uint16_t>((challenge ^ rule.second_mask) + rule.second_addend);
    auto product = static_cast<std::uint16_t>(static_cast<std::uint32_t>(first) * second);
    while (product > rule.modulus) {
        product = static_cast<std::uint16_t>(product - rule.modulus);
    }
    return product;
}

std::optional<trennic_login_rule_t> trennic_login_rule_or_default(std::string_view text) {
    return parse_trennic_login_rule(text.empty() ? std::string_view(trennic_keystore_login_default) : text);
}

}  // namespace ulvor::dci
