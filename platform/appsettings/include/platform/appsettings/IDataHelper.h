#pragma once
// The application settings' product catalogue and key/value settings: how a device of
// the maker is named and which product (package) it belongs to. Any thread may call it.
#include <string>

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
};

}  // namespace ulvor::ulvorlink
