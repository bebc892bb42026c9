#pragma once
// The camera features the Xandrel settings object asks the camera about, in the order its
// feature list and its reset of all settings follow, and the one record it answers
// without asking the camera.

#include <vector>

#include "dci/common/device_feature.h"
#include "dci/common/feature_description.h"

namespace ulvor::dci {

const std::vector<device_feature_e>& camera_features();
// Reset to their defaults first, after intelligent framing is switched on.
const std::vector<device_feature_e>& intelligent_framing_features();
const feature_description_t& reset_all_settings_feature();

}  // namespace ulvor::dci
