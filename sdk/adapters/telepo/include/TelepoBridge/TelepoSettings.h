#pragma once
// What the adapter tells the Telepo client's engine about itself. The API key and the
// vendor identifier are settings of the library; the rest of the identity is fixed.
#include <string>

namespace talv_sdk::telepobridge {

inline constexpr const char* kDefaultEngineApiKey = "c7305e92ab4d18f6e0c2d57b93a1f84e";
inline constexpr const char* kDefaultEngineVendorId = "ulvor.example";
inline constexpr int kEngineClientType = 1;
inline constexpr const char* kEngineVendorName = "Ulvor";
inline constexpr const char* kEngineClientId = "Ulvor-headset";
inline constexpr const char* kEngineClientName = "Ulvor";

struct TelepoEngineSettings {
  std::string apiKey = kDefaultEngineApiKey;
  std::string vendorId = kDefaultEngineVendorId;
};

// Process-wide; a connection reads them when its engine starts. Any thread.
TelepoEngineSettings GetTelepoEngineSettings();
void SetTelepoEngineSettings(const TelepoEngineSettings& settings);

}  // namespace talv_sdk::telepobridge
