#pragma once
// The device hub as the agent sees it: it finds and tracks the maker's devices, runs
// their updates and answers questions about them. Any thread may call it; events come
// back through the two listeners on the hub's own threads.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/devicehub/IAppDeviceListener.h"
#include "platform/devicehub/IAppUpdateListener.h"

struct DeviceUpdateRequest;

namespace ulvor::ulvorlink {

class IDeviceHubInterface {
 public:
  virtual ~IDeviceHubInterface() = default;
  // From now on device and update events arrive through the listeners; the hub keeps
  // *enumerationStatus current (it must outlive the hub's use of it).
  virtual void registerListeners(std::shared_ptr<IAppUpdateListener> updateListener,
                                 std::shared_ptr<IAppDeviceListener> deviceListener,
                                 std::atomic<int>* enumerationStatus) = 0;
  virtual void startDeviceHandling() = 0;
  // Starts the firmware or voice-prompt ("VPConfigUpdate") update of the device;
  // progress comes back through the update listener.
  virtual bool startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                                 const DeviceUpdateRequest& request, int& result) = 0;
  virtual int getDeviceStatusBySerial(const std::string& serial) = 0;
  virtual void release() = 0;
  // True when a running background update was cancelled.
  virtual bool cancelUpdate() = 0;
  // The battery text for the UI; empty when there is nothing to tell.
  virtual std::string queryBatteryInfo(const std::string& deviceId, const std::string& deviceName,
                                       const std::string& batteryInfo, const std::string& settings) = 0;
  virtual std::string getConnectionDetails() = 0;
  virtual bool isOtaPossible(const std::string& deviceId) = 0;
  // The agent's registration request body for the cloud.
  virtual std::string getRegistrationData() = 0;
  // The ids of the device's updatable components (the device's own id included).
  virtual std::vector<std::string> getComponentIds(const std::string& deviceId) = 0;
  // Whether the device's mute notification is to be shown to the user.
  virtual bool shouldNotifyMute(const std::string& deviceId, const std::string& data) = 0;
};

}  // namespace ulvor::ulvorlink
