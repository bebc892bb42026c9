#pragma once
// The listeners the agent core hands the device hub. They turn each device and update
// event into a message for the agent thread and post it to the current container's
// agent core; they keep no state. Called on the device hub's threads.
#include "platform/devicehub/IAppDeviceListener.h"
#include "platform/devicehub/IAppUpdateListener.h"

namespace ulvor::ulvorlink {

class AppDeviceListener : public IAppDeviceListener {
 public:
  // Hub events 0, 1, 4, 5, 10 and 11 become messages 1003, 1004, 1005, 1006, 1019 and
  // 1022 with the device record's JSON text in Data; any other event type 0.
  void handleHsEventsCallback(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  void applyDeviceSettingsCallback(const std::string& data) override;                              // 1021
  void batteryInfoCallback(const std::string& batteryInfo, const std::string& deviceId) override;  // 1020
  void hardwareConfigChangeCallback(const std::string& deviceId, const std::string& settingJson) override;  // 1008
  void deviceStatusChangeCallback(const std::string& deviceId, const std::string& data) override;  // 41
  void muteNotificationCallback(const std::string& deviceId, const std::string& data) override;    // 32
  void closeDeviceEnumerationPopupCallback() override;                                             // 26
  void connectionDetailsCallback(const std::string& data) override;                                // 1023
};

class AppUpdateListener : public IAppUpdateListener {
 public:
  void fwEventCallback(unsigned int event, const std::string& text, int value, const std::string& deviceId) override;  // 42
  void componentAvailableCallback(const std::string& deviceId) override;  // 43
  void applyUpdateCallback(const std::string& deviceId) override;         // 34
};

}  // namespace ulvor::ulvorlink
