#include "bridge/DevBridgeSettings.h"

#include "AgentCore/DeviceRecords.h"
#include "AgentCore/FeatureConfig.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "bridge/DCIUtil.h"
#include "dci/agent/setting_groups.h"
#include "platform/appsettings/AppSettingsFactory.h"

namespace ulvor::ulvorlink {
namespace {

template <class T>
std::shared_ptr<T> resolve(std::shared_ptr<T> (*getter)()) {
  try {
    return getter();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

DevBridgeSettings::DevBridgeSettings()
    : logHub_(bridge::currentLogHub()),
      dataHelper_(resolve(&AppSettingsFactory::getDataHelper)),
      agentConfig_(resolve(&AppSettingsFactory::getAgentConfig)) {}

std::vector<DeviceConfiguration> DevBridgeSettings::rearrangeTheOrderOfConfigurations(
    const std::shared_ptr<dci::Device>& device, const std::vector<DeviceConfiguration>& configs) {
  if (!device->supports_settings()) return configs;
  const auto settings = device->create_settings_interface();
  if (!settings) {
    bridge::write(logHub_, kLogInfo, "DevBridgeSettings::rearrangeTheOrderOfConfigurations",
                  "Failed to createsettings interface l_hSettings is NULL, returning empty vector");
    return {};
  }
  std::vector<DeviceConfiguration> first, last;
  for (const auto& c : configs) {
    // Each feature starts from the defaults: a feature without an answer is written
    // among the plain settings, never in another feature's place.
    dci::feature_description_t description;
    settings->get_feature_properties(static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(c.FeatureName)),
                                     description);
    const auto& p = description.properties;
    (p.reboot_mode == dci::reboot_mode_none && p.flag_bytes[0] == 0 ? first : last).push_back(c);
  }
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

void DevBridgeSettings::updateConfigurations(std::vector<DeviceConfiguration>& fresh,
                                             std::vector<DeviceConfiguration>& current) {
  for (auto& c : current) {
    if (fresh.empty()) break;
    for (auto it = fresh.end(); it != fresh.begin();) {
      --it;
      if (it->FeatureName == c.FeatureName) {
        c = *it;
        fresh.erase(it);
        break;
      }
    }
  }
}

bool DevBridgeSettings::SetButtonControlFeatureValue(const std::shared_ptr<dci::DeviceSettings>& settings,
                                                     const DeviceConfiguration& config,
                                                     const std::shared_ptr<CHeadsetInfo>& headset,
                                                     std::int32_t& result, std::string& reason) {
  constexpr const char* ctx = "DevBridgeSettings::SetButtonControlFeatureValue";
  if (is_action_setting_key(config.FeatureName)) {
    auto configs = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
    auto entry = std::find_if(configs.begin(), configs.end(),
                              [&](const DeviceConfiguration& c) { return c.FeatureName == config.FeatureName; });
    if (entry == configs.end()) return true;
    const auto& d = *headset->device;
    std::string productKey = d.deviceName;
    if (dataHelper_) productKey = dataHelper_->GetProductKey(d.deviceName, d.productId, d.m_strProductGuid);
    const bool accepted =
        agentConfig_ && agentConfig_->IsFeatureSupported(productKey, config.FeatureName, d.firmwareVersion);
    result = 0;
    if (!accepted) {
      reason = kFeatureNotSupported;
      return true;
    }
    if (!config.FeatureValue.empty()) {
      entry->FeatureValue = config.FeatureValue;
      bridge::write(logHub_, kLogInfo, ctx, "Setting feature " + config.FeatureName + " to " + config.FeatureValue);
    } else if (dataHelper_) {
      entry->FeatureValue = dataHelper_->GetFeatureDefaultValue(config.FeatureName);
    }
    headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
    return true;
  }
  if (!settings) {
    bridge::write(logHub_, kLogInfo, ctx, "l_hSettings is nullptr. Return");
    return false;
  }
  if (!is_duplex_action_key(config.FeatureName)) return false;
  if (config.FeatureValue.empty()) return true;
  const auto number = duplex_action_number(config.FeatureName, config.FeatureValue).value_or(0);
  const auto feature = static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(config.FeatureName));
  result = static_cast<std::int32_t>(number != 0 ? settings->unlock_feature(feature) : settings->lock_feature(feature));
  return true;
}

std::int32_t DevBridgeSettings::SetLockState(const std::shared_ptr<dci::DeviceSettings>& settings,
                                             const DeviceConfiguration& config) {
  constexpr const char* ctx = "DevBridgeSettings::SetLockState";
  const auto feature = static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(config.FeatureName));
  dci::feature_description_t description;
  settings->get_feature_properties(feature, description);
  const auto lockMode = description.properties.lock_mode;
  if (lockMode == dci::lock_mode_none) return kGenericFailure;
  const bool lock = config.preference == Preference::Tenant ||
                    (lockMode == dci::lock_mode_user && config.preference != Preference::Hardware);
  const auto answer = static_cast<std::int32_t>(lock ? settings->lock_feature(feature) : settings->unlock_feature(feature));
  bridge::write(logHub_, kLogInfo, ctx, "Lock/Unlock applied for feature " + config.FeatureName);
  if (answer != 0) {
    bridge::write(logHub_, kLogInfo, ctx,
                  "Feature " + config.FeatureName + " supports lock/unlock but error occurs while lock/unlock.");
  }
  return answer;
}

std::int32_t DevBridgeSettings::setBTName(const std::shared_ptr<dci::Device>& device, const std::string& name) {
  constexpr const char* ctx = "DevBridgeSettings::setBTName";
  try {
    bridge::write(logHub_, kLogInfo, ctx, "Bluetooth name" + name);
    if (!device->has_bluetooth_interface() || name.empty()) return kGenericFailure;
    const auto bluetooth = device->get_bluetooth_interface();
    if (!bluetooth) return kGenericFailure;
    return static_cast<std::int32_t>(bluetooth->set_bt_local_name(name));
  } catch (const dci::dci_exception& e) {
    bridge::write(logHub_, kLogException, ctx, "exception while setting bt name " + bridge::describe(e));
    return kGenericFailure;
  }
}

std::string DevBridgeSettings::getFeatureValue(const std::shared_ptr<dci::Device>& device, const std::string& key,
                                               const std::shared_ptr<CHeadsetInfo>& headset, std::int32_t& result) {
  if (is_action_setting_key(key) && headset) {
    // Kept by the agent in the headset's configurations, not on the device.
    const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
    for (const auto& c : configs) {
      if (c.FeatureName == key) {
        result = 0;
        return c.FeatureValue;
      }
    }
    return "NA";
  }
  const auto settings = device->create_settings_interface();
  if (!settings) return "NA";
  std::int32_t code = kGenericFailure;
  const auto setting = DCIUtil::getDeviceSetting(*settings, DCIUtil::getFeatureIdFromName(key), &code);
  if (code != 0) return "NA";
  result = 0;
  if (const auto* pairing = std::get_if<dci::pairing_list_t>(&setting.value)) {
    std::string text;
    for (const auto& p : pairing->devices) text += (text.empty() ? "" : ",") + dci::format_bd_address(p.address);
    return text;
  }
  if (const auto* name = std::get_if<dci::constrained_string_t>(&setting.value)) return name->text;
  if (const auto* level = std::get_if<dci::volume_level_t>(&setting.value)) {
    return std::to_string(levelPercent(level->level, level->max_level));
  }
  auto text = DCIUtil::getSettingValueText(setting.value, key);
  return text.empty() ? std::string("NA") : text;
}

LockState DevBridgeSettings::getFeatureLockState(dci::DeviceSettings& settings, const std::string& key, int kind) {
  const auto feature = static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(key));
  dci::feature_description_t description;
  settings.get_feature_properties(feature, description);
  if (description.properties.lock_mode == dci::lock_mode_none) return LockState::NotLockable;
  if (kind != 1) return LockState::NotLockable;
  bool locked = false;
  if (settings.is_feature_locked(feature, locked) != dci::result_e::Success) return LockState::NotLockable;
  return locked ? LockState::Locked : LockState::Unlocked;
}

}  // namespace ulvor::ulvorlink
