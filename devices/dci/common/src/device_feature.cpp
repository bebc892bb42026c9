#include "dci/common/device_feature.h"

namespace ulvor::dci {

const enum_name_table<device_feature_e>& enum_names<device_feature_e>::table() {
    static const auto table = make_enum_name_table<device_feature_e>(device_feature_e_names);
    return table;
}

}  // namespace ulvor::dci
