/*
 * Builds the name table of zoltrik_errors_e on first use and returns that same table afterwards.
 */
#include "dci/common/zoltrik_errors.h"

namespace ulvor::dci {

const enum_name_table<zoltrik_errors_e>& enum_names<zoltrik_errors_e>::table() {
    static const auto table = make_enum_name_table<zoltrik_errors_e>(zoltrik_errors_e_names);
    return table;
}

}  // namespace ulvor::dci
