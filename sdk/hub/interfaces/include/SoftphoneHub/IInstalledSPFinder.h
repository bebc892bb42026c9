#pragma once
// The installed-softphone finder as the hub and the direct adapters see it.
#include <list>
#include <memory>
#include <string>

#include "SdkDefs/SoftphoneInfo.h"

namespace talv_sdk::softphone_hub {

using SoftphoneList = std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>;

class IInstalledSPFinder {
 public:
  virtual ~IInstalledSPFinder() = default;
  // A snapshot: copies of the records, safe to read on any thread.
  virtual SoftphoneList GetInstalledSoftphones() = 0;
  virtual void UpdateSPLoginStatus(const std::string& name, const std::string& vendor, const std::string& version,
                                   bool loggedIn) = 0;
  virtual void SetDefaultSPName(const std::string& name) = 0;
  // Stops the scan thread and lets go of the adapter register.
  virtual void destroy() = 0;
};

}  // namespace talv_sdk::softphone_hub
