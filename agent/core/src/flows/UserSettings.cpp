// The user's settings: a saved set of changes, a reset, one feature applied from the
// UI, a setting changed on the device itself, and the write of one feature.
#include <new>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/IFlowCore.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_utf8string;

constexpr const char* kFailurePrefix = "Unable_To_Set";
constexpr const char* kBoostCharge = "Boost_Charge";
constexpr const char* kClearPairing = "Clear_Pairing_MMI_Duplex_BT";
constexpr const char* kPairingListHandling = "Pairing_List_Handling_Duplex_BT";
constexpr const char* kFactoryResets[] = {"Factory_Reset_Hestrel", "Factory_Reset_Dunmarl"};
// A changed value the device reports for a feature it does not offer now.
constexpr const char* kNotAvailable = "NA";

// Values are matched through StringUtil::stringcasecmp, so a saved value that differs from the
// current one in letter case alone does not count as a change.
bool sameValue(const utility::string_t& a, const utility::string_t& b) {
  return StringUtil::stringcasecmp(a.c_str(), b.c_str()) == 0;
}

// The failed feature names of a reasons text: what follows the first failure prefix and
// its separator, split at commas.
std::vector<std::string> failedNames(const std::string& reasons) {
  // A text without the prefix gives an empty list, which SaveUserSetFeaturesToFile takes as
  // "nothing failed".
  const auto at = reasons.find(kFailurePrefix);
  if (at == std::string::npos) return {};
  // The 3 is the length of the " : " that ChangeVoicePromptLanguage puts after the prefix. In
  // "Unable_To_Set : A,B" the prefix is found at 0 and is 13 characters long, so the names start
  // at 16 and the split gives A and B. Another separator length on either side would cut into the
  // first name.
  const auto start = at + std::string_view(kFailurePrefix).size() + 3;
  // substr throws when its start lies beyond the end, so a text that stops right after the prefix
  // is answered here.
  if (start > reasons.size()) return {};
  return StringUtil::split(reasons.substr(start), ',');
}

}  // namespace

// Publishes a worked-on clone. The flows change a clone of the entry and hand it in here, so the
// shared entry is not seen half changed.
void AgentConfigFlows::commit(const std::shared_ptr<CHeadsetInfo>& copy) {
  const auto core = agent();
  if (!core || !copy || !copy->device) return;
  // The call-control settings record is the module's, in none of the agent's lists: its
  // settings go back into that record.
  const auto callControl = copy->device->deviceId == kAgentSettingsProduct ? core->callControl() : nullptr;
  // Only the configs text goes back into the call-control record; whatever else changed on the
  // copy is dropped. When there is no record, or the copy is the record itself, the copy takes the
  // ordinary way through replaceListed.
  if (const auto record = callControl ? callControl->getSettingsHeadset() : nullptr; record && record != copy) {
    record->configs = copy->configs;
    return;
  }
  core->replaceListed(copy);
}

// Turns the status of HandleDeviceConfigForDevice into the UI's answer and, when something was
// written, a cloud report. A status other than the three named ones is passed over in silence.
void AgentConfigFlows::answerBySaveStatus(int status, const std::shared_ptr<CHeadsetInfo>& headset,
                                          bool refreshOnNothing) {
  const auto core = agent();
  if (!core) return;
  switch (status) {
    // Nothing to write still counts as saved for the user. The cloud is not told, as no setting
    // changed; the UI is refreshed only on request, which the reset makes and the save does not.
    case ConfigNotWritten:
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED);
      if (refreshOnNothing) core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
      break;
    case ConfigWritten:
    // A partly failed write shares this branch because some settings did change: the UI must
    // redraw and the cloud must hear of it, though the user is told that the set was not saved.
    case ConfigWrittenWithFailures:
      core->notifyUI(status == ConfigWritten ? UIMessageID::MSG_IPC_UI_CB_CONFIG_SAVED
                                             : UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED);
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
      sendConfigChangeEventToServer(headset);
      break;
    default: break;
  }
}

// Saves a set of changes from the UI: filter it down to real differences, run the pipeline with
// UserChange, publish the clone, then answer the UI. An unknown device is answered with "not
// saved".
void AgentConfigFlows::saveChangedConfig(const std::string& deviceId, const std::string& changedConfigs) {
  constexpr const char* ctx = "AgentCore::saveChangedConfig";
  const auto core = agent();
  if (!core) return;
  try {
    const auto entry = core->FindDeviceFromDeviceID(deviceId);
    if (!entry) {
      log(kLogInfo, ctx, "Device not in List ");
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED);
      return;
    }
    auto headset = entry->clone();
    const auto changed = SaveConfigSetByUserConfigForDevice(headset, StringUtil::parseStringInJson(changedConfigs));
    // Stays at this value when the set holds no difference, so the pipeline and the commit are
    // skipped and answerBySaveStatus still reports the set as saved.
    int status = ConfigNotWritten;
    if (!changed.empty()) {
      status = HandleDeviceConfigForDevice(headset, UserChange);
      commit(headset);
      // The set was handed to m_userConfig while it was being compared above. It is committed only
      // after the pipeline has returned, so an exception on the way leaves it uncommitted.
      if (m_userConfig) m_userConfig->commitUserConfig();
    }
    answerBySaveStatus(status, headset, false);
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Returns the records of the set whose value differs from the headset's current one, and hands the
// same records to m_userConfig. The headset itself is not changed here; the pipeline does that
// afterwards.
std::vector<DeviceConfiguration> AgentConfigFlows::SaveConfigSetByUserConfigForDevice(
    const std::shared_ptr<CHeadsetInfo>& headset, const web::json::value& set) {
  constexpr const char* ctx = "AgentCore::SaveConfigSetByUserConfigForDevice";
  std::vector<DeviceConfiguration> result;
  const auto core = agent();
  if (!core || !headset || !headset->device) return result;
  try {
    const auto records = DeviceConfiguration::ConvertJsonInConfiguration(set);
    auto current = configsOf(headset);
    for (const auto& r : records) {
      const auto same = std::find_if(current.begin(), current.end(),
                                     [&](const DeviceConfiguration& c) { return c.FeatureName == r.FeatureName; });
      // A feature the headset does not list now is ignored, so a set cannot add features to a
      // device.
      if (same == current.end()) continue;
      // Boost_Charge is matched like the rest but is never passed on as a change, whatever its
      // value.
      if (!sameValue(r.FeatureValue, same->FeatureValue) && r.FeatureName != kBoostCharge) result.push_back(r);
      // Taking the matched record out lets it answer only one entry of the set. With A=1 as the
      // one current record and a set of A=2 and A=3, A=2 is returned and A=3 finds no partner.
      current.erase(same);
    }
    if (!result.empty() && m_userConfig) m_userConfig->saveUserConfigSet(result, headset->device->deviceId);
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return result;
}

// Keeps as lasting preferences those applied records that pass every filter: set by the user, on a
// product and for a feature that allow user preferences, and not named as failed in the reasons
// text.
void AgentConfigFlows::SaveUserSetFeaturesToFile(const std::string& reasons,
                                                 const std::shared_ptr<CHeadsetInfo>& headset,
                                                 const std::vector<DeviceConfiguration>& applied) {
  constexpr const char* ctx = "AgentCore::SaveUserSetFeaturesToFile";
  const auto core = agent();
  if (!core || !headset || !headset->device || !m_dataHelper || !m_userConfig) return;
  try {
    const auto failed = failedNames(reasons);
    const auto key = core->getProductKey(headset);
    std::vector<DeviceConfiguration> selected;
    for (const auto& r : applied) {
      if (r.preference != Preference::User || !m_dataHelper->isUserPreferenceProduct(key)) continue;
      // Names are compared exactly. With the reasons "Unable_To_Set : X" and X and Y applied, only
      // Y can be stored, so a value the device refused is not kept as a preference.
      if (std::find(failed.begin(), failed.end(), r.FeatureName) != failed.end()) continue;
      if (m_dataHelper->isUserPreferenceFeature(r.FeatureName)) selected.push_back(r);
    }
    // With nothing left, the stored preferences are not touched at all.
    if (selected.empty()) return;
    log(kLogInfo, ctx, "Saving successfully applied user preference into file");
    m_userConfig->saveUserPreferences(headset->device->deviceId, headset->device->deviceAddress, key,
                                      std::move(selected));
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Drops the stored user preferences, then runs the pipeline with Reset as the source on a clone
// and publishes it. configName is handed to m_userConfig unchanged; the pipeline run does not
// receive it.
void AgentConfigFlows::resetUserConfig(const std::string& deviceId, const utility::string_t& configName) {
  constexpr const char* ctx = "AgentCore::resetUserConfig";
  const auto core = agent();
  if (!core) return;
  try {
    const auto entry = core->FindDeviceFromDeviceID(deviceId);
    if (!entry) {
      log(kLogInfo, ctx, "Device not in List");
      core->notifyUI(UIMessageID::MSG_IPC_UI_CB_CONFIG_NOT_SAVED);
      return;
    }
    auto headset = entry->clone();
    const int code = core->getDeviceConfigSupport(headset);
    // Codes 0 and 2 both let a reset through, while applyConfig lets 2 through only under further
    // conditions. Any other code goes to the UI, and neither preferences nor device are touched.
    if (code != 0 && code != 2) {
      core->notifyConfigResult(code);
      return;
    }
    if (m_userConfig) {
      m_userConfig->resetUserPreferences(headset->device->deviceId, headset->device->deviceAddress,
                                         core->getProductKey(headset), to_utf8string(configName));
    }
    const int status = HandleDeviceConfigForDevice(headset, Reset);
    commit(headset);
    answerBySaveStatus(status, headset, true);
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Writes a single feature straight to the device, without the pipeline and without a clone, since
// the headset's stored configs are not edited here. The support code decides first whether the
// write may happen.
void AgentConfigFlows::applyConfig(const std::string& deviceId, const std::string& configName,
                                   const std::string& value) {
  constexpr const char* ctx = "AgentCore::applyConfig";
  const auto core = agent();
  if (!core) return;
  try {
    const auto headset = core->FindDeviceFromDeviceID(deviceId);
    if (!headset) return;
    int code = core->getDeviceConfigSupport(headset);
    // Code 2 is lifted in two cases: the feature is unmanaged and is not the clear-pairing one, or
    // the value is an object whose OpCode is LOCK or UNLOCK. So a managed feature with
    // {"OpCode":"LOCK"} goes through, while the same feature with any other OpCode is answered
    // with code 2.
    if (code == 2) {
      std::string opCode;
      const auto data = StringUtil::parseStringInJson(value);
      // The value need not be an object with an OpCode. Each check guards the next access, and
      // opCode simply stays empty when one of them fails.
      if (data.is_object() && data.has_field("OpCode") && data.at("OpCode").is_string()) {
        opCode = data.at("OpCode").as_string();
      }
      // Without m_agentConfig every feature counts as unmanaged.
      const bool unmanaged = !(m_agentConfig && m_agentConfig->isManagedFeature(configName));
      if ((unmanaged && configName != kClearPairing) || opCode == "LOCK" || opCode == "UNLOCK") code = 0;
    }
    if (code != 0) {
      core->notifyConfigResult(code);
      return;
    }
    ApplyFeatureOnDevice(headset, configName, value);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Returns the hub's result, where 0 means success, or -1 when the agent, the device or the hub is
// absent.
int AgentConfigFlows::ApplyFeatureOnDevice(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& feature,
                                           const std::string& value) {
  const auto core = agent();
  if (!core || !headset || !headset->device) return -1;
  // A factory reset also drops the stored user preferences of the device. This happens ahead of
  // the write and does not depend on its result.
  for (const char* reset : kFactoryResets) {
    if (feature == reset && m_userConfig) {
      m_userConfig->resetUserPreferences(headset->device->deviceId, headset->device->deviceAddress,
                                         core->getProductKey(headset), feature);
    }
  }
  const auto hub = m_deviceHub;
  const int result = hub ? hub->setDeviceFeature(headset, feature, value) : -1;
  // The UI gets a result of its own for the pairing list, with the number turned round: hub result
  // 0 is sent as 1, any other result as 0.
  if (feature == kPairingListHandling) {
    core->messageUICallback(UIMessageID::MSG_IPC_UI_CB_PAIRING_LIST_RESULT, result == 0 ? 1 : 0, 0, "");
  }
  core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
  return result;
}

// Takes a setting that was changed on the device itself, stores it as a user preference where
// product and feature allow that, and passes it to ApplyOnConfigChangeEvent, where a tenant value
// can still replace it.
void AgentConfigFlows::handleHardwareConfigChange(const std::string& settingJson, const std::string& deviceId) {
  constexpr const char* ctx = "AgentCore::handleHardwareConfigChange";
  const auto core = agent();
  if (!core) return;
  try {
    const auto headset = core->FindDeviceFromDeviceID(deviceId);
    if (settingJson.empty() || !headset || !headset->device) return;
    const auto changed = AppDeviceConfig::AppDeviceConfigFromJson(settingJson);
    if (changed.FeatureName.empty()) {
      log(kLogWarn, ctx, "Feature name is empty, DisplayName :  " + headset->displayName);
      return;
    }
    DeviceConfiguration record;
    // Assigns only the AppDeviceConfig part; the members that DeviceConfiguration adds keep their
    // default values.
    static_cast<AppDeviceConfig&>(record) = changed;
    const auto key = core->getProductKey(headset);
    if (m_dataHelper && m_userConfig && m_dataHelper->isUserPreferenceFeature(record.FeatureName) &&
        m_dataHelper->isUserPreferenceProduct(key)) {
      log(kLogWarn, ctx, "Saving user preference for setting change event");
      // Saved before getDependentSetting is called, so the preference holds the name and value
      // just as the device reported them.
      m_userConfig->saveUserPreferences(deviceId, headset->device->deviceAddress, key, {record});
    }
    if (m_dataHelper) m_dataHelper->getDependentSetting(record.FeatureName, record.FeatureValue);
    ApplyOnConfigChangeEvent(deviceId, record, 0, false);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Brings one changed setting into the stored configs: the tenant's value first, then a read from
// the device if there is still no value, then merge, publish, UI and cloud. Kind 1 works on the
// call-control settings record, any other kind on the listed device.
void AgentConfigFlows::ApplyOnConfigChangeEvent(const std::string& deviceId, const DeviceConfiguration& record,
                                                int kind, bool skipTenant) {
  constexpr const char* ctx = "AgentCore::ApplyOnConfigChangeEvent";
  const auto core = agent();
  if (!core) return;
  try {
    auto copy = record;
    std::shared_ptr<CHeadsetInfo> entry;
    if (kind == 1) {
      if (const auto callControl = core->callControl()) entry = callControl->getSettingsHeadset();
    } else {
      entry = core->FindDeviceFromDeviceID(deviceId);
    }
    if (!entry || !entry->device) return;
    auto headset = entry->clone();
    auto current = configsOf(headset);
    AddPrefernceInConfiguration(current, headset);
    const auto key = core->getProductKey(headset);
    // A value of "NA" skips the tenant step, so nothing is forced onto a feature the device does
    // not offer now.
    if (copy.FeatureValue != kNotAvailable && !skipTenant && m_tenantConfig && m_agentConfig &&
        m_tenantConfig->hasTenantConfig(key)) {
      const auto tenant = DeviceConfiguration::ConvertJsonInConfiguration(
          m_agentConfig->convertTenantConfig(m_tenantConfig->getTenantConfig(key)));
      for (const auto& t : tenant) {
        if (t.FeatureName != copy.FeatureName) continue;
        // The device is written only if its value differs, here compared exactly, but the tenant's
        // record replaces the reported one in either case. If the device reports 3 and the tenant
        // demands 5, 5 is sent back and 5 is what gets merged.
        if (t.FeatureValue != copy.FeatureValue) sendConfigToDevice(headset, {t}, TenantConfig);
        copy = t;
        break;
      }
    }
    std::vector<DeviceConfiguration> changed{copy};
    // An empty value means that the feature changed but its value is not known, so it is read from
    // the hub. This follows the tenant step because a tenant value makes the read needless. An
    // empty answer leaves the list empty, and the merge then changes no value.
    if (copy.FeatureValue.empty() && kind != 1) {
      const auto hub = m_deviceHub;
      const auto text = hub ? hub->readDeviceConfiguration(headset, {copy.FeatureName}) : std::string();
      changed = text.empty() ? std::vector<DeviceConfiguration>()
                             : DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(text));
    }
    MergingConfigChanges(headset, std::move(changed), current);
    // The call-control settings record is the module's, not one of the agent's lists:
    // the merged settings go back into that record.
    if (kind == 1) {
      entry->configs = headset->configs;
    } else {
      commit(headset);
    }
    core->notifyUI(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI);
    sendConfigChangeEventToServer(headset);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Copies new values into the matching current records and writes the result into the headset's
// configs. Only FeatureValue is taken over, so the other members of a record, such as its
// preference, stay. Changed features that are not in current are dropped.
void AgentConfigFlows::MergingConfigChanges(const std::shared_ptr<CHeadsetInfo>& headset,
                                            std::vector<DeviceConfiguration> changed,
                                            std::vector<DeviceConfiguration>& current) {
  try {
    for (auto& c : current) {
      if (changed.empty()) break;
      const auto same = std::find_if(changed.begin(), changed.end(),
                                     [&](const DeviceConfiguration& r) { return r.FeatureName == c.FeatureName; });
      if (same == changed.end()) continue;
      c.FeatureValue = same->FeatureValue;
      // Each change is used once, which lets the loop stop as soon as none is left.
      changed.erase(same);
    }
    // Runs even when nothing matched, so that what the caller did to current, such as adding
    // preferences, is stored too.
    storeConfigs(headset, current);
  } catch (const std::system_error& e) {
    log(kLogException, "AgentCore::MergingConfigChanges", e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, "AgentCore::MergingConfigChanges", e.what());
  }
}

}  // namespace ulvor::ulvorlink
