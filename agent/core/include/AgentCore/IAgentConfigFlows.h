#pragma once
// The configuration, device-event and cloud-glue work the agent thread hands on: the
// handlers behind message types 3, 12-17, 25, 34, 37, 39-41 and 1003-1023. Called on
// the agent thread only. The handlers reach the agent core through IFlowCore; a
// handler that changes a headset entry of the agent core's list replaces it with a
// changed copy (see CHeadsetInfo).
#include <cpprest/json.h>

#include <memory>
#include <string>

#include "AgentRecords/DeviceRecords.h"
#include "AgentCore/Message.h"

namespace ulvor::ulvorlink {

class IAgentConfigFlows {
 public:
  virtual ~IAgentConfigFlows() = default;
  virtual void sendHeartBeat() = 0;
  virtual void HandleDeviceConfig() = 0;
  virtual void saveChangedConfig(const std::string& deviceId, const std::string& changedConfigs) = 0;
  virtual void resetUserConfig(const std::string& deviceId, const utility::string_t& configName) = 0;
  virtual void handleCCEvents(const std::string& eventJson) = 0;
  virtual void applyConfig(const std::string& deviceId, const std::string& configName, const std::string& value) = 0;
  virtual void config_VPupdate(const web::json::value& request) = 0;
  virtual void handleVPConfigSuccess(std::shared_ptr<Message> msg) = 0;
  virtual void applyUpdate(const std::string& deviceId) = 0;
  virtual void UpdateRetryADDetails(const web::json::value& details) = 0;
  virtual void videodeviceresetConfig(const std::string& deviceId) = 0;
  virtual void ApplyPanTiltVideoConfig(const std::string& deviceId, const std::string& action,
                                       const std::string& value) = 0;
  virtual void handleHeadsetStatusSync(std::shared_ptr<Message> msg) = 0;
  // After the agent core has brought its headset list up to date for the event.
  virtual void handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual void handle_NonUlvor_DeviceConnect(std::shared_ptr<Message> msg) = 0;
  virtual void handle_NonUlvor_DeviceDisconnect(std::shared_ptr<Message> msg) = 0;
  virtual void handleHardwareConfigChange(const std::string& settingJson, const std::string& deviceId) = 0;
  virtual void applyDeviceSettings(std::shared_ptr<Message> msg) = 0;
  virtual void HandleHSConnectionTypeChange(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual void SendDeviceConnectionDetails(const web::json::value& details) = 0;
};

}  // namespace ulvor::ulvorlink
