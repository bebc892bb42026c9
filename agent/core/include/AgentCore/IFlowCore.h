#pragma once
// The agent core as its configuration and update flows reach it: the device lists, the UI
// callbacks, the agent state and the services the core releases at shutdown (each getter
// answers empty afterwards). Implemented by AgentCore; any thread unless a comment on
// AgentCore says otherwise. The flows find the core through a FlowCoreLink, which holds it
// weakly: the core owns the flows.
#include <cpprest/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentRecords/AgentNames.h"
#include "AgentCore/CloudRecords.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "AgentCore/IAgentUpdates.h"
#include "AgentCore/Message.h"
#include "CoreUtil/CommonUtils.h"
#include "CoreUtil/IDataLogger.h"
#include "RequestRunner/IAmbrClient.h"
#include "AgentCallControl/ICallControlAdapter.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/IUserDetails.h"

namespace ulvor::ulvorlink {

class IAgentConfigFlows;
class IAgentUpdateFlows;

// The device id that stands for no device (the agent itself, in the update records).
inline constexpr const char* kNoDeviceId = "1234";

class IFlowCore {
 public:
  virtual ~IFlowCore() = default;

  // --- the queue, the state and the UI ---
  virtual void pushMessage(std::shared_ptr<Message> msg) = 0;
  virtual void ChangeState(int state) = 0;
  virtual int agentState() const = 0;
  virtual void messageUICallback(int aMsg, int value1, int value2, const std::string& data) = 0;
  virtual void notifyUI(int id) = 0;
  virtual void notifyConfigResult(int kind) = 0;
  virtual bool RefreshAgentUI() = 0;
  virtual bool handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual bool handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                                      const std::string& deviceId) = 0;

  // --- the device lists ---
  virtual std::vector<std::shared_ptr<CHeadsetInfo>> getHeadsetList() = 0;
  virtual std::shared_ptr<CHeadsetInfo> FindDeviceFromDeviceID(const std::string& deviceId) = 0;
  virtual std::shared_ptr<CHeadsetInfo> findDeviceFromInstanceID(const std::string& instance) = 0;
  virtual std::shared_ptr<CHeadsetInfo> getHeadsetFromAppDeviceInfo(
      const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& device) = 0;
  virtual std::shared_ptr<CHeadsetInfo> getBaseHSInfo(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual std::shared_ptr<CHeadsetInfo> FindNestedDeviceHeadset(const std::shared_ptr<CHeadsetInfo>& parent) = 0;
  virtual void addHeadsetToList(std::shared_ptr<CHeadsetInfo> headset) = 0;
  virtual bool replaceListed(std::shared_ptr<CHeadsetInfo> headset) = 0;
  // Takes the entry itself (not another of its device id) off the maker's list.
  virtual void removeListedEntry(const std::shared_ptr<CHeadsetInfo>& entry) = 0;
  // Takes the device's entries off the maker's list, or off the other makers' list.
  virtual void removeFromList(const std::string& deviceId, bool makerList) = 0;
  // Lists another maker's device unless one of its id or name is listed; false (and
  // nothing listed) when the device has no id or no name.
  virtual bool addOtherHeadset(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual bool checkForDuplicateDeviceId(const std::string& deviceId) = 0;
  virtual int countUsbDevicesInState3() = 0;
  virtual std::string serialFirmware(const std::string& serial) = 0;
  // Forgets the firmware a serial number arrived with; false when none was noted.
  virtual bool forgetSerialFirmware(const std::string& serial) = 0;
  virtual std::string ResolveProductName(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual std::string getProductKey(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual bool isCallControlProduct(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual std::vector<DeviceConfiguration> getConfigurationsForDevice(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual bool checkDeviceInConfigList(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual int getDeviceConfigSupport(const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual void FillSetErrorReason(const std::vector<DeviceConfiguration>& failed, std::string& reasons) = 0;
  virtual void fillHttpGateDeviceInfo(HttpGateDeviceInfo& info, std::shared_ptr<CHeadsetInfo> headset,
                                      bool withSupportStatus) = 0;
  virtual void logDeviceData(DataLoggerEvent event, const std::shared_ptr<CHeadsetInfo>& headset) = 0;
  virtual void startDisconnectReport(std::shared_ptr<CHeadsetInfo> copy) = 0;
  virtual void sendDisconnectReport(const std::shared_ptr<CHeadsetInfo>& headset,
                                    const std::shared_ptr<IAmbrClient>& client) = 0;

  // --- the tenant, the heartbeat and call control ---
  virtual std::string tenantSetting(const std::string& key) = 0;
  virtual TenantDetailsMap tenantSettings() = 0;
  virtual std::string exposeSupportEmail() = 0;
  virtual int heartbeatState() const = 0;
  virtual void setHeartbeatState(int state) = 0;
  virtual CC_Conn_State ccConnState() const = 0;
  virtual void setCCConnState(CC_Conn_State state) = 0;
  // Stores the state; answers the one it replaced.
  virtual CC_Conn_State exchangeCCConnState(CC_Conn_State state) = 0;
  virtual bool getCallControlAppState() = 0;
  virtual void startCallControlRetry() = 0;
  virtual void startCradleStatusTimer() = 0;
  virtual bool incompatiblePopUpAllowed() const = 0;
  virtual void disableIncompatiblePopUp() = 0;

  // --- the services the core releases, and the flows it holds ---
  virtual std::shared_ptr<IAmbrClient> cloudClient() = 0;
  virtual std::shared_ptr<IConfigurationManager> confStore() = 0;
  virtual std::shared_ptr<IAgentUpdates> agentUpdates() = 0;
  virtual std::shared_ptr<IUserDetails> userDetails() = 0;
  virtual std::shared_ptr<ICallControlAdapter> callControl() = 0;
  virtual std::shared_ptr<ICallDurationReport> callDurationReport() = 0;
  virtual std::shared_ptr<IAgentConfigFlows> configFlows() = 0;
  virtual std::shared_ptr<IAgentUpdateFlows> updateFlows() = 0;
};

// The flows' way to the agent core of their container: bound once the core is built.
// Any thread.
class FlowCoreLink {
 public:
  void bind(const std::shared_ptr<IFlowCore>& core) {
    std::lock_guard lock(mutex_);
    core_ = core;
  }
  // Empty before the core is built and after it went.
  std::shared_ptr<IFlowCore> lock() const {
    std::lock_guard lock(mutex_);
    return core_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<IFlowCore> core_;
};

}  // namespace ulvor::ulvorlink
