#include "bridge/DevBridgeSettings.h"

#include <cpprest/json.h>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "bridge/DCIUtil.h"
#include "dci/agent/setting_groups.h"
#include "AgentLayers/AppSettingsFactory.h"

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
  if (!device || !device->supports_settings()) return configs;
  const auto settings = device->create_settings_interface();
  if (!settings) {
    // Said once the first configuration finds no interface to ask.
    if (!configs.empty()) {
      bridge::write(logHub_, kLogInfo, "DevBridgeSettings::rearrangeTheOrderOfConfigurations",
                    "Failed to createsettings interface l_hSettings is NULL, returning empty vector");
    }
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

std::string DevBridgeSettings::getBTName(const std::shared_ptr<dci::Device>& device, std::int32_t& result) {
  constexpr const char* ctx = "DevBridgeSettings::getBTName";
  std::string name = "NA";
  try {
    if (device->has_bluetooth_interface()) {
      if (const auto bluetooth = device->get_bluetooth_interface()) {
        result = static_cast<std::int32_t>(bluetooth->get_bt_local_name(name));
      }
    }
    bridge::write(logHub_, kLogInfo, ctx, "Bluetooth name" + name);
  } catch (const dci::dci_exception& e) {
    bridge::write(logHub_, kLogException, ctx, "exception while getting bt name " + bridge::describe(e));
  }
  return name;
}

std::string DevBridgeSettings::getPairingList(const std::shared_ptr<dci::Device>& device, std::int32_t& result) {
  constexpr const char* ctx = "DevBridgeSettings::getPairingList";
  try {
    if (!device->has_bluetooth_interface()) return "NA";
    const auto bluetooth = device->get_bluetooth_interface();
    if (!bluetooth) return "NA";
    dci::pairing_list_t list;
    result = static_cast<std::int32_t>(bluetooth->get_pairing_list(list));
    if (result != 0) return "NA";
    web::json::value entries = web::json::value::array();
    std::size_t n = 0;
    for (const auto& p : list.devices) {
      web::json::value e = web::json::value::object();
      e["RemoteName"] = web::json::value::string(p.name);
      e["BdAddr"] = web::json::value::string(dci::format_bd_address(p.address));
      e["IsLocked"] = web::json::value::boolean(p.locked);
      entries[n++] = e;
    }
    bool locking = false;
    bluetooth->is_locking_supported(locking);
    web::json::value out = web::json::value::object();
    out["LockSupport"] = web::json::value::boolean(locking);
    out["List"] = web::json::value::string(entries.serialize());
    return out.serialize();
  } catch (const dci::dci_exception& e) {
    bridge::write(logHub_, kLogException, ctx, "exception while getting pairing list" + bridge::describe(e));
  } catch (const std::exception& e) {
    bridge::write(logHub_, kLogException, ctx, e.what());
  }
  return "NA";
}

bool DevBridgeSettings::GetButtonControlFeatureValue(const std::shared_ptr<dci::Device>& device,
                                                     const std::shared_ptr<dci::DeviceSettings>& settings,
                                                     const std::string& key,
                                                     const std::shared_ptr<CHeadsetInfo>& headset,
                                                     std::string& value, std::int32_t& lockResult) {
  if (is_action_setting_key(key)) {
    if (headset) {
      const auto configs =
          DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
      for (const auto& c : configs) {
        if (c.FeatureName != key) continue;
        if (!c.FeatureValue.empty()) {
          value = c.FeatureValue;
          return true;
        }
        break;
      }
    }
    const auto fallback = dataHelper_ ? dataHelper_->GetFeatureDefaultValue(key) : std::string();
    if (key == "Busy_Light_Trennic" || key == "Busy_Light_Integration_Level_Trennic") {
      value = fallback;
    } else if (std::any_of(BatteryLowWarningKeys.begin(), BatteryLowWarningKeys.end(),
                           [&](const auto& row) { return row.setting_key == key; })) {
      bool supported = false;
      if (headset && headset->device && dataHelper_ && agentConfig_) {
        const auto& d = *headset->device;
        const auto productKey = dataHelper_->GetProductKey(d.deviceName, d.productId, d.m_strProductGuid);
        supported = agentConfig_->IsFeatureSupported(productKey, key, d.firmwareVersion);
      }
      value = supported ? fallback : "NA";
    } else if (key == "Clear_Paired_List_Lomvast" || key == "Clear_Paired_List_Valtrek" ||
               key == "Clear_Paired_List_Airoha" || key == "Clear_Pairing_List_Dunmarl" ||
               key == "Clear_Pairing_List_Hestrel") {
      value = device->has_bluetooth_interface() ? fallback : "NA";
    } else {
      value = fallback;
    }
    return true;
  }
  if (!settings) {
    bridge::write(logHub_, kLogInfo, "DevBridgeSettings::GetButtonControlFeatureValue", "l_hSettings is nullptr. Return");
    return false;
  }
  if (!is_duplex_action_key(key)) return false;
  const auto feature = static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(key));
  dci::feature_description_t description;
  settings->get_feature_properties(feature, description);
  if (description.properties.lock_mode == dci::lock_mode_none) return true;
  bool locked = false;
  lockResult = static_cast<std::int32_t>(settings->is_feature_locked(feature, locked));
  // A locked control reads as its "disabled" value (number 0), an unlocked one as "enabled".
  if (lockResult == 0) value = std::string(duplex_action_value_key(key, locked ? 0 : 1));
  return true;
}

std::string DevBridgeSettings::getFeatureValue(const std::shared_ptr<dci::Device>& device, const std::string& key,
                                               const std::shared_ptr<CHeadsetInfo>& headset, std::int32_t& result) {
  constexpr const char* ctx = "DevBridgeSettings::getFeatureValue";
  std::string value = "NA";
  bridge::write(logHub_, kLogInfo, ctx, "Feature Name : " + key);
  const std::shared_ptr<dci::Device> parent = device->get_parent_device();
  if (parent && parent->get_device_state() == dci::device_state_e::Maintenance) {
    bridge::write(logHub_, kLogWarn, ctx,
                  device->get_product_name() + " parent Device " + parent->get_product_name() + " is in maintanance mode ");
    bridge::write(logHub_, kLogWarn, ctx,
                  device->get_product_name() +
                      " Feature values are not available so it will be handled once parent device is normal");
    return value;
  }
  try {
    if (key == "Bluetooth_Name_Duplex_BT") {
      value = getBTName(device, result);
      if (result == 0 && headset && headset->device) headset->device->BtName = value;
    } else if (key == "Pairing_List_Handling_Duplex_BT") {
      value = getPairingList(device, result);
    } else {
      const std::shared_ptr<dci::DeviceSettings> settings = device->create_settings_interface();
      std::int32_t lockResult = kGenericFailure;
      if (GetButtonControlFeatureValue(device, settings, key, headset, value, lockResult)) {
        // A setting the agent keeps leaves the result as it came: the device holds no lock
        // state or range for it, even where it has a feature of that code. A control whose
        // value is its lock state reads as read once the device told that state.
        if (lockResult == 0) result = 0;
      } else {
        const auto feature = DCIUtil::getFeatureIdFromName(key);
        if (feature != 0 && settings &&
            settings->is_feature_supported(static_cast<dci::device_feature_e>(feature)) == dci::result_e::Success) {
          const auto setting = DCIUtil::getDeviceSetting(*settings, feature, &result);
          if (result == 0) {
            if (const auto* name = std::get_if<dci::constrained_string_t>(&setting.value)) {
              value = name->text;
            } else if (std::holds_alternative<dci::volume_level_t>(setting.value) &&
                       key.find("Sidetone") == std::string::npos) {
              const auto& level = std::get<dci::volume_level_t>(setting.value);
              value = std::to_string(levelPercent(level.level, level.max_level));
            } else {
              value = DCIUtil::getSettingValueText(setting.value, key);
            }
          }
        }
      }
    }
  } catch (const dci::dci_exception& e) {
    bridge::write(logHub_, kLogException, ctx,
                  "Exception thrown while checking is_feature_supported API" + bridge::describe(e));
  }
  bridge::write(logHub_, kLogTrace, ctx, "Feature Name: " + key + ", Feature Value: " + value);
  return value;
}

LockState DevBridgeSettings::getFeatureLockState(dci::DeviceSettings& settings, const std::string& key, int kind) {
  constexpr const char* ctx = "DevBridgeSettings::getFeatureLockState";
  std::int32_t lockResult = kGenericFailure;
  LockState state = LockState::NotLockable;
  const auto feature = static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(key));
  dci::feature_description_t description;
  settings.get_feature_properties(feature, description);
  const auto mode = description.properties.lock_mode;
  if (mode != dci::lock_mode_none && mode == kind) {
    bridge::write(logHub_, kLogInfo, ctx, "Supports LOCK ");
    bool locked = false;
    lockResult = static_cast<std::int32_t>(settings.is_feature_locked(feature, locked));
    state = locked ? LockState::Locked : LockState::Unlocked;
  }
  bridge::write(logHub_, kLogInfo, ctx,
                "Feature: " + key + " lock status is: " + std::to_string(static_cast<int>(state)) +
                    " lockResult:" + std::to_string(lockResult));
  return state;
}

}  // namespace ulvor::ulvorlink
