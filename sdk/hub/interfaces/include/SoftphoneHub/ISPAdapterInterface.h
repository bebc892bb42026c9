#pragma once
// Implemented by every softphone adapter that the hub can address. The hub calls it
// from the core's threads, never while holding a lock of its own.
#include <string>

namespace talv_sdk::softphone_hub {

class ISPAdapterInterface {
 public:
  virtual ~ISPAdapterInterface() = default;
  // Whether this adapter's softphone is the user's chosen one.
  virtual void SetPreferredSPStatus(bool preferred) = 0;
  virtual void NotifyDeviceState(const std::string& device, const std::string& state) = 0;
  virtual std::string GetSoftphoneName() = 0;
  // The name its softphone's call control carries, which the UI lists and the user picks
  // as the default softphone: the softphone name unless the adapter names its softphone
  // otherwise towards the core.
  virtual std::string GetCallControlName() { return GetSoftphoneName(); }
};

}  // namespace talv_sdk::softphone_hub
