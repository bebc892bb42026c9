#pragma once
// The user's saved feature settings per device. Any thread may call it.
#include <cpprest/json.h>

#include <string>
#include <vector>

#include "AgentRecords/FeatureConfig.h"

namespace ulvor::ulvorlink {

class IUserConfig {
 public:
  virtual ~IUserConfig() = default;
  virtual std::vector<DeviceConfiguration> getUserConfig(const std::string& deviceId,
                                                         const std::string& deviceAddress) = 0;
  virtual bool hasUserConfig(const std::string& deviceId, const std::string& deviceAddress) = 0;
  virtual void saveUserConfig(const std::string& deviceId, const std::string& deviceAddress,
                              std::vector<DeviceConfiguration> configs) = 0;
  // Keeps the features as the user's preferences of the device (with Preference User),
  // in place of stored features of the same names.
  virtual void saveUserPreferences(const std::string& deviceId, const std::string& deviceAddress,
                                   const std::string& productKey, std::vector<DeviceConfiguration> configs) = 0;
  // Resets the stored feature of that name to its shipped default (a feature without one
  // is forgotten); a name the store does not hold for the device (empty included) resets
  // all of the device's stored features.
  virtual void resetUserPreferences(const std::string& deviceId, const std::string& deviceAddress,
                                    const std::string& productKey, const std::string& featureName) = 0;
  // Whether a change the device can take only with the user's consent must wait: it
  // changes the value of a feature whose current record asks for a reboot.
  virtual bool isConfigChangeWithheld(const web::json::value& current, const web::json::value& changed) = 0;
  // The set the user saved, with Preference User: part of the device's getUserConfig until
  // commitUserConfig after the write.
  virtual void saveUserConfigSet(std::vector<DeviceConfiguration> configs, const std::string& deviceId) = 0;
  virtual void commitUserConfig() = 0;
};

}  // namespace ulvor::ulvorlink
