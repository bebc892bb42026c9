/*
 * Turns a battery report and the user's settings into a low-battery notice: the JSON text of the
 * device's id and name, or an empty text when no notice is due. A report entry counts only when
 * its Battery_Low field is the boolean true, and then one of the warning settings must also be
 * switched on.
 */
#include "bridge/CBatteryLowNotification.h"

#include <cpprest/json.h>

#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "dci/agent/setting_groups.h"

namespace ulvor::ulvorlink {

CBatteryLowNotification::CBatteryLowNotification() : logHub_(bridge::currentLogHub()) {}

std::string CBatteryLowNotification::checkBatteryLow(const std::string& deviceId, const std::string& deviceName,
                                                     const std::string& batteryReport,
                                                     const std::string& configurations) {
  const auto report = StringUtil::parseStringInJson(batteryReport);
  if (!report.is_array()) return {};
  for (const auto& entry : report.as_array()) {
    if (!entry.is_object() || !entry.has_field("Battery_Low")) continue;
    const auto& low = entry.at("Battery_Low");
    if (!low.is_boolean() || !low.as_bool()) continue;
    const auto configs =
        DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(configurations));
    // Only the first configuration carrying the warning's name decides: with a value other than
    // on_value_key, the break skips later duplicates and the next warning key is tried.
    for (const auto& warning : BatteryLowWarningKeys) {
      for (const auto& c : configs) {
        if (c.FeatureName != warning.setting_key) continue;
        if (!c.FeatureValue.empty() && c.FeatureValue == warning.on_value_key) {
          return makeDeviceJson(deviceId, deviceName);
        }
        break;
      }
    }
  }
  return {};
}

std::string CBatteryLowNotification::makeDeviceJson(const std::string& deviceId, const std::string& deviceName) {
  web::json::value v = web::json::value::object(true);
  v["DeviceID"] = web::json::value::string(deviceId);
  v["DeviceName"] = web::json::value::string(deviceName);
  return utility::conversions::to_utf8string(v.serialize());
}

}  // namespace ulvor::ulvorlink
