#pragma once
// Finds a UVC extension unit in a USB device's descriptors (the sysfs "descriptors" file:
// the device descriptor followed by the configuration descriptors) by the unit's GUID.
// The uvcvideo driver addresses extension-unit controls by the unit id the camera chose,
// which only the VideoControl interface's class-specific descriptors tell.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ulvor::platform::v4l2 {

// A GUID as USB descriptors carry it: the first three fields little-endian, then the
// eight remaining bytes in order.
using guid_t = std::array<std::uint8_t, 16>;

// The descriptor form of a GUID written "{A7A6A934-3A4A-4351-85F4-042EF2CDCAAB}" (braces
// optional); nullopt when the text is not a GUID.
std::optional<guid_t> parse_guid(std::string_view text);

// The id of the first extension unit with this GUID in the VideoControl interface
// `control_interface` (any VideoControl interface when not given); nullopt when there is
// none. A malformed descriptor (a length of 0 or past the end) ends the walk.
std::optional<std::uint8_t> find_extension_unit(std::span<const std::uint8_t> descriptors,
                                                std::optional<std::uint8_t> control_interface, const guid_t& guid);

}  // namespace ulvor::platform::v4l2
