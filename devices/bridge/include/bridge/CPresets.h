#pragma once
// The camera's presets (zoom view, light, colour temperature, anti-redness) over its
// low-level settings: recognising the preset value the current settings stand for, and
// the settings a preset value writes. Red gain is shared by the temperature and the
// anti-redness presets; the two process-wide values that link them are guarded.
#include <string>
#include <vector>

namespace ulvor::ulvorlink {

struct DeviceConfiguration;

class CPresets {
 public:
  CPresets() = delete;

  static bool associatedPreset(const std::string& featureName);
  static bool isPreset(const std::string& name);
  // Appends one configuration per preset; custom is set when one matches no value.
  static void getPresetConfig(std::vector<DeviceConfiguration>& configs, const std::vector<std::string>& presets,
                              bool& custom);
  static std::vector<DeviceConfiguration> setPresetConfig(const std::string& preset, const std::string& value);
  // The preset's low-level settings, in key order.
  static std::vector<std::string> presetFeatures(const std::string& preset);

  // The linked red-gain state (tests).
  static void resetLinkedState();
};

// True when the text is no integer or lies outside -1..2.
bool isGainValueOutOfRange(const std::string& text);

}  // namespace ulvor::ulvorlink
