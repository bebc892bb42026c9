#pragma once
// The request of one firmware, voice-prompt or ring-tone update as the bridge takes it
// from the device hub. Plain values.
#include <cstdint>
#include <map>
#include <string>

namespace ulvor::ulvorlink {

struct FirmwareUpdateDetails {
  std::string filePath;                   // the image of a single-file update
  std::string activeVoicePromptLanguage;  // a voice-prompt value key; empty: not a voice-prompt update
  std::int32_t componentType = 0;         // 0: any component
  std::string currentVoicePromptVersion;
  std::string newFirmwareVersion;
  std::string deviceId;
  std::string componentProductName;  // the product name of the wanted component's owner
  std::string serialNumber;          // empty: componentProductName is the device's key
  std::string packageSource;         // "Local": a local package
  std::map<std::string, std::string> packageNames;  // product name to package name
};

}  // namespace ulvor::ulvorlink
