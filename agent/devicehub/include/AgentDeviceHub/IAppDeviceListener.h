#pragma once
// What the device hub tells the agent about devices. The hub calls these on its own
// threads; an implementation only hands the news on (it must not block the hub) and
// answers true.
#include <memory>
#include <string>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"

namespace ulvor::ulvorlink {

// Device events of IAppDeviceListener::handleHsEventsCallback.
enum DeviceHubEvent : unsigned int {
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
  virtual bool handleHsEventsCallback(unsigned int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  // The agent is to apply its settings to the device.
  virtual bool applySettingsCallback(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual bool batteryInfoCallback(const std::string& batteryInfo, const std::string& deviceId) = 0;
  // A setting changed on the device (or after a write).
  virtual bool hardwareConfigChangeCallback(const std::string& deviceId, const AppDeviceConfig& config) = 0;
  virtual bool handleDeviceStatusChange(const std::string& deviceId, const std::string& status) = 0;
  // A device notification such as a mute state ("MUTED", "UNMUTED").
  virtual bool handleDeviceNotification(const std::string& deviceId, const std::string& notification) = 0;
  // The devices can be enumerated now (after another application let them go).
  virtual bool enumerationCompletedCallback() = 0;
  virtual bool handleConnectionDetails(const std::string& details) = 0;
};

}  // namespace ulvor::ulvorlink
