// The update flows' way to the agent core and to the update service, and the records
// they keep: the run in progress and the background transfers.
#include <cpprest/json.h>

#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {

// Ends the postpone timer before the members go. Both the flag and the stop request tell it to
// finish; the thread's own destructor would then join it. That can't work when this destructor
// runs on the timer thread itself, as a thread can't join itself, so it is detached in that case.
AgentUpdateFlows::~AgentUpdateFlows() {
  m_postponeRunning.store(false);
  if (!m_postponeThread.joinable()) return;
  m_postponeThread.request_stop();
  // The timer may hold the last reference to the agent core, whose end drops these flows.
  if (m_postponeThread.get_id() == std::this_thread::get_id()) m_postponeThread.detach();
}

AgentUpdateFlows::AgentUpdateFlows(FlowServices services)
    : FlowServiceHolder(std::move(services)) {}

// The flows hold the core weakly, so this gives null once the core has ended. Callers keep the
// returned pointer for the length of their work and test it first.
std::shared_ptr<IFlowCore> AgentUpdateFlows::agent() { return m_core ? m_core->lock() : nullptr; }

void AgentUpdateFlows::log(int level, const std::string& context, const std::string& text) {
  if (m_logHub) m_logHub->log(level, context, text);
}

// Without a core the call is dropped silently, which lets the flows run on while the agent shuts
// down. post does the same.
void AgentUpdateFlows::ui(int id, int value1, int value2, const std::string& data) {
  if (const auto core = agent()) core->messageUICallback(id, value1, value2, data);
}

void AgentUpdateFlows::post(std::shared_ptr<Message> msg) {
  if (const auto core = agent()) core->pushMessage(std::move(msg));
}

// Fills device, product and mode from the run record under its lock. It has to be called before
// clearUpdateVarible(false); with no run in hand all three are empty.
std::shared_ptr<Message> AgentUpdateFlows::currentDeviceMessage(int type, int event) {
  auto msg = Message::create();
  msg->type = type;
  msg->mEventId = event;
  std::lock_guard lock(m_recordMutex);
  msg->mDeviceID = m_record.deviceId;
  msg->mIProduct = utility::conversions::to_string_t(m_record.productKey);
  msg->updateMode = m_record.updateMode;
  return msg;
}

// Keeps two records in step: the flows' own one and the shared one that AgentCore reads. The two
// locks are taken one after the other and not nested, so no lock order has to be kept between
// them.
void AgentUpdateFlows::setRecord(UpdateRunRecord record) {
  std::optional<CurrentUpdateRecord> shared;
  // Built before the record is moved from. A record without any device id gives no shared entry,
  // which is how setRecord({}) marks the end of an update.
  if (!record.deviceId.empty() || !record.deviceIds.empty()) {
    shared = CurrentUpdateRecord{record.deviceId, record.deviceIds, record.deviceId, record.newVersion};
  }
  {
    std::lock_guard lock(m_recordMutex);
    m_record = std::move(record);
  }
  m_updates->setCurrent(std::move(shared));
}

// Changes the version in both records, each under its own mutex. The shared one is changed only if
// an update is current.
void AgentUpdateFlows::setRecordVersion(const std::string& version) {
  {
    std::lock_guard lock(m_recordMutex);
    m_record.newVersion = version;
  }
  std::lock_guard lock(m_updates->mutex);
  if (m_updates->current) m_updates->current->newVersion = version;
}

// Returns a copy, so a caller sees one consistent state but no later changes.
UpdateRunRecord AgentUpdateFlows::currentUpdate() {
  std::lock_guard lock(m_recordMutex);
  return m_record;
}

std::optional<BackgroundOtaEntry> AgentUpdateFlows::backgroundEntry(const std::string& deviceId) {
  std::lock_guard lock(m_otaMutex);
  const auto it = m_backgroundOta.find(deviceId);
  if (it == m_backgroundOta.end()) return std::nullopt;
  return it->second;
}

// Replaces an existing entry as a whole, including its flags and its stop source.
void AgentUpdateFlows::setBackgroundEntry(const std::string& deviceId, BackgroundOtaEntry entry) {
  std::lock_guard lock(m_otaMutex);
  m_backgroundOta[deviceId] = std::move(entry);
}

// Changes a clone and then puts it in the list in place of the old object, so code that still
// holds the old pointer doesn't see it change while reading. For an unknown device the change
// isn't called.
void AgentUpdateFlows::editHeadset(const std::string& deviceId, const std::function<void(CHeadsetInfo&)>& change) {
  const auto core = agent();
  if (!core) return;
  const auto listed = core->FindDeviceFromDeviceID(deviceId);
  if (!listed || !listed->device) return;
  auto copy = listed->clone();
  change(*copy);
  core->replaceListed(copy);
}

// The update sources file a product under its product key, the name the cloud's offers
// carry (a product's name may differ from it: "Dekko 9400 Base" is filed as
// "Dekko_9400_Base").
std::string AgentUpdateFlows::packageName(const DeviceAdapter::AppDeviceInfo& device) {
  // Without a core or data helper the plain device name has to serve as the key.
  const auto core = agent();
  if (!core || !m_dataHelper) return device.deviceName;
  return m_dataHelper->GetProductKey(device.deviceName, device.productId, device.m_strProductGuid);
}

std::string AgentUpdateFlows::productKey(const DeviceAdapter::AppDeviceInfo& device) {
  // The same lookup and fallback as packageName, so both give the same key for a device.
  const auto core = agent();
  if (!core || !m_dataHelper) return device.deviceName;
  return m_dataHelper->GetProductKey(device.deviceName, device.productId, device.m_strProductGuid);
}

// Hands out a copy, which stays valid after the lock is released and the list changes. No value
// means that the device isn't listed or the core is gone.
std::optional<IPC_UpdateVariables> AgentUpdateFlows::listEntry(const std::string& deviceId) {
  const auto core = agent();
  if (!core) return std::nullopt;
  std::lock_guard lock(m_updates->mutex);
  for (const auto& e : m_updates->list) {
    if (e.deviceId == deviceId) return e;
  }
  return std::nullopt;
}

// Sets the status on all entries with this id, and does nothing if there is none.
void AgentUpdateFlows::setEntryStatus(const std::string& deviceId, int status) {
  const auto core = agent();
  if (!core) return;
  std::lock_guard lock(m_updates->mutex);
  for (auto& e : m_updates->list) {
    if (e.deviceId == deviceId) e.status = status;
  }
}

// The end of an update run: the UI gets the list, the local packages go, the agent idles.
void AgentUpdateFlows::finishRun() {
  const auto core = agent();
  if (!core) return;
  std::string list;
  {
    std::lock_guard lock(m_updates->mutex);
    // The list is turned into text before it is cleared further down, and the lock is released
    // before the UI is called.
    list = IPC_UpdateVariables::ConvertUpdateListtoString(m_updates->list);
  }
  ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_LIST, 0, 0, list);
  // With true this deletes the local packages and doesn't touch the run record, so callers empty
  // the record themselves beforehand.
  clearUpdateVarible(true);
  {
    std::lock_guard lock(m_updates->mutex);
    m_updates->list.clear();
  }
  // The change to idle comes last, when the list and the packages are already gone.
  core->ChangeState(AgentState_Idle);
}

// Starts the next update in the list, or ends the run when PushNextUpdate finds nothing to start.
void AgentUpdateFlows::goOnWithOrder() {
  if (PushNextUpdate()) return;
  log(kLogInfo, "AgentCore::goOnWithOrder", "Updatestate Exit");
  finishRun();
}

// Reads the flows' own record, unlike the AgentCore method of this name, which reads the shared
// one. Both keys are present even with no run in hand.
std::string AgentUpdateFlows::getCurrentUpdateDevice() {
  auto json = web::json::value::object();
  const auto record = currentUpdate();
  json["DeviceID"] = web::json::value::string(utility::conversions::to_string_t(record.deviceId));
  json["NewVersion"] = web::json::value::string(utility::conversions::to_string_t(record.newVersion));
  return utility::conversions::to_utf8string(json.serialize());
}

// --- the update service's questions ---

std::shared_ptr<IAgentUpdates> AgentUpdateFlows::updates() {
  // Null when the core is gone or has no update service. The questions below then answer with
  // false, 0, an empty text or a JSON null instead of failing.
  const auto core = agent();
  return core ? core->agentUpdates() : nullptr;
}

// An empty product is answered with false without asking the service. The offer text the service
// fills in is not passed on.
bool AgentUpdateFlows::offerAvailable(const std::string& product, bool secondaryOnly) {
  const auto service = updates();
  if (!service || product.empty()) return false;
  std::string offer;
  return service->CheckUpdateAvailable(utility::conversions::to_string_t(product), secondaryOnly, offer, 0);
}

// Asks the same service method as offerAvailable, but passes 1 as the last argument and doesn't
// limit the question to secondary offers.
bool AgentUpdateFlows::installableOffer(const std::string& product) {
  const auto service = updates();
  if (!service || product.empty()) return false;
  std::string offer;
  return service->CheckUpdateAvailable(utility::conversions::to_string_t(product), false, offer, 1);
}

std::string AgentUpdateFlows::offeredVersion(const std::string& product) {
  const auto service = updates();
  return service ? service->getNewVersion(utility::conversions::to_string_t(product)) : std::string();
}

void AgentUpdateFlows::offerHandled(const std::string& product) {
  if (const auto service = updates()) service->notifyProduct(product);
}

std::string AgentUpdateFlows::releaseNotes(const std::string& product, const std::string& version) {
  // The update service files a package's release notes under its voice-prompt text.
  const auto service = updates();
  return service ? service->getVoicePromptText(product, version) : std::string();
}

std::string AgentUpdateFlows::offerSource(const std::string& product) {
  const auto service = updates();
  return service ? service->getSourceTag(product) : std::string();
}

bool AgentUpdateFlows::scheduledOffer(const std::string& product) {
  const auto service = updates();
  return service && service->checkProduct(utility::conversions::to_string_t(product));
}

// The service also fills in a version and a scheduled time; both are dropped, and just the yes or
// no counts.
bool AgentUpdateFlows::forcedOffer(const std::string& product) {
  const auto service = updates();
  std::string version;
  std::string scheduledTime;
  return service && service->checkSecondary(utility::conversions::to_string_t(product), version, scheduledTime);
}

// Goes into the status report as UploadID, so a missing service shows up there as 0. schedulerId
// works the same way for UpdateSchedularID.
int AgentUpdateFlows::uploadId(const std::string& product) {
  const auto service = updates();
  return service ? service->getUploadId(utility::conversions::to_string_t(product)) : 0;
}

int AgentUpdateFlows::schedulerId(const std::string& product) {
  const auto service = updates();
  return service ? service->getUpdateSchedulerId(utility::conversions::to_string_t(product)) : 0;
}

// Without a service the result is a JSON null, not an empty object, so callers should test it
// before reading fields.
web::json::value AgentUpdateFlows::offerDetails(const std::string& product) {
  const auto service = updates();
  return service ? service->getUpdateDetails(utility::conversions::to_string_t(product)) : web::json::value::null();
}

std::string AgentUpdateFlows::recoveryVersion(const std::string& product) {
  const auto service = updates();
  return service ? utility::conversions::to_utf8string(
                       service->getRecoveryFirmwareVersion(utility::conversions::to_string_t(product)))
                 : std::string();
}

std::string AgentUpdateFlows::offeredPackage(const std::string& product, const std::string& version) {
  const auto service = updates();
  return service ? service->getPackageName(product, version) : std::string();
}

}  // namespace ulvor::ulvorlink
