#pragma once
// Camera controls.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

enum class video_feature_e : std::uint16_t {
    Unknown = 0,
    ResetAllSettings = 45,
};

// The list that fills the name table, in its order.
inline constexpr enum_name_entry<video_feature_e> video_feature_e_names[] = {
    {video_feature_e::Unknown, "Unknown"},
    {video_feature_e::ResetAllSettings, "ResetAllSettings"},
};

template <>
struct enum_names<video_feature_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::video_feature_e";
    static const enum_name_table<video_feature_e>& table();
};

}  // namespace ulvor::dci
