#include "bridge/CPresets.h"

#include <atomic>
#include <stdexcept>

#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "ConfigurationCompletion.h"
#include "bridge/DCIUtil.h"
#include "CoreUtil/StringUtil.h"
#include "dci/agent/setting_groups.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kCustom = "Custom";
constexpr const char* kAntiRedness = "Anti_Redness_Irvonne";
constexpr const char* kTemperature = "Preset_Temperature_Irvonne";
constexpr const char* kRedGain = "Redgain_Tuning_Irvonne";
constexpr const char* kAntiRednessEnabled = "Anti_Redness_Enabled_Irvonne";

std::atomic<bool> antiRednessActive{false};
std::atomic<int> lastRedGain{0};

std::pair<std::string, std::string> splitGain(std::string_view text) {
  const auto sep = text.find('_');
  if (sep == std::string_view::npos) return {std::string(text), std::string(text)};
  return {std::string(text.substr(0, sep)), std::string(text.substr(sep + 1))};
}

void rememberRedGain(const std::string& text) {
  int gain = 0;
  if (StringUtil::stringtToInteger(text, gain)) lastRedGain = gain;
}

bool matchPresetValue(const DeviceConfiguration& current, std::string_view preset, std::string_view expected,
                      std::string_view presetValue) {
  if (preset == kAntiRedness && current.FeatureName == kRedGain) {
    const auto [a, b] = splitGain(expected);
    rememberRedGain(current.FeatureValue);
    const bool match = current.FeatureValue == a || current.FeatureValue == b;
    if (match) antiRednessActive = presetValue == kAntiRednessEnabled;
    return match;
  }
  if (preset == kTemperature && current.FeatureName == kRedGain) {
    const auto [a, b] = splitGain(expected);
    rememberRedGain(current.FeatureValue);
    return current.FeatureValue == (antiRednessActive ? b : a);
  }
  return current.FeatureValue == expected;
}

// The preset's values of one setting, in key order.
std::vector<std::pair<std::string_view, std::string_view>> valuesOf(std::string_view preset, std::string_view feature) {
  std::vector<std::pair<std::string_view, std::string_view>> values;
  for (const auto& row : CameraPresetTable) {
    if (row.preset_key == preset && row.feature_key == feature) values.emplace_back(row.preset_value_key, row.feature_value);
  }
  return values;
}

}  // namespace

bool CPresets::isPreset(const std::string& name) { return is_camera_preset(name); }

std::vector<std::string> CPresets::presetFeatures(const std::string& preset) {
  std::vector<std::string> names;
  for (const auto& f : camera_preset_features(preset)) names.emplace_back(f);
  return names;
}

bool CPresets::associatedPreset(const std::string& featureName) {
  const auto presets = camera_presets_with_feature(featureName);
  if (presets.empty()) return false;
  bridge::write(bridge::currentLogHub(), kLogInfo, "ulvor::ulvorlink::CPresets::associatedPreset",
                " key value " + std::string(presets.front()));
  return true;
}

void CPresets::getPresetConfig(std::vector<DeviceConfiguration>& configs, const std::vector<std::string>& presets,
                               bool& custom) {
  try {
    for (const auto& preset : presets) {
      if (!is_camera_preset(preset)) throw std::out_of_range("invalid map<K, T> key");
      DeviceConfiguration config;
      config.FeatureName = preset;
      if (preset == "Preset_Zoom_Irvonne") config.Properties = std::string(PanTiltControlProperties);
      std::string recognised;
      bool first = true;
      for (const auto& feature : camera_preset_features(preset)) {
        DeviceConfiguration current;
        for (const auto& c : configs) {
          if (c.FeatureName == feature) {
            current = c;
            break;
          }
        }
        if (!first && !recognised.empty()) {
          const auto expected = camera_preset_value(preset, feature, recognised);
          if (!expected || !matchPresetValue(current, preset, *expected, recognised)) recognised.clear();
        } else if (first) {
          for (const auto& [valueKey, settingValue] : valuesOf(preset, feature)) {
            if (matchPresetValue(current, preset, settingValue, valueKey)) {
              recognised = std::string(valueKey);
              break;
            }
          }
        }
        first = false;
        if (recognised.empty()) {
          config.FeatureValue = kCustom;
          custom = true;
          break;
        }
        config.FeatureValue = recognised;
      }
      bridge::completeConfiguration(config);
      configs.push_back(config);
    }
  } catch (const std::exception& e) {
    bridge::write(bridge::currentLogHub(), kLogException, "ulvor::ulvorlink::CPresets::getPresetConfig", e.what());
  }
}

std::vector<DeviceConfiguration> CPresets::setPresetConfig(const std::string& preset, const std::string& value) {
  std::vector<DeviceConfiguration> result;
  try {
    if (!is_camera_preset(preset)) throw std::out_of_range("invalid map<K, T> key");
    for (const auto& feature : camera_preset_features(preset)) {
      DeviceConfiguration config;
      config.FeatureName = std::string(feature);
      config.FeatureValue = std::string(camera_preset_value(preset, feature, value).value_or(""));
      if (preset == kTemperature && feature == kRedGain) {
        const auto [a, b] = splitGain(config.FeatureValue);
        config.FeatureValue = antiRednessActive ? b : a;
      } else if (preset == kAntiRedness) {
        config.FeatureValue = std::to_string(value == kAntiRednessEnabled ? lastRedGain - 1 : lastRedGain + 1);
      }
      result.push_back(config);
    }
  } catch (const std::exception& e) {
    bridge::write(bridge::currentLogHub(), kLogException, "ulvor::ulvorlink::CPresets::setPresetConfig", e.what());
  }
  return result;
}

void CPresets::resetLinkedState() {
  antiRednessActive = false;
  lastRedGain = 0;
}

bool isGainValueOutOfRange(const std::string& text) {
  int value = 0;
  if (!StringUtil::stringtToInteger(text, value)) return true;
  return value < -1 || value > 2;
}

}  // namespace ulvor::ulvorlink
