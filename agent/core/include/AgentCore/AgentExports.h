#pragma once
// The agent core's flat entry points. Each resolves the agent core afresh through
// AgentCoreInstanceFactory::getAgentCore (building it, and the container, on first
// use) and either posts one message and returns, or runs one agent-core operation on
// the caller's thread, or builds JSON data for the UI. They run on the caller's thread
// (the UI message router's IPC server thread); they catch nothing but the four data
// builders' JSON failures. Without an agent core (nothing could be resolved) they log
// the refusal and return an empty result.
#include <chrono>
#include <cpprest/json.h>

#include <functional>
#include <string>
#include <string_view>

#include "AgentRecords/AgentNames.h"

// --- posting ---
void IInitializeAgentAsync();
void ISetChangedConfigs(std::string_view deviceId, std::string_view configDetails);
void IResetUserConfig(std::string_view deviceId, std::string_view configName);
void IApplyConfig(std::string_view deviceId, std::string_view configName, std::string_view data);
void IConfigVPupdate(std::string_view request);
void IDeviceUpdateAsync(std::string_view updateDetails, std::string_view updateMode, bool autoUpdate);
void IProceedWithDeviceUpdate(const std::string& deviceId, const std::string& deviceAddress,
                              ulvor::ulvorlink::UI_ACK_UPDATE answer);
void IUpdateUserAndProxyDetails(web::json::value details);
void IOnUserSessionTerminated();
void IUpdateRetryADDetails(web::json::value details);
void IUserInGroupResult(web::json::value result);
void IVideoDeviceResetConfig(std::string_view deviceId);
void IApplyPanTiltVideoConfig(std::string_view deviceId, std::string_view action, std::string_view value);

// --- calling ---
// Starts the agent thread once per agent core; a second call only stores the callback.
void IStartAgentThread(const std::function<void(char*)>& callback);
void ISetUICallBack(const std::function<void(int, int, int, const std::string&)>& callback);
void IOnExitAgentAsync(const std::function<void()>& onExit);
// Waits until every agent thread has ended and let go of its core (the exit callback runs
// on that thread just before it ends); true when they all did within the time-out.
bool IWaitForAgentThreadEnd(std::chrono::milliseconds timeout);
void IReleaseInstance();
void ICheckForUpdates();
void ICheckBatteryStatus();
void ICollectAmInstallerLog();
void IDeleteSendLogFolder();
// path takes the exported attachment's path unless that is empty.
void IExportAttachment(std::string& path);
ulvor::ulvorlink::DeviceEnumerationStatus IGetDeviceEnumerationStatus();
ulvor::ulvorlink::CC_Conn_State IIsCCInitialized();
bool IGetUpdateFromFile();
std::string IGetNewFWVersion(const std::string& productName);
// Hands on the first id and name of the "/"-joined lists.
void IWaitforPostponeUpdates(const std::string& deviceIds, const std::string& deviceNames);
void IUpdatesForDevices(std::string& deviceIds, int* postponeAttempts, std::string& message);
void ISavePLMPopupPreference(int preference);
std::string IgetTalvversion();
std::string IgetTenantValues();

// --- building data for the UI ---
std::string IExposeDatatoUI();
std::string IExposeCCSettingstoUI();
web::json::value IGetAboutDetails();
web::json::value IGetAgentPackagingInfo();
