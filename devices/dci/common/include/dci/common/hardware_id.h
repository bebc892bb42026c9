#pragma once
// A device's USB-style identity: vendor, product and version number, its HID usages and
// its vendor, product and serial texts. The same record serves as a pattern, where 0 in a
// number and an empty list or text mean any.

#include <cstdint>
#include <list>
#include <string>

#include <fmt/format.h>

#include "dci/common/text.h"

namespace ulvor::dci {

struct hardware_id_t {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t version_number = 0;
    std::list<usage_t> usages;
    std::string vendor_name;
    std::string product_name;
    std::string serial_number;

    // This record as a pattern against an actual id: a serial decides alone; then two
    // product names that are both set; then the numbers and the usages.
    bool matches(const hardware_id_t& actual) const;
};

}  // namespace ulvor::dci

// Written as "{:#06x}:{:#06x}:{:#06x}" of vendor id, product id and version number.
template <>
struct fmt::formatter<ulvor::dci::hardware_id_t> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const ulvor::dci::hardware_id_t& id, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<std::string_view>::format(
            ulvor::dci::format_hardware_id(id.vendor_id, id.product_id, id.version_number), ctx);
    }
};
