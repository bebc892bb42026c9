#pragma once
// Where the IPC transport reads its settings: the application settings' key/value texts
// and the configuration store's base folder (the certificate and key live in
// <base folder>/../Secure/). Any thread may call it.
#include <string>

namespace ulvor::ulvorlink {

// Setting keys of the UI server.
inline constexpr const char* kSettingServerIp = "SRV_AGENTCORESERVICE_IP";
inline constexpr const char* kSettingServerPort = "SRV_AGENTCORESERVICE_PORT";
// "true" or "1" lets the server bind an address other than a loopback one.
inline constexpr const char* kSettingServerAllowRemote = "SRV_AGENTCORESERVICE_ALLOW_REMOTE";
// Setting keys of the IPC client.
inline constexpr const char* kSettingClientIp = "TALV_IP";
inline constexpr const char* kSettingClientPort = "TALV_PORT";
// PEM file of the CA (or the server's own self-signed certificate, pinned) that the
// client trusts; without it the client does not connect.
inline constexpr const char* kSettingClientCaFile = "TALV_CA_FILE";
// The trusted certificate's PEM text itself, in place of the file when set: for settings
// that read and check the certificate themselves. Both are read at each connection attempt.
inline constexpr const char* kSettingClientCaText = "TALV_CA_PEM";

// The server's certificate chain and private key (PEM), read at every new connection.
inline constexpr const char* kSecureFolder = "../Secure/";
inline constexpr const char* kCertificateFileName = "local.crt";
inline constexpr const char* kPrivateKeyFileName = "local.key";

class IIpcSettings {
 public:
  virtual ~IIpcSettings() = default;
  // Rereads the settings; called before a run of getValue reads.
  virtual void reloadSettingsData() = 0;
  // The setting's value; empty when unset.
  virtual std::string getValue(const std::string& key) = 0;
  // The configuration store's folder, ending in "/".
  virtual std::string getBaseFolder() = 0;
};

}  // namespace ulvor::ulvorlink
