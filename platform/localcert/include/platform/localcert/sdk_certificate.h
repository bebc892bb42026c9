#pragma once
// Where the call-control SDK's local TLS certificate lives: <PROGRAMDATA>/TALVSDK/WCW/,
// the chain "UlvorLocal.crt" and the key "UlvorLocal.key". The SDK's listeners serve it;
// its clients (the agent's call-control module) trust exactly that certificate.
#include <filesystem>
#include <string>

#include "platform/folders/folder_entry.h"
#include "platform/folders/known_folders.h"

namespace ulvor::platform::localcert {

inline constexpr const char* kSdkCertificateFolder = "WCW";
inline constexpr const char* kSdkCertificateBaseName = "UlvorLocal";
inline constexpr const char* kCertificateExtension = ".crt";
inline constexpr const char* kPrivateKeyExtension = ".key";

// <programData>/TALVSDK/WCW/, with its final separator.
inline std::filesystem::path sdkCertificateFolderUnder(const std::filesystem::path& programData) {
  return programData / folders::kSdkFolderName / kSdkCertificateFolder / "";
}

// The certificate file in that folder, found by its name ignoring ASCII case.
inline std::filesystem::path sdkCertificateFileUnder(const std::filesystem::path& programData) {
  return folders::findEntryIgnoringCase(sdkCertificateFolderUnder(programData),
                                        std::string(kSdkCertificateBaseName) + kCertificateExtension);
}

// The same under this process's PROGRAMDATA.
inline std::filesystem::path sdkCertificateFolder() {
  return sdkCertificateFolderUnder(folders::knownFolder("PROGRAMDATA"));
}
inline std::filesystem::path sdkCertificateFile() {
  return sdkCertificateFileUnder(folders::knownFolder("PROGRAMDATA"));
}

}  // namespace ulvor::platform::localcert
