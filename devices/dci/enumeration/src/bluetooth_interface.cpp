#include "dci/enumeration/bluetooth_interface.h"

#include <fmt/format.h>

namespace ulvor::dci {

bool parse_bd_address(const std::string& text, bd_address_t& address) {
    if (text.size() != 17) {
        return false;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        if (i < 5 && text[at + 2] != ':') {
            return false;
        }
        unsigned value = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const int digit = hex_digit_value(text[at + k]);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        address[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::string make_bt_interface_id(int kind, const bd_address_t& address) {
    return fmt::format("bt:{}_{}", kind, format_bd_address(address));
}

std::string bounded_bt_name(const std::string& name) {
    if (name.size() <= max_bt_name_bytes) {
        return name;
    }
    std::size_t cut = max_bt_name_bytes;
    // Do not split a UTF-8 sequence: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

}  // namespace ulvor::dci
