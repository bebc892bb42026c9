#pragma once
// What the device hub tells the agent about devices. The hub calls these on its own
// threads; an implementation only hands the news on (it must not block the hub).
#include <memory>
#include <string>

namespace ulvor::ulvorlink::DeviceAdapter {
class AppDeviceInfo;
}

namespace ulvor::ulvorlink {

// Device events of IAppDeviceListener::handleHsEventsCallback.
enum DeviceHubEvent : int {
  kHubDeviceConnected = 0,
  kHubNonUlvorDeviceConnected = 1,
  kHubDeviceConnectedAgain = 2,
  kHubDeviceDisconnected = 4,
  kHubNonUlvorDeviceDisconnected = 5,
  kHubDeviceStateChange = 10,
  kHubConnectionTypeChange = 11,
};

class IAppDeviceListener {
 public:
  virtual ~IAppDeviceListener() = default;
  virtual void handleHsEventsCallback(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual void applyDeviceSettingsCallback(const std::string& data) = 0;
  virtual void batteryInfoCallback(const std::string& batteryInfo, const std::string& deviceId) = 0;
  virtual void hardwareConfigChangeCallback(const std::string& deviceId, const std::string& settingJson) = 0;
  virtual void deviceStatusChangeCallback(const std::string& deviceId, const std::string& data) = 0;
  virtual void muteNotificationCallback(const std::string& deviceId, const std::string& data) = 0;
  virtual void closeDeviceEnumerationPopupCallback() = 0;
  virtual void connectionDetailsCallback(const std::string& data) = 0;
};

}  // namespace ulvor::ulvorlink
