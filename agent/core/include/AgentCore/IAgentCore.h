#pragma once
// The agent core as the exports, the agent thread and the service program see it. One
// object per container; exports call it on the IPC server thread while the agent
// thread runs Execute, so every operation here is safe beside the agent thread.
#include <cpprest/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentCore/Message.h"
#include "CoreUtil/CommonUtils.h"

namespace ulvor::ulvorlink {

// (callback id, value 1, value 2, UTF-8 data)
using UICallback = std::function<void(int, int, int, const std::string&)>;
using AgentCallback = std::function<void(char*)>;
using ExitCallback = std::function<void()>;

}  // namespace ulvor::ulvorlink

class IAgentCore {
 public:
  virtual ~IAgentCore() {}
  virtual void pushMessage(std::shared_ptr<ulvor::ulvorlink::Message> msg) = 0;
  virtual bool handleHSEvents(int event, std::shared_ptr<ulvor::ulvorlink::DeviceAdapter::AppDeviceInfo> device) = 0;
  virtual ulvor::ulvorlink::DeviceEnumerationStatus getDeviceEnumerationStatus() = 0;
  virtual void manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) = 0;
  virtual bool exposeUpdateFromFile() = 0;
  virtual ulvor::ulvorlink::CC_Conn_State exposeCCInitStatus() = 0;
  virtual std::string getTalvVersion() = 0;
  virtual void Execute() = 0;
  virtual void WaitForPostponeUpdates(const std::string& deviceId, const std::string& deviceName) = 0;
  virtual std::string getAgentPackagingInfo() = 0;
  virtual utility::string_t exposeTenantId() = 0;
  virtual std::string exposeTenantName() = 0;
  virtual std::string getCloudClientStatus() = 0;
  virtual std::string exposeTenantURL() = 0;
  virtual ulvor::ulvorlink::TenantDetailsMap getTenantValues() = 0;
  virtual std::string getAgentVersionText() = 0;
  virtual void setUICallBack(const ulvor::ulvorlink::UICallback& callback) = 0;
  virtual void setCallBack(const ulvor::ulvorlink::AgentCallback& callback) = 0;
  virtual void ChangeState(int state) = 0;
  virtual void CheckForUpdates() = 0;
  virtual std::string exposeExportAttachment() = 0;
  virtual void deleteSendLogFolder() = 0;
  virtual void CollectAmInstallerLog() = 0;
  virtual std::string exposeSupportEmail() = 0;
  virtual void ReleaseAllInstances() = 0;
  virtual void setExitCallBack(const ulvor::ulvorlink::ExitCallback& callback) = 0;
  virtual void pushAgentShutDownMsg() = 0;
  virtual void SavePLMPopupPreference(int preference) = 0;
  virtual std::string getNewFWVersion(const std::string& productName) = 0;
  virtual void getUpdatesDetails(std::string& deviceIds, int* postponeAttempts, std::string& message) = 0;
  virtual bool getIsUpdatepossible(std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset) = 0;
  virtual std::vector<std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>> getHeadsetList() = 0;
  virtual void AgentShutDown() = 0;
  virtual void UpdateUserAndProxyDetails(web::json::value details) = 0;
  virtual void UpdateRetryADDetails(web::json::value details) = 0;
  virtual void OnUserSessionTerminated() = 0;
  virtual void sendJsonToCloud(web::json::value value) = 0;
  virtual bool getCreateDesktopShortcut() = 0;
  virtual bool getCallControlAppState() = 0;
  virtual bool handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                                      const std::string& deviceId) = 0;
  virtual void checkBatteryStatus() = 0;
};
