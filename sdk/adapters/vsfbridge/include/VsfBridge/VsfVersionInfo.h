#pragma once
// The adapter library's version texts, as a system-information acknowledgement reports
// them. Built into the library.
#include <functional>
#include <string>

namespace talv_sdk::vsfbridge {

inline constexpr const char* kVsfProductName = "TALVSDK";
inline constexpr const char* kVsfProductVersion = "12.13.0.7441";
inline constexpr const char* kVsfFileVersion = "12.13.0.7441";

// Reads the three texts; false (outputs untouched) when the version block cannot be read.
using VersionInfoReader = std::function<bool(std::string& productName, std::string& productVersion,
                                             std::string& fileVersion)>;
// The library's own texts.
bool ReadAdapterVersionInfo(std::string& productName, std::string& productVersion, std::string& fileVersion);

}  // namespace talv_sdk::vsfbridge
