#pragma once
// Device features and settings.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

enum class device_feature_e : std::int32_t {
    Undefined = 0,
    Reboot = 1048576,
};

// The list that fills the name table, in its order.
inline constexpr enum_name_entry<device_feature_e> device_feature_e_names[] = {
    {device_feature_e::Undefined, "Undefined"},
    {device_feature_e::Reboot, "Reboot"},
};

template <>
struct enum_names<device_feature_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_feature_e";
    static const enum_name_table<device_feature_e>& table();
};

}  // namespace ulvor::dci
