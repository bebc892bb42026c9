#pragma once
// The softphone side as the SDK core sees it; called from the core's threads.
#include <string>

#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::softphone_hub {

class ISoftphoneHub {
 public:
  virtual ~ISoftphoneHub() = default;
  virtual void SetDefaultSoftphone(const std::string& name) = 0;
  virtual std::string GetDefaultSoftphone() = 0;
  virtual void SetPreferredSoftphone(const std::string& name) = 0;
  virtual void NotifyDeviceState(const std::string& device, const std::string& state) = 0;
  // A snapshot of the known softphones (copies of the records).
  virtual SoftphoneList GetInstalledSoftphones() = 0;
  // The same snapshot as the UI lists it: a softphone whose adapter names it otherwise
  // towards the core (a REST softphone's login name) under that name, the one the user
  // picks as the default softphone.
  virtual SoftphoneList GetListedSoftphones() = 0;
  // Final: ends the generic factories, stops the finder, drops the logger.
  virtual void ResetSoftphoneHub() = 0;
};

}  // namespace talv_sdk::softphone_hub
