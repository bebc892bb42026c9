/*
 * Each call is written to one log as text, the method's name and, where arguments are kept, a
 * colon and those arguments, and is then answered from values a test set beforehand. The log, the
 * answers and the listener share one mutex, which is not recursive, so a method records first and
 * takes the lock for its answer afterwards. Calls from several threads may therefore interleave
 * between the two steps. Events go the other way, from the test straight to the listener, and
 * leave no entry of their own in the log.
 */
#include "AgentCallControl/ScriptedCallControl.h"

#include <algorithm>

namespace ulvor::ulvorlink {

// Takes the mutex itself, so a caller that already holds it would deadlock.
void ScriptedCallControl::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void ScriptedCallControl::setCallControlListener(ICallControlListener* listener) {
  record("setCallControlListener");
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

// Only logged: the listener stays set, and a later fireEvent still reaches it.
void ScriptedCallControl::release() { record("release"); }

bool ScriptedCallControl::isConnected() {
  record("isConnected");
  std::lock_guard lock(mutex_);
  return answers_.connected;
}

bool ScriptedCallControl::isServiceAvailable() {
  record("isServiceAvailable");
  std::lock_guard lock(mutex_);
  return answers_.serviceAvailable;
}

std::vector<std::string> ScriptedCallControl::getSoftphoneNames() {
  record("getSoftphoneNames");
  std::lock_guard lock(mutex_);
  return answers_.softphones;
}

// Hands out the same object the test put in the answers, not a copy, so changes made through
// either pointer are seen by both.
std::shared_ptr<CallControlSettings> ScriptedCallControl::getSettings() {
  record("getSettings");
  std::lock_guard lock(mutex_);
  return answers_.settings;
}

bool ScriptedCallControl::isCallControlAppActive() {
  record("isCallControlAppActive");
  std::lock_guard lock(mutex_);
  return answers_.appActive;
}

void ScriptedCallControl::getSdkVersion(std::string& version) {
  record("getSdkVersion");
  std::lock_guard lock(mutex_);
  version = answers_.sdkVersion;
}

std::string ScriptedCallControl::getDeviceConfigurations(const std::string& deviceId,
                                                         const std::vector<std::string>& names) {
  // Device "d1" with names "A" and "B" is logged as "getDeviceConfigurations:d1,A,B"; with no
  // names the entry ends after the device.
  std::string call = "getDeviceConfigurations:" + deviceId;
  for (const auto& name : names) call += "," + name;
  record(std::move(call));
  std::lock_guard lock(mutex_);
  return answers_.configurations;
}

// The headset is neither logged nor used; the entry holds the configurations text and the request
// kind.
std::string ScriptedCallControl::writeCCConfiguration(std::shared_ptr<CHeadsetInfo>, const std::string& configurations,
                                                      int requestKind) {
  record("writeCCConfiguration:" + configurations + "," + std::to_string(requestKind));
  std::lock_guard lock(mutex_);
  return answers_.writeAnswer;
}

std::shared_ptr<CHeadsetInfo> ScriptedCallControl::getSettingsHeadset() {
  record("getSettingsHeadset");
  std::lock_guard lock(mutex_);
  return answers_.settingsHeadset;
}

std::string ScriptedCallControl::getSoftphoneState(std::string& deviceInstance, std::string& status) {
  record("getSoftphoneState");
  std::lock_guard lock(mutex_);
  // Both values are read under one lock, so they come from the same setSoftphoneState or
  // setAnswers.
  deviceInstance = answers_.softphoneInstance;
  status = answers_.softphoneStatus;
  return "{}";
}

void ScriptedCallControl::setSoftphoneState(const web::json::value& event) {
  record("setSoftphoneState:" + event.serialize());
  std::lock_guard lock(mutex_);
  // A missing member, or one that is not a string, gives an empty text, which replaces the former
  // value instead of keeping it.
  const auto text = [&](const char* key) {
    return event.has_field(key) && event.at(key).is_string() ? event.at(key).as_string() : std::string();
  };
  answers_.softphoneInstance = text("DeviceInstanceID");
  answers_.softphoneStatus = text("SFStatus");
}

void ScriptedCallControl::setDefaultSoftphone(const std::string& name) { record("setDefaultSoftphone:" + name); }

std::string ScriptedCallControl::getSoftphoneDisplayName(const std::string& name) {
  record("getSoftphoneDisplayName:" + name);
  return name;
}

void ScriptedCallControl::reloadSettings() { record("reloadSettings"); }

int ScriptedCallControl::getEventCode(const std::string& eventType) {
  record("getEventCode:" + eventType);
  // At most three digits pass, so std::stoi can neither throw nor overflow: "5" gives 5, "007"
  // gives 7, while "-5", "1000" and an empty text give 0.
  if (eventType.empty() || eventType.size() > 3 ||
      eventType.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(eventType);
}

void ScriptedCallControl::handleHeadsetConnectionChange(const web::json::value& event) {
  record("handleHeadsetConnectionChange:" + event.serialize());
}

void ScriptedCallControl::updateSoftphoneList(const web::json::value& event) {
  record("updateSoftphoneList:" + event.serialize());
}

std::shared_ptr<CHeadsetInfo> ScriptedCallControl::findHeadset(const std::string& deviceInstance) {
  record("findHeadset:" + deviceInstance);
  std::lock_guard lock(mutex_);
  const auto it = answers_.moduleHeadsets.find(deviceInstance);
  // An instance the test did not list gives null, and the lookup adds no entry to the map.
  return it == answers_.moduleHeadsets.end() ? nullptr : it->second;
}

void ScriptedCallControl::onEngineConnected() { record("onEngineConnected"); }

bool ScriptedCallControl::isFeatureActive(const std::string& featureName) {
  record("isFeatureActive:" + featureName);
  std::lock_guard lock(mutex_);
  return std::find(answers_.activeFeatures.begin(), answers_.activeFeatures.end(), featureName) !=
         answers_.activeFeatures.end();
}

std::string ScriptedCallControl::buildFeatureConfiguration(const std::string& featureName, bool active) {
  record("buildFeatureConfiguration:" + featureName + "," + (active ? "true" : "false"));
  auto feature = web::json::value::object();
  feature["FeatureName"] = web::json::value::string(featureName);
  // The suffix follows the whole name: "X" gives "X_Enabled" when active and "X_Disabled" when
  // not.
  feature["FeatureValue"] = web::json::value::string(featureName + (active ? "_Enabled" : "_Disabled"));
  return feature.serialize();
}

void ScriptedCallControl::addCallDetails(const web::json::value& event) { record("addCallDetails:" + event.serialize()); }

// Empties the log only; answers and listener stay, so a test can check its next step alone.
void ScriptedCallControl::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void ScriptedCallControl::refreshUserDetails() { record("refreshUserDetails"); }
void ScriptedCallControl::setHeadsetStatus(const std::string& deviceInstance, const std::string& status) {
  record("setHeadsetStatus:" + deviceInstance + "," + status);
}
void ScriptedCallControl::sendReports() { record("sendReports"); }

void ScriptedCallControl::startClient() { record("startClient"); }

void ScriptedCallControl::releaseReport() { record("releaseReport"); }

void ScriptedCallControl::onCallEvent(const web::json::value& callEvent) { record("onCallEvent:" + callEvent.serialize()); }

void ScriptedCallControl::shutDown() { record("shutDown"); }

// Replaces the answers as a whole, including the softphone instance and status a previous
// setSoftphoneState stored.
void ScriptedCallControl::setAnswers(const Answers& answers) {
  std::lock_guard lock(mutex_);
  answers_ = answers;
}

void ScriptedCallControl::fireEvent(int kind, const std::string& eventJson) {
  ICallControlListener* listener = nullptr;
  {
    // The pointer is copied under the lock and called after it is released, because a listener
    // that calls back into this object would otherwise deadlock in record. The listener must
    // outlive the call, since setting another one does not wait for an event under way.
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener->onCallControlEvent(kind, eventJson);
}

std::vector<std::string> ScriptedCallControl::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool ScriptedCallControl::called(const std::string& call) const {
  std::lock_guard lock(mutex_);
  // Compares whole entries: after setDefaultSoftphone("A"), "setDefaultSoftphone:A" is found and
  // "setDefaultSoftphone" is not.
  return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

void ScriptedCallControl::SetBusylightUpdateState(int on, int kind) {
  record("SetBusylightUpdateState:" + std::to_string(on) + "," + std::to_string(kind));
}

}  // namespace ulvor::ulvorlink
