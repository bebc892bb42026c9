#include "bridge/DCIUtil.h"

#include <cpprest/json.h>

#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/agent/setting_groups.h"
#include "dci/common/product_ids.h"
#include "AgentLayers/AppSettingsFactory.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::json::value;

template <class T>
std::shared_ptr<T> resolve(std::shared_ptr<T> (*getter)()) {
  try {
    return getter();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string joinGroup(const std::map<std::string, std::string>& failures, const char* reason) {
  std::string keys;
  for (const auto& [key, why] : failures) {
    if (why == reason) keys += (keys.empty() ? "" : ",") + key;
  }
  return keys;
}

}  // namespace

std::int32_t DCIUtil::getFeatureIdFromName(const std::string& settingKey) { return feature_code_of_key(settingKey); }

std::int32_t DCIUtil::getFeatureValueFromName(const std::string& valueKey) { return value_code_of_key(valueKey); }

std::string DCIUtil::getProductFeatureName(std::int32_t featureId, const std::string& productKey) {
  const auto config = resolve(&AppSettingsFactory::getAgentConfig);
  if (!config) return {};
  const auto keys = config->GetProductFeatures(productKey);
  return setting_key_of_code(featureId, keys);
}

std::string DCIUtil::getFeatureValueName(std::int32_t valueCode, const std::string& featureName) {
  const auto helper = resolve(&AppSettingsFactory::getDataHelper);
  if (!helper) return std::string(no_value_key);
  const auto options = helper->GetFeatureOptions(featureName);
  return value_key_of_code(valueCode, options);
}

std::string DCIUtil::getSettingValueText(const dci::setting_value_t& v, const std::string& featureName) {
  if (featureName.find("Sidetone") != std::string::npos) {
    if (const auto* level = std::get_if<dci::volume_level_t>(&v)) {
      return std::to_string(levelPercent(level->level, level->max_level));
    }
  }
  if (const auto* named = std::get_if<dci::feature_value_e>(&v)) {
    return getFeatureValueName(static_cast<std::int32_t>(*named), featureName);
  }
  if (const auto* slider = std::get_if<dci::adjustable_slider_value_t>(&v)) return std::to_string(slider->value);
  if (const auto* video = std::get_if<dci::video_value_t>(&v)) {
    if (featureName.find("White_Balance_Mode_Irvonne") != std::string::npos) return video->automatic ? "Auto" : "Manual";
    if (featureName.find("White_Balance_Mode_Video") != std::string::npos) {
      return video->automatic ? "Auto_On_Video" : "Auto_Off_Video";
    }
    return std::to_string(video->value);
  }
  return {};
}

dci::device_setting_t DCIUtil::getDeviceSetting(dci::DeviceSettings& settings, std::int32_t featureId,
                                                std::int32_t* result) {
  dci::device_setting_t setting;
  setting.feature = static_cast<dci::device_feature_e>(featureId);
  const auto code = settings.get_setting(setting);
  if (result) *result = static_cast<std::int32_t>(code);
  return setting;
}

std::string DCIUtil::getDeviceFamilyName(dci::device_family_e family) {
  return std::string(device_family_name(family));
}

coded_text_t DCIUtil::getDeviceStatusInfo(dci::device_status_e status) { return device_status_name(status); }

coded_text_t DCIUtil::getMuteStatusInfo(std::int32_t notification) { return mute_state_name(notification); }

dci::component_type_e DCIUtil::getVoicePromptComponentType(const std::string& languageCode) {
  return voice_prompt_component_type(languageCode);
}

std::string DCIUtil::getVoicePromptLanguageCode(dci::component_type_e type) {
  return std::string(voice_prompt_language_code(type));
}

std::string DCIUtil::getLanguageName(dci::feature_value_e value) {
  return std::string(voice_prompt_language_of_value(value));
}

std::string DCIUtil::getVoicePromptValueLanguage(const std::string& valueKey) {
  return std::string(voice_prompt_value_language(valueKey));
}

std::string DCIUtil::getBatteryInfo(const std::vector<dci::battery_status_t>& batteries) {
  const auto hub = bridge::currentLogHub();
  value list = value::array();
  std::size_t n = 0;
  for (const auto& b : batteries) {
    std::string charging = "Charging_Status_NA";
    std::string battery = "Battery_Status_Present";
    if (b.percent == 255) {
      bridge::write(hub, kLogInfo, "DCIUtil::getBatteryInfo",
                    "battery in percents 255 represent an unknown battery level ");
    }
    using state_e = dci::battery_status_t::state_e;
    switch (b.state) {
      case state_e::Unknown:
        charging = "Charging_Status_Unknown";
        battery = "Battery_Status_Unknown";
        break;
      case state_e::Discharging: charging = "Charging_Status_NotCharging"; break;
      case state_e::FullyCharged: charging = "Charging_Status_FullyCharged"; break;
      case state_e::Charging: charging = "Charging_Status_Charging"; break;
      case state_e::ErrorCharging: charging = "Charging_Status_ErrorCharging"; break;
      default: break;
    }
    const std::string type(battery_device_type_name(b.device_type));
    value entry = value::object();
    entry["Battery_Status"] = value::string(to_string_t(battery));
    entry["Charging_Status"] = value::string(to_string_t(charging));
    entry["Battery_Percentage"] = value::number(static_cast<int>(b.percent));
    entry["Device_Type"] = value::string(to_string_t(type));
    const auto* info = std::get_if<dci::battery_status_t::discharging_info_e>(&b.detail);
    if (charging == "Charging_Status_NotCharging" && info && *info == dci::battery_status_t::discharging_info_e::LowPower) {
      entry["Battery_Low"] = value::boolean(true);
    }
    bridge::write(hub, kLogInfo, "DCIUtil::getBatteryInfo",
                  "BatteryInfo  battery_percentage= " + std::to_string(b.percent) + "  Charging_Status= " + charging +
                      " deviceType= " + type);
    list[n++] = entry;
  }
  return to_utf8string(list.serialize());
}

std::string DCIUtil::getComponentPackageName(const dci::component_t& component, const std::string& vendorName,
                                             const std::string& productGuid) {
  std::string name = component.name;
  if (const auto helper = resolve(&AppSettingsFactory::getDataHelper)) {
    helper->GetDeviceName(component.product_id, name, vendorName, productGuid);
  }
  return StringUtil::RemoveManufacturerPrefix(name);
}

std::string DCIUtil::getFWPackageName(const dci::component_t& component,
                                      const std::map<std::string, std::string>& packageNames,
                                      const std::string& vendorName, const std::string& productName,
                                      const std::string& productGuid) {
  std::string key;
  if (component.vendor_id == dci::conexant_vendor_id && component.product_id == dci::conexant_recovery_product_id) {
    key = productName;
    bridge::write(bridge::currentLogHub(), kLogInfo, "DCIUtil::getFWPackageName",
                  "Device is Connexant recovery device" + key);
  } else {
    key = getComponentPackageName(component, vendorName, productGuid);
  }
  const auto it = packageNames.find(key);
  return it == packageNames.end() ? std::string() : it->second;
}

std::string buildSetConfigReason(const std::map<std::string, std::string>& failures) {
  std::string text;
  const auto unsupported = joinGroup(failures, kFeatureNotSupported);
  const auto unable = joinGroup(failures, kUnableToSet);
  if (!unsupported.empty()) text += std::string(kFeatureNotSupported) + " : " + unsupported;
  if (!unable.empty()) text += std::string(" ; ") + kUnableToSet + " : " + unable;
  return text;
}

std::string getFeatureResultSummary(const std::map<std::string, std::string>& results) {
  std::string text;
  const auto unsupported = joinGroup(results, kFeatureNotSupported);
  const auto unable = joinGroup(results, kUnableToSet);
  if (!unsupported.empty()) text += std::string(kFeatureNotSupported) + " : " + unsupported;
  if (!unable.empty()) {
    if (!text.empty()) text += " ; ";
    text += std::string(kUnableToSet) + " : " + unable;
  }
  return text;
}

std::string buildRangeProperties(const dci::value_range_t& range) {
  value v = value::object();
  v["min_val"] = value::string(to_string_t(std::to_string(range.min_val)));
  v["max_val"] = value::string(to_string_t(std::to_string(range.max_val)));
  v["step"] = value::string(to_string_t(std::to_string(range.step)));
  v["default_val"] = value::string(to_string_t(std::to_string(range.default_val)));
  v["auto_support"] = value::boolean(range.auto_support);
  return to_utf8string(v.serialize());
}

std::string getVideoControlRangeJson(const dci::value_range_t& range) { return buildRangeProperties(range); }

std::string getDeviceCapabilityJson(const dci::device_capabilities_t& c) {
  value list = value::array();
  value video = value::object();
  video["Capability"] = value::string("Video");
  video["Attributes"]["supports_capture"] = value::boolean(c.video_capture);
  value audio = value::object();
  audio["Capability"] = value::string("Audio");
  audio["Attributes"]["supports_capture"] = value::boolean(c.audio_capture);
  audio["Attributes"]["supports_render"] = value::boolean(c.audio_render);
  value call = value::object();
  call["Capability"] = value::string("callcontrol");
  call["Attributes"]["supports_always_audio_via_offhook"] = value::boolean(c.always_audio_via_offhook);
  list[0] = video;
  list[1] = audio;
  list[2] = call;
  return to_utf8string(list.serialize());
}

bool is_voice_prompt_component(dci::component_type_e type) { return is_voice_prompt_component_type(type); }

AppDeviceConfig toAppDeviceConfig(const dci::device_setting_t& setting, const std::string& productKey,
                                  const std::shared_ptr<dci::Device>& device) {
  AppDeviceConfig config;
  LockState lock = LockState::NotLockable;
  if (device) {
    if (auto settings = device->create_settings_interface()) {
      dci::feature_description_t description;
      settings->get_feature_properties(setting.feature, description);
      if (description.properties.lock_mode == dci::lock_mode_user) {
        bool locked = false;
        settings->is_feature_locked(setting.feature, locked);
        lock = locked ? LockState::Locked : LockState::Unlocked;
      }
    }
  }
  config.FeatureName = DCIUtil::getProductFeatureName(static_cast<std::int32_t>(setting.feature), productKey);
  config.FeatureValue = DCIUtil::getSettingValueText(setting.value, config.FeatureName);
  config.lockState = lock;
  return config;
}

std::int32_t levelPercent(std::int32_t level, std::int32_t maximum) {
  if (maximum == 100 || maximum == 0) return level;
  return (level * 100 + (maximum + 1) / 2) / maximum;
}

}  // namespace ulvor::ulvorlink
