#pragma once
// The device hub as the agent sees it: it finds and tracks the maker's devices, runs
// their updates and answers questions about them. Any thread may call it; events come
// back through the two listeners on the hub's own threads. No operation throws to the
// agent: a failure is answered with the operation's failure value.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/DeviceUpdateRequest.h"
#include "AgentDeviceHub/IAppDeviceListener.h"
#include "AgentDeviceHub/IAppUpdateListener.h"

namespace ulvor::ulvorlink {

class IDeviceHubInterface {
 public:
  // What an operation answers when it could not even try, and the status of a device that
  // cannot be asked.
  static constexpr int kGenericFailure = 10000;
  static constexpr int kStatusNotAvailable = 7;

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
  // As startDeviceUpdate, with the hub's text for a refusal in reason ("Headset_not_docked"
  // while a headset must first be put in its cradle); empty when the hub gives none.
  virtual bool updateDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                            const DeviceUpdateRequest& request, std::string& reason) {
    int result = 0;
    reason.clear();
    return startDeviceUpdate(std::move(device), mode, request, result);
  }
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
  // Whether the device's mute notification (its mute state text) is to be shown to the
  // user, decided from the device's configurations (the headset record's JSON text).
  virtual bool shouldNotifyMute(const std::string& deviceId, const std::string& configurations,
                                const std::string& muteState) = 0;
  // The cloud executor reset its update check; a hub that keeps state of the check
  // drops it. Hubs without such state keep this form.
  virtual void onUpdateCheckReset() {}

  // --- device handling after the first enumeration, configuration and state ---

  // The device enumerator exists now (another application let the devices go): tracking
  // starts.
  virtual void EndDeviceEnumeration() = 0;
  // Whether the device can take settings now (it is present and usable).
  virtual bool getConfigSupport(const std::string& serial) = 0;
  // The agent's status code of the device (Idle 0, In a call 1, Playing Music 2, Busy 3,
  // Unknown 6; 7 when it cannot be asked).
  virtual int GetDeviceState(const std::string& serial) = 0;
  virtual bool IsDeviceInCall(const std::string& serial) = 0;
  // The battery-low warning text of the device; empty when none is due.
  virtual std::string getBatteryNotification(const std::string& deviceId, const std::string& deviceName,
                                             const std::string& batteryInfo, const std::string& settings) = 0;
  virtual std::vector<std::string> getNestedDevices(const std::string& deviceId) = 0;
  // The ids of the device's updatable components, in ascending text order, and in `target`
  // the id of the device that takes their update: the device itself, or its base when the
  // components are the base's.
  virtual std::vector<std::string> GetComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                                 std::string& target) = 0;
  // The named settings as the device holds them now: a JSON array text of configurations.
  virtual std::string readDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                              const std::vector<std::string>& names) = 0;
  // Applies a JSON array text of configurations; answers the configuration-result JSON
  // ({"HeadSet", "Reason"}), empty when the device cannot take settings now.
  virtual std::string writeDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                               const std::string& configurations, int requestKind) = 0;
  virtual std::string resetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                    const std::vector<std::string>& names) = 0;
  // One named setting with one named value; the device library's result code.
  virtual int setDeviceFeature(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                               const std::string& value) = 0;
  virtual int applyPanTiltConfig(const std::string& serial, const std::string& name, const std::string& value) = 0;
  virtual void setDeviceStatus(const std::string& deviceId, const std::string& status) = 0;
  virtual int refreshVoicePromptState(std::shared_ptr<CHeadsetInfo> headset) = 0;
  virtual int RefreshDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  // Whether the device holds the voice prompts of the language, and their version.
  virtual bool getVoicePromptVersion(const std::string& serial, const std::string& language,
                                     std::string& version) = 0;
};

}  // namespace ulvor::ulvorlink
