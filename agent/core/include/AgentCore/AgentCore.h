#pragma once
// The agent's application object: its state and message queue, the agent thread's
// loop (Execute) with the handlers of each state, start-up, heartbeat and shutdown, and
// the operations the UI exports call. One object per container, built by the container
// with its services injected, and registered behind IAgentCore, ICloudUpdateListener
// and IAmbrClientListener at once.
//
// Threads: Execute and the message handlers run on the agent thread; pushMessage,
// ChangeState and the exports' operations on any thread (the IPC server's, the device
// hub's, the cloud client's, the timers'). The headset list, the tenant settings and
// the cloud client pointer are each guarded by their own mutex; readers get copies. The
// update records live in an UpdateTracker the core shares with its flows, which reach the
// core through IFlowCore.
// The timer threads (heartbeat, update check, call-control retry) belong to the object
// and stop when it is destroyed; the agent thread holds a shared reference to it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "AgentCore/AgentMessages.h"
#include "AgentCore/CloudRecords.h"
#include "AgentCore/IAgentClock.h"
#include "AgentCore/IAgentConfigFlows.h"
#include "AgentCore/IAgentCore.h"
#include "AgentCore/IAgentUpdateFlows.h"
#include "AgentCore/IAgentUpdates.h"
#include "AgentCore/ICloudUpdateListener.h"
#include "AgentCore/IDeviceWhiteList.h"
#include "AgentCore/IFlowCore.h"
#include "AgentCore/IMsgQueue.h"
#include "AgentCore/IUserConfig.h"
#include "AgentCore/UpdateTracker.h"
#include "CoreUtil/IDataLogger.h"
#include "CoreUtil/ILogHub.h"
#include "RequestRunner/IAmbrClient.h"
#include "platform/appsettings/IDataHelper.h"
#include "platform/appsettings/IManageAgentConfig.h"
#include "AgentCallControl/ICallControlAdapter.h"
#include "platform/confstore/AgentException.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/ITenantConfig.h"
#include "platform/confstore/IUserDetails.h"
#include "AgentDeviceHub/IDeviceHubInterface.h"

// A failure of the agent's own start-up work (the configuration store's exception type).
using ulvor::ulvorlink::AgentException;

// The heartbeat timer's shortest wait, also when the tenant's "TimeInterval" is missing,
// 0 or unreadable (each pass sleeps at least one one-second step).
inline constexpr int kShortestHeartbeatWaitSeconds = 1;
// The update timer's period.
inline constexpr int kUpdateCheckIntervalSeconds = 1800;
// How long the connection-type thread waits for the first successful heartbeat.
inline constexpr int kConnectionTypeWaitSeconds = 10;
// The cradle poll's period while an updated headset waits to be docked.
inline constexpr int kCradlePollSeconds = 5;
// How long after a device's connect the incompatible-device pop-up is asked for.
inline constexpr int kIncompatiblePopUpDelayMs = 500;
// The call-control retry loop's period.
inline constexpr int kCallControlRetrySeconds = 60;
// How long shutdown waits for the cloud request thread to leave.
inline constexpr int kCloudStopTimeoutSeconds = 10;
// The device id of the agent's own call-control settings record.
inline constexpr const char* kAgentSettingsDeviceId = "AmbrithWindows";
// The retry count reported with every cloud device record.
inline constexpr int kCloudDeviceRetryCount = 2;

class AgentCore : public IAgentCore,
                  public ulvor::ulvorlink::ICloudUpdateListener,
                  public ulvor::ulvorlink::IAmbrClientListener,
                  public ulvor::ulvorlink::ICallControlListener,
                  public ulvor::ulvorlink::IFlowCore {
 public:
  AgentCore(std::shared_ptr<ulvor::ulvorlink::IAmbrClient> cloudClient,
            std::shared_ptr<ulvor::ulvorlink::IDeviceWhiteList> whiteList,
            std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> confStore,
            std::shared_ptr<ulvor::ulvorlink::IManageAgentConfig> agentConfig,
            std::shared_ptr<ulvor::ulvorlink::IDataHelper> dataHelper,
            std::shared_ptr<ulvor::ulvorlink::ITenantConfig> tenantConfig,
            std::shared_ptr<ulvor::ulvorlink::IUserConfig> userConfig,
            std::shared_ptr<ulvor::ulvorlink::ICallControlAdapter> callControl,
            std::shared_ptr<ulvor::ulvorlink::ICallDurationReport> callDurationReport,
            std::shared_ptr<ulvor::ulvorlink::IDeviceHubInterface> deviceHub,
            std::shared_ptr<ulvor::ulvorlink::UpdateTracker> updates);
  ~AgentCore() override;
  AgentCore(const AgentCore&) = delete;
  AgentCore& operator=(const AgentCore&) = delete;

  // --- IAgentCore ---
  void pushMessage(std::shared_ptr<ulvor::ulvorlink::Message> msg) override;
  bool handleHSEvents(int event, std::shared_ptr<ulvor::ulvorlink::DeviceAdapter::AppDeviceInfo> device) override;
  ulvor::ulvorlink::DeviceEnumerationStatus getDeviceEnumerationStatus() override;
  void manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) override;
  bool exposeUpdateFromFile() override;
  ulvor::ulvorlink::CC_Conn_State exposeCCInitStatus() override;
  std::string getTalvVersion() override;
  void Execute() override;
  void WaitForPostponeUpdates(const std::string& deviceId, const std::string& deviceName) override;
  std::string getAgentPackagingInfo() override;
  utility::string_t exposeTenantId() override;
  std::string exposeTenantName() override;
  std::string getCloudClientStatus() override;
  std::string exposeTenantURL() override;
  ulvor::ulvorlink::TenantDetailsMap getTenantValues() override;
  std::string getAgentVersionText() override;
  void setUICallBack(const ulvor::ulvorlink::UICallback& callback) override;
  void setCallBack(const ulvor::ulvorlink::AgentCallback& callback) override;
  void ChangeState(int state) override;
  void CheckForUpdates() override;
  std::string exposeExportAttachment() override;
  void deleteSendLogFolder() override;
  void CollectAmInstallerLog() override;
  std::string exposeSupportEmail() override;
  void ReleaseAllInstances() override;
  void setExitCallBack(const ulvor::ulvorlink::ExitCallback& callback) override;
  void pushAgentShutDownMsg() override;
  void SavePLMPopupPreference(int preference) override;
  std::string getNewFWVersion(const std::string& productName) override;
  void getUpdatesDetails(std::string& deviceIds, int* postponeAttempts, std::string& message) override;
  bool getIsUpdatepossible(std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset) override;
  std::vector<std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>> getHeadsetList() override;
  void AgentShutDown() override;
  void UpdateUserAndProxyDetails(web::json::value details) override;
  void UpdateRetryADDetails(web::json::value details) override;
  void OnUserSessionTerminated() override;
  void sendJsonToCloud(web::json::value value) override;
  bool getCreateDesktopShortcut() override;
  bool getCallControlAppState() override;
  bool handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                              const std::string& deviceId) override;
  void checkBatteryStatus() override;

  // --- the listeners ---
  void onCloudUpdate(int updateTarget, const utility::string_t& product, int kind) override;
  void HandleRequestRunnerCallBack(int code, const std::string& data, const std::string& extra) override;
  void onCallControlEvent(int kind, const std::string& eventJson) override;

  // --- the agent thread: routing and state handlers ---
  // Routes one message as the loop does (common handlers, then the state's handler),
  // catching and logging whatever the handlers raise. Execute's body; benches and
  // tests call it to run a message on their own thread.
  void dispatchMessage(const std::shared_ptr<ulvor::ulvorlink::Message>& msg);
  bool genericExecMsgHandler(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  bool handleIdlePostponeCFUmsgs(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  bool handleIdleUpgradeMsgs(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  int executeStateIdle(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  int executeStateUpgrade(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  int executeStateUpgradePostPone(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  int executeStateExit(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  int agentState() const override { return m_agentState.load(); }
  bool isRunning() const { return m_running.load(); }

  // --- start-up, heartbeat and shutdown ---
  void startup();
  void HBtimerThread();
  void runTimerForHB(std::stop_token stop);
  void CreateHBMsg();
  void PushHBMsg();
  void PerformAgentRegistration();
  void HBtimerThreadForUpdate();
  // One tick of the call-control retry; true once the connection is up and the retry ends.
  bool RetryCallControlIPCConnection();
  // Starts the call-control retry loop unless one runs.
  void startCallControlRetry() override;
  bool callControlRetryRunning() const { return m_ccRetryStarted.load(); }
  int heartbeatState() const override { return m_hbState.load(); }
  void setHeartbeatState(int state) override { m_hbState.store(state); }
  bool registrationPending() const { return m_registrationPending.load(); }
  void setCCConnState(ulvor::ulvorlink::CC_Conn_State state) override { m_ccConnState.store(state); }
  // How long AgentShutDown waits for the cloud request thread (kCloudStopTimeoutSeconds
  // unless set).
  void setCloudStopTimeout(std::chrono::milliseconds timeout) { m_cloudStopTimeout.store(timeout); }

  // --- UI callbacks and refresh ---
  void messageUICallback(int aMsg, int value1, int value2, const std::string& data) override;
  void notifyUI(int id) override;
  void notifyConfigResult(int kind) override;
  void setUserDetailsSent(const utility::string_t& value);
  bool RefreshAgentUI() override;
  void ReleaseUIResetAgentHBState();
  void FillSetErrorReason(const std::vector<ulvor::ulvorlink::DeviceConfiguration>& failed,
                          std::string& reasons) override;
  std::shared_ptr<ulvor::ulvorlink::HttpGateDeviceInfo> PopulateHttpGateDeviceInfo(
      std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset);
  void fillHttpGateDeviceInfo(ulvor::ulvorlink::HttpGateDeviceInfo& info,
                              std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset, bool withSupportStatus) override;

  // --- the operations the message handlers and flows share ---
  void initializeTenantConfigVariables();
  void handleBatteryInfo(std::shared_ptr<ulvor::ulvorlink::Message> msg);
  std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> FindDeviceFromDeviceID(const std::string& deviceId) override;
  // Puts the entry in the list, in place of the entry of the same device id if any.
  void addOrReplaceHeadset(std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset);
  // Puts the entry in place of the listed entry of the same device id; false (and
  // nothing listed) when there is none.
  bool replaceListed(std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset) override;
  // More than one listed device has the id (or Bluetooth address).
  bool checkForDuplicateDeviceId(const std::string& deviceId) override;
  // Listed USB devices in the recovery state.
  int countUsbDevicesInState3() override;
  void removeHeadset(const std::string& deviceId);
  void removeListedEntry(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& entry) override;
  void removeFromList(const std::string& deviceId, bool makerList) override;
  bool addOtherHeadset(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  bool forgetSerialFirmware(const std::string& serial) override;
  // Lists a maker device: a record of the same device is replaced in its place and hands
  // on the texts other flows filled in (configs, offered firmware and voice-prompt
  // versions, release notes); otherwise the record is appended.
  void addHeadsetToList(std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> headset) override;
  // The firmware version a listed serial number arrived with; empty when none.
  std::string serialFirmware(const std::string& serial) override;
  // The product name (product key with blanks) of the device; a headset docked in a base
  // station takes the base's.
  std::string ResolveProductName(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // The listed base station of a docked headset of the same product; empty for a USB
  // headset or when there is none.
  std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> getBaseHSInfo(
      const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // The listed headset of the same product inside a base or dongle (the last the hub
  // names); empty when none.
  std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> FindNestedDeviceHeadset(
      const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& parent) override;
  // {"DeviceID", "DeviceName", "IProduct", "FirmwareVersion"} of the device.
  std::string getDeviceDetailsJson(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset);
  // One usage-data line of the device's details.
  void logDeviceData(ulvor::ulvorlink::DataLoggerEvent event,
                     const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // The listed devices of other makers (copies of the list).
  std::vector<std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>> getOtherHeadsetList();
  // The listed record of the device (either list), by device id, else by serial number
  // for another maker's device; empty when none.
  std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> getHeadsetFromAppDeviceInfo(
      const std::shared_ptr<ulvor::ulvorlink::DeviceAdapter::AppDeviceInfo>& device) override;
  // Sends the cloud's disconnect report of the record on a thread of its own, with the
  // record and the cloud client it is given; the thread is joined at release.
  void startDisconnectReport(std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> copy) override;
  void sendDisconnectReport(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset,
                            const std::shared_ptr<ulvor::ulvorlink::IAmbrClient>& client) override;
  // Waits for the disconnect report threads that run.
  void joinDisconnectReports();
  void HandleUpdate();
  void HandleDeviceConfigMessage();
  std::shared_ptr<ulvor::ulvorlink::IAmbrClient> cloudClient() override;
  // The proxy of the current user session, for the cloud client; empty when none.
  std::string webProxy();
  ulvor::ulvorlink::TenantDetailsMap tenantSettings() override;
  ulvor::ulvorlink::CC_Conn_State ccConnState() const override { return m_ccConnState.load(); }
  ulvor::ulvorlink::CC_Conn_State exchangeCCConnState(ulvor::ulvorlink::CC_Conn_State state) override {
    return m_ccConnState.exchange(state);
  }
  bool incompatiblePopUpAllowed() const override { return incompatiblePopUpEnabled.load(); }
  void disableIncompatiblePopUp() override { incompatiblePopUpEnabled.store(false); }
  // Copies of the services that ReleaseAllInstances drops (empty afterwards).
  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> confStore() override;
  std::shared_ptr<ulvor::ulvorlink::IAgentUpdates> agentUpdates() override;
  std::shared_ptr<ulvor::ulvorlink::IUserDetails> userDetails() override;
  std::shared_ptr<ulvor::ulvorlink::ICallControlAdapter> callControl() override;
  std::shared_ptr<ulvor::ulvorlink::ICallDurationReport> callDurationReport() override;
  std::shared_ptr<ulvor::ulvorlink::IAgentConfigFlows> configFlows() override { return m_configFlows; }
  std::shared_ptr<ulvor::ulvorlink::IAgentUpdateFlows> updateFlows() override { return m_updateFlows; }
  std::vector<std::string> forcedUpdateList();
  void setForcedUpdateList(std::vector<std::string> deviceIds);
  // The tenant setting, empty when absent.
  std::string tenantSetting(const std::string& key) override;

  // The listed headset with that device instance id; empty for an empty id.
  std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo> findDeviceFromInstanceID(const std::string& instance) override;

  // --- configuration support, shared with the update handlers ---
  // The product key of the headset's device; empty without one.
  std::string getProductKey(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // The busylight accessory or the agent's own settings record: the call-control
  // module holds their settings.
  bool isCallControlProduct(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // The tenant's records merged with the user's saved ones: a tenant record without a
  // value gives way to the user's record of the feature, user records of features the
  // tenant does not set follow the tenant's.
  std::vector<ulvor::ulvorlink::DeviceConfiguration> getConfigurationsForDevice(
      const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // Whether the headset belongs to the firmware update in progress.
  bool checkDeviceInConfigList(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // 0 configurable, 4 in recovery, 5 under a firmware update, otherwise the hub's state
  // of the device (1 in a call, 2 playing music, 3 busy, ...).
  int getDeviceConfigSupport(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset) override;
  // The update handlers set the record when a firmware update starts and clear it when
  // it ends.
  void setCurrentUpdate(std::optional<ulvor::ulvorlink::CurrentUpdateRecord> record);

  // --- update availability and details ---
  // Whether the headset may move from its firmware to the proposed version: recovery
  // mode by the major version alone, otherwise a whitelist must pair the two versions,
  // a downgrade needs the tenant's "AllowDownGrade" or the user's own request, and a
  // lower major version is never taken.
  bool getIsUpdatepossible(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset, const std::string& proposed,
                           bool userInitiated);
  // getIsUpdatepossible with the headset's offered version, not started by the user.
  bool CheckDowngradeAvailable(const std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>& headset);
  // {"DeviceID", "NewVersion"} of the update that runs, empty texts when none.
  std::string getCurrentUpdateDevice();
  // The signed-in user's details as the store keeps them.
  std::string getUserDetailsText();

  // The update of a paired device that waits for it on USB (a copy; empty when none),
  // set by the update handlers and released when the device came or went.
  std::shared_ptr<USBPairedUpdate> pairedUpdate();
  void setPairedUpdate(std::shared_ptr<USBPairedUpdate> record);
  void resetCurrentUpdateDevice();

  // --- the cloud's results ---
  // Rereads the tenant values; a collection switched off deletes what was collected.
  void refreshTenantValues();
  // Reports every connected device to the cloud.
  void deviceSyncUpdate();
  // The successful heartbeats so far; waitForHeartbeat waits until there are more than
  // seen (false when the timeout passed or a stop was asked first).
  std::uint64_t heartbeatsDone();
  bool waitForHeartbeat(std::uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop);
  // Once the cloud has taken a heartbeat after the session started, the connection
  // types of the devices go to the cloud from the agent thread (message 1023 without
  // data). A later start replaces the waiting thread.
  void startConnectionTypeThread();
  // Polls the cradle every kCradlePollSeconds while the paired-device update waits for
  // its headset to be docked.
  void startCradleStatusTimer() override;
  // Posts message 18 (show the incompatible-device pop-up) kIncompatiblePopUpDelayMs
  // from now.
  void pushMsgForShowIncompatiblePopUp();
  // Whether the incompatible-device pop-up may be asked for; cleared for good once a
  // base station went back to normal mode after losing a docked headset.
  std::atomic<bool> incompatiblePopUpEnabled{true};

 private:
  // Keeps the device name's softphone features in the configuration store.
  void keepSoftphoneFeatures(const std::string& deviceName, const std::string& features);
  void dispatch(const std::shared_ptr<ulvor::ulvorlink::Message>& msg);
  // Stores a state a handler asked for, unless someone changed the state meanwhile (an
  // export's ChangeState or the shutdown) or the state is Exit.
  void storeHandlerState(int routedState, int result);
  void UIShutdownCall();
  void logDropped(const std::shared_ptr<ulvor::ulvorlink::Message>& msg, const char* stateName);
  std::shared_ptr<ulvor::ulvorlink::IMsgQueue> queue();
  void log(int level, const std::string& context, const std::string& text);
  void setCloudClient(std::shared_ptr<ulvor::ulvorlink::IAmbrClient> client);
  int heartbeatIntervalSeconds();
  std::shared_ptr<ulvor::ulvorlink::IDeviceHubInterface> deviceHub();

  ulvor::ulvorlink::UICallback m_uiCallback;
  ulvor::ulvorlink::ExitCallback m_exitCallback;
  std::mutex m_callbackMutex;  // guards the three callbacks

  std::mutex m_queueMutex;
  std::shared_ptr<ulvor::ulvorlink::IMsgQueue> m_queue;
  std::atomic<int> m_agentState{ulvor::ulvorlink::AgentState_Idle};
  std::atomic<bool> m_running{true};

  std::mutex m_tenantMutex;
  ulvor::ulvorlink::TenantDetailsMap m_tenantSettings;
  utility::string_t m_tenantId;
  utility::string_t m_tenantName;
  utility::string_t m_tenantURL;

  std::mutex m_agentMutex;  // serialises the agent registration
  std::mutex m_cloudMutex;  // guards m_cloudClient and m_listenedClient
  std::shared_ptr<ulvor::ulvorlink::IAmbrClient> m_cloudClient;
  // The cloud client this object listens to, kept past the session's end (its request
  // thread still reports here) and stopped before this object goes.
  std::shared_ptr<ulvor::ulvorlink::IAmbrClient> m_listenedClient;
  std::string m_webProxy;
  std::shared_ptr<ulvor::ulvorlink::IDeviceWhiteList> m_whiteList;
  std::atomic<bool> m_registrationPending{true};
  std::atomic<bool> m_hbThreadStarted{false};
  std::atomic<bool> m_updateTimerStarted{false};
  std::atomic<bool> m_ccRetryStarted{false};
  // The update check and the call-control retry share one timer thread, which runs while
  // either is armed; under m_timerMutex, their next times and the wake of the current wait.
  void armTimer(std::optional<std::chrono::steady_clock::time_point>& due, std::chrono::seconds period);
  void runTimers(std::stop_token stop);
  void updateTick();
  std::mutex m_timerMutex;
  std::optional<std::chrono::steady_clock::time_point> m_updateDue;
  std::optional<std::chrono::steady_clock::time_point> m_ccRetryDue;
  std::stop_source m_timerWake;
  bool m_timerRunning = false;
  std::atomic<int> m_deviceEnumerationStatus{0};
  std::atomic<int> m_hbState{0};
  std::mutex m_heartbeatMutex;  // guards m_heartbeatsDone
  std::condition_variable_any m_heartbeatDone;
  std::uint64_t m_heartbeatsDone = 0;
  std::atomic<ulvor::ulvorlink::CC_Conn_State> m_ccConnState{ulvor::ulvorlink::CC_Connecting};

  std::shared_ptr<ulvor::ulvorlink::UpdateTracker> m_updates;  // shared with the flows

  std::shared_ptr<ulvor::ulvorlink::ILogHub> m_logHub;
  std::shared_ptr<ulvor::ulvorlink::IDataLogger> m_dataLogger;
  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> m_confStore;
  std::shared_ptr<ulvor::ulvorlink::IManageAgentConfig> m_agentConfig;
  std::shared_ptr<ulvor::ulvorlink::IDataHelper> m_dataHelper;
  std::shared_ptr<ulvor::ulvorlink::ITenantConfig> m_tenantConfig;
  std::shared_ptr<ulvor::ulvorlink::IUserDetails> m_userDetails;
  std::shared_ptr<ulvor::ulvorlink::IUserConfig> m_userConfig;
  std::shared_ptr<ulvor::ulvorlink::IAgentUpdates> m_agentUpdates;
  std::shared_ptr<ulvor::ulvorlink::IAgentConfigFlows> m_configFlows;
  std::shared_ptr<ulvor::ulvorlink::IAgentUpdateFlows> m_updateFlows;
  ulvor::ulvorlink::AgentCallback m_agentCallback;

  std::mutex m_headsetMutex;  // guards m_headsetList and m_headsetBookkeeping
  std::vector<std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>> m_headsetList;
  std::map<std::string, std::string> m_headsetBookkeeping;                     // serial number -> firmware version
  std::vector<std::shared_ptr<ulvor::ulvorlink::CHeadsetInfo>> m_otherHsList;  // under m_headsetMutex

  std::shared_ptr<ulvor::ulvorlink::ICallControlAdapter> m_callControl;
  std::shared_ptr<ulvor::ulvorlink::ICallDurationReport> m_callDurationReport;
  std::shared_ptr<ulvor::ulvorlink::IDeviceHubInterface> m_deviceHub;
  std::mutex m_servicesMutex;  // guards the service pointers that ReleaseAllInstances drops

  std::shared_ptr<ulvor::ulvorlink::IAgentClock> m_clock;
  std::atomic<std::chrono::milliseconds> m_cloudStopTimeout{std::chrono::seconds(kCloudStopTimeoutSeconds)};
  // Last: stopped and joined first when the object goes.
  std::jthread m_hbThread;
  std::jthread m_timerThread;
  std::jthread m_connTypeThread;
  std::jthread m_cradleThread;
  std::jthread m_popUpThread;
  struct ReportThread {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex m_reportMutex;  // guards m_reportThreads
  std::vector<ReportThread> m_reportThreads;
};
