#pragma once
// The agent side's one entry to the devices: the device hub drives tracking, settings,
// camera controls and firmware updates through it, and device events come back through
// the two listeners given to SetCallbacks. Texts are UTF-8. Any of the hub's threads may
// call it; no operation throws a device-library exception to its caller except where
// its comment says so.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "bridge/FirmwareUpdateDetails.h"

namespace ulvor::ulvorlink {

class IAppDeviceListener;
class IAppUpdateListener;

class IDevBridge {
 public:
  virtual ~IDevBridge() = default;
  virtual void SetCallbacks(std::shared_ptr<IAppDeviceListener> deviceCallbacks,
                            std::shared_ptr<IAppUpdateListener> updateCallbacks) = 0;
  virtual void ClearDeviceEntries(const std::string& serial) = 0;
  // True when the update was handed to the device; false on a refusal (result may then
  // hold the reason) or when the hand-over failed.
  virtual bool UpdateFirmware(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& kind,
                              const FirmwareUpdateDetails& details, std::string& result) = 0;
  virtual void StartTracking() = 0;
  // 0: the enumerator was made; 2: another application holds the devices and a poll
  // keeps trying (the device callbacks' enumerationCompletedCallback tells its success);
  // 1: it could not be made.
  virtual std::int32_t StartDeviceEnumerationTracker() = 0;
  virtual std::string SetDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                             const std::vector<DeviceConfiguration>& requests,
                                             std::int32_t requestKind) = 0;
  virtual std::string ResetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                    const std::vector<std::string>& featureNames) = 0;
  virtual std::vector<DeviceConfiguration> getDeviceConfig(std::shared_ptr<CHeadsetInfo> headset,
                                                           std::vector<std::string> featureNames) = 0;
  virtual std::int32_t ApplyConfig(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                                   const std::string& data) = 0;
  virtual std::int32_t ApplyPanTiltConfig(const std::string& serial, const std::string& name,
                                          const std::string& value) = 0;
  virtual std::int32_t getDeviceStatus(const std::string& serial) = 0;
  virtual bool IsComponentPresent(const std::string& serial, const std::string& languageCode, std::string& version) = 0;
  virtual std::vector<std::string> GetUpdateComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                                       std::string& deviceId) = 0;
  virtual std::int32_t refreshDeviceDetailsAfterVPUpdate(std::shared_ptr<CHeadsetInfo> headset) = 0;
  virtual void StopTracking() = 0;
  virtual bool StopFirmwareUpdate() = 0;
  virtual std::int32_t updateHSDetails(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual bool SetMuteReminder(const std::string& deviceId, const std::string& features, const std::string& muteState,
                               std::string& notification) = 0;
  virtual void processDeviceStatusChange(const std::string& deviceId, const std::string& status) = 0;
  virtual std::string ProcessBatteryLowNotification(const std::string& deviceId, const std::string& deviceName,
                                                    const std::string& batteryReport,
                                                    const std::string& configurations) = 0;
  virtual std::string GetDeviceConnectionSessions() = 0;
  virtual bool canStartOTAbgTransfer(const std::string& serial) = 0;
  virtual void ClearDeviceConnectionSessions() = 0;
  virtual std::string GetBluetoothInfo() = 0;
};

}  // namespace ulvor::ulvorlink
