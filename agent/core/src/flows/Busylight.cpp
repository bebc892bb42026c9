// The busylight of a headset or base: the value its integration setting takes from the
// device's own busylight settings and the softphone's presence, and the call-control
// events that change it.
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kBusyLight = "Busy_Light_Trennic";
constexpr const char* kBusyLightDisabled = "Busy_Light_Disabled_Trennic";
constexpr const char* kIntegrationLevel = "Busy_Light_Integration_Level_Trennic";
constexpr const char* kAutomatic = "Automatic_Busy_Light_Trennic";
constexpr const char* kNotSet = "NA";
constexpr const char* kIntegrationWrite = "Busy_Light_Integration_Level_Trennic_Dci";
constexpr const char* kLightOff = "Off_Busy_Light_Trennic";
constexpr const char* kSoftphoneRelease = "SOFTPHONE_RELEASE";
constexpr const char* kSoftphoneAway = "SOFTPHONE_AWAY";
constexpr const char* kIncomingEvents = "Busy_Light_Incoming_Events_Trennic";
constexpr const char* kIncomingMessage = "Busy_Light_Incoming_Message";
constexpr const char* kDefaultSoftphone = "Default_Softphone_PLMX";

std::string member(const web::json::value& event, const char* key) {
  return event.is_object() && event.has_field(key) && event.at(key).is_string() ? event.at(key).as_string()
                                                                                : std::string();
}

DeviceConfiguration setting(const std::string& name, const std::string& value) {
  DeviceConfiguration c;
  c.FeatureName = name;
  c.FeatureValue = value;
  return c;
}

}  // namespace

void AgentConfigFlows::ApplyBusyLight(const std::shared_ptr<CHeadsetInfo>& given, const std::string& givenInstance,
                                      const std::string& givenStatus) {
  constexpr const char* ctx = "AgentCore::ApplyBusyLight";
  const auto core = agent();
  if (!core) return;
  std::string instance = givenInstance;
  std::string status = givenStatus;
  log(kLogInfo, ctx, "Device Instance ID = " + instance);
  log(kLogInfo, ctx, "SF STATUS = " + status);
  auto headset = given;
  if (!instance.empty()) {
    log(kLogInfo, ctx, "DeviceInstanceID received is not empty - finding HS from list");
    headset = core->findDeviceFromInstanceID(instance);
  }
  if (!headset || !headset->device) {
    log(kLogInfo, ctx, "Headset with device instance is not found ");
    return;
  }
  const auto callControl = core->callControl();
  if ((status.empty() || instance.empty()) && callControl) callControl->getSoftphoneState(instance, status);
  const auto features = configsOf(headset);
  if (features.empty()) {
    log(kLogInfo, ctx, "Features are empty ");
    return;
  }
  std::string value;
  bool found = false;
  bool disabled = false;
  for (const auto& f : features) {
    if (f.FeatureName == kBusyLight && f.FeatureValue == kBusyLightDisabled) {
      value = kLightOff;
      disabled = true;
      log(kLogInfo, ctx, "Busy light is Disabled ");
      break;
    }
    if (f.FeatureName == kIntegrationLevel) {
      found = true;
      log(kLogInfo, ctx, "Busy light integration found - feature value is " + f.FeatureValue);
      if (f.FeatureValue == kAutomatic && !instance.empty() && instance == headset->device->DeviceInstance) {
        value = status;
        log(kLogInfo, ctx, "Busy light integration is automatic - applying " + status);
      } else {
        value = f.FeatureValue == kNotSet ? std::string(kSoftphoneRelease) : f.FeatureValue;
      }
    }
  }
  if ((!found && !disabled) || value.empty()) return;
  log(kLogInfo, ctx, "Setting BL to " + value);
  const auto answer = sendConfigToDevice(headset, {setting(kIntegrationWrite, value)}, Reapply);
  log(kLogInfo, ctx, "ret_str  for apply BL  " + answer);
}

void AgentConfigFlows::onDefaultSoftphoneChanged(const web::json::value& event) {
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl) return;
  const auto name = member(event, "SPName");
  const auto record = setting(kDefaultSoftphone, callControl->getSoftphoneDisplayName(name));
  callControl->setDefaultSoftphone(name);
  ApplyOnConfigChangeEvent("", record, 1, false);
  callControl->reloadSettings();
  std::string instance;
  std::string status;
  callControl->getSoftphoneState(instance, status);
  ApplyBusyLight(nullptr, instance, status);
}

void AgentConfigFlows::onSoftphoneStatusChanged(const web::json::value& event) {
  constexpr const char* ctx = "AgentCore::handleCCEvents";
  const auto core = agent();
  const auto callControl = core ? core->callControl() : nullptr;
  if (!callControl) return;
  std::string previousInstance;
  std::string previousStatus;
  callControl->getSoftphoneState(previousInstance, previousStatus);
  const auto instance = member(event, "DeviceInstanceID");
  const auto status = event.is_object() && event.has_field("SFStatus") ? member(event, "SFStatus") : previousStatus;
  if (instance != previousInstance) {
    log(kLogInfo, ctx,
        "Reset previous device state - Prev dev instance ID is " + previousInstance + " current dev instance ID is " +
            instance);
    ApplyBusyLight(nullptr, previousInstance, kSoftphoneAway);
  }
  callControl->setSoftphoneState(event);
  log(kLogInfo, ctx, "Apply for current instance ID - " + instance);
  ApplyBusyLight(nullptr, instance, status);
}

void AgentConfigFlows::onSoftphoneMessage(const web::json::value& event) {
  constexpr const char* ctx = "AgentCore::handleCCEvents";
  const auto core = agent();
  if (!core || !event.is_object() || !event.has_field("DeviceInstanceID")) return;
  const auto headset = core->findDeviceFromInstanceID(member(event, "DeviceInstanceID"));
  if (!headset) {
    log(kLogInfo, ctx, "Headset with device instance is not found ");
    return;
  }
  const auto features = configsOf(headset);
  const auto named = [&](const char* name) {
    return std::find_if(features.begin(), features.end(),
                        [&](const DeviceConfiguration& f) { return f.FeatureName == name; });
  };
  const auto light = named(kBusyLight);
  if (light == features.end() || light->FeatureValue.empty()) {
    log(kLogInfo, ctx, "Busylight not found");
    return;
  }
  if (light->FeatureValue == kBusyLightDisabled) {
    log(kLogInfo, ctx, "Skip - busy light is disabled");
    return;
  }
  const auto level = named(kIntegrationLevel);
  if (level == features.end() || level->FeatureValue.empty()) return;
  log(kLogInfo, ctx, "Busylight integration is set to " + level->FeatureValue);
  if (level->FeatureValue == kAutomatic)
    sendConfigToDevice(headset, {setting(kIncomingEvents, kIncomingMessage)}, Reapply);
}

}  // namespace ulvor::ulvorlink
