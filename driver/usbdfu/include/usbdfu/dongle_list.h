#pragma once
// The dongles the driver serves, by USB vendor and product id. USB ids do not tell a
// BlueCore dongle from any other Bluetooth device, so the list is a setting: the value
// "Dongles" beside "FDName" under the service's "Parameters" key, one "vvvv:pppp" entry
// (hexadecimal) per string of a REG_MULTI_SZ, or entries separated by spaces, commas or
// semicolons in a REG_SZ. Absent, the program's default list is used (the agent's: the
// maker's dongles its device library updates through the driver). Free functions; safe
// from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::usbdfu {

inline constexpr std::string_view kDongleListValue = "Dongles";

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const UsbId&) const = default;
};

// "0a12:0001": one to four hexadecimal digits on each side of the colon; surrounding
// blanks are ignored. nullopt for anything else.
std::optional<UsbId> parse_usb_id(std::string_view text);
// "0a12:0001".
std::string to_string(const UsbId& id);

struct DongleList {
  std::vector<UsbId> ids;
  // Entries that are not vendor:product pairs, as written, for the log.
  std::vector<std::string> rejected;
  bool contains(const UsbId& id) const;
};

// The list of the service named last in `registry_path` (as driver entry gets it);
// `defaults` when the value is absent (also when the key or the service name is not
// usable); a value that is there, even an empty one, replaces the defaults.
DongleList read_dongle_list(std::string_view registry_path, std::vector<UsbId> defaults = {});

}  // namespace ulvor::usbdfu
