#pragma once
// The agent's device and agent-software update flows: the update order and its entries,
// the firmware run handed to the device hub, the hub's update events and their results
// for the UI and the cloud, forced updates and their postponement, silent updates, the
// paired-device (USB or cradle) wait and background over-the-air transfers.
//
// Threads: the handlers run on the agent thread. handleFwEventsCallback also runs on the
// device hub's event thread: there it reads the current-update record under its lock,
// marks the background-transfer map under the map's lock, sends UI callbacks and posts
// messages; the work itself happens on the agent thread. The exports read the postpone
// counter and the forced list on their own thread. The postpone timer is a member thread,
// stopped and joined when the flows go. One object per container; it reaches the agent
// core through its link and holds it only while a call runs.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "AgentCore/CloudRecords.h"
#include "AgentCore/FlowServices.h"
#include "AgentCore/IAgentUpdateFlows.h"
#include "AgentCore/IAgentUpdates.h"
#include "AgentCore/UiMessageIds.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/DeviceUpdateRequest.h"

namespace ulvor::ulvorlink {

// Update modes, carried with every firmware or voice-prompt update.
inline constexpr const char* kModeCloud = "Cloud";
inline constexpr const char* kModeLocal = "Local";
inline constexpr const char* kModeSilent = "Silent";
inline constexpr const char* kModeLocalRingtone = "LocalRingtone";
inline constexpr const char* kModeDownloadOta = "Download_Ota";
inline constexpr const char* kModeActivateOta = "Activate_Ota";

// The hub's refusal while a headset must first be put in its cradle.
inline constexpr const char* kHeadsetNotDocked = "Headset_not_docked";
inline constexpr const char* kRequiresUsb = "Update failed, Device requires USB connection";
inline constexpr const char* kBundleInvalid = "Firmware Bundle Invalid";
// A background transfer's success text: the firmware waits to be activated.
inline constexpr const char* kManualActivation = "Updated successfully, requires manual activatation";
// The mode text of a device in legacy recovery.
inline constexpr const char* kLegacyRecoveryAddress = "Drovane device upgrade mode";
// The name of the local-update folder inside the package folder.
inline constexpr const char* kLocalUpdateFolder = "LocalUpdate";

// The stored agent-update status while the agent's own update runs, and the stored key
// of the agent version noted when it started.
inline constexpr const char* kAgentUpdateStarted = "AgentUpdateStarted";
inline constexpr const char* kAgentVersionBeforeUpdateKey = "AgentSWversion";

// How long a forced update is put off at a time.
inline constexpr double kPostponeSeconds = 3600.0;
// How long the agent thread waits for the hub to confirm a background transfer's cancel.
inline constexpr auto kBackgroundCancelWait = std::chrono::seconds(5);

// The firmware run in progress; empty texts when none.
struct UpdateRunRecord {
  std::string updateMode;
  std::string deviceId;
  std::vector<std::string> deviceIds;  // the devices updated together in the run
  // Those of them the run brings a package for: only they are reported to the cloud.
  std::vector<std::string> offeredIds;
  std::vector<std::string> succeededIds;  // the devices whose success the run has handled
  std::string productKey;
  std::string newVersion;
  std::string filePath;
  std::string deviceAddress;
};

// One background over-the-air transfer.
struct BackgroundOtaEntry {
  std::string version;
  bool complete = false;   // transferred; the firmware waits to be activated
  bool cancelled = false;  // the hub confirmed the cancel (event 17)
  // Ends a cancel wait early when the confirmation comes.
  std::shared_ptr<std::stop_source> confirmed = std::make_shared<std::stop_source>();
};

class AgentUpdateFlows : public IAgentUpdateFlows, private FlowServiceHolder {
 public:
  explicit AgentUpdateFlows(FlowServices services);
  ~AgentUpdateFlows() override;
  AgentUpdateFlows(const AgentUpdateFlows&) = delete;
  AgentUpdateFlows& operator=(const AgentUpdateFlows&) = delete;

  // --- IAgentUpdateFlows ---
  void startScheduleUpdate(const utility::string_t& product, int updateTarget) override;
  void ProcessSilentUpdateStart(const std::string& product) override;
  void ProcessForceUpdateList() override;
  bool SetNewVersion(std::shared_ptr<CHeadsetInfo> headset) override;
  void handleDeviceUpdateSuccess(std::shared_ptr<Message> msg) override;
  void handleDeviceUpdateFailure(std::shared_ptr<Message> msg) override;
  void handleDeviceUpdateCompleted(std::shared_ptr<Message> msg) override;
  void handleComponentAvailable(std::shared_ptr<Message> msg) override;
  bool handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                              const std::string& deviceId) override;
  void startDeviceUpgrade(std::shared_ptr<Message> msg) override;
  void startPairedDeviceUpgrade(std::shared_ptr<Message> msg) override;
  void initUpgrade(std::shared_ptr<Message> msg) override;
  void proceedFailedUpdate(std::shared_ptr<Message> msg) override;
  void pollCradleStatus(std::shared_ptr<Message> msg) override;
  void waitForUsb(std::shared_ptr<Message> msg) override;
  void startPostponeTimer(std::shared_ptr<Message> msg) override;
  bool getIsUpdatepossible(std::shared_ptr<CHeadsetInfo> headset) override;
  void manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) override;
  void clearUpdateVarible(bool all) override;
  void resetPostponeCount() override;
  int remainingPostponeAttempts() override;
  void cancelBgOTAUpdates(const std::string& deviceId) override;
  void forgetBgOTAUpdate(const std::string& deviceId) override;
  bool RemoveDeviceIdToForceUpdatesList(const std::string& deviceId, bool showIncompatiblePopUp) override;
  void RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(const std::string& deviceId) override;
  bool PushNextUpdate() override;
  void HandleUpdatesAfterDeviceConnect(std::shared_ptr<CHeadsetInfo> headset) override;
  void USBPairedUpdateMsgPush() override;
  void updateUIWithUpdateEvent(int event, const std::string& deviceId) override;
  void CheckAndSendAgentUpdateStatus() override;

  // --- the update order and its entries ---
  void HandleUpdateOrder(const std::string& request, const std::string& mode, bool autoUpdate);
  void PushUpdateMessage(const IPC_UpdateVariables& entry, bool autoUpdate);
  void ScheduleUpdatesforDevices(const utility::string_t& package);
  void handleScheduledUpdateForDevice(const utility::string_t& package, const std::shared_ptr<CHeadsetInfo>& headset);

  // --- the firmware run and its results ---
  // True when the device hub started the update; reason holds the hub's refusal text.
  // A silent run, and a run told to (the silent walk's activation), tell the UI the
  // device they update once their record names it.
  bool UpdateFirmware(std::shared_ptr<Message> msg, std::string& reason, bool tellUi = false);
  void HandleUpdateFailureMessage(const std::string& deviceId, const std::string& text, int event);
  void HandleUpdateFailureAck(const std::string& deviceId, const std::string& deviceAddress, int answer);
  void SendDeviceUpdateStatus(const std::string& product, const std::string& deviceId, const std::string& status,
                              const std::string& reason);
  // Appends a status record to the stored list that waits for a cloud client.
  void SaveSilentUpdateStatus(const std::string& record);
  // The agent software's status record ("Success" or "Failed") for the cloud.
  void SendAgentUpdateStatus(const std::string& deviceId, const std::string& status);
  // True when the installed agent's version differs from the one noted when its update started.
  bool hasAgentVersionChanged();
  // Recomputes the offered versions of every listed device.
  void HandleSilentUpdates();
  // Cancels running background transfers (of the device, or of all for an empty id);
  // false when the hub did not confirm within kBackgroundCancelWait.
  bool cancelBackgroundTransfers(const std::string& deviceId);
  // True when the headset's update is offered in the foreground; otherwise it runs (or
  // waits) as a background transfer.
  bool handleOTAUpgrade(const std::shared_ptr<CHeadsetInfo>& headset);
  void StartSilentUpdate(const std::string& product);
  // {"DeviceID", "NewVersion"} of the run in progress.
  std::string getCurrentUpdateDevice();

  // --- forced updates and postponement ---
  void AddDeviceIdToForceUpdatesList(const std::string& deviceId);
  void CheckPostPoneCount(const std::string& deviceId);
  void StartPostponeUpdateThread(double seconds, const std::string& deviceId, const std::string& product);
  bool postponeTimerRunning() const { return m_postponeRunning.load(); }

  // --- offers ---
  bool CheckDowngradeAvailable(const std::shared_ptr<CHeadsetInfo>& headset);
  // The ids updated together with the headset; target is the id that takes the update.
  std::vector<std::string> GetHSCombinedForUpdate(const std::shared_ptr<CHeadsetInfo>& headset, std::string& target,
                                                  const std::string& mode);
  // Each component's update package by device name: the cloud's package of its offered
  // version, or in mode "Local" the file its update-list entry names.
  std::map<std::string, std::string> getProductPackageNameMapFromHS(const std::shared_ptr<CHeadsetInfo>& headset,
                                                                    const std::string& mode) override;
  // Whether the headset may move from its firmware to the proposed version.
  bool isUpdatePossible(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& proposed, bool userInitiated);

  // --- what tests look at ---
  UpdateRunRecord currentUpdate();
  std::optional<BackgroundOtaEntry> backgroundEntry(const std::string& deviceId);
  void setBackgroundEntry(const std::string& deviceId, BackgroundOtaEntry entry);

 private:
  std::shared_ptr<IFlowCore> agent();
  void log(int level, const std::string& context, const std::string& text);
  void ui(int id, int value1, int value2, const std::string& data);
  void post(std::shared_ptr<Message> msg);
  // A message for the run in progress: its device, product key and mode.
  std::shared_ptr<Message> currentDeviceMessage(int type, int event);
  // Sets the run in progress, and the update the core tells a UI that joins it about.
  void setRecord(UpdateRunRecord record);
  // The version the run goes to, once its package has told it.
  void setRecordVersion(const std::string& version);
  // Applies change to a copy of the listed headset and lists the copy in its place.
  void editHeadset(const std::string& deviceId, const std::function<void(CHeadsetInfo&)>& change);
  std::string packageName(const DeviceAdapter::AppDeviceInfo& device);
  std::string productKey(const DeviceAdapter::AppDeviceInfo& device);
  bool validatePackages(const std::vector<std::string>& deviceIds, const std::map<std::string, std::string>& packages);
  // Reports a run that did not start (event 1 with the hub's reason, for the device of the
  // serial), unless the run already reported its own failure for the device.
  void reportRunNotStarted(const std::string& reason, const std::string& serialNo);
  bool validateCopyLocalUpdatePkg(std::map<std::string, std::string>& packages, const std::string& vpLanguage,
                                  const std::shared_ptr<CHeadsetInfo>& headset,
                                  const std::vector<std::string>& deviceIds);
  // Copies one component's local package and reads the version it installs.
  bool checkLocalPackage(std::map<std::string, std::string>& packages, const std::string& vpLanguage,
                         const std::shared_ptr<CHeadsetInfo>& component, const std::string& id);
  void CheckIsUpdateAvailableForHS(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& package,
                                   std::vector<std::string>& offers);
  void postponeTimer(std::stop_token stop, double seconds, std::string deviceId, std::string product);
  // A copy of the update list's entry of the device id.
  std::optional<IPC_UpdateVariables> listEntry(const std::string& deviceId);
  void setEntryStatus(const std::string& deviceId, int status);
  void finishRun();
  // The order goes on with its next device, or ends when none is left.
  void goOnWithOrder();

  // --- the update service's questions ---
  std::shared_ptr<IAgentUpdates> updates();
  std::string offeredPackage(const std::string& product, const std::string& version);
  bool offerAvailable(const std::string& product, bool secondaryOnly);
  // An offer whose package was downloaded and passed its checks: only such an offer is
  // shown as installable or run. A refused package waits for a download that passes.
  bool installableOffer(const std::string& product);
  std::string offeredVersion(const std::string& product);
  void offerHandled(const std::string& product);
  // The path of the release notes of the product's package at the version; empty when none.
  std::string releaseNotes(const std::string& product, const std::string& version);
  std::string offerSource(const std::string& product);
  bool scheduledOffer(const std::string& product);
  bool forcedOffer(const std::string& product);
  int uploadId(const std::string& product);
  int schedulerId(const std::string& product);
  web::json::value offerDetails(const std::string& product);
  std::string recoveryVersion(const std::string& product);

  // The run being started reported its failure itself (a package that failed its check):
  // its caller reports nothing more. Agent thread only.
  bool m_runFailureReported = false;

  std::mutex m_recordMutex;  // guards m_record
  UpdateRunRecord m_record;

  std::mutex m_otaMutex;  // guards m_backgroundOta
  std::map<std::string, BackgroundOtaEntry> m_backgroundOta;

  std::atomic<bool> m_postponeRunning{false};
  std::atomic<int> m_postponeAttempts{1};
  std::mutex m_postponeMutex;     // serialises starting the postpone timer
  std::jthread m_postponeThread;  // last: stopped and joined first
};

}  // namespace ulvor::ulvorlink
