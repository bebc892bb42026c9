#pragma once
// The application settings kept in <folder>/appsettings.json, where the folder defaults
// to <ALLUSERSPROFILE>/Ulvor/Ulvorlink/. The file is one object:
//   "values":   { key: text, ... }      e.g. "SRV_AGENTCORESERVICE_IP", "TALV_PORT"
//   "products": [ { "productName": text, "productGuid": text, "productId": number,
//                   "displayName": text, "restoreSupported": bool,
//                   "additionalCustomization": text, "productKey": text,
//                   "packageProductName": text, "vpFilePrefix": text,
//                   "features": [ text, ... ], "featureMinFirmware": { feature: version },
//                   "userPreferences": bool }, ... ]
//   "featureOptions":  { feature: [ value key, ... ] }
//   "featureDefaults": { feature: value key }
//   "featureDetails":  { feature: { "FeatureGroupName": text, "FeatureDescription": text,
//                        "ControlType": text, "FeatureOrder": text, ... } }  (what the UI
//                        shows of a feature; CompleteConfiguration fills records from it)
//   "userPreferenceFeatures": [ feature, ... ]   (a product keeps them when its entry
//                                                  has "userPreferences": true)
//   "alwaysAppliedFeatures":  [ feature, ... ]
//   "dependentSettings":      { feature: dependent feature }
// Keys missing from "values" fall back to the built-in defaults below. A file without a
// "products" list reads the default product rows the program names (setDefaultProducts:
// the agent names the products its device library serves); likewise a file without
// "featureOptions", "featureDefaults", "featureDetails", "userPreferenceFeatures",
// "alwaysAppliedFeatures" or "dependentSettings" reads the program's defaults of that
// section (setDefaultFeatureData). The file is read through the kept files' reader (a
// regular file of at most kAppSettingsFileLimit bytes). A missing file reads as empty; a
// damaged one (not a JSON object, no regular file, too large) or one the agent may not
// read is ignored: the previous contents stay (at construction none: the shipped
// defaults), lastError() tells why and the notice sink hears it once. The agent never
// writes the file, so it is left where it is. Thread-safe: one mutex guards the loaded copy.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/appsettings/IDataHelper.h"
#include "platform/appsettings/IManageAgentConfig.h"

namespace ulvor::ulvorlink {

// Built-in defaults of the settings the agent's IPC server and client read.
inline constexpr const char* kDefaultAgentServiceIp = "127.0.0.1";
inline constexpr const char* kDefaultAgentServicePort = "58009";
inline constexpr const char* kDefaultTalvIp = "127.0.0.1";
inline constexpr const char* kDefaultTalvPort = "41090";  // the SDK host's UI channel

// The bound of appsettings.json: the product table of every served product with its
// features' details takes a few hundred kilobytes.
inline constexpr std::size_t kAppSettingsFileLimit = 8 * 1024 * 1024;

class FileAppSettings : public IDataHelper, public IManageAgentConfig {
 public:
  FileAppSettings();
  explicit FileAppSettings(std::filesystem::path folder);

  std::string getDisplayName(const std::string& deviceName, int productId, const std::string& displayText,
                             const std::string& productGuid) override;
  void reloadSettingsData() override;
  std::string getValue(const std::string& key) override;
  std::string getProductName(const std::string& deviceName, int productId, const std::string& productGuid) override;
  bool checkRestoreSupport(const std::string& productName) override;
  std::string getAdditionalCustomization(const std::string& productName) override;
  bool isInDeviceInfoConfig(const std::string& deviceName, int productId, const std::string& productGuid) override;

  std::string toCloudConfig(const web::json::value& settings, const utility::string_t& productName) override;
  void resolveProductName(int productId, std::string& name, const std::string& vendorName,
                          const std::string& productGuid) override;
  std::string getVoicePromptFilePrefix(const std::string& productName, int productId,
                                       const std::string& productGuid) override;
  std::string GetFeatureDefaultValue(const std::string& featureName) override;
  void GetDeviceName(int productId, std::string& name, const std::string& vendorName,
                     const std::string& productGuid) override;
  std::string GetProductKey(const std::string& deviceName, int productId, const std::string& productGuid) override;
  std::vector<std::string> GetFeatureOptions(const std::string& featureName) override;
  void CompleteConfiguration(web::json::value& configuration) override;
  std::vector<std::string> GetProductFeatures(const std::string& productKey) override;
  bool IsFeatureSupported(const std::string& productKey, const std::string& featureName,
                          const std::string& firmwareVersion) override;
  bool isUserPreferenceFeature(const std::string& featureName) override;
  bool isUserPreferenceProduct(const std::string& productKey) override;
  bool isAlwaysAppliedFeature(const std::string& featureName, const std::string& currentValue) override;
  std::string getDependentSetting(const std::string& featureName, const std::string& value) override;
  std::string filterConfigText(const web::json::value& settings, const utility::string_t& productKey) override;
  bool isManagedFeature(const std::string& featureName) override;
  web::json::value convertTenantConfig(const web::json::value& tenantConfig) override;

  std::string lastError() const;

  // The product rows read when appsettings.json lists none: an array of "products"
  // entries. Named by the program at start-up; any thread may read them afterwards.
  static void setDefaultProducts(web::json::value products);
  // The feature sections read when appsettings.json has none: an object with any of
  // "featureOptions", "featureDefaults", "featureDetails", "dependentSettings" and the lists
  // "userPreferenceFeatures" and "alwaysAppliedFeatures". Named like the products.
  static void setDefaultFeatureData(web::json::value sections);

 private:
  struct ProductIndex;
  // The catalogue entry of the device (a null value when none); under the lock, and
  // valid until the lock is released.
  const web::json::value& findProduct(const std::string& deviceName, int productId,
                                      const std::string& productGuid) const;
  const web::json::value& findProductByName(const std::string& productName) const;
  const web::json::value& findProductByKey(const std::string& productKey) const;
  bool listed(const char* listKey, const std::string& name) const;
  // The product rows in force (the file's, else the default rows) with their lookups,
  // built again after a reload or a change of the defaults; under the lock.
  const ProductIndex& productIndex() const;
  // The file's object (a list when asked for) of that name, else the default one (a null
  // value when neither); under the lock, and the file's is valid until the lock is released.
  std::shared_ptr<const web::json::value> featureSection(const char* key, bool list = false) const;

  // Keeps the cause in lastError_ and tells it when it is new; under the lock.
  void ignoreFile(const std::string& cause);

  mutable std::mutex mutex_;
  std::filesystem::path file_;
  web::json::value data_ = web::json::value::object();
  std::string lastError_;
  mutable std::shared_ptr<const ProductIndex> productIndex_;
};

}  // namespace ulvor::ulvorlink
