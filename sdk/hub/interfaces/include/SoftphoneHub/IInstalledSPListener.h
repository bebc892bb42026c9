#pragma once
// What the installed-softphone finder tells the hub.
#include <string>

namespace talv_sdk::softphone_hub {

class IInstalledSPListener {
 public:
  virtual ~IInstalledSPListener() = default;
  // A listed softphone known only through its log-in report has the default name.
  virtual void DefaultSoftphoneConnected() = 0;
  virtual void InstalledSoftphoneNotice(const std::string& softphoneName, const std::string& notice) = 0;
  virtual void InstalledSoftphonesChanged() = 0;
};

}  // namespace talv_sdk::softphone_hub
