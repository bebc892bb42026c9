#pragma once
// Error codes of the Conexant command protocol.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

enum class zoltrik_errors_e : std::uint16_t {
    GenericFailure = 0xfbff,
    CommandFailed = 0xfffe,
    I2cReadError = 0xffff,
};

// The list that fills the name table, in its order.
inline constexpr enum_name_entry<zoltrik_errors_e> zoltrik_errors_e_names[] = {
    {zoltrik_errors_e::GenericFailure, "GenericFailure"},
    {zoltrik_errors_e::CommandFailed, "CommandFailed"},
    {zoltrik_errors_e::I2cReadError, "I2cReadError"},
};

template <>
struct enum_names<zoltrik_errors_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::zoltrik_errors_e";
    static const enum_name_table<zoltrik_errors_e>& table();
};

}  // namespace ulvor::dci
