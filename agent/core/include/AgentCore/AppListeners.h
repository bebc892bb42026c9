#pragma once
// The listeners the agent core hands the device hub. They turn each device and update
// event into a message for the agent thread and post it to the current container's
// agent core; they keep no state. Called on the device hub's threads.
#include "AgentDeviceHub/IAppDeviceListener.h"
#include "AgentDeviceHub/IAppUpdateListener.h"

namespace ulvor::ulvorlink {

class AppDeviceListener : public IAppDeviceListener {
 public:
  // Hub events 0, 1, 4, 5, 10 and 11 become messages 1003, 1004, 1005, 1006, 1019 and
  // 1022 with the device record's JSON text in Data; any other event type 0.
  bool handleHsEventsCallback(unsigned int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  bool applySettingsCallback(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;  // 1021, the serial
  bool batteryInfoCallback(const std::string& batteryInfo, const std::string& deviceId) override;  // 1020
  bool hardwareConfigChangeCallback(const std::string& deviceId, const AppDeviceConfig& config) override;  // 1008
  bool handleDeviceStatusChange(const std::string& deviceId, const std::string& status) override;  // 41
  bool handleDeviceNotification(const std::string& deviceId, const std::string& notification) override;  // 32
  bool enumerationCompletedCallback() override;                                                    // 26, "{}"
  bool handleConnectionDetails(const std::string& details) override;                              // 1023
};

class AppUpdateListener : public IAppUpdateListener {
 public:
  void handleFwEventsCallback(unsigned int event, const std::string& text, int percent,
                              const std::string& deviceId) override;                  // 42
  void handleComponentAvailableCallback(const std::string& deviceId) override;  // 43
  void applyUpdateCallback(const std::string& deviceId) override;               // 34
};

}  // namespace ulvor::ulvorlink
