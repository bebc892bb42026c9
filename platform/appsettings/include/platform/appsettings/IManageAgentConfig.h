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

  // --- the agent's configuration pipeline ---
  // The settings (a JSON array of feature objects) as the headset record keeps them for
  // the product: the features the product offers, in the given order (all of them when
  // the product lists none). Empty for a value that is not an array.
  virtual std::string filterConfigText(const web::json::value& settings, const utility::string_t& productKey) = 0;
  // Whether any product of the table offers the feature.
  virtual bool isManagedFeature(const std::string& featureName) = 0;
  // A tenant configuration (an array of feature objects, or an object whose "Features"
  // member is one) as a full array of feature objects: missing keys are filled, a
  // missing "Preference" is "Tenant". Empty array for anything else.
  virtual web::json::value convertTenantConfig(const web::json::value& tenantConfig) = 0;
};

}  // namespace ulvor::ulvorlink
