// A voice-prompt language change. The pipeline hands over the language setting: it is
// written directly when the device holds prompts of that language new enough for its
// firmware, or a package is found and the UI asked to confirm its download. Once the UI
// confirmed, the package goes to the device hub; when the device reports success, the
// new language is stored, shown and reported to the cloud. Agent thread only.
#include <exception>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IAgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "CoreUtil/StringUtil.h"
#include "dci/agent/setting_groups.h"

namespace ulvor::ulvorlink {
namespace {

// The same kind is used to pick the packages and to start the update in config_VPupdate.
constexpr const char* kVpUpdateKind = "VPConfigUpdate";
constexpr const char* kVpFeaturePrefix = "Voice_Prompt_Language_";
// UserSettings.cpp looks for this same text and skips three characters after it, so this prefix
// and the " : " below must stay in step with failedNames.
constexpr const char* kUnableToSet = "Unable_To_Set";

// The device events a language change raises through the update flows' event handler.
constexpr unsigned int kEvtVpConfigSuccess = 6;    // the language was written
constexpr unsigned int kEvtVpConfigFailed = 7;     // the device refused the language
constexpr unsigned int kEvtVpDownloadConfirm = 8;  // the UI is asked to confirm a package download
constexpr unsigned int kEvtVpNotAvailable = 9;     // no package suits the device
constexpr unsigned int kEvtVpHashMismatch = 21;    // the stored package is damaged

// The device id a confirmation names: a JSON text, or an object's "deviceid"/"DeviceID".
std::string confirmedDeviceId(const web::json::value& request) {
  if (request.is_string()) return utility::conversions::to_utf8string(request.as_string());
  if (request.is_object()) {
    // Both spellings are tried, the lower-case one first; a field that is not a string is passed
    // over.
    for (const auto* key : {"deviceid", "DeviceID"}) {
      if (request.has_field(key) && request.at(key).is_string()) {
        return utility::conversions::to_utf8string(request.at(key).as_string());
      }
    }
  }
  return {};
}

}  // namespace

std::string getVPLanguageCode(const std::string& valueKey) {
  return std::string(voice_prompt_value_language(valueKey));
}

// Finds the value key for a language code on the chip that the feature name ends with. For code
// and feature Voice_Prompt_Language_Chip1 the suffix is "_Chip1", and a row of that language with
// key Voice_Prompt_German_Chip1 fits. An empty code, a feature without the prefix or a table
// without a fitting row gives an empty text.
std::string getVPFeatureValueForChip(const std::string& languageCode, const std::string& featureName) {
  const auto at = featureName.find(kVpFeaturePrefix);
  if (at == std::string::npos || languageCode.empty()) return {};
  const auto suffix = "_" + featureName.substr(at + std::string(kVpFeaturePrefix).size());
  for (const auto& row : VoicePromptValueLanguages) {
    const std::string key(row.value_key);
    // The first underscore after "Voice_Prompt_" must be the one that starts the suffix. In
    // Voice_Prompt_German_Chip1 both are at 19. In Voice_Prompt_German_Pro_Chip1 the first is at
    // 19 but the suffix starts at 23, so that longer key is rejected. The size test comes first
    // because the subtraction would otherwise wrap round.
    if (row.language_code == languageCode && key.size() > suffix.size() &&
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        key.find('_', std::string("Voice_Prompt_").size()) == key.size() - suffix.size()) {
      return key;
    }
  }
  return {};
}

// Starts a language change for the pipeline. On refusal it adds the feature to the reasons, except
// on a reset, and empties the record it was given, so the caller must not rely on voicePrompt
// keeping its contents.
void AgentConfigFlows::ChangeVoicePromptLanguage(DeviceConfiguration& voicePrompt,
                                                 const std::shared_ptr<CHeadsetInfo>& headset, ConfigApplySource source,
                                                 std::string& reasons) {
  constexpr const char* ctx = "AgentCore::ChangeVoicePromptLanguage";
  const auto core = agent();
  auto& vp = VPChangeVariables;
  // Refusal is the starting point: a missing device, a change already in progress, a missing
  // version or a caught exception all end in the failure part below.
  bool refused = true;
  try {
    // While a confirmed package is on its way, VPChangeVariables still describes that change. A
    // second one is refused here so that it cannot overwrite those values.
    if (core && headset && headset->device && !vp.isVPChangeInProgress.load()) {
      const auto updates = core->agentUpdates();
      const auto key = core->getProductKey(headset);
      const std::string value = voicePrompt.FeatureValue;
      // A package known locally comes first, and its version is read from its path. Only when
      // there is none is the cloud asked.
      const auto path = updates ? updates->getVoicePromptVersion(key, utility::conversions::to_string_t(value),
                                                                 headset->device->firmwareVersion, true)
                                : std::string();
      log(kLogInfo, ctx, "VP Filepath: " + path);
      std::string compatible;
      if (!path.empty()) {
        compatible = StringUtil::getFWversionfromFilePath(path);
        log(kLogInfo, ctx, "VP version compatible with FW : (local check) " + compatible);
      } else {
        log(kLogInfo, ctx, "Headset name : " + headset->device->deviceName + " VP FeatureValue : " + value);
        compatible = GetCompatibleVPversionFromServer(headset, value);
      }
      // Without a version, a device that supports voice prompts is refused, and the UI hears of it
      // only when the user made the choice. A device without that support goes on with an empty
      // version, because SetVoicePromptLanguage first tries to write its setting directly.
      if (compatible.empty() && headset->device->isVoicePromptSupported) {
        if (source == UserChange && voicePrompt.preference == Preference::User) {
          core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_VP_VERSION_NOT_FOUND, 0, 0, "");
        }
        log(kLogWarn, ctx, "Voice Prompt version for device FW could not be retrieved.");
      } else {
        // Clears what an earlier change left behind, so it must come before the fields are filled.
        // The values outlive this call: config_VPupdate reads them after the UI has confirmed.
        vp.reset();
        vp.compatibleVPVersionForFw = compatible;
        // The lookup name is the product key, "_VP_" and the setting's value: key P1 with value V
        // asks for "P1_VP_V".
        vp.applicableVPOnlyVersion =
            updates ? updates->getNewVersion(utility::conversions::to_string_t(key + "_VP_" + value)) : std::string();
        log(kLogInfo, ctx,
            "onlyVpVersionavailable: " + vp.applicableVPOnlyVersion + "VP feature name" + voicePrompt.FeatureName);
        vp.deviceID = headset->device->deviceId;
        vp.configSource = source;
        vp.selectedlanguage = value;
        vp.vpPreference = static_cast<std::int32_t>(voicePrompt.preference);
        vp.vpFeatureName = voicePrompt.FeatureName;
        refused = m_deviceHub ? SetVoicePromptLanguage(vp, headset, core->getProductKey(headset)) : false;
      }
    }
    if (!refused) return;
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  // A reset does not name the failure, but the record is still emptied below.
  if (source != Reset) {
    // The prefix appears only once, however many features fail: "Unable_To_Set : A" becomes
    // "Unable_To_Set : A,B" when B fails next. failedNames depends on this form.
    if (reasons.find(kUnableToSet) != std::string::npos) {
      reasons += "," + voicePrompt.FeatureName;
    } else {
      reasons += std::string(kUnableToSet) + " : " + voicePrompt.FeatureName;
    }
  }
  voicePrompt.FeatureName.clear();
  voicePrompt.FeatureValue.clear();
}

// Asks the cloud for the prompt version that suits the device's firmware. An absent client and a
// caught std::system_error both come back as an empty text, which the caller treats as "no version
// found".
std::string AgentConfigFlows::GetCompatibleVPversionFromServer(const std::shared_ptr<CHeadsetInfo>& headset,
                                                               const std::string& featureValue) {
  constexpr const char* ctx = "AgentCore::GetCompatibleVPversionFromServer";
  std::string version;
  const auto core = agent();
  const auto client = core ? core->cloudClient() : nullptr;
  if (!client || !headset || !headset->device) return version;
  try {
    const auto& device = *headset->device;
    log(kLogInfo, ctx,
        "Required VP : " + featureValue + " headset Name : " + device.deviceName +
            "  HS Version : " + device.firmwareVersion);
    // The cloud is asked by language code, so the setting's value is translated first.
    version =
        client->RequestVoicePromptVersion(getVPLanguageCode(featureValue), device.deviceName, device.firmwareVersion);
    log(kLogInfo, ctx, "compatibleversionServer: " + version);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
  return version;
}

// A package that cannot be checked or is damaged fails the change: the device keeps its
// language and the pipeline names the feature among the failures. An empty package
// path is looked at before the check, so that a device without a suitable package is
// reported as such.
bool AgentConfigFlows::SetVoicePromptLanguage(Voice_Prompt_Config& config, const std::shared_ptr<CHeadsetInfo>& headset,
                                              const std::string& productKey) {
  constexpr const char* ctx = "AgentCore::SetVoicePromptLanguage";
  const auto core = agent();
  // Tying the hub to the agent lets the one check below cover both; core is used without another
  // test from there on.
  const auto hub = core ? m_deviceHub : nullptr;
  if (!headset || !headset->device || !hub) return true;
  // These are copies on purpose: config.compatibleVPVersionForFw may be cleared further down,
  // while the package lookup after it still needs the version.
  const std::string compatible = config.compatibleVPVersionForFw;
  const std::string vpOnly = config.applicableVPOnlyVersion;
  const std::string language = config.selectedlanguage;
  const auto& serial = headset->device->serialNo;
  log(kLogInfo, ctx, "Vp component is present on the device");
  // Here the language is an ordinary setting. A successful write completes the change without any
  // version check or package.
  if (!headset->device->isVoicePromptSupported) {
    if (hub->setDeviceFeature(headset, config.vpFeatureName, language) == 0) {
      core->handleFwEventsCallback(kEvtVpConfigSuccess, "", 0, serial);
      log(kLogInfo, ctx, "Vp change success");
      return false;
    }
  }
  const auto code = getVPLanguageCode(language);
  std::string onDevice;
  // The direct write needs two things: the hub knows which version of this language is on the
  // device, and the comparison does not find that version too old for the firmware. If either is
  // missing, a package is looked for.
  if (hub->getVoicePromptVersion(serial, code, onDevice) && !StringUtil::CompareVersion(compatible, onDevice)) {
    if (hub->setDeviceFeature(headset, config.vpFeatureName, language) != 0) {
      core->handleFwEventsCallback(kEvtVpConfigFailed, "", 0, serial);
      log(kLogInfo, ctx, "Vp change failed");
      // True means refused, so the pipeline names the feature as failed in addition to the event
      // raised here.
      return true;
    }
    core->handleFwEventsCallback(kEvtVpConfigSuccess, "", 0, serial);
    log(kLogInfo, ctx, "Vp change success");
    return false;
  }
  log(kLogInfo, ctx, "applicableVPOnlyVersion : " + vpOnly);
  log(kLogInfo, ctx, "compatibleVPVersionForFw : " + compatible);
  if (StringUtil::CompareVersion(vpOnly, compatible)) {
    log(kLogInfo, ctx, "Vp change failed");
    config.compatibleVPVersionForFw.clear();
  }
  const auto updates = core->agentUpdates();
  // This lookup passes the language code and the version wanted, whereas ChangeVoicePromptLanguage
  // passes the setting's value and the firmware version. The path found is kept in config for the
  // later update.
  config.componentFilePath =
      updates ? updates->getVoicePromptVersion(core->getProductKey(headset), utility::conversions::to_string_t(code),
                                               compatible, false)
              : std::string();
  const auto tag = "VP_" + code;
  if (config.componentFilePath.empty()) {
    log(kLogInfo, ctx, " vpInfo.componentFilePath is empty ");
    // Only a choice the user made raises the event. For other sources the change is refused
    // without it, and the reasons text is the only trace for the pipeline.
    if (config.configSource == UserChange && config.vpPreference == static_cast<std::int32_t>(Preference::User)) {
      core->handleFwEventsCallback(kEvtVpNotAvailable, "", 0, serial);
    }
    return true;
  }
  if (!ValidateVoicePromptLanguageFWFiles(config.componentFilePath, tag, productKey)) {
    core->handleFwEventsCallback(kEvtVpHashMismatch, "", 0, serial);
    return true;
  }
  config.applicableVPOnlyVersion.clear();
  log(kLogInfo, ctx, " vpInfo.componentFilePath : " + config.componentFilePath);
  // The language has not been written at this point. False only says that the change was not
  // refused; it now waits for the confirmation that config_VPupdate handles. The number sent is 1
  // for a user's change and 0 for any other source.
  core->handleFwEventsCallback(kEvtVpDownloadConfirm, "", config.configSource == UserChange ? 1 : 0, serial);
  return false;
}

// Checks the folder that holds the package, not the single file: "/a/b/vp.bin" gives "/a/b". A
// path without a slash is used whole. True is returned only when the validator accepts the folder.
bool AgentConfigFlows::ValidateVoicePromptLanguageFWFiles(const std::string& path, const std::string& tag,
                                                          const std::string& productKey) {
  constexpr const char* ctx = "AgentCore::ValidateVoicePromptLanguageFWFiles";
  const auto cut = path.find_last_of('/');
  const auto folder = cut == std::string::npos ? path : path.substr(0, cut);
  log(kLogInfo, ctx, "absoluteVpFolderPath : " + folder);
  const auto core = agent();
  const auto updates = core ? core->agentUpdates() : nullptr;
  const auto details =
      updates ? updates->getUpdateDetails(utility::conversions::to_string_t(productKey)) : web::json::value::null();
  std::shared_ptr<IValidatePackage> validator;
  // If the factory throws, the validator stays null and the package is treated like one that
  // failed the check.
  try {
    validator = ConfStoreFactory::getValidatePackage();
  } catch (const std::exception& e) {
    log(kLogError, ctx, e.what());
  }
  std::string text = tag;
  if (validator && validator->ValidatePackage(folder, details, utility::conversions::to_string_t(productKey), text)) {
    return true;
  }
  log(kLogError, ctx, "Hash validation failed for Voice Prompt : " + folder);
  return false;
}

// Runs once the UI has confirmed the download: finds the device, drops its pending update marks
// and hands the package to the hub. Path, language and version come from VPChangeVariables, so
// SetVoicePromptLanguage must have filled them before.
void AgentConfigFlows::config_VPupdate(const web::json::value& request) {
  constexpr const char* ctx = "AgentCore::config_VPupdate";
  const auto core = agent();
  if (!core) return;
  auto& vp = VPChangeVariables;
  try {
    // Set before anything else, so that ChangeVoicePromptLanguage refuses further changes while
    // this one runs. It is cleared again if the device is not found, and by handleVPConfigSuccess.
    vp.isVPChangeInProgress.store(true);
    const auto deviceId = confirmedDeviceId(request);
    const auto listed = core->FindDeviceFromDeviceID(deviceId);
    if (!listed || !listed->device) {
      // The confirmed device went away meanwhile: nothing is in progress.
      log(kLogWarn, ctx, "No headset found for the confirmed voice-prompt update: " + deviceId);
      vp.isVPChangeInProgress.store(false);
      return;
    }
    if (const auto updates = core->updateFlows()) updates->forgetBgOTAUpdate(listed->device->deviceId);
    auto headset = listed;
    // The pending versions are cleared on a clone, because the listed entry is shared. If both are
    // empty already, neither the clone nor the UI refresh is needed.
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
    // The device's components with the package each takes: the hub asks only the components
    // named here whether they can take the update now, and all of them when none is.
    if (const auto updates = core->updateFlows()) {
      update.options = updates->getProductPackageNameMapFromHS(headset, kVpUpdateKind);
    }
    update.currentVpVersion =
        vp.compatibleVPVersionForFw.empty() ? vp.applicableVPOnlyVersion : vp.compatibleVPVersionForFw;
    update.serialNo = headset->device->serialNo;
    update.deviceId = headset->device->deviceId;
    if (const auto hub = m_deviceHub) {
      int result = 0;
      hub->startDeviceUpdate(headset->device, kVpUpdateKind, update, result);
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

// Completes a change after the device has reported success: stores the language, rebuilds the
// configs, publishes the headset, reports it to the cloud, releases the progress flag and shows
// the result in the UI.
void AgentConfigFlows::handleVPConfigSuccess(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::handleVPConfigSuccess";
  const auto core = agent();
  if (!core || !msg) return;
  const auto listed = core->FindDeviceFromDeviceID(msg->mDeviceID);
  if (!listed || !listed->device) return;
  try {
    log(kLogInfo, ctx, "MSG_AA_VP_CONFIG_SUCCESS");
    auto headset = listed->clone();
    // Data holds the language code and not the setting's value; it is translated back further down
    // for the UI.
    headset->device->VpLanguage = msg->Data;
    // The clone is brought up to date before it is published and before its configs are rebuilt.
    if (const auto hub = m_deviceHub) hub->refreshVoicePromptState(headset);
    auto records = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
    AddPrefernceInConfiguration(records, headset);
    headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(records);
    core->replaceListed(headset);
    sendDeviceConnectEvent(headset);
    if (const auto updates = core->updateFlows()) updates->forgetBgOTAUpdate(headset->device->deviceId);
    if (!headset->deviceNewFwVersion.empty() || !headset->newVpVersion.empty()) {
      // The headset was already handed to the list above, so the pending versions are cleared on a
      // further clone instead of on the published entry.
      auto cleared = headset->clone();
      cleared->deviceNewFwVersion.clear();
      cleared->newVpVersion.clear();
      core->replaceListed(cleared);
      headset = cleared;
    }
    VPChangeVariables.isVPChangeInProgress.store(false);
    bool firmwareUpdateRuns = false;
    {
      // The lock covers just the look at the current update. It is released before the UI
      // callbacks, so they do not run with the mutex held.
      std::lock_guard lock(m_updates->mutex);
      firmwareUpdateRuns = m_updates->current.has_value();
    }
    // While a firmware update is running, the UI gets neither the language notice nor the refresh
    // from here; the stored data and the cloud report above are not affected.
    if (!firmwareUpdateRuns) {
      auto data = web::json::value::object();
      data["DeviceID"] = web::json::value::string(utility::conversions::to_string_t(headset->device->deviceId));
      // The UI expects the setting's value key, so the code is combined with the feature name kept
      // since the change began. VPChangeVariables must therefore still describe this change. The
      // field is empty if no table row fits.
      data["VPLanguage"] = web::json::value::string(utility::conversions::to_string_t(
          getVPFeatureValueForChip(headset->device->VpLanguage, VPChangeVariables.vpFeatureName)));
      const auto text = utility::conversions::to_utf8string(data.serialize());
      log(kLogInfo, ctx, "VP change data" + text);
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_VP_LANGUAGE_CHANGED, 0, 0, text);
      core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
