#pragma once
// The public copy of a device's identity record, as listeners receive it (the record
// itself is the device part's internal_device_details_t). A plain value.

#include <cstdint>
#include <optional>
#include <string>

namespace ulvor::dci {

struct device_details_t {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t version_number = 0;
    std::string vendor_name;
    std::string product_name;
    std::string device_id;
    std::string serial_number;
    std::string reserved;
    std::string address;
    std::string firmware_version;
    std::optional<std::string> display_name;
    std::optional<std::string> product_guid;
};

}  // namespace ulvor::dci
