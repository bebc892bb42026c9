#pragma once
// Values of device features.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

enum class feature_value_e : std::int32_t {
    Undefined = 0,
};

// The list that fills the name table, in its order.
inline constexpr enum_name_entry<feature_value_e> feature_value_e_names[] = {
    {feature_value_e::Undefined, "Undefined"},
};

template <>
struct enum_names<feature_value_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::feature_value_e";
    static const enum_name_table<feature_value_e>& table();
};

}  // namespace ulvor::dci
