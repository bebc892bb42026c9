#pragma once
// The application settings' product catalogue and key/value settings: how a device of
// the maker is named and which product (package) it belongs to. Any thread may call it.
#include <cpprest/json.h>

#include <string>
#include <vector>

namespace ulvor::ulvorlink {

class IDataHelper {
 public:
  virtual ~IDataHelper() = default;
  // The name shown for the device; the display text when the catalogue has none.
  virtual std::string getDisplayName(const std::string& deviceName, int productId, const std::string& displayText,
                                     const std::string& productGuid) = 0;
  // Rereads the settings file; called before a run of getValue reads.
  virtual void reloadSettingsData() = 0;
  // The setting's value; empty when unset.
  virtual std::string getValue(const std::string& key) = 0;
  // The product (package) name of a device: the catalogue entry matching the product
  // GUID, else the product id, else the device name itself.
  virtual std::string getProductName(const std::string& deviceName, int productId,
                                     const std::string& productGuid) = 0;
  virtual bool checkRestoreSupport(const std::string& productName) = 0;
  virtual std::string getAdditionalCustomization(const std::string& productName) = 0;
  // Whether the product table has an entry for the device (by GUID, product id or name).
  virtual bool isInDeviceInfoConfig(const std::string& deviceName, int productId, const std::string& productGuid) = 0;

  // --- the product table as the device bridge reads it ---
  // Rewrites name to the product name the firmware packages are known by (the entry's
  // "packageProductName"); leaves it when the table has none.
  virtual void resolveProductName(int productId, std::string& name, const std::string& vendorName,
                                  const std::string& productGuid) = 0;
  // The stem of a local package's voice-prompt description file names; the product name
  // when the table has none.
  virtual std::string getVoicePromptFilePrefix(const std::string& productName, int productId,
                                               const std::string& productGuid) = 0;
  // The default value of an agent feature; empty when the table has none.
  virtual std::string GetFeatureDefaultValue(const std::string& featureName) = 0;
  // Replaces name by the device's product name from the table; leaves it when none.
  virtual void GetDeviceName(int productId, std::string& name, const std::string& vendorName,
                             const std::string& productGuid) = 0;
  // The key under which the product's features are listed; the device name when none.
  virtual std::string GetProductKey(const std::string& deviceName, int productId,
                                    const std::string& productGuid) = 0;
  // The option (value key) names of an agent feature.
  virtual std::vector<std::string> GetFeatureOptions(const std::string& featureName) = 0;
  // Completes a feature record (a JSON object of the configuration-record form, named by
  // its "FeatureName") in place: the presentation members it lacks or leaves empty come
  // from the settings' details of that feature, and its "Options" from the feature's
  // option list when it has none. Its name, value, lock states and preference stay.
  virtual void CompleteConfiguration(web::json::value& configuration) = 0;

  // --- the feature rules the agent's configuration pipeline asks about ---
  // Whether a user's choice of the feature is kept as a user preference.
  virtual bool isUserPreferenceFeature(const std::string& featureName) = 0;
  // Whether the product keeps user preferences at all.
  virtual bool isUserPreferenceProduct(const std::string& productKey) = 0;
  // Whether the feature is written even when the device already holds the value.
  virtual bool isAlwaysAppliedFeature(const std::string& featureName, const std::string& currentValue) = 0;
  // The setting that depends on the feature's value; empty when none.
  virtual std::string getDependentSetting(const std::string& featureName, const std::string& value) = 0;
};

}  // namespace ulvor::ulvorlink
