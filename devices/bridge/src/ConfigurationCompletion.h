#pragma once
// Every configuration record the adapter builds is completed by the application settings
// (what the UI shows of the feature, its options) before it leaves the adapter.
#include "AgentRecords/FeatureConfig.h"

namespace ulvor::ulvorlink::bridge {

// Completes the record in place; without application settings it stays as it is.
void completeConfiguration(DeviceConfiguration& config);

}  // namespace ulvor::ulvorlink::bridge
