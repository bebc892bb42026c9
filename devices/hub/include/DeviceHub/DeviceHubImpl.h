#pragma once
// The device hub over the device bridge: each hub operation is one IDevBridge slot, the
// agent's records travel as they are, and nothing the bridge lets through reaches the
// agent: an exception is logged at level 5 and the operation answers its failure value.
// Any of the agent's threads may call it; the hub keeps the enumeration progress and the
// last configurations it saw per device under its own lock.
#include <cpprest/json.h>

#include <memory>
#include <mutex>
#include <string>

#include "CoreUtil/ILogHub.h"
#include "bridge/IDevBridge.h"
#include "AgentDeviceHub/IDeviceHubInterface.h"

namespace ulvor::ulvorlink {

class DeviceHubImpl : public IDeviceHubInterface {
 public:
  explicit DeviceHubImpl(std::shared_ptr<IDevBridge> bridge);

  // Names this hub, with the bridge it drives, as the device hub the agent core's loader
  // registers, and the device library's products as the application settings' default
  // product rows and feature sections and the configuration store's default firmware
  // products. Called by the program before the agent core loads.
  static void useAsDeviceHub();

  // One product row for each product id the device library serves, recovery-mode twins
  // included, in catalogue order.
  static web::json::value productCatalogue();

  void registerListeners(std::shared_ptr<IAppUpdateListener> updateListener,
                         std::shared_ptr<IAppDeviceListener> deviceListener,
                         std::atomic<int>* enumerationStatus) override;
  void startDeviceHandling() override;
  bool startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                         const DeviceUpdateRequest& request, int& result) override;
  int getDeviceStatusBySerial(const std::string& serial) override;
  void release() override;
  bool updateDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                    const DeviceUpdateRequest& request, std::string& reason) override;
  bool cancelUpdate() override;
  std::string queryBatteryInfo(const std::string& deviceId, const std::string& deviceName,
                               const std::string& batteryInfo, const std::string& settings) override;
  std::string getConnectionDetails() override;
  bool isOtaPossible(const std::string& deviceId) override;
  std::string getRegistrationData() override;
  std::vector<std::string> getComponentIds(const std::string& deviceId) override;
  bool shouldNotifyMute(const std::string& deviceId, const std::string& configurations,
                        const std::string& muteState) override;
  void EndDeviceEnumeration() override;
  bool getConfigSupport(const std::string& serial) override;
  int GetDeviceState(const std::string& serial) override;
  bool IsDeviceInCall(const std::string& serial) override;
  std::string getBatteryNotification(const std::string& deviceId, const std::string& deviceName,
                                     const std::string& batteryInfo, const std::string& settings) override;
  std::vector<std::string> getNestedDevices(const std::string& deviceId) override;
  std::vector<std::string> GetComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                         std::string& target) override;
  std::string readDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                      const std::vector<std::string>& names) override;
  std::string writeDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset, const std::string& configurations,
                                       int requestKind) override;
  std::string resetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                            const std::vector<std::string>& names) override;
  int setDeviceFeature(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                       const std::string& value) override;
  int applyPanTiltConfig(const std::string& serial, const std::string& name, const std::string& value) override;
  void setDeviceStatus(const std::string& deviceId, const std::string& status) override;
  int refreshVoicePromptState(std::shared_ptr<CHeadsetInfo> headset) override;
  int RefreshDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  bool getVoicePromptVersion(const std::string& serial, const std::string& language, std::string& version) override;

  // The bridge's status of a device in a call.
  static constexpr int kStatusInACall = 1;

 private:
  template <class Result, class Work>
  Result guarded(const char* operation, Result failure, Work&& work) noexcept;
  std::vector<std::string> components(const char* operation, const std::string& deviceId);

  std::shared_ptr<IDevBridge> bridge_;
  std::shared_ptr<ILogHub> logHub_;
  std::mutex mutex_;
  std::atomic<int>* enumerationStatus_ = nullptr;
  bool enumeratorMade_ = false;
  bool enumeratorPending_ = false;
};

}  // namespace ulvor::ulvorlink
