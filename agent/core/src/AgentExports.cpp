#include "AgentCore/AgentExports.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentMessages.h"
#include "CoreUtil/AgentLog.h"
#include "CoreUtil/CommonUtils.h"

using namespace ulvor::ulvorlink;
using utility::conversions::to_string_t;

namespace {

void info(const char* context, const std::string& text) { agentlog::write(kLogInfo, context, text); }

std::shared_ptr<IAgentCore> core(const char* context) {
  auto agent = AgentCoreInstanceFactory::getAgentCore();
  if (!agent) agentlog::write(kLogError, context, "The agent core is not available");
  return agent;
}

void post(const char* context, const std::shared_ptr<Message>& msg) {
  if (const auto agent = core(context)) agent->pushMessage(msg);
}

std::shared_ptr<Message> make(int type) {
  auto msg = Message::create();
  msg->type = type;
  return msg;
}

std::string firstOf(const std::string& list) { return list.substr(0, list.find('/')); }

// The agent core whose thread has been started; a second start for it is refused.
std::mutex startedMutex;
std::weak_ptr<IAgentCore> startedCore;
// Agent threads still running, with their reference to the core: the process waits for
// them before it ends, so that the core is never torn down while exit handlers run. Never
// destroyed: a thread the process did not wait for may still signal it while the process
// ends.
std::condition_variable& threadsEnded = *new std::condition_variable;
int runningThreads = 0;

}  // namespace

void IInitializeAgentAsync() {
  auto msg = make(MSG_AA_INITIALIZE_AGENT);
  info("IInitializeAgentAsync", "Pushing msg MSG_AA_INITIALIZE_AGENT");
  post("IInitializeAgentAsync", msg);
}

void ISetChangedConfigs(std::string_view deviceId, std::string_view configDetails) {
  info("ISetChangedConfigs", "ISetChangedConfigs");
  auto msg = make(MSG_AA_SAVE_CONFIG);
  msg->mDeviceID = std::string(deviceId);
  msg->updateMode = std::string(configDetails);
  post("ISetChangedConfigs", msg);
}

void IResetUserConfig(std::string_view deviceId, std::string_view configName) {
  info("IResetUserConfig", "IResetUserConfig");
  auto msg = make(MSG_AA_RESET_CONFIG);
  msg->mDeviceID = std::string(deviceId);
  msg->mConfig.FeatureName = to_string_t(std::string(configName));
  post("IResetUserConfig", msg);
}

void IApplyConfig(std::string_view deviceId, std::string_view configName, std::string_view data) {
  info("IApplyConfig", "IApplyConfig");
  auto msg = make(MSG_AA_APPLY_CONFIG);
  msg->mDeviceID = std::string(deviceId);
  msg->mConfig.FeatureName = to_string_t(std::string(configName));
  msg->mConfigValue = std::string(data);
  post("IApplyConfig", msg);
}

void IConfigVPupdate(std::string_view request) {
  info("IConfigVPupdate", "Config VP update");
  auto msg = make(MSG_AA_APPLY_VPCONFIG);
  msg->mDeviceID = std::string(request);
  post("IConfigVPupdate", msg);
}

void IDeviceUpdateAsync(std::string_view updateDetails, std::string_view updateMode, bool autoUpdate) {
  info("IDeviceUpdateAsync", "Device Update Async");
  auto msg = make(MSG_AA_INIT_UPGRADE);
  msg->Data = std::string(updateDetails);
  msg->updateMode = std::string(updateMode);
  msg->autoUpdate = autoUpdate;
  info("IDeviceUpdateAsync", "Message Pushed : MSG_AA_INIT_UPGRADE");
  const auto agent = core("IDeviceUpdateAsync");
  if (!agent) return;
  agent->ChangeState(AgentState_Upgrade);
  post("IDeviceUpdateAsync", msg);
}

void IProceedWithDeviceUpdate(const std::string& deviceId, const std::string& deviceAddress, UI_ACK_UPDATE answer) {
  info("IProceedWithDeviceUpdate", "IProceedWithDeviceUpdate");
  auto msg = make(MSG_AA_PROCEED_FAILEDUPDATE);
  msg->mDeviceID = deviceId;
  msg->mDeviceAddress = deviceAddress;
  msg->mAckUpdate = answer;
  info("IProceedWithDeviceUpdate", "Message Pushed : MSG_AA_PROCEED_FAILEDUPDATE");
  post("IProceedWithDeviceUpdate", msg);
}

void IUpdateUserAndProxyDetails(web::json::value details) {
  info("IUpdateUserAndProxyDetails", "IUpdateUserAndProxyDetails");
  auto msg = make(MSG_AA_USER_SESSION_START);
  msg->mJsonData = details;
  post("IUpdateUserAndProxyDetails", msg);
}

void IOnUserSessionTerminated() {
  info("IOnUserSessionTerminated", "IOnUserSessionTerminated");
  post("IOnUserSessionTerminated", make(MSG_AA_USER_SESSION_EXIT));
}

void IUpdateRetryADDetails(web::json::value details) {
  info("IUpdateRetryADDetails", "IUpdateRetryADDetails");
  auto msg = make(MSG_AA_UPDATERETRY_AD_DETAILS);
  msg->mJsonData = details;
  post("IUpdateRetryADDetails", msg);
}

void IUserInGroupResult(web::json::value result) {
  info("IUserInGroupResult", "IUserInGroupResult");
  auto msg = make(MSG_AA_USERINGROUP_RESULT);
  msg->mJsonData = result;
  post("IUserInGroupResult", msg);
}

void IVideoDeviceResetConfig(std::string_view deviceId) {
  info("IVideoDeviceResetConfig", "IVideoDeviceResetConfig");
  auto msg = make(MSG_AA_VIDEO_DEVICE_RESET_CONFIG);
  msg->mDeviceID = std::string(deviceId);
  post("IVideoDeviceResetConfig", msg);
}

void IApplyPanTiltVideoConfig(std::string_view deviceId, std::string_view action, std::string_view value) {
  info("IApplyPanTiltVideoConfig", "IApplyPanTiltVideoConfig");
  auto msg = make(MSG_AA_APPLY_PAN_TILT_CONFIG);
  msg->mDeviceID = std::string(deviceId);
  msg->Data = std::string(action);
  msg->mConfigValue = std::string(value);
  post("IApplyPanTiltVideoConfig", msg);
}

void IStartAgentThread(const std::function<void(char*)>& callback) {
  auto agent = core("IStartAgentThread");
  info("IStartAgentThread", "IStartAgentThread");
  if (!agent) return;
  agent->setCallBack(callback);
  std::lock_guard lock(startedMutex);
  if (startedCore.lock() == agent) {
    agentlog::write(kLogWarn, "IStartAgentThread", "The agent thread runs already");
    return;
  }
  // The thread owns a reference: the agent core lives while Execute runs. When the
  // thread cannot be made, the failure passes on and a later call may try again.
  std::thread([agent]() mutable {
    agent->Execute();
    agent.reset();
    std::lock_guard lock(startedMutex);
    --runningThreads;
    threadsEnded.notify_all();
  }).detach();
  ++runningThreads;
  startedCore = agent;
}

void ISetUICallBack(const std::function<void(int, int, int, const std::string&)>& callback) {
  info("ISetUICallBack", "Setting up the UI callback");
  if (const auto agent = core("ISetUICallBack")) agent->setUICallBack(callback);
}

void IOnExitAgentAsync(const std::function<void()>& onExit) {
  info("IOnExitAgentAsync", "Exiting Agent");
  const auto agent = core("IOnExitAgentAsync");
  if (!agent) return;
  if (onExit) agent->setExitCallBack(onExit);
  agent->pushAgentShutDownMsg();
}

bool IWaitForAgentThreadEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(startedMutex);
  return threadsEnded.wait_for(lock, timeout, [] { return runningThreads == 0; });
}

void IReleaseInstance() {
  if (const auto agent = core("IReleaseInstance")) agent->ReleaseAllInstances();
}

void ICheckForUpdates() {
  if (const auto agent = core("ICheckForUpdates")) agent->CheckForUpdates();
}

void ICheckBatteryStatus() {
  info("ICheckBatteryStatus", "ICheckBatteryStatus");
  if (const auto agent = core("ICheckBatteryStatus")) agent->checkBatteryStatus();
}

void ICollectAmInstallerLog() {
  if (const auto agent = core("ICollectAmInstallerLog")) agent->CollectAmInstallerLog();
}

void IDeleteSendLogFolder() {
  if (const auto agent = core("IDeleteSendLogFolder")) agent->deleteSendLogFolder();
}

void IExportAttachment(std::string& path) {
  const auto agent = core("IExportAttachment");
  if (!agent) return;
  auto exported = agent->exposeExportAttachment();
  if (!exported.empty()) path = std::move(exported);
}

DeviceEnumerationStatus IGetDeviceEnumerationStatus() {
  info("IGetDeviceEnumerationStatus", "IGetDeviceEnumerationStatus");
  const auto agent = core("IGetDeviceEnumerationStatus");
  return agent ? agent->getDeviceEnumerationStatus() : DeviceEnumeration_Completed;
}

CC_Conn_State IIsCCInitialized() {
  info("IIsCCInitialized", "IIsCCInitialized");
  const auto agent = core("IIsCCInitialized");
  return agent ? agent->exposeCCInitStatus() : CC_Disconnected;
}

bool IGetUpdateFromFile() {
  info("IGetUpdateFromFile", "IGetUpdateFromFile");
  const auto agent = core("IGetUpdateFromFile");
  return agent && agent->exposeUpdateFromFile();
}

std::string IGetNewFWVersion(const std::string& productName) {
  const auto agent = core("IGetNewFWVersion");
  return agent ? agent->getNewFWVersion(productName) : std::string();
}

void IWaitforPostponeUpdates(const std::string& deviceIds, const std::string& deviceNames) {
  info("IWaitforPostponeUpdates", "Postpone Thread Started");
  if (const auto agent = core("IWaitforPostponeUpdates")) {
    agent->WaitForPostponeUpdates(firstOf(deviceIds), firstOf(deviceNames));
  }
}

void IUpdatesForDevices(std::string& deviceIds, int* postponeAttempts, std::string& message) {
  if (const auto agent = core("IUpdatesForDevices")) agent->getUpdatesDetails(deviceIds, postponeAttempts, message);
}

void ISavePLMPopupPreference(int preference) {
  if (const auto agent = core("ISavePLMPopupPreference")) agent->SavePLMPopupPreference(preference);
}

std::string IgetTalvversion() {
  const auto agent = core("IgetTalvversion");
  return agent ? agent->getTalvVersion() : std::string();
}

std::string IgetTenantValues() {
  const auto agent = core("IgetTenantValues");
  if (!agent) return {};
  auto values = agent->getTenantValues();
  return CommonUtils::TenantDetailsMaptoJsonstring(values);
}
