#include "AgentDeviceHub/ScriptedDeviceHub.h"

#include <cpprest/json.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace ulvor::ulvorlink {

namespace {
// Turns a hang of the event thread into a test failure.
constexpr auto kEventsSentLimit = std::chrono::seconds(10);
}  // namespace

ScriptedDeviceHub::~ScriptedDeviceHub() {
  if (eventThread_.joinable()) {
    eventThread_.request_stop();
    eventThread_.join();
  }
}

bool ScriptedDeviceHub::updateDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device, const std::string& mode,
                                     const DeviceUpdateRequest&, std::string& reason) {
  record("updateDevice:" + mode);
  UpdateScript script;
  {
    std::lock_guard lock(mutex_);
    updated_.push_back(device ? device->deviceId : std::string());
    script = updateScript_;
  }
  if (script.refuse) {
    reason = script.reason;
    return false;
  }
  reason.clear();
  queueEvents(std::move(script.events));
  return true;
}

void ScriptedDeviceHub::setUpdateScript(UpdateScript script) {
  std::lock_guard lock(mutex_);
  updateScript_ = std::move(script);
}

void ScriptedDeviceHub::setCancelReply(CancelReply reply, std::vector<std::string> deviceIds) {
  std::lock_guard lock(mutex_);
  cancelReply_ = reply;
  cancelDevices_ = std::move(deviceIds);
}

void ScriptedDeviceHub::sendHeldEvents() {
  std::vector<FwEvent> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(heldEvents_);
  }
  queueEvents(std::move(held));
}

void ScriptedDeviceHub::sendEvents(std::vector<FwEvent> events) { queueEvents(std::move(events)); }

void ScriptedDeviceHub::queueEvents(std::vector<FwEvent> events) {
  if (events.empty()) return;
  std::lock_guard lock(mutex_);
  for (auto& e : events) pending_.push_back(std::move(e));
  if (!eventThread_.joinable()) {
    eventThread_ = std::jthread([this](std::stop_token stop) { runEvents(stop); });
  }
  eventsCv_.notify_all();
}

void ScriptedDeviceHub::runEvents(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!eventsCv_.wait(lock, stop, [this] { return !pending_.empty(); })) return;
    auto event = std::move(pending_.front());
    pending_.pop_front();
    delivering_ = true;
    const auto listener = updateListener_;
    lock.unlock();
    if (listener) listener->handleFwEventsCallback(event.event, event.text, event.percent, event.deviceId);
    lock.lock();
    delivering_ = false;
    eventsCv_.notify_all();
  }
}

bool ScriptedDeviceHub::waitForEventsSent() {
  std::unique_lock lock(mutex_);
  return eventsCv_.wait_for(lock, kEventsSentLimit, [this] { return pending_.empty() && !delivering_; });
}

void ScriptedDeviceHub::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void ScriptedDeviceHub::registerListeners(std::shared_ptr<IAppUpdateListener> updateListener,
                                          std::shared_ptr<IAppDeviceListener> deviceListener,
                                          std::atomic<int>* enumerationStatus) {
  record("registerListeners");
  std::lock_guard lock(mutex_);
  if (failRegistration_) {
    throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy), "device hub not ready");
  }
  updateListener_ = std::move(updateListener);
  deviceListener_ = std::move(deviceListener);
  enumerationStatus_ = enumerationStatus;
}

void ScriptedDeviceHub::startDeviceHandling() { record("startDeviceHandling"); }

bool ScriptedDeviceHub::startDeviceUpdate(std::shared_ptr<DeviceAdapter::AppDeviceInfo>, const std::string& mode,
                                          const DeviceUpdateRequest&, int& result) {
  record("startDeviceUpdate:" + mode);
  result = 0;
  return true;
}

int ScriptedDeviceHub::getDeviceStatusBySerial(const std::string& serial) {
  record("getDeviceStatusBySerial:" + serial);
  std::lock_guard lock(mutex_);
  return answers_.deviceStatus;
}

void ScriptedDeviceHub::release() { record("release"); }

bool ScriptedDeviceHub::cancelUpdate() {
  record("cancelUpdate");
  std::vector<FwEvent> confirmations;
  std::shared_ptr<IAppUpdateListener> listener;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.cancelUpdate) return false;
    for (const auto& id : cancelDevices_) confirmations.push_back({17, "", 0, id});
    if (cancelReply_ == CancelReply::Never) return true;
    if (cancelReply_ == CancelReply::Late) {
      heldEvents_.insert(heldEvents_.end(), confirmations.begin(), confirmations.end());
      return true;
    }
    if (cancelReply_ == CancelReply::Inline) listener = updateListener_;
  }
  if (listener) {
    for (const auto& e : confirmations) listener->handleFwEventsCallback(e.event, e.text, e.percent, e.deviceId);
    return true;
  }
  queueEvents(std::move(confirmations));
  return true;
}

std::string ScriptedDeviceHub::queryBatteryInfo(const std::string& deviceId, const std::string& deviceName,
                                                const std::string& batteryInfo, const std::string& settings) {
  record("queryBatteryInfo:" + deviceId + "," + deviceName + "," + batteryInfo + "," + settings);
  std::lock_guard lock(mutex_);
  return answers_.batteryInfo;
}

std::string ScriptedDeviceHub::getConnectionDetails() {
  record("getConnectionDetails");
  std::lock_guard lock(mutex_);
  return answers_.connectionDetails;
}

bool ScriptedDeviceHub::isOtaPossible(const std::string& deviceId) {
  record("isOtaPossible:" + deviceId);
  std::lock_guard lock(mutex_);
  return answers_.otaPossible;
}

std::string ScriptedDeviceHub::getRegistrationData() {
  record("getRegistrationData");
  std::lock_guard lock(mutex_);
  return answers_.registrationData;
}

std::vector<std::string> ScriptedDeviceHub::getComponentIds(const std::string& deviceId) {
  record("getComponentIds:" + deviceId);
  return {deviceId};
}

bool ScriptedDeviceHub::shouldNotifyMute(const std::string& deviceId, const std::string& configurations,
                                         const std::string& muteState) {
  record("shouldNotifyMute:" + deviceId + "," + muteState + "," + configurations);
  std::lock_guard lock(mutex_);
  return answers_.notifyMute;
}

void ScriptedDeviceHub::EndDeviceEnumeration() { record("EndDeviceEnumeration"); }

bool ScriptedDeviceHub::getConfigSupport(const std::string& serial) {
  record("getConfigSupport:" + serial);
  std::lock_guard lock(mutex_);
  return answers_.configSupport;
}

int ScriptedDeviceHub::GetDeviceState(const std::string& serial) {
  record("GetDeviceState:" + serial);
  std::lock_guard lock(mutex_);
  return answers_.deviceStatus;
}

bool ScriptedDeviceHub::IsDeviceInCall(const std::string& serial) {
  record("IsDeviceInCall:" + serial);
  std::lock_guard lock(mutex_);
  return answers_.inCall;
}

std::string ScriptedDeviceHub::getBatteryNotification(const std::string& deviceId, const std::string& deviceName,
                                                      const std::string& batteryInfo, const std::string& settings) {
  record("getBatteryNotification:" + deviceId + "," + deviceName + "," + batteryInfo + "," + settings);
  std::lock_guard lock(mutex_);
  return answers_.batteryInfo;
}

std::vector<std::string> ScriptedDeviceHub::getNestedDevices(const std::string& deviceId) {
  record("getNestedDevices:" + deviceId);
  std::lock_guard lock(mutex_);
  return answers_.nestedDevices;
}

std::vector<std::string> ScriptedDeviceHub::GetComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device,
                                                         std::string& target) {
  target = device ? device->deviceId : std::string();
  record("GetComponents:" + target);
  std::lock_guard lock(mutex_);
  if (const auto it = answers_.components.find(target); it != answers_.components.end()) return it->second;
  return {target};
}

std::vector<std::string> ScriptedDeviceHub::updatedDevices() const {
  std::lock_guard lock(mutex_);
  return updated_;
}

std::string ScriptedDeviceHub::readDeviceConfiguration(std::shared_ptr<CHeadsetInfo>,
                                                       const std::vector<std::string>& names) {
  std::string call = "readDeviceConfiguration:";
  for (const auto& name : names) call += name + ",";
  record(std::move(call));
  std::lock_guard lock(mutex_);
  const auto all = web::json::value::parse(answers_.deviceFeatures);
  auto out = web::json::value::array();
  std::size_t n = 0;
  for (const auto& f : all.as_array()) {
    if (std::find(names.begin(), names.end(), f.at("FeatureName").as_string()) != names.end()) out[n++] = f;
  }
  return n == 0 ? std::string() : out.serialize();
}

std::string ScriptedDeviceHub::writeDeviceConfiguration(std::shared_ptr<CHeadsetInfo>,
                                                        const std::string& configurations, int requestKind) {
  record("writeDeviceConfiguration:" + configurations + "," + std::to_string(requestKind));
  std::lock_guard lock(mutex_);
  if (answers_.emptyWriteAnswer) return {};
  auto all = web::json::value::parse(answers_.deviceFeatures);
  const auto written = web::json::value::parse(configurations);
  for (const auto& w : written.as_array()) {
    const auto name = w.at("FeatureName").as_string();
    if (std::find(answers_.failedFeatures.begin(), answers_.failedFeatures.end(), name) !=
        answers_.failedFeatures.end()) {
      continue;
    }
    for (auto& f : all.as_array()) {
      if (f.at("FeatureName").as_string() == name) f["FeatureValue"] = w.at("FeatureValue");
    }
  }
  answers_.deviceFeatures = all.serialize();
  auto headset = answers_.headsetText.empty() ? web::json::value::object()
                                              : web::json::value::parse(answers_.headsetText);
  headset["configs"] = web::json::value::string(answers_.deviceFeatures);
  auto answer = web::json::value::object();
  answer["HeadSet"] = web::json::value::string(headset.serialize());
  answer["Reason"] = web::json::value::string(answers_.writeReason);
  return answer.serialize();
}

void ScriptedDeviceHub::onUpdateCheckReset() { record("onUpdateCheckReset"); }

void ScriptedDeviceHub::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  updated_.clear();
}

std::string ScriptedDeviceHub::deviceFeatures() const {
  std::lock_guard lock(mutex_);
  return answers_.deviceFeatures;
}

std::string ScriptedDeviceHub::resetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo>,
                                                             const std::vector<std::string>&) {
  record("resetVideoDeviceConfiguration");
  return {};
}

int ScriptedDeviceHub::setDeviceFeature(std::shared_ptr<CHeadsetInfo>, const std::string& name,
                                        const std::string& value) {
  record("setDeviceFeature:" + name + "," + value);
  std::lock_guard lock(mutex_);
  return answers_.featureResult;
}

int ScriptedDeviceHub::applyPanTiltConfig(const std::string& serial, const std::string& name,
                                          const std::string& value) {
  record("applyPanTiltConfig:" + serial + "," + name + "," + value);
  return 0;
}

void ScriptedDeviceHub::setDeviceStatus(const std::string& deviceId, const std::string& status) {
  record("setDeviceStatus:" + deviceId + "," + status);
}

int ScriptedDeviceHub::refreshVoicePromptState(std::shared_ptr<CHeadsetInfo>) {
  record("refreshVoicePromptState");
  return 0;
}

int ScriptedDeviceHub::RefreshDevice(std::shared_ptr<DeviceAdapter::AppDeviceInfo> device) {
  record("RefreshDevice");
  std::lock_guard lock(mutex_);
  if (device && answers_.refreshedDciSupport) device->isDCISupported = *answers_.refreshedDciSupport;
  return 0;
}

bool ScriptedDeviceHub::getVoicePromptVersion(const std::string& serial, const std::string& language,
                                              std::string& version) {
  record("getVoicePromptVersion:" + serial + "," + language);
  std::lock_guard lock(mutex_);
  if (answers_.voicePromptVersion.empty()) return false;
  version = answers_.voicePromptVersion;
  return true;
}

void ScriptedDeviceHub::setAnswers(const Answers& answers) {
  std::lock_guard lock(mutex_);
  answers_ = answers;
}

void ScriptedDeviceHub::failRegistration(bool fail) {
  std::lock_guard lock(mutex_);
  failRegistration_ = fail;
}

std::vector<std::string> ScriptedDeviceHub::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool ScriptedDeviceHub::called(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

std::shared_ptr<IAppDeviceListener> ScriptedDeviceHub::deviceListener() const {
  std::lock_guard lock(mutex_);
  return deviceListener_;
}

std::shared_ptr<IAppUpdateListener> ScriptedDeviceHub::updateListener() const {
  std::lock_guard lock(mutex_);
  return updateListener_;
}

void ScriptedDeviceHub::setEnumerationStatus(int status) {
  std::lock_guard lock(mutex_);
  if (enumerationStatus_) enumerationStatus_->store(status);
}

}  // namespace ulvor::ulvorlink
