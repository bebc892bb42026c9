#pragma once
// A device setting (a feature) as it travels between the device hub, the tenant's
// configuration, the user's saved settings and the UI, with its JSON forms. Plain
// values; the conversions are stateless, run on any thread, and catch their own
// failures (logged at level 5), returning what they had built by then.
#include <cpprest/json.h>

#include <string>
#include <vector>

#include "AgentRecords/AgentNames.h"

namespace ulvor::ulvorlink {

// One setting with its value and lock states; the form of a change made on the device.
struct AppDeviceConfig {
  utility::string_t FeatureName;
  utility::string_t FeatureValue;
  LockState lockState = LockState::NotLockable;     // "LockState"
  LockState MMIlockState = LockState::NotLockable;  // "MMIlockState": the device's own controls
  utility::string_t IsRebootRequired;
  std::string Properties;  // carried, not interpreted
  utility::string_t IsWarningRequired;

  // Reads "FeatureName", "FeatureValue", "LockState", "IsWarningRequired" (required)
  // and "Properties" (optional).
  static AppDeviceConfig AppDeviceConfigFromJson(const std::string& text);
  // Writes the four read keys plus "IsRebootRequired"; "Properties" always, not
  // "MMIlockState".
  static std::string AppDeviceConfigToJson(const AppDeviceConfig& config);
};

// The full feature record: source, menu placement, control and choices.
struct DeviceConfiguration : AppDeviceConfig {
  Preference preference = Preference::Hardware;  // "Preference"
  std::vector<utility::string_t> Options;
  utility::string_t FeatureGroupName;
  utility::string_t FeatureDescription;
  utility::string_t ControlType;
  utility::string_t FeatureOrder;
  utility::string_t FeatureGroupOrder;
  utility::string_t MenuType;
  utility::string_t WarningCustomMessage;
  web::json::value ControlProperties;  // carried through unchanged
  utility::string_t SubFeatureGroupName;
  utility::string_t SubFeatureOrder;
  utility::string_t SubFeatureDescription;
  utility::string_t SubFeatureControlType;

  // The features of a JSON array; an element whose "FeatureValue" is null is skipped;
  // reading stops at the first element that lacks a required key.
  static std::vector<DeviceConfiguration> ConvertJsonInConfiguration(web::json::value value);
  static std::vector<web::json::value> toJSON(std::vector<DeviceConfiguration> configs);
  // Compact JSON array text; the empty text (not "[]") for an empty list.
  static std::string ConvertConfigVectorToJsonString(std::vector<DeviceConfiguration>& configs);
};

// The answer to a request that sets or resets a device's configuration.
struct IPC_ConfigurationSetInfo {
  std::string HeadSet;  // the device's record as JSON text after the change
  std::string Reason;

  static IPC_ConfigurationSetInfo ConvertJsonString(const std::string& text);
  // {"HeadSet", "Reason"}; empty on failure (logged at level 5).
  static std::string ToJsonString(const IPC_ConfigurationSetInfo& info);
};

// The elements of a non-empty JSON array, in order; empty for anything else.
std::vector<web::json::value> convertJsonIntoJsonVector(web::json::value value);

}  // namespace ulvor::ulvorlink
