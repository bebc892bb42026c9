#include "AgentRecords/FeatureConfig.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "CoreUtil/AgentLog.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;

utility::string_t text(const value& object, const char* key) { return object.at(key).as_string(); }

LockState lockStateOf(const utility::string_t& name) {
  LockState state = LockState::NotLockable;
  GetMapKeybyValue(name, LockStateNames, state);
  return state;
}

Preference preferenceOf(const utility::string_t& name) {
  Preference preference = Preference::Hardware;
  GetMapKeybyValue(name, PreferenceNames, preference);
  return preference;
}

}  // namespace

std::vector<DeviceConfiguration> DeviceConfiguration::ConvertJsonInConfiguration(value json) {
  std::vector<DeviceConfiguration> result;
  if (!json.is_array()) return result;
  try {
    for (std::size_t i = 0; i < json.size(); ++i) {
      const auto& element = json.at(i);
      if (element.at("FeatureValue").is_null()) continue;
      DeviceConfiguration c;
      c.FeatureValue = text(element, "FeatureValue");
      c.FeatureName = text(element, "FeatureName");
      c.lockState = lockStateOf(text(element, "LockState"));
      c.MMIlockState = lockStateOf(text(element, "MMIlockState"));
      c.preference = preferenceOf(text(element, "Preference"));
      c.ControlType = text(element, "ControlType");
      c.FeatureDescription = text(element, "FeatureDescription");
      c.FeatureGroupName = text(element, "FeatureGroupName");
      c.FeatureGroupOrder = text(element, "FeatureGroupOrder");
      c.FeatureOrder = text(element, "FeatureOrder");
      c.MenuType = text(element, "MenuType");
      c.IsWarningRequired = text(element, "IsWarningRequired");
      c.IsRebootRequired = text(element, "IsRebootRequired");
      c.SubFeatureGroupName = text(element, "SubFeatureGroupName");
      c.SubFeatureOrder = text(element, "SubFeatureOrder");
      c.SubFeatureControlType = text(element, "SubFeatureControlType");
      c.SubFeatureDescription = text(element, "SubFeatureDescription");
      if (element.has_field("WarningCustomMessage")) c.WarningCustomMessage = text(element, "WarningCustomMessage");
      if (element.has_field("Properties")) c.Properties = utility::conversions::to_utf8string(text(element, "Properties"));
      if (element.has_field("ControlProperties")) c.ControlProperties = element.at("ControlProperties");
      if (element.has_field("Options") && !element.at("Options").is_null()) {
        for (const auto& option : element.at("Options").as_array()) c.Options.push_back(option.as_string());
      }
      result.push_back(std::move(c));
    }
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::DeviceConfiguration::ConvertJsonInConfiguration", e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::DeviceConfiguration::ConvertJsonInConfiguration", e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::DeviceConfiguration::ConvertJsonInConfiguration", e.what());
  }
  return result;
}

std::vector<value> DeviceConfiguration::toJSON(std::vector<DeviceConfiguration> configs) {
  std::vector<value> result;
  try {
    for (const auto& c : configs) {
      auto o = value::object();
      o["FeatureName"] = value::string(c.FeatureName);
      o["FeatureValue"] = value::string(c.FeatureValue);
      o["LockState"] = value::string(LockStateNames.at(c.lockState));
      o["MMIlockState"] = value::string(LockStateNames.at(c.MMIlockState));
      o["Preference"] = value::string(PreferenceNames.at(c.preference));
      o["FeatureEncodeFormat"] = value::string("string");
      o["FeatureGroupName"] = value::string(c.FeatureGroupName);
      o["FeatureGroupOrder"] = value::string(c.FeatureGroupOrder);
      o["FeatureOrder"] = value::string(c.FeatureOrder);
      o["ControlType"] = value::string(c.ControlType);
      o["FeatureDescription"] = value::string(c.FeatureDescription);
      o["IsWarningRequired"] = value::string(c.IsWarningRequired);
      o["MenuType"] = value::string(c.MenuType);
      o["IsRebootRequired"] = value::string(c.IsRebootRequired);
      o["SubFeatureGroupName"] = value::string(c.SubFeatureGroupName);
      o["SubFeatureOrder"] = value::string(c.SubFeatureOrder);
      o["SubFeatureControlType"] = value::string(c.SubFeatureControlType);
      o["SubFeatureDescription"] = value::string(c.SubFeatureDescription);
      o["WarningCustomMessage"] = value::string(c.WarningCustomMessage);
      if (!c.Properties.empty()) o["Properties"] = value::string(utility::conversions::to_string_t(c.Properties));
      if (!c.ControlProperties.is_null()) o["ControlProperties"] = c.ControlProperties;
      if (!c.Options.empty()) {
        auto options = value::array(c.Options.size());
        for (std::size_t i = 0; i < c.Options.size(); ++i) options[i] = value::string(c.Options[i]);
        o["Options"] = options;
      }
      result.push_back(std::move(o));
    }
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::DeviceConfiguration::toJSON", e.what());
  } catch (const std::out_of_range& e) {
    // A lock state or preference outside its name table: the record cannot be written.
    agentlog::write(kLogException, "ulvor::ulvorlink::DeviceConfiguration::toJSON", e.what());
  }
  return result;
}

std::string DeviceConfiguration::ConvertConfigVectorToJsonString(std::vector<DeviceConfiguration>& configs) {
  if (configs.empty()) return {};
  try {
    const auto objects = toJSON(configs);
    return utility::conversions::to_utf8string(value::array(objects).serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::DeviceConfiguration::ConvertConfigVectorToJsonString", e.what());
    return {};
  }
}

AppDeviceConfig AppDeviceConfig::AppDeviceConfigFromJson(const std::string& json) {
  AppDeviceConfig c;
  try {
    const auto v = value::parse(utility::conversions::to_string_t(json));
    c.FeatureName = text(v, "FeatureName");
    c.FeatureValue = text(v, "FeatureValue");
    c.lockState = lockStateOf(text(v, "LockState"));
    c.IsWarningRequired = text(v, "IsWarningRequired");
    if (v.has_field("Properties")) c.Properties = utility::conversions::to_utf8string(text(v, "Properties"));
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::AppDeviceConfig::AppDeviceConfigFromJson", e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::AppDeviceConfig::AppDeviceConfigFromJson", e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::AppDeviceConfig::AppDeviceConfigFromJson", e.what());
  }
  return c;
}

std::string AppDeviceConfig::AppDeviceConfigToJson(const AppDeviceConfig& c) {
  try {
    auto o = value::object();
    o["FeatureName"] = value::string(c.FeatureName);
    o["FeatureValue"] = value::string(c.FeatureValue);
    o["LockState"] = value::string(LockStateNames.at(c.lockState));
    o["Properties"] = value::string(utility::conversions::to_string_t(c.Properties));
    o["IsWarningRequired"] = value::string(c.IsWarningRequired);
    o["IsRebootRequired"] = value::string(c.IsRebootRequired);
    return utility::conversions::to_utf8string(o.serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::AppDeviceConfig::AppDeviceConfigToJson", e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::AppDeviceConfig::AppDeviceConfigToJson", e.what());
  } catch (const std::out_of_range& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::AppDeviceConfig::AppDeviceConfigToJson", e.what());
  }
  return {};
}

IPC_ConfigurationSetInfo IPC_ConfigurationSetInfo::ConvertJsonString(const std::string& json) {
  IPC_ConfigurationSetInfo info;
  try {
    const auto v = value::parse(utility::conversions::to_string_t(json));
    if (v.has_field("HeadSet") && !v.at("HeadSet").is_null()) {
      info.HeadSet = utility::conversions::to_utf8string(v.at("HeadSet").as_string());
    }
    if (v.has_field("Reason") && !v.at("Reason").is_null()) {
      info.Reason = utility::conversions::to_utf8string(v.at("Reason").as_string());
    }
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::IPC_ConfigurationSetInfo::ConvertJsonString", e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::IPC_ConfigurationSetInfo::ConvertJsonString", e.what());
  }
  return info;
}

std::vector<value> convertJsonIntoJsonVector(value json) {
  std::vector<value> result;
  try {
    if (json.size() > 0 && json.is_array()) {
      for (const auto& element : json.as_array()) result.push_back(element);
    }
  } catch (const std::bad_alloc& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::CommonUtils::convertJsonIntoJsonVector", e.what());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::CommonUtils::convertJsonIntoJsonVector", e.what());
  }
  return result;
}

}  // namespace ulvor::ulvorlink
