// The whole-configuration pipeline: what to write to a device, the write through the
// component that owns the device's settings, and the device's answer folded back into
// the headset record.
#include <new>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_utf8string;

constexpr const char* kBusyLight = "Busy_Light_Trennic";
constexpr const char* kBusyLightLevel = "Busy_Light_Integration_Level_Trennic";
constexpr const char* kSidetone = "Sidetone";
constexpr const char* kVoicePromptLanguage = "Voice_Prompt_Language";
constexpr const char* kMobileCallTransfer = "Mobile_Call_Transfer_Trennic";
// The last firmware on which a failed mobile call transfer setting is expected.
constexpr const char* kMobileCallTransferLastFailingFirmware = "2.0.6";

bool sameValue(const utility::string_t& a, const utility::string_t& b) {
  return StringUtil::stringcasecmp(a.c_str(), b.c_str()) == 0;
}

bool isBusyLight(const utility::string_t& name) { return name == kBusyLight || name == kBusyLightLevel; }

}  // namespace

std::vector<DeviceConfiguration> AgentConfigFlows::configsOf(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (!headset || headset->configs.empty()) return {};
  const auto parsed = StringUtil::parseStringInJson(headset->configs);
  if (parsed.is_null()) return {};
  return DeviceConfiguration::ConvertJsonInConfiguration(parsed);
}

void AgentConfigFlows::storeConfigs(const std::shared_ptr<CHeadsetInfo>& headset,
                                    std::vector<DeviceConfiguration> records) {
  headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(records);
}

int AgentConfigFlows::applyToListed(const std::shared_ptr<CHeadsetInfo>& entry, ConfigApplySource source) {
  if (!entry) return HandleDeviceConfigForDevice(nullptr, source);
  auto copy = entry->clone();
  const int status = HandleDeviceConfigForDevice(copy, source);
  commit(copy);
  return status;
}

int AgentConfigFlows::HandleDeviceConfigForDevice(std::shared_ptr<CHeadsetInfo> headset, ConfigApplySource source) {
  constexpr const char* ctx = "AgentCore::HandleDeviceConfigForDevice";
  const auto core = agent();
  int status = ConfigNotWritten;
  if (!core) return status;
  DeviceConfiguration voicePrompt;
  struct RunScope {
    std::optional<std::vector<DeviceConfiguration>>& stored;
    ~RunScope() { stored.reset(); }
  } scope{m_storedForRun};
  try {
    if (!headset || !headset->device || headset->device->m_deviceState == 3 || core->checkDeviceInConfigList(headset)) {
      log(kLogInfo, ctx, " Returning ");
      return status;
    }
    log(kLogInfo, ctx, " Entered for device " + headset->displayName);
    m_storedForRun = core->getConfigurationsForDevice(headset);
    const auto key = core->getProductKey(headset);
    log(kLogInfo, ctx, " product: " + key);
    const auto names = m_agentConfig ? m_agentConfig->GetProductFeatures(key) : std::vector<std::string>();
    if (headset->configs.empty()) getDeviceConfigDetail(headset, names, false);
    auto fresh = getNewConfigurationForDevice(names, headset);
    if (names.empty()) {
      log(kLogInfo, ctx, " Device Doesn't support configuration / There are no new configuration");
      return status;
    }
    auto current = configsOf(headset);
    if (!CompareNewAndCurrentConfiguration(headset, fresh, current, voicePrompt, source)) return status;
    if (checkConfigWithheld(headset, fresh, source)) return ConfigWithheld;
    if (headset->ifwAdapter == 1 && source == TenantConfig && core->getCallControlAppState()) {
      log(kLogInfo, ctx, " CC TenantPreference Setting cannot be applyed : device or SDK appstate is in use ");
      return status;
    }
    const auto answer = sendConfigToDevice(headset, fresh, source);
    std::string reasons;
    if (!answer.empty()) {
      const auto info = IPC_ConfigurationSetInfo::ConvertJsonString(answer);
      reasons = info.Reason;
      const auto answered = CHeadsetInfo::ConvertJsonToHeadSetInfo(info.HeadSet);
      if (!voicePrompt.FeatureName.empty()) ChangeVoicePromptLanguage(voicePrompt, headset, source, reasons);
      if (voicePrompt.FeatureName.empty()) MergeConfigAndPreferences(headset, answered, current);
      log(kLogInfo, ctx, " SetDeviceconfig successful. Reasons :" + reasons);
    } else {
      core->FillSetErrorReason(fresh, reasons);
    }
    if (hasBusyLightFeature(fresh)) {
      log(kLogInfo, ctx, "Busy light change found in  new config");
      ApplyBusyLight(headset, "", "");
    }
    refreshVideoDeviceConfig(headset, names);
    const auto store = core->confStore();
    const auto reasonList = store ? store->getReasonList(reasons) : std::vector<web::json::value>();
    if (m_tenantConfig && m_tenantConfig->hasTenantConfig(key)) {
      SendDeviceConfigUpdateStatus(key, headset->device->deviceId, reasonList);
    }
    status = reasons.empty() ? ConfigWritten : ConfigWrittenWithFailures;
    if (status == ConfigWrittenWithFailures && (source == Reset || source == UserChange) &&
        reasons.find(kMobileCallTransfer) != std::string::npos &&
        !StringUtil::CompareVersion(headset->device->firmwareVersion, kMobileCallTransferLastFailingFirmware)) {
      log(kLogInfo, ctx,
          " Ignoring config failed, Mobile_Call_Transfer_Trennic feature failed in FW versions below 2.0.7");
      status = ConfigWritten;
    }
    if (source == UserChange) {
      SaveUserSetFeaturesToFile(reasons, headset, fresh);
      if (!reasons.empty() && reasons.find(kVoicePromptLanguage) != std::string::npos) {
        log(kLogInfo, ctx, " Ignoring config failed and VP failed is shown");
        status = ConfigWritten;
      }
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return status;
}

bool AgentConfigFlows::getDeviceConfigDetail(const std::shared_ptr<CHeadsetInfo>& headset,
                                             const std::vector<std::string>& names, bool addPreferences) {
  constexpr const char* ctx = "AgentCore::getDeviceConfigDetail";
  const auto core = agent();
  if (!core || !headset || !headset->device || headset->IsDeviceSupported != 0 || names.empty()) return false;
  try {
    std::string text;
    const auto callControl = core->callControl();
    if (core->isCallControlProduct(headset) && callControl) {
      text = callControl->getDeviceConfigurations(headset->device->deviceId, names);
    } else if (const auto hub = m_deviceHub) {
      text = hub->readDeviceConfiguration(headset, names);
    }
    auto records = text.empty() ? std::vector<DeviceConfiguration>()
                                : DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(text));
    if (records.empty()) return false;
    if (addPreferences) AddPrefernceInConfiguration(records, headset);
    storeConfigs(headset, std::move(records));
    log(kLogInfo, ctx, "Device Config : " + headset->configs);
    return true;
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

void AgentConfigFlows::SendDeviceConfigUpdateStatus(const std::string& productKey, const std::string& deviceId,
                                                    const std::vector<web::json::value>& reasons) {
  constexpr const char* ctx = "AgentCore::SendDeviceConfigUpdateStatus";
  const auto core = agent();
  if (!core) return;
  const auto client = core->cloudClient();
  if (!client) return;
  try {
    auto body = web::json::value::object();
    body["DeviceID"] = web::json::value::string(deviceId);
    body["Status"] = web::json::value::string(reasons.empty() ? "Success" : "Failed");
    body["UploadID"] = web::json::value::number(m_tenantConfig ? m_tenantConfig->getUploadId(productKey) : 0);
    body["UpdateSchedulerID"] =
        web::json::value::number(m_tenantConfig ? m_tenantConfig->getUpdateSchedulerId(productKey) : 0);
    body["Reason"] = web::json::value::array(reasons);
    client->SendRequest(kRequestConfigUpdateAck, to_utf8string(body.serialize()));
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentConfigFlows::HandleDeviceConfig() {
  const auto core = agent();
  if (!core) return;
  try {
    for (const auto& entry : core->getHeadsetList()) {
      const int status = applyToListed(entry, TenantConfig);
      if (status == ConfigWritten || status == ConfigWrittenWithFailures) {
        sendDeviceConnectEvent(entry && entry->device ? core->FindDeviceFromDeviceID(entry->device->deviceId) : entry);
      }
    }
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::HandleDeviceConfig", e.what());
    return;
  }
  core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
  if (core->ccConnState() == CC_Connected) applyCCConfig(TenantConfig);
}

void AgentConfigFlows::applyDeviceSettings(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core || !msg) return;
  const auto entry = core->FindDeviceFromDeviceID(msg->Data);
  if (!entry) {
    log(kLogInfo, "AgentCore::applyDeviceSettings", " Headset is empty");
    return;
  }
  auto headset = entry->clone();
  const auto key = core->getProductKey(headset);
  if (core->cloudClient()) {
    headset->configs.clear();
    HandleDeviceConfigForDevice(headset, DeviceRequest);
  } else {
    getDeviceConfigDetail(headset, m_agentConfig ? m_agentConfig->GetProductFeatures(key) : std::vector<std::string>(),
                          false);
  }
  if (!headset->configs.empty() && m_agentConfig) {
    headset->configs = m_agentConfig->filterConfigText(StringUtil::parseStringInJson(headset->configs), key);
  }
  commit(headset);
  ApplyHSSoftphoneFeatures(0);
  core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
}

// --- merge and change detection ---

std::vector<DeviceConfiguration> AgentConfigFlows::storedConfigurations(const std::shared_ptr<CHeadsetInfo>& headset) {
  if (m_storedForRun) return *m_storedForRun;
  const auto core = agent();
  return core ? core->getConfigurationsForDevice(headset) : std::vector<DeviceConfiguration>();
}

std::vector<DeviceConfiguration> AgentConfigFlows::getNewConfigurationForDevice(
    const std::vector<std::string>& names, const std::shared_ptr<CHeadsetInfo>& headset) {
  constexpr const char* ctx = "AgentCore::getNewConfigurationForDevice";
  std::vector<DeviceConfiguration> result;
  const auto core = agent();
  if (!core) return result;
  try {
    const auto stored = storedConfigurations(headset);
    if (stored.empty()) {
      for (const auto& name : names) {
        DeviceConfiguration record;
        record.FeatureName = name;
        result.push_back(std::move(record));
      }
      return result;
    }
    log(kLogDebug, ctx, "Prefered configuration vector size" + std::to_string(stored.size()));
    result = stored;
    std::vector<bool> matched(stored.size(), false);
    for (const auto& name : names) {
      bool found = false;
      for (std::size_t i = 0; i < stored.size() && !found; ++i) {
        if (!matched[i] && stored[i].FeatureName == name) matched[i] = found = true;
      }
      if (!found) {
        DeviceConfiguration record;
        record.FeatureName = name;
        result.push_back(std::move(record));
      }
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return result;
}

void AgentConfigFlows::AddPrefernceInConfiguration(std::vector<DeviceConfiguration>& records,
                                                   const std::shared_ptr<CHeadsetInfo>& headset) {
  const auto core = agent();
  if (!core) return;
  try {
    const auto stored = storedConfigurations(headset);
    std::vector<bool> used(stored.size(), false);
    for (auto& record : records) {
      for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!used[i] && stored[i].FeatureName == record.FeatureName) {
          record.preference = stored[i].preference;
          used[i] = true;
          break;
        }
      }
    }
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::AddPrefernceInConfiguration", e.what());
  }
}

bool AgentConfigFlows::CompareNewAndCurrentConfiguration(const std::shared_ptr<CHeadsetInfo>& headset,
                                                         std::vector<DeviceConfiguration>& fresh,
                                                         std::vector<DeviceConfiguration>& current,
                                                         DeviceConfiguration& voicePrompt, ConfigApplySource source) {
  constexpr const char* ctx = "AgentCore::CompareNewAndCurrentConfiguration";
  bool changed = false;
  try {
    for (auto& c : current) {
      for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (fresh[i].FeatureName == c.FeatureName) {
          ChangeinConfig(fresh, i, c, voicePrompt, changed, source);
          break;
        }
      }
    }
    if (!changed) {
      log(kLogInfo, ctx, " New and current Config of device are same ");
      storeConfigs(headset, current);
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return changed;
}

bool AgentConfigFlows::ChangeinConfig(std::vector<DeviceConfiguration>& fresh, std::size_t index,
                                      DeviceConfiguration& current, DeviceConfiguration& voicePrompt, bool& changed,
                                      ConfigApplySource source) {
  auto& n = fresh[index];
  n.Options = current.Options;
  if (isBusyLight(n.FeatureName)) {
    log(kLogDebug, "AgentCore::ChangeinConfig", "Always allow busylight config " + n.FeatureName);
    changed = true;
    return false;
  }
  if (!n.FeatureValue.empty() && !sameValue(n.FeatureValue, current.FeatureValue)) {
    changed = true;
    if (n.FeatureName.find(kVoicePromptLanguage) != std::string::npos) {
      voicePrompt.FeatureName = n.FeatureName;
      voicePrompt.FeatureValue = n.FeatureValue;
      voicePrompt.preference = n.preference;
    }
    return false;
  }
  const auto core = agent();
  const auto helper = core ? m_dataHelper : nullptr;
  const Preference kept = n.preference;
  const bool a = n.preference == Preference::Tenant && current.MMIlockState == LockState::Unlocked;
  const bool b =
      n.FeatureValue.empty() && (current.lockState == LockState::Locked || current.MMIlockState == LockState::Locked);
  const bool d =
      n.FeatureValue.empty() && source == UserChange && !(helper && helper->isUserPreferenceFeature(n.FeatureName));
  bool erased = false;
  if (helper && helper->isAlwaysAppliedFeature(current.FeatureName, current.FeatureValue)) {
    changed = true;
  } else if (current.preference != n.preference && (current.preference != Preference::User || source != UserChange)) {
    changed = true;
  } else if ((a || b) && !d) {
    changed = true;
  } else {
    fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(index));
    erased = true;
  }
  current.preference = kept;
  return erased;
}

void AgentConfigFlows::MergeConfigAndPreferences(const std::shared_ptr<CHeadsetInfo>& headset,
                                                 const std::shared_ptr<CHeadsetInfo>& answered,
                                                 std::vector<DeviceConfiguration>& current) {
  if (!headset || !headset->device || !answered) return;
  try {
    if (answered->device) {
      headset->device->BtName = answered->device->BtName;
      headset->device->VpLanguage = answered->device->VpLanguage;
      headset->device->VpVersion = answered->device->VpVersion;
    }
    headset->configs = answered->configs;
    current = configsOf(headset);
    AddPrefernceInConfiguration(current, headset);
    storeConfigs(headset, current);
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::MergeConfigAndPreferences", e.what());
  }
}

// --- routing ---

std::string AgentConfigFlows::sendConfigToDevice(const std::shared_ptr<CHeadsetInfo>& headset,
                                                 std::vector<DeviceConfiguration> records, ConfigApplySource source) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return {};
  const auto text = DeviceConfiguration::ConvertConfigVectorToJsonString(records);
  const auto callControl = core->callControl();
  if (core->isCallControlProduct(headset) && callControl) {
    return callControl->writeCCConfiguration(headset, text, source);
  }
  if (headset->IsDeviceSupported != 0) return {};
  const auto hub = m_deviceHub;
  return hub ? hub->writeDeviceConfiguration(headset, text, source) : std::string();
}

bool AgentConfigFlows::checkConfigWithheld(const std::shared_ptr<CHeadsetInfo>& headset,
                                           const std::vector<DeviceConfiguration>& records, ConfigApplySource source) {
  const auto core = agent();
  if (!core) return false;
  int code = records.size() == 1 && records.front().FeatureName.find(kSidetone) != std::string::npos
                 ? 0
                 : core->getDeviceConfigSupport(headset);
  if (code == 2) {
    auto changed = records;
    const bool withheld = m_userConfig && m_userConfig->isConfigChangeWithheld(
                                              StringUtil::parseStringInJson(headset->configs),
                                              web::json::value::array(DeviceConfiguration::toJSON(changed)));
    if (!withheld) code = 0;
  }
  if (code == 0) return false;
  if (source == UserChange) core->notifyConfigResult(code);
  return true;
}

bool AgentConfigFlows::hasBusyLightFeature(const std::vector<DeviceConfiguration>& records) {
  for (const auto& r : records) {
    if (isBusyLight(r.FeatureName)) return true;
  }
  return false;
}

std::shared_ptr<CHeadsetInfo> AgentConfigFlows::getBusylightAccessory() {
  const auto core = agent();
  if (!core) return nullptr;
  for (const auto& h : core->getHeadsetList()) {
    const auto name = StringUtil::changeHSNametoUSBuserfriendlyname(core->getProductKey(h), " ", '_');
    if (name.find(kBusylightModelKey) != std::string::npos) return h;
  }
  return nullptr;
}

}  // namespace ulvor::ulvorlink
