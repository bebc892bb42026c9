#pragma once
// The user's saved feature settings per device. Any thread may call it.
#include <string>
#include <vector>

#include "AgentCore/FeatureConfig.h"

namespace ulvor::ulvorlink {

class IUserConfig {
 public:
  virtual ~IUserConfig() = default;
  virtual std::vector<DeviceConfiguration> getUserConfig(const std::string& deviceId,
                                                         const std::string& deviceAddress) = 0;
  virtual bool hasUserConfig(const std::string& deviceId, const std::string& deviceAddress) = 0;
  virtual void saveUserConfig(const std::string& deviceId, const std::string& deviceAddress,
                              std::vector<DeviceConfiguration> configs) = 0;
};

}  // namespace ulvor::ulvorlink
