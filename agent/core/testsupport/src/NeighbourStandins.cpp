/*
 * Turns each logged call into one text and then returns a constant or a value a test has set.
 * Where a method both logs and reads guarded state, record() comes first and has released its own
 * lock before mutex_ is taken, so the two locks are not nested. Tests compare whole log texts, so
 * the argument order and the spelling of flags in each entry are part of the contract.
 * handleHSEvents is the exception to the pattern: it reaches through the global container into the
 * agent core and changes its headset list.
 */
#include "standins/NeighbourStandins.h"

#include <stdexcept>

#include "AgentCore/AgentCore.h"
#include "CoreUtil/IOCCManager.h"

namespace ulvor::ulvorlink {

namespace standins {

namespace {
// Builds the argument part of a log text: {"A", "1", "x"} becomes "A,1,x". Parts are not escaped,
// so a comma inside an argument looks just like a separator.
std::string joined(std::initializer_list<std::string> parts) {
  std::string s;
  for (const auto& p : parts) {
    // The test is on the text so far, not on the position. {"5", ""} gives "5,", but {"", "5"}
    // gives "5", because nothing has been written when the second part arrives.
    if (!s.empty()) s += ',';
    s += p;
  }
  return s;
}
}  // namespace

// --- StandinAgentUpdates ---

bool StandinAgentUpdates::registerListener(ICloudUpdateListener* listener) {
  record("registerListener");
  listener_.store(listener);
  return true;
}
bool StandinAgentUpdates::init(ICloudUpdateListener* listener) {
  record("init");
  // init and registerListener write the same slot, so the later call wins and a null argument
  // clears it.
  listener_.store(listener);
  return true;
}
int StandinAgentUpdates::getUpdateStatus() {
  record("getUpdateStatus");
  return 0;
}
std::string StandinAgentUpdates::getNewVersion(const utility::string_t& product) {
  // Adding the product straight to a narrow text, here and in the methods below, relies on
  // utility::string_t being std::string, as it is in cpprest outside Windows.
  record("getNewVersion:" + product);
  // The lock has to cover both the lookup and the copy into the return value, because setAnswers
  // may replace the maps from another thread and would invalidate the iterator.
  std::lock_guard lock(mutex_);
  const auto it = answers_.newVersions.find(product);
  return it == answers_.newVersions.end() ? std::string() : it->second;
}
std::string StandinAgentUpdates::getTextByNumber(int updateSchedulerId) {
  record("getTextByNumber:" + std::to_string(updateSchedulerId));
  return {};
}
int StandinAgentUpdates::getUpdateSchedulerId(const utility::string_t& product) {
  record("getUpdateSchedulerId:" + product);
  return 0;
}
web::json::value StandinAgentUpdates::getUpdateDetails(const utility::string_t& product) {
  record("getUpdateDetails:" + product);
  // A JSON null, not an empty object, so a caller has to check for null before it reads fields.
  return web::json::value::null();
}
int StandinAgentUpdates::getUploadId(const utility::string_t& product) {
  record("getUploadId:" + product);
  return 0;
}
std::string StandinAgentUpdates::getUpdateMessage(const utility::string_t& product) {
  record("getUpdateMessage:" + product);
  std::lock_guard lock(mutex_);
  return answers_.updateMessage;
}
// Leaves no log entry, unlike most of its neighbours.
bool StandinAgentUpdates::reservedCheck() { return false; }
std::string StandinAgentUpdates::getTextByKey(const utility::string_t& product) {
  record("getTextByKey:" + product);
  return {};
}
void StandinAgentUpdates::notifyProduct(const std::string& product) { record("notifyProduct:" + product); }
bool StandinAgentUpdates::checkProduct(const utility::string_t& product) {
  record("checkProduct:" + product);
  return false;
}
bool StandinAgentUpdates::CheckUpdateAvailable(const utility::string_t& product, bool secondaryOnly, std::string& offer,
                                               int downloadedOnly) {
  // Flags are written as "1" or "0" here: product "P", secondaryOnly true and downloadedOnly 2
  // give "CheckUpdateAvailable:P,1,2". The update flows further down write "true" and "false"
  // instead, so expected texts must follow the method.
  record("CheckUpdateAvailable:" + joined({product, secondaryOnly ? "1" : "0", std::to_string(downloadedOnly)}));
  std::lock_guard lock(mutex_);
  // Text and flag are read under one lock, so both come from the same setAnswers call.
  offer = answers_.availabilityText;
  return answers_.agentUpdateAvailable;
}
bool StandinAgentUpdates::checkComponent(const utility::string_t& product) {
  record("checkComponent:" + product);
  return false;
}
bool StandinAgentUpdates::checkSecondary(const utility::string_t& product, std::string&, std::string&) {
  // Only the product is logged; the two references are unnamed because they are neither read nor
  // written.
  record("checkSecondary:" + product);
  return false;
}
std::string StandinAgentUpdates::getNewAgentVersion() {
  record("getNewAgentVersion");
  std::lock_guard lock(mutex_);
  return answers_.newAgentVersion;
}
bool StandinAgentUpdates::validateAgentSWUpdateFiles() {
  std::lock_guard lock(mutex_);
  return answers_.validPackage;
}
std::string StandinAgentUpdates::getAgentReleaseNotesPath() {
  std::lock_guard lock(mutex_);
  return answers_.releaseNotesPath;
}
std::string StandinAgentUpdates::getAgentInstallerPath() {
  std::lock_guard lock(mutex_);
  return answers_.installerPath;
}
utility::string_t StandinAgentUpdates::getRecoveryFirmwareVersion(const utility::string_t& productName) {
  // Logged under the product name, which is also the key into recoveryVersions; newVersions and
  // sourceTags have their own keys.
  record("getRecoveryFirmwareVersion:" + productName);
  std::lock_guard lock(mutex_);
  const auto it = answers_.recoveryVersions.find(productName);
  return it == answers_.recoveryVersions.end() ? std::string() : it->second;
}
std::string StandinAgentUpdates::getSourceTag(const std::string& product) {
  // Not logged, so a test can tell that the tag was asked for only by what the caller does with
  // it.
  std::lock_guard lock(mutex_);
  const auto it = answers_.sourceTags.find(product);
  return it == answers_.sourceTags.end() ? std::string() : it->second;
}
void StandinAgentUpdates::releaseSecondary() { record("releaseSecondary"); }
bool StandinAgentUpdates::getDesktopShortcutFlag() {
  std::lock_guard lock(mutex_);
  return answers_.desktopShortcut;
}
std::string StandinAgentUpdates::getVoicePromptText(const std::string& product, const std::string& version) {
  record("getVoicePromptText:" + joined({product, version}));
  return {};
}
std::string StandinAgentUpdates::getVoicePromptVersion(const std::string& product, const std::string& language,
                                                       const std::string& version, bool forFirmware) {
  // forFirmware is the last part, so a call for "P", "en", "3" without firmware reads
  // "getVoicePromptVersion:P,en,3,0".
  record("getVoicePromptVersion:" + joined({product, language, version, forFirmware ? "1" : "0"}));
  return {};
}
std::string StandinAgentUpdates::getPackageName(const std::string& product, const std::string& version) {
  record("getPackageName:" + joined({product, version}));
  return {};
}
void StandinAgentUpdates::setAnswers(Answers answers) {
  std::lock_guard lock(mutex_);
  // The argument was taken by value, so the move hands over its maps and texts without copying
  // them while readers wait for the lock.
  answers_ = std::move(answers);
}

// --- StandinDeviceWhiteList ---

int StandinDeviceWhiteList::GetDeviceFWStatus(const std::string& deviceName, const std::string& firmwareVersion) {
  record("GetDeviceFWStatus:" + joined({deviceName, firmwareVersion}));
  return firmwareStatus_.load();
}
void StandinDeviceWhiteList::getCloudWhiteListData() { record("getCloudWhiteListData"); }
bool StandinDeviceWhiteList::CompareVersionsInBuiltInList(const std::string& deviceName, const std::string& a,
                                                          const std::string& b) {
  // a and b are logged in the order they were passed, so the entry also shows which direction was
  // asked about.
  record("CompareVersionsInBuiltInList:" + joined({deviceName, a, b}));
  return moveAllowed_.load();
}
bool StandinDeviceWhiteList::CompareVersionsInDeviceList(const std::string& deviceName, const std::string& a,
                                                         const std::string& b) {
  record("CompareVersionsInDeviceList:" + joined({deviceName, a, b}));
  return moveAllowed_.load();
}

// --- StandinAgentConfigFlows ---

void StandinAgentConfigFlows::sendHeartBeat() {
  // Recorded before the possible throw, so a failing heartbeat is counted too and a test can see
  // that the caller kept on trying.
  record("sendHeartBeat");
  std::lock_guard lock(mutex_);
  // Each heartbeat throws while the text is set, not just the next one. The lock guard releases
  // mutex_ as the exception leaves, so failHeartbeatWith can still be called afterwards to end the
  // failures.
  if (!heartbeatFailure_.empty()) throw std::runtime_error(heartbeatFailure_);
}
void StandinAgentConfigFlows::failHeartbeatWith(std::string what) {
  std::lock_guard lock(mutex_);
  heartbeatFailure_ = std::move(what);
}
void StandinAgentConfigFlows::HandleDeviceConfig() { record("HandleDeviceConfig"); }
void StandinAgentConfigFlows::saveChangedConfig(const std::string& deviceId, const std::string& changed) {
  record("saveChangedConfig:" + joined({deviceId, changed}));
}
void StandinAgentConfigFlows::resetUserConfig(const std::string& deviceId, const utility::string_t& configName) {
  record("resetUserConfig:" + joined({deviceId, configName}));
}
void StandinAgentConfigFlows::handleCCEvents(const std::string& eventJson) { record("handleCCEvents:" + eventJson); }
void StandinAgentConfigFlows::applyConfig(const std::string& deviceId, const std::string& configName,
                                          const std::string& value) {
  record("applyConfig:" + joined({deviceId, configName, value}));
}
void StandinAgentConfigFlows::config_VPupdate(const web::json::value& request) {
  // The whole request goes into the log as JSON text, so a test has to compare with the serialized
  // form of the value it expects.
  record("config_VPupdate:" + request.serialize());
}
void StandinAgentConfigFlows::handleVPConfigSuccess(std::shared_ptr<Message> msg) {
  record("handleVPConfigSuccess:" + msg->mDeviceID);
}
void StandinAgentConfigFlows::applyUpdate(const std::string& deviceId) { record("applyUpdate:" + deviceId); }
void StandinAgentConfigFlows::UpdateRetryADDetails(const web::json::value& details) {
  record("UpdateRetryADDetails:" + details.serialize());
}
void StandinAgentConfigFlows::videodeviceresetConfig(const std::string& deviceId) {
  record("videodeviceresetConfig:" + deviceId);
}
void StandinAgentConfigFlows::ApplyPanTiltVideoConfig(const std::string& deviceId, const std::string& action,
                                                      const std::string& value) {
  record("ApplyPanTiltVideoConfig:" + joined({deviceId, action, value}));
}
void StandinAgentConfigFlows::handleHeadsetStatusSync(std::shared_ptr<Message> msg) {
  record("handleHeadsetStatusSync:" + msg->mDeviceID);
}
// Keeps the agent core's list as a plain registry (listed at connect, taken out at
// disconnect, the state taken over at a state change), so that the core's own tests
// see their devices.
void StandinAgentConfigFlows::handleHSEvents(int event, std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  // A null device still leaves an entry with an empty id: event 0 gives "handleHSEvents:0,". The
  // entry is written before the early returns below, so it is there even when no list can be
  // changed.
  record("handleHSEvents:" + joined({std::to_string(event), device ? device->deviceId : std::string()}));
  if (!device) return;
  const auto container = IOCCManager::GetIOCContainer();
  if (!container || !container->isRegistered<IAgentCore>()) return;
  // The list is edited through the concrete AgentCore. If another implementation of IAgentCore is
  // registered, the cast gives null and the event ends as a log entry.
  const auto core = std::dynamic_pointer_cast<AgentCore>(container->resolve<IAgentCore>());
  if (!core) return;
  switch (event) {
    case kHubDeviceConnected:
    // Both connect events take the same path, so a repeated connect updates the entry for that
    // device id instead of relying on a disconnect in between.
    case kHubDeviceConnectedAgain: {
      auto existing = core->FindDeviceFromDeviceID(device->deviceId);
      // A known device starts from a clone, so what its record already holds is carried over; a
      // new one gets a fresh record. The changes are made on this object, and it enters the list
      // only through addOrReplaceHeadset.
      auto headset = existing ? existing->clone() : std::make_shared<CHeadsetInfo>(device, 0, 0);
      // The clone still refers to the device data from before, so the data that came with this
      // event is put in its place. For a fresh record this changes nothing.
      headset->device = device;
      // Only fills a gap: a display name that the record already has survives a reconnect, even if
      // the device now reports another name.
      if (headset->displayName.empty()) headset->displayName = device->deviceName;
      core->addOrReplaceHeadset(headset);
      break;
    }
    case kHubDeviceDisconnected: core->removeHeadset(device->deviceId); break;
    case kHubDeviceStateChange:
      // A state change for a device that is not listed is dropped, so it cannot add an entry; only
      // the connect events do that.
      if (auto existing = core->FindDeviceFromDeviceID(device->deviceId)) {
        auto changed = existing->clone();
        // Only the state is taken over. Other differences between the reported device and the
        // listed one are ignored here, unlike at a connect.
        changed->device->m_deviceState = device->m_deviceState;
        core->addOrReplaceHeadset(changed);
      }
      break;
    // The remaining hub events, 1 and 5 for other makers' devices and 11 for a changed connection
    // type, leave the list alone.
    default: break;
  }
}
void StandinAgentConfigFlows::handle_NonUlvor_DeviceConnect(std::shared_ptr<Message> msg) {
  // Logs the Data text of the message, not mDeviceID as handleHeadsetStatusSync does; the
  // disconnect counterpart and applyDeviceSettings do the same.
  record("handle_NonUlvor_DeviceConnect:" + msg->Data);
}
void StandinAgentConfigFlows::handle_NonUlvor_DeviceDisconnect(std::shared_ptr<Message> msg) {
  record("handle_NonUlvor_DeviceDisconnect:" + msg->Data);
}
void StandinAgentConfigFlows::handleHardwareConfigChange(const std::string& settingJson, const std::string& deviceId) {
  record("handleHardwareConfigChange:" + joined({settingJson, deviceId}));
}
void StandinAgentConfigFlows::applyDeviceSettings(std::shared_ptr<Message> msg) {
  record("applyDeviceSettings:" + msg->Data);
}
void StandinAgentConfigFlows::HandleHSConnectionTypeChange(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  // The parentheses are needed: + binds tighter than ?:, so without them the condition would no
  // longer be the device pointer alone.
  record("HandleHSConnectionTypeChange:" + (device ? device->deviceId : std::string()));
}
void StandinAgentConfigFlows::SendDeviceConnectionDetails(const web::json::value& details) {
  record("SendDeviceConnectionDetails:" + details.serialize());
}

// --- StandinAgentUpdateFlows ---

void StandinAgentUpdateFlows::startScheduleUpdate(const utility::string_t& product, int updateTarget) {
  record("startScheduleUpdate:" + joined({product, std::to_string(updateTarget)}));
}
void StandinAgentUpdateFlows::ProcessSilentUpdateStart(const std::string& product) {
  record("ProcessSilentUpdateStart:" + product);
}
void StandinAgentUpdateFlows::ProcessForceUpdateList() { record("ProcessForceUpdateList"); }
bool StandinAgentUpdateFlows::SetNewVersion(std::shared_ptr<CHeadsetInfo> headset) {
  // A missing headset and a headset without a device both end up as the empty id, which is logged
  // and looked up like any other.
  const std::string id = headset && headset->device ? headset->device->deviceId : std::string();
  record("SetNewVersion:" + id);
  std::lock_guard lock(mutex_);
  // Exact match on the id. Without an earlier offerUpdateFor the list is empty and the answer is
  // false.
  return std::find(offered_.begin(), offered_.end(), id) != offered_.end();
}
void StandinAgentUpdateFlows::offerUpdateFor(std::string deviceId) {
  std::lock_guard lock(mutex_);
  offered_.push_back(std::move(deviceId));
}
void StandinAgentUpdateFlows::handleDeviceUpdateSuccess(std::shared_ptr<Message> msg) {
  record("handleDeviceUpdateSuccess:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::handleDeviceUpdateFailure(std::shared_ptr<Message> msg) {
  record("handleDeviceUpdateFailure:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::handleDeviceUpdateCompleted(std::shared_ptr<Message> msg) {
  record("handleDeviceUpdateCompleted:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::handleComponentAvailable(std::shared_ptr<Message> msg) {
  record("handleComponentAvailable:" + msg->mDeviceID);
}
bool StandinAgentUpdateFlows::handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                                                     const std::string& deviceId) {
  // Numbers go in as decimal text: event 3, text "T", value 50 and device "D" give
  // "handleFwEventsCallback:3,T,50,D".
  record("handleFwEventsCallback:" + joined({std::to_string(event), text, std::to_string(value), deviceId}));
  return true;
}
void StandinAgentUpdateFlows::startDeviceUpgrade(std::shared_ptr<Message> msg) {
  record("startDeviceUpgrade:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::startPairedDeviceUpgrade(std::shared_ptr<Message> msg) {
  record("startPairedDeviceUpgrade:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::initUpgrade(std::shared_ptr<Message> msg) {
  // Logs Data, updateMode and autoUpdate instead of the device id, so a test can check which mode
  // was asked for: "initUpgrade:D,M,true".
  record("initUpgrade:" + joined({msg->Data, msg->updateMode, msg->autoUpdate ? "true" : "false"}));
}
void StandinAgentUpdateFlows::proceedFailedUpdate(std::shared_ptr<Message> msg) {
  record("proceedFailedUpdate:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::pollCradleStatus(std::shared_ptr<Message> msg) {
  record("pollCradleStatus:" + msg->mDeviceID);
}
void StandinAgentUpdateFlows::waitForUsb(std::shared_ptr<Message> msg) { record("waitForUsb:" + msg->mDeviceID); }
void StandinAgentUpdateFlows::startPostponeTimer(std::shared_ptr<Message> msg) {
  record("startPostponeTimer:" + joined({msg->mDeviceID, msg->mIProduct}));
}
bool StandinAgentUpdateFlows::getIsUpdatepossible(std::shared_ptr<CHeadsetInfo> headset) {
  // The answer is false whatever the headset is, also for an id given to offerUpdateFor; that list
  // only affects SetNewVersion.
  record("getIsUpdatepossible:" + (headset && headset->device ? headset->device->deviceId : std::string()));
  return false;
}
void StandinAgentUpdateFlows::manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) {
  record("manageRunningProgBarInFWUDisp:" + joined({std::to_string(show), deviceIds}));
}
void StandinAgentUpdateFlows::clearUpdateVarible(bool all) {
  // The explicit std::string is needed because both operands would otherwise be plain character
  // pointers, which cannot be added.
  record(std::string("clearUpdateVarible:") + (all ? "true" : "false"));
}
void StandinAgentUpdateFlows::resetPostponeCount() { record("resetPostponeCount"); }
int StandinAgentUpdateFlows::remainingPostponeAttempts() { return 0; }
void StandinAgentUpdateFlows::cancelBgOTAUpdates(const std::string& deviceId) {
  record("cancelBgOTAUpdates:" + deviceId);
}
void StandinAgentUpdateFlows::forgetBgOTAUpdate(const std::string& deviceId) {
  record("forgetBgOTAUpdate:" + deviceId);
}
bool StandinAgentUpdateFlows::RemoveDeviceIdToForceUpdatesList(const std::string& deviceId, bool showIncompatiblePopUp) {
  // Put together by hand instead of with joined, so the comma is there even for an empty id:
  // "RemoveDeviceIdToForceUpdatesList:,true".
  record("RemoveDeviceIdToForceUpdatesList:" + deviceId + "," + (showIncompatiblePopUp ? "true" : "false"));
  return false;
}
void StandinAgentUpdateFlows::RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(const std::string& deviceId) {
  record("RemovingDeviceIDfromForceUpdateListAndChangeingAgentState:" + deviceId);
}
bool StandinAgentUpdateFlows::PushNextUpdate() {
  record("PushNextUpdate");
  std::lock_guard lock(mutex_);
  // Checking and counting down happen under one lock, so two threads cannot both take the last
  // queued update. After queueNextUpdates(2) the answers are true, true, false, and false from
  // then on.
  if (nextUpdates_ == 0) return false;
  --nextUpdates_;
  return true;
}
void StandinAgentUpdateFlows::queueNextUpdates(int count) {
  std::lock_guard lock(mutex_);
  // Sets the number instead of adding to it: 2 followed by 1 leaves one update queued. Zero
  // empties the queue.
  nextUpdates_ = count;
}
void StandinAgentUpdateFlows::HandleUpdatesAfterDeviceConnect(std::shared_ptr<CHeadsetInfo> headset) {
  record("HandleUpdatesAfterDeviceConnect:" + (headset && headset->device ? headset->device->deviceId : std::string()));
}
void StandinAgentUpdateFlows::USBPairedUpdateMsgPush() { record("USBPairedUpdateMsgPush"); }
void StandinAgentUpdateFlows::updateUIWithUpdateEvent(int event, const std::string& deviceId) {
  record("updateUIWithUpdateEvent:" + joined({std::to_string(event), deviceId}));
}

void StandinAgentUpdateFlows::CheckAndSendAgentUpdateStatus() { record("CheckAndSendAgentUpdateStatus"); }
std::map<std::string, std::string> StandinAgentUpdateFlows::getProductPackageNameMapFromHS(
    const std::shared_ptr<CHeadsetInfo>& headset, const std::string& mode) {
  // The comma stands outside the parentheses, so a call without a device and with mode "M" reads
  // "getProductPackageNameMapFromHS:,M".
  record("getProductPackageNameMapFromHS:" + (headset && headset->device ? headset->device->deviceId : "") + "," + mode);
  return {};
}

void registerServiceStandins(ioc::ContainerBuilder& builder) {
  builder.registerType<StandinDeviceWhiteList>().as<IDeviceWhiteList>().singleInstance();
  builder.registerType<StandinAgentUpdates>().as<IAgentUpdates>().singleInstance();
}

}  // namespace standins
}  // namespace ulvor::ulvorlink
