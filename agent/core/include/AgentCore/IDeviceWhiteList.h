#pragma once
// The devices and firmware versions the cloud allows updates for. Any thread.
#include <string>

namespace ulvor::ulvorlink {

class IDeviceWhiteList {
 public:
  virtual ~IDeviceWhiteList() = default;
  virtual bool isSupported(const std::string& productName, const std::string& firmwareVersion) = 0;
  // Reloads the cloud's list of supported devices.
  virtual void getCloudWhiteListData() = 0;
  // 0 supported, 1 supported only after an upgrade, 2 not supported.
  virtual int GetDeviceFWStatus(const std::string& deviceName, const std::string& firmwareVersion) = 0;
};

}  // namespace ulvor::ulvorlink
