#pragma once
// Turns a device's settings into the form the cloud is sent. Any thread may call it.
#include <cpprest/json.h>

#include <string>
#include <vector>

namespace ulvor::ulvorlink {

class IManageAgentConfig {
 public:
  virtual ~IManageAgentConfig() = default;
  // The settings (a JSON array of feature objects) as the narrow text reported to the
  // cloud for the product: each feature reduced to its "FeatureName", "FeatureValue"
  // and "LockState". A value that is not an array gives "[]".
  virtual std::string toCloudConfig(const web::json::value& settings, const utility::string_t& productName) = 0;

  // --- the product table as the device bridge reads it ---
  // The agent feature names the product offers.
  virtual std::vector<std::string> GetProductFeatures(const std::string& productKey) = 0;
  // Whether the product offers the feature with that firmware (a product entry's
  // "featureMinFirmware" names the first firmware version that has it).
  virtual bool IsFeatureSupported(const std::string& productKey, const std::string& featureName,
                                  const std::string& firmwareVersion) = 0;
};

}  // namespace ulvor::ulvorlink
