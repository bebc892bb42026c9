#pragma once
// A device hub that a test (or a bench) drives: it records every call the agent makes,
// answers from values set beforehand, and fires listener events on the calling thread
// when told to. It stands in until the hub over the real device library is built;
// DeviceHubFactory registers whichever class DeviceHubImpl names.
#include <mutex>
#include <string>
#include <vector>

#include "platform/devicehub/IDeviceHubInterface.h"

namespace ulvor::ulvorlink {

class ScriptedDeviceHub : public IDeviceHubInterface {
 public:
  void registerListeners(std::shared_ptr<IAppUpdateListener> updateListener,
                         std::shared_ptr<IAppDeviceListener> deviceListener,
                         std::atomic<int>* enumerationStatus) override;
  void startDeviceHandling() override;
  bool startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                         const DeviceUpdateRequest& request, int& result) override;
  int getDeviceStatusBySerial(const std::string& serial) override;
  void release() override;
  bool cancelUpdate() override;
  std::string queryBatteryInfo(const std::string& deviceId, const std::string& deviceName,
                               const std::string& batteryInfo, const std::string& settings) override;
  std::string getConnectionDetails() override;
  bool isOtaPossible(const std::string& deviceId) override;
  std::string getRegistrationData() override;
  std::vector<std::string> getComponentIds(const std::string& deviceId) override;
  bool shouldNotifyMute(const std::string& deviceId, const std::string& data) override;

  // --- the script ---
  struct Answers {
    std::string batteryInfo;        // queryBatteryInfo
    std::string registrationData = "{}";
    std::string connectionDetails;
    bool notifyMute = false;
    bool cancelUpdate = false;
    bool otaPossible = false;
    int deviceStatus = 0;
  };
  void setAnswers(const Answers& answers);
  // Throws std::system_error from registerListeners when set (the hub failing to set up).
  void failRegistration(bool fail);

  // Every call made so far, as "name" or "name:arg1,arg2".
  std::vector<std::string> calls() const;
  bool called(const std::string& call) const;

  std::shared_ptr<IAppDeviceListener> deviceListener() const;
  std::shared_ptr<IAppUpdateListener> updateListener() const;
  // Writes the agent's device-enumeration status as the hub would.
  void setEnumerationStatus(int status);

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  Answers answers_;
  bool failRegistration_ = false;
  std::shared_ptr<IAppUpdateListener> updateListener_;
  std::shared_ptr<IAppDeviceListener> deviceListener_;
  std::atomic<int>* enumerationStatus_ = nullptr;
};

}  // namespace ulvor::ulvorlink
