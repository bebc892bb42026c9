// The second half of a voice-prompt language change: the UI confirmed the package
// download, so the package goes to the device hub; the device reported success, so the
// new language is stored, shown and reported to the cloud. Agent thread only.
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"
#include "CoreUtil/StringUtil.h"
#include "dci/agent/setting_groups.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kVpUpdateKind = "VPConfigUpdate";
constexpr const char* kVpFeaturePrefix = "Voice_Prompt_Language_";
constexpr int kCbVpLanguageChanged = 6;

// The device id a confirmation names: a JSON text, or an object's "deviceid"/"DeviceID".
std::string confirmedDeviceId(const web::json::value& request) {
  if (request.is_string()) return utility::conversions::to_utf8string(request.as_string());
  if (request.is_object()) {
    for (const auto* key : {"deviceid", "DeviceID"}) {
      if (request.has_field(key) && request.at(key).is_string()) {
        return utility::conversions::to_utf8string(request.at(key).as_string());
      }
    }
  }
  return {};
}

}  // namespace

std::string getVPLanguageCode(const std::string& valueKey) { return std::string(voice_prompt_value_language(valueKey)); }

std::string getVPFeatureValueForChip(const std::string& languageCode, const std::string& featureName) {
  const auto at = featureName.find(kVpFeaturePrefix);
  if (at == std::string::npos || languageCode.empty()) return {};
  const auto suffix = "_" + featureName.substr(at + std::string(kVpFeaturePrefix).size());
  for (const auto& row : VoicePromptValueLanguages) {
    const std::string key(row.value_key);
    if (row.language_code == languageCode && key.size() > suffix.size() &&
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        key.find('_', std::string("Voice_Prompt_").size()) == key.size() - suffix.size()) {
      return key;
    }
  }
  return {};
}

void AgentConfigFlows::config_VPupdate(const web::json::value& request) {
  constexpr const char* ctx = "AgentCore::config_VPupdate";
  const auto core = agent();
  if (!core) return;
  auto& vp = VPChangeVariables;
  try {
    vp.isVPChangeInProgress.store(true);
    const auto deviceId = confirmedDeviceId(request);
    const auto listed = core->FindDeviceFromDeviceID(deviceId);
    if (!listed || !listed->device) {
      // The confirmed device went away meanwhile: nothing is in progress.
      log(kLogWarn, ctx, "No headset found for the confirmed voice-prompt update: " + deviceId);
      vp.isVPChangeInProgress.store(false);
      return;
    }
    if (const auto updates = core->m_updateFlows) updates->cancelBgOTAUpdates(listed->device->deviceId);
    auto headset = listed;
    if (!listed->deviceNewFwVersion.empty() || !listed->newVpVersion.empty()) {
      headset = listed->clone();
      headset->deviceNewFwVersion.clear();
      headset->newVpVersion.clear();
      core->replaceListed(headset);
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    }
    log(kLogInfo, ctx,
        "VPChangeVariables.applicableVPOnlyVersion " + vp.applicableVPOnlyVersion +
            " VPChangeVariables.compatibleVPVersionForFw " + vp.compatibleVPVersionForFw +
            " VPChangeVariables.componentFilePath " + vp.componentFilePath + " VPChangeVariables.deviceID " +
            vp.deviceID + " VPChangeVariables.selectedlanguage " + vp.selectedlanguage +
            " VPChangeVariables.isVPChangeInProgress " + (vp.isVPChangeInProgress.load() ? "1" : "0") +
            "VP feature name" + vp.vpFeatureName);
    DeviceUpdateRequest update;
    update.vpLanguage = utility::conversions::to_string_t(vp.selectedlanguage);
    update.packagePath = vp.componentFilePath;
    const auto product = core->getProductKey(headset);
    update.options[product] = product + "_VP_" + vp.selectedlanguage;
    update.currentVpVersion = vp.compatibleVPVersionForFw.empty() ? vp.applicableVPOnlyVersion : vp.compatibleVPVersionForFw;
    update.serialNo = headset->device->serialNo;
    update.deviceId = headset->device->deviceId;
    if (const auto hub = core->deviceHub()) {
      int result = 0;
      hub->startDeviceUpdate(headset->device, kVpUpdateKind, update, result);
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::handleVPConfigSuccess(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::handleVPConfigSuccess";
  const auto core = agent();
  if (!core || !msg) return;
  const auto listed = core->FindDeviceFromDeviceID(msg->mDeviceID);
  if (!listed || !listed->device) return;
  try {
    log(kLogInfo, ctx, "MSG_AA_VP_CONFIG_SUCCESS");
    auto headset = listed->clone();
    headset->device->VpLanguage = msg->Data;
    if (const auto hub = core->deviceHub()) hub->refreshVoicePromptState(headset);
    auto records = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
    AddPrefernceInConfiguration(records, headset);
    headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(records);
    core->replaceListed(headset);
    sendDeviceConnectEvent(headset);
    if (const auto updates = core->m_updateFlows) updates->cancelBgOTAUpdates(headset->device->deviceId);
    if (!headset->deviceNewFwVersion.empty() || !headset->newVpVersion.empty()) {
      auto cleared = headset->clone();
      cleared->deviceNewFwVersion.clear();
      cleared->newVpVersion.clear();
      core->replaceListed(cleared);
      headset = cleared;
    }
    VPChangeVariables.isVPChangeInProgress.store(false);
    bool firmwareUpdateRuns = false;
    {
      std::lock_guard lock(core->m_updateMutex);
      firmwareUpdateRuns = core->m_currentUpdate.has_value();
    }
    if (!firmwareUpdateRuns) {
      auto data = web::json::value::object();
      data["DeviceID"] = web::json::value::string(utility::conversions::to_string_t(headset->device->deviceId));
      data["VPLanguage"] = web::json::value::string(utility::conversions::to_string_t(
          getVPFeatureValueForChip(headset->device->VpLanguage, VPChangeVariables.vpFeatureName)));
      const auto text = utility::conversions::to_utf8string(data.serialize());
      log(kLogInfo, ctx, "VP change data" + text);
      core->messageUICallback(kCbVpLanguageChanged, 0, 0, text);
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
