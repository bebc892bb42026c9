#include "dci/common/feature_value.h"

namespace ulvor::dci {

const enum_name_table<feature_value_e>& enum_names<feature_value_e>::table() {
    static const auto table = make_enum_name_table<feature_value_e>(feature_value_e_names);
    return table;
}

}  // namespace ulvor::dci
