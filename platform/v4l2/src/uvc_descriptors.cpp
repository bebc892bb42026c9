#include "platform/v4l2/uvc_descriptors.h"

#include <linux/usb/ch9.h>
#include <linux/usb/video.h>

#include <algorithm>
#include <string>

namespace ulvor::platform::v4l2 {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

// Byte i of the 32 hex digits of a GUID text without its dashes, in text order.
std::optional<std::uint8_t> hex_byte(std::string_view digits, std::size_t i) {
    const auto high = hex_digit(digits[2 * i]);
    const auto low = hex_digit(digits[2 * i + 1]);
    if (!high || !low) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*high << 4 | *low);
}

// The class-specific extension unit descriptor: length, type, subtype, unit id, GUID...
constexpr std::size_t xu_unit_id_offset = 3;
constexpr std::size_t xu_guid_offset = 4;
constexpr std::size_t xu_minimum_length = xu_guid_offset + 16;

}  // namespace

std::optional<guid_t> parse_guid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    std::string digits;
    for (char c : text) {
        if (c != '-') {
            digits.push_back(c);
        }
    }
    if (digits.size() != 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> in_text_order{};
    for (std::size_t i = 0; i < 16; ++i) {
        const auto b = hex_byte(digits, i);
        if (!b) {
            return std::nullopt;
        }
        in_text_order[i] = *b;
    }
    guid_t g{};
    // Data1 (4 bytes), Data2 and Data3 (2 bytes each) little-endian; Data4 as written.
    std::reverse_copy(in_text_order.begin(), in_text_order.begin() + 4, g.begin());
    std::reverse_copy(in_text_order.begin() + 4, in_text_order.begin() + 6, g.begin() + 4);
    std::reverse_copy(in_text_order.begin() + 6, in_text_order.begin() + 8, g.begin() + 6);
    std::copy(in_text_order.begin() + 8, in_text_order.end(), g.begin() + 8);
    return g;
}

std::optional<std::uint8_t> find_extension_unit(std::span<const std::uint8_t> descriptors,
                                                std::optional<std::uint8_t> control_interface, const guid_t& guid) {
    bool in_video_control = false;
    std::size_t offset = 0;
    while (offset + 2 <= descriptors.size()) {
        const std::size_t length = descriptors[offset];
        if (length < 2 || offset + length > descriptors.size()) {
            break;
        }
        const auto d = descriptors.subspan(offset, length);
        const std::uint8_t type = d[1];
        if (type == USB_DT_CONFIG) {
            in_video_control = false;
        } else if (type == USB_DT_INTERFACE && length >= USB_DT_INTERFACE_SIZE) {
            in_video_control = d[5] == USB_CLASS_VIDEO && d[6] == UVC_SC_VIDEOCONTROL &&
                               (!control_interface || d[2] == *control_interface);
        } else if (type == USB_DT_CS_INTERFACE && in_video_control && length >= xu_minimum_length &&
                   d[2] == UVC_VC_EXTENSION_UNIT &&
                   std::equal(guid.begin(), guid.end(), d.begin() + xu_guid_offset)) {
            return d[xu_unit_id_offset];
        }
        offset += length;
    }
    return std::nullopt;
}

}  // namespace ulvor::platform::v4l2
