#pragma once
// Whether a device's low battery is to be shown to the user: a battery entry reports low
// and the device's battery-low warning setting is on. Stateless; any thread.
#include <memory>
#include <string>

#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink {

class CBatteryLowNotification {
 public:
  CBatteryLowNotification();
  // {"DeviceID", "DeviceName"} when a warning is due; empty otherwise (also for a report
  // that is no JSON array of objects).
  std::string checkBatteryLow(const std::string& deviceId, const std::string& deviceName,
                              const std::string& batteryReport, const std::string& configurations);
  static std::string makeDeviceJson(const std::string& deviceId, const std::string& deviceName);

 private:
  std::shared_ptr<ILogHub> logHub_;
};

}  // namespace ulvor::ulvorlink
