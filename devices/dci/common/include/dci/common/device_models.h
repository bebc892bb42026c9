#pragma once
// The maker's device models as the library identifies them: the role of each product id,
// the product id of a device that reports only its product text, and the Bluetooth devices
// the library knows by name or by their Device ID record. Constant data built once;
// read from any thread without a lock.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dci/common/device_enums.h"
#include "dci/common/hardware_id.h"
#include "dci/common/result.h"

namespace ulvor::dci {

// Role of each maker product id (vendor 0x1395 only).
const std::map<std::uint16_t, device_role_e>& device_role_table();

// The role of a device; Unknown for another vendor or a product id without a row.
device_role_e device_role_of(std::uint16_t vendor_id, std::uint16_t product_id);

struct product_name_id_t {
    std::uint16_t product_id;
    std::string name;
};

// Product ids by exact product text, for headsets that reach the library through a dongle
// or base and report only their name.
const std::vector<product_name_id_t>& product_name_ids();

// Completes a nested device's identity in place: the product id from its product text
// when the id is 0; the maker's vendor id when the vendor id is 0 and the vendor text
// names the maker or its brands; the vendor text "Ulvor" when it is empty (set after the
// vendor test, so an empty vendor text keeps vendor id 0).
void complete_hardware_id(hardware_id_t& id);

// A Bluetooth device the library knows.
struct bt_device_info_t {
    // The model name as it follows a prefix in the device's Bluetooth name.
    std::string_view short_name;
    // The record may be found by name alone when the device reports no Device ID record.
    bool match_by_name;
    // A record found by vendor and product id is taken only when the name matches too.
    bool name_must_match;
    std::uint16_t vendor_id;
    std::uint16_t product_id;
    std::optional<std::uint16_t> product_version;
    std::optional<std::uint16_t> vendor_id_source;
    std::optional<std::string_view> vendor_text;
    std::optional<std::string_view> product_text;
    std::optional<std::string_view> serial_text;
    // The library serves the device over Bluetooth.
    bool supported;
};

std::span<const bt_device_info_t> bt_known_devices();

// Bluetooth SIG company identifiers to USB vendor ids.
const std::unordered_map<std::uint16_t, std::uint16_t>& bt_vendor_id_map();

// Where a Device ID record's vendor id was assigned.
inline constexpr std::uint16_t bt_vendor_id_source_sig = 1;
inline constexpr std::uint16_t bt_vendor_id_source_usb = 2;

// The USB vendor id of a Device ID vendor id: itself when assigned by the USB forum, the
// mapped id when assigned by the Bluetooth SIG; 0 with a warning otherwise.
std::uint16_t get_usb_vendor_id(std::uint16_t vendor_id, std::uint16_t source);

// Whether a Bluetooth name is a record's short name behind one of the names' prefixes.
bool bt_name_matches(const bt_device_info_t& record, std::string_view bt_name);

}  // namespace ulvor::dci
