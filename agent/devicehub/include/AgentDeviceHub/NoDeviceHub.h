#pragma once
// The hub of a process that named no device hub: it finds no device. Every question is
// answered as for a device that is not there; nothing is ever reported to the listeners.
#include "AgentDeviceHub/IDeviceHubInterface.h"

namespace ulvor::ulvorlink {

class NoDeviceHub : public IDeviceHubInterface {
 public:
  void registerListeners(std::shared_ptr<IAppUpdateListener>, std::shared_ptr<IAppDeviceListener>,
                         std::atomic<int>*) override {}
  void startDeviceHandling() override {}
  bool startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo>, const std::string&,
                         const DeviceUpdateRequest&, int& result) override {
    result = kGenericFailure;
    return false;
  }
  int getDeviceStatusBySerial(const std::string&) override { return kStatusNotAvailable; }
  void release() override {}
  bool cancelUpdate() override { return false; }
  std::string queryBatteryInfo(const std::string&, const std::string&, const std::string&,
                               const std::string&) override {
    return {};
  }
  std::string getConnectionDetails() override { return {}; }
  bool isOtaPossible(const std::string&) override { return false; }
  std::string getRegistrationData() override { return "{}"; }
  std::vector<std::string> getComponentIds(const std::string&) override { return {}; }
  bool shouldNotifyMute(const std::string&, const std::string&, const std::string&) override { return false; }
  void EndDeviceEnumeration() override {}
  bool getConfigSupport(const std::string&) override { return false; }
  int GetDeviceState(const std::string&) override { return kStatusNotAvailable; }
  bool IsDeviceInCall(const std::string&) override { return false; }
  std::string getBatteryNotification(const std::string&, const std::string&, const std::string&,
                                     const std::string&) override {
    return {};
  }
  std::vector<std::string> getNestedDevices(const std::string&) override { return {}; }
  std::vector<std::string> GetComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                         std::string& target) override {
    target = device ? device->deviceId : std::string();
    return {};
  }
  std::string readDeviceConfiguration(std::shared_ptr<CHeadsetInfo>, const std::vector<std::string>&) override {
    return {};
  }
  std::string writeDeviceConfiguration(std::shared_ptr<CHeadsetInfo>, const std::string&, int) override { return {}; }
  std::string resetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo>, const std::vector<std::string>&) override {
    return {};
  }
  int setDeviceFeature(std::shared_ptr<CHeadsetInfo>, const std::string&, const std::string&) override {
    return kGenericFailure;
  }
  int applyPanTiltConfig(const std::string&, const std::string&, const std::string&) override {
    return kGenericFailure;
  }
  void setDeviceStatus(const std::string&, const std::string&) override {}
  int refreshVoicePromptState(std::shared_ptr<CHeadsetInfo>) override { return kGenericFailure; }
  int RefreshDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo>) override { return kGenericFailure; }
  bool getVoicePromptVersion(const std::string&, const std::string&, std::string&) override { return false; }
};

}  // namespace ulvor::ulvorlink
