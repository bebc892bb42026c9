#pragma once
// Whether a device may be used with the firmware it runs, and whether a move between two
// firmware versions is allowed: the built-in table first, then the cloud's whitelist.
// Called on the agent thread.
#include <string>

namespace ulvor::ulvorlink {

// Firmware status of GetDeviceFWStatus.
inline constexpr int kFwStatusSupported = 0;
inline constexpr int kFwStatusUpgradeNeeded = 1;
inline constexpr int kFwStatusUnsupported = 2;

class IDeviceWhiteList {
 public:
  virtual ~IDeviceWhiteList() = default;
  // The name may carry a count suffix (" (2)"); it is cut off here.
  virtual int GetDeviceFWStatus(const std::string& deviceName, const std::string& firmwareVersion) = 0;
  // Reloads the cloud's list of supported devices (downloaded, else the cached copy).
  virtual void getCloudWhiteListData() = 0;
  // The name comes without its count suffix; a is the current firmware, b the proposed one.
  virtual bool CompareVersionsInBuiltInList(const std::string& deviceName, const std::string& a,
                                            const std::string& b) = 0;
  virtual bool CompareVersionsInDeviceList(const std::string& deviceName, const std::string& a,
                                           const std::string& b) = 0;
};

}  // namespace ulvor::ulvorlink
