#pragma once
// The id lists the predefined device filters are built from, filled on first use.

#include <list>

#include "dci/common/device_filter.h"

namespace ulvor::dci {

const std::list<hardware_id_t>& main_device_ids();
const std::list<hardware_id_t>& edition_device_ids();
const std::list<hardware_id_t>& group_c_ids();
const std::list<hardware_id_t>& group_d_ids();
const std::list<hardware_id_t>& ykush_hub_ids();
const std::list<hardware_id_t>& single_extra_ids();

}  // namespace ulvor::dci
