#include "dci/enumeration/bluetooth_interface.h"

#include <cstdio>

#include "dci/device/cdevice.h"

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
            const char c = text[at + k];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            value = value * 16 + digit;
        }
        address[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::string make_bt_interface_id(const bd_address_t& address) { return "bt:0_" + format_bd_address(address); }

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

namespace {

bool read_hex4(const std::string& text, std::size_t at, std::uint16_t& value) {
    if (at + 4 > text.size()) {
        return false;
    }
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v * 16 + d;
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

std::optional<hardware_id_t> bt_hardware_id(const std::string& modalias, const std::string& name) {
    hardware_id_t id;
    id.product_name = bounded_bt_name(name);
    const auto colon = modalias.find(':');
    if (colon != std::string::npos && modalias.size() >= colon + 16 && modalias[colon + 1] == 'v' &&
        modalias[colon + 6] == 'p' && modalias[colon + 11] == 'd' && read_hex4(modalias, colon + 2, id.vendor_id) &&
        read_hex4(modalias, colon + 7, id.product_id) && read_hex4(modalias, colon + 12, id.version_number)) {
        return id;
    }
    id.vendor_id = 0;
    id.product_id = 0;
    id.version_number = 0;
    fill_missing_hardware_id(id);
    if (id.product_id == 0) {
        return std::nullopt;
    }
    return id;
}

}  // namespace ulvor::dci
