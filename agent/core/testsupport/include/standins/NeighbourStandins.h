/*
 * Pairs each of four agent-core interfaces with a public CallRecorder base, so a test can let the
 * core call the interface and then read the log through the same object. Calls come in through the
 * overrides. Answers come in through setters that are not part of the interfaces, and these can be
 * changed while other threads call, because the values sit behind a mutex or in atomics. clear()
 * from CallRecorder empties the log but leaves the answers as they were set. The function at the
 * end puts two of the four classes into a container.
 */
#pragma once
// Recording stand-ins for the services of the neighbouring subsystems that the agent
// core calls: the agent-updates service, the
// device whitelist, and the configuration and update flows. Each records its calls and
// answers from values a test sets. They are registered by the loaders until the real
// subsystems replace them.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "AgentCore/IAgentConfigFlows.h"
#include "AgentCore/IAgentUpdateFlows.h"
#include "AgentCore/IAgentUpdates.h"
#include "AgentCore/IDeviceWhiteList.h"
#include "CoreUtil/IocContainer.h"
#include "standins/CallRecorder.h"

namespace ulvor::ulvorlink::standins {

// Answers the version, path and message queries from one Answers set and gives fixed results for
// the rest. Its mutex_ is a different one from the private mutex inside CallRecorder: this one
// guards answers_, that one guards the log.
class StandinAgentUpdates : public IAgentUpdates, public CallRecorder {
 public:
  // The pointer is kept raw and not owned, so the listener must stay alive for as long as someone
  // may use listener().
  bool registerListener(ICloudUpdateListener* listener) override;
  bool init(ICloudUpdateListener* listener) override;
  int getUpdateStatus() override;
  std::string getNewVersion(const utility::string_t& product) override;
  std::string getTextByNumber(int updateSchedulerId) override;
  int getUpdateSchedulerId(const utility::string_t& product) override;
  web::json::value getUpdateDetails(const utility::string_t& product) override;
  int getUploadId(const utility::string_t& product) override;
  std::string getUpdateMessage(const utility::string_t& product) override;
  bool reservedCheck() override;
  std::string getTextByKey(const utility::string_t& product) override;
  void notifyProduct(const std::string& product) override;
  bool checkProduct(const utility::string_t& product) override;
  // offer is overwritten on each call, also when the answer is false, so a text the caller had in
  // it is lost.
  bool CheckUpdateAvailable(const utility::string_t& product, bool secondaryOnly, std::string& offer,
                            int downloadedOnly) override;
  bool checkComponent(const utility::string_t& product) override;
  // Both string references are left as the caller passed them, so they carry no result.
  bool checkSecondary(const utility::string_t& product, std::string& version, std::string& scheduledTime) override;
  std::string getNewAgentVersion() override;
  // Answers validPackage without a log entry, so called() and count() cannot show whether it was
  // asked.
  bool validateAgentSWUpdateFiles() override;
  std::string getAgentReleaseNotesPath() override;
  std::string getAgentInstallerPath() override;
  utility::string_t getRecoveryFirmwareVersion(const utility::string_t& productName) override;
  std::string getSourceTag(const std::string& product) override;
  void releaseSecondary() override;
  bool getDesktopShortcutFlag() override;
  std::string getVoicePromptText(const std::string& product, const std::string& version) override;
  std::string getVoicePromptVersion(const std::string& product, const std::string& language, const std::string& version,
                                    bool forFirmware) override;
  std::string getPackageName(const std::string& product, const std::string& version) override;

  // The defaults mean that nothing is on offer: empty maps and texts, flags false. A key that is
  // missing from a map is answered with an empty string, not with an error.
  struct Answers {
    // The key must match the product argument of getNewVersion exactly: with {"P", "2.0"} the
    // answer for "P" is "2.0" and for "p" it is empty.
    std::map<std::string, std::string> newVersions;       // package name -> offered version
    std::map<std::string, std::string> sourceTags;        // package name -> source tag
    std::map<std::string, std::string> recoveryVersions;  // product name -> recovery firmware
    // CheckUpdateAvailable returns this flag and hands out availabilityText beside it. Neither is
    // derived from the other, so a test that wants a full offer sets both.
    bool agentUpdateAvailable = false;
    std::string availabilityText;
    std::string newAgentVersion;
    std::string releaseNotesPath;
    std::string installerPath;
    bool validPackage = false;
    bool desktopShortcut = false;
    std::string updateMessage;
  };
  // Replaces the whole set instead of merging, so a field left out of the new set falls back to
  // its default.
  void setAnswers(Answers answers);
  ICloudUpdateListener* listener() const { return listener_.load(); }

 private:
  // Atomic so that listener() can read it without taking mutex_ while another thread registers.
  std::atomic<ICloudUpdateListener*> listener_{nullptr};
  std::mutex mutex_;
  Answers answers_;
};

// Two independent atomics are enough here and no mutex is needed, because no method has to see
// both values in a consistent state.
class StandinDeviceWhiteList : public IDeviceWhiteList, public CallRecorder {
 public:
  // The name and version only reach the log; the status is the same for whichever device is asked
  // about.
  int GetDeviceFWStatus(const std::string& deviceName, const std::string& firmwareVersion) override;
  void getCloudWhiteListData() override;
  // Shares its answer with CompareVersionsInDeviceList, so only the name in the log entry tells
  // which of the two lists was consulted.
  bool CompareVersionsInBuiltInList(const std::string& deviceName, const std::string& a, const std::string& b) override;
  bool CompareVersionsInDeviceList(const std::string& deviceName, const std::string& a, const std::string& b) override;
  // GetDeviceFWStatus answers this (0 unless set).
  void setFirmwareStatus(int status) { firmwareStatus_.store(status); }
  // Both version checks answer this (true unless set).
  void setVersionMoveAllowed(bool allowed) { moveAllowed_.store(allowed); }

 private:
  std::atomic<int> firmwareStatus_{0};
  std::atomic<bool> moveAllowed_{true};
};

// Two methods do more than log: sendHeartBeat can throw on demand, and handleHSEvents edits the
// headset list of the registered agent core.
class StandinAgentConfigFlows : public IAgentConfigFlows, public CallRecorder {
 public:
  void sendHeartBeat() override;
  void HandleDeviceConfig() override;
  void saveChangedConfig(const std::string& deviceId, const std::string& changedConfigs) override;
  void resetUserConfig(const std::string& deviceId, const utility::string_t& configName) override;
  void handleCCEvents(const std::string& eventJson) override;
  void applyConfig(const std::string& deviceId, const std::string& configName, const std::string& value) override;
  void config_VPupdate(const web::json::value& request) override;
  // The methods of this class that take a Message read a field of it for their log entry, so msg
  // must not be null.
  void handleVPConfigSuccess(std::shared_ptr<Message> msg) override;
  void applyUpdate(const std::string& deviceId) override;
  void UpdateRetryADDetails(const web::json::value& details) override;
  void videodeviceresetConfig(const std::string& deviceId) override;
  void ApplyPanTiltVideoConfig(const std::string& deviceId, const std::string& action,
                               const std::string& value) override;
  void handleHeadsetStatusSync(std::shared_ptr<Message> msg) override;
  // device may be null: the event is then logged with an empty id and the headset list stays as it
  // is.
  void handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  void handle_NonUlvor_DeviceConnect(std::shared_ptr<Message> msg) override;
  void handle_NonUlvor_DeviceDisconnect(std::shared_ptr<Message> msg) override;
  void handleHardwareConfigChange(const std::string& settingJson, const std::string& deviceId) override;
  void applyDeviceSettings(std::shared_ptr<Message> msg) override;
  void HandleHSConnectionTypeChange(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) override;
  void SendDeviceConnectionDetails(const web::json::value& details) override;

  // When set, sendHeartBeat throws it: a handler that fails.
  void failHeartbeatWith(std::string what);

 private:
  std::mutex mutex_;
  // Empty means that heartbeats succeed, so a failure text must not be empty to have an effect,
  // and setting an empty one ends the failures.
  std::string heartbeatFailure_;
};

// SetNewVersion and PushNextUpdate follow what a test has set up; the other methods that return
// something give constants.
class StandinAgentUpdateFlows : public IAgentUpdateFlows, public CallRecorder {
 public:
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
  // Fixed at 0 and not logged, so to the caller the attempts look used up from the start.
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
  std::map<std::string, std::string> getProductPackageNameMapFromHS(const std::shared_ptr<CHeadsetInfo>& headset,
                                                                    const std::string& mode) override;

  // SetNewVersion answers true for these device ids.
  void offerUpdateFor(std::string deviceId);
  // PushNextUpdate answers this many times true (a queued order), then false.
  void queueNextUpdates(int count);

 private:
  std::mutex mutex_;
  // Asking does not use up an entry: an id added once keeps its true answer for the life of the
  // object, and adding it twice changes nothing.
  std::vector<std::string> offered_;
  // Goes down by one with each true answer of PushNextUpdate and stays at 0 once it gets there.
  int nextUpdates_ = 0;
};

// Registers the agent-updates and whitelist stand-ins over the real services (tests).
void registerServiceStandins(ioc::ContainerBuilder& builder);

}  // namespace ulvor::ulvorlink::standins
