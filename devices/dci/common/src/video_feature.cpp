/*
 * Builds the name table of video_feature_e on first use and returns that same table afterwards.
 */
#include "dci/common/video_feature.h"

namespace ulvor::dci {

const enum_name_table<video_feature_e>& enum_names<video_feature_e>::table() {
    static const auto table = make_enum_name_table<video_feature_e>(video_feature_e_names);
    return table;
}

}  // namespace ulvor::dci
