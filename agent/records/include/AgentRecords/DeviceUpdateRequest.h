#pragma once
// The parameters of a firmware or voice-prompt update handed to the device hub. Plain
// values; the device hub turns them into the device bridge's update request.
#include <cpprest/details/basic_types.h>

#include <cstdint>
#include <map>
#include <string>

struct DeviceUpdateRequest {
  std::string packagePath;       // the image of a single-file update
  utility::string_t vpLanguage;  // the voice-prompt value key; empty: not a voice-prompt update
  std::int32_t value = 0;        // the component type, 0 for any
  std::string currentVpVersion;
  std::string newFwVersion;
  std::string serialNo;  // the device holding the component; empty: extraText1 is the key
  std::string deviceId;
  std::string extraText1;  // the product name of the component's owner
  std::string extraText2;  // the package source ("Local" for a local package)
  std::map<std::string, std::string> options;  // product name to package name
};
