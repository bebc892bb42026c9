#pragma once
// The bridge's lookups and texts: agent setting and value keys to the device library's
// numbers and back (over the product's keys in the application settings), family, status
// and mute texts, voice-prompt languages, battery information, package names, and the
// JSON and reason texts the bridge answers with. Stateless; any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dci/agent/name_lists.h"
#include "dci/common/component.h"
#include "dci/common/device.h"
#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/device/device_settings.h"

namespace ulvor::ulvorlink {

struct AppDeviceConfig;

// The fixed reason texts of a configuration request.
inline constexpr const char* kFeatureNotSupported = "Feature_Not_Supported";
inline constexpr const char* kUnableToSet = "Unable_To_Set";
// What an operation answers when it cannot even try.
inline constexpr std::int32_t kGenericFailure = 10000;
// The camera's four arrow controls (up, right, down, left), each a JSON object text of the
// relative move it makes, as the agent shows them on the zoom settings.
inline constexpr std::string_view PanTiltControlProperties =
    R"([{"Up":"{\"Action\":\"Tilt\",\"Value\":\"5\"}"},{"Right":"{\"Action\":\"Pan\",\"Value\":\"5\"}"},)"
    R"({"Down":"{\"Action\":\"Tilt\",\"Value\":\"-5\"}"},{"Left":"{\"Action\":\"Pan\",\"Value\":\"-5\"}"}])";

class DCIUtil {
 public:
  DCIUtil() = delete;

  // 0 for a key no row holds.
  static std::int32_t getFeatureIdFromName(const std::string& settingKey);
  static std::int32_t getFeatureValueFromName(const std::string& valueKey);
  // The setting key of a feature id among the product's keys; empty when none.
  static std::string getProductFeatureName(std::int32_t featureId, const std::string& productKey);
  // The value key of a value among the feature's options; "NA" when none.
  static std::string getFeatureValueName(std::int32_t valueCode, const std::string& featureName);
  // The value of a setting as the agent writes it (a value key or a number in decimal).
  static std::string getSettingValueText(const dci::setting_value_t& value, const std::string& featureName);
  // The feature's current setting; *result receives get_setting's code.
  static dci::device_setting_t getDeviceSetting(dci::DeviceSettings& settings, std::int32_t featureId,
                                                std::int32_t* result);

  static std::string getDeviceFamilyName(dci::device_family_e family);
  static coded_text_t getDeviceStatusInfo(dci::device_status_e status);
  static coded_text_t getMuteStatusInfo(std::int32_t notification);
  static dci::component_type_e getVoicePromptComponentType(const std::string& languageCode);
  static std::string getVoicePromptLanguageCode(dci::component_type_e type);
  static std::string getLanguageName(dci::feature_value_e value);
  static std::string getVoicePromptValueLanguage(const std::string& valueKey);
  // The JSON array of the battery states ("[]" for none).
  static std::string getBatteryInfo(const std::vector<dci::battery_status_t>& batteries);
  // The product name of the component's device as the packages know it, prefix removed.
  static std::string getComponentPackageName(const dci::component_t& component, const std::string& vendorName,
                                             const std::string& productGuid);
  static std::string getFWPackageName(const dci::component_t& component,
                                      const std::map<std::string, std::string>& packageNames,
                                      const std::string& vendorName, const std::string& productName,
                                      const std::string& productGuid);
};

// The failed keys of a configuration request, by reason: "Feature_Not_Supported : a,b"
// then " ; Unable_To_Set : c" (the separator stands even when the first group is empty).
std::string buildSetConfigReason(const std::map<std::string, std::string>& failures);
// As above, but the separator only between two groups.
std::string getFeatureResultSummary(const std::map<std::string, std::string>& results);
// {"min_val", "max_val", "step", "default_val" as decimal strings, "auto_support"}.
std::string buildRangeProperties(const dci::value_range_t& range);
std::string getVideoControlRangeJson(const dci::value_range_t& range);
std::string getDeviceCapabilityJson(const dci::device_capabilities_t& capabilities);
bool is_voice_prompt_component(dci::component_type_e type);
// The agent's record of one device setting.
AppDeviceConfig toAppDeviceConfig(const dci::device_setting_t& setting, const std::string& productKey,
                                  const std::shared_ptr<dci::Device>& device);
// A level as a percentage of its maximum, rounded; the level itself for a maximum of 100
// or of 0.
std::int32_t levelPercent(std::int32_t level, std::int32_t maximum);

}  // namespace ulvor::ulvorlink
