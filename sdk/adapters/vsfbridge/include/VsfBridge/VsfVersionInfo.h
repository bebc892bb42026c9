#pragma once
// The adapter library's version texts, as a system-information acknowledgement reports
// them. Built into the library; a test can make the lookup fail as a missing version
// block would.
#include <string>

namespace talv_sdk::vsfbridge {

inline constexpr const char* kVsfProductName = "TALVSDK";
inline constexpr const char* kVsfProductVersion = "12.13.0.7441";
inline constexpr const char* kVsfFileVersion = "12.13.0.7441";

// False (outputs untouched) when the version block cannot be read.
bool ReadAdapterVersionInfo(std::string& productName, std::string& productVersion, std::string& fileVersion);
// Test seam: true makes ReadAdapterVersionInfo fail.
void SetVersionInfoUnavailable(bool unavailable);

}  // namespace talv_sdk::vsfbridge
