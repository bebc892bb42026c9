#include "dci/common/enum_names.h"

#include "dci/common/errors.h"
#include "dci/common/product_ids.h"

namespace ulvor::dci {

namespace detail {

void throw_unknown_enum_value(const std::string& value, std::string_view type_name) {
    throw dci_exception(result_e::InvalidParameter,
                        fmt::format("Unknown enumeration value {} in {}", value, type_name));
}

void throw_unknown_enum_name(std::string_view text, std::string_view type_name) {
    throw dci_exception(result_e::InvalidParameter,
                        fmt::format("No enumeration value for string {} in {}", text, type_name));
}

}  // namespace detail

bool has_own_vendor_id(std::string_view text) {
    static const std::string needle = fmt::format("VID_{:04X}", ulvor_vendor_id);
    return text.find(needle) != std::string_view::npos;
}

}  // namespace ulvor::dci
