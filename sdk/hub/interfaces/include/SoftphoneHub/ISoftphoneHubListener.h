#pragma once
// Implemented by the SDK core: the hub's notifications. They arrive on the core's
// executor thread after a scan, or on an adapter's thread after a log-in report.
#include <string>

namespace talv_sdk::softphone_hub {

class ISoftphoneHubListener {
 public:
  virtual ~ISoftphoneHubListener() = default;
  virtual void DefaultSoftphoneConnected() = 0;
  virtual void InstalledSoftphoneNotice(const std::string& softphoneName, const std::string& notice) = 0;
  virtual void InstalledSoftphonesChanged() = 0;
  // An adapter's new local TCP port (NotifyTcpPortChanged), unchanged.
  virtual void AdapterNotification(int port) = 0;
};

}  // namespace talv_sdk::softphone_hub
