#pragma once
// The SDK's local TLS certificate: one folder under the SDK's program-data folder,
// shared by every local TLS listener of the SDK (the UI clients' websocket and the web
// call-control listener), holding the certificate chain and the private key as PEM.
// The installer writes them; `talv-sdk-host --make-certificate` does on a machine
// without an installer.
#include <filesystem>
#include <string>

#include "platform/localcert/sdk_certificate.h"

namespace talv_sdk::common_utils {

inline constexpr const char* kLocalCertificateFolder = ulvor::platform::localcert::kSdkCertificateFolder;
inline constexpr const char* kLocalCertificateBaseName = ulvor::platform::localcert::kSdkCertificateBaseName;
inline constexpr const char* kLocalCertificateExtension = ulvor::platform::localcert::kCertificateExtension;
inline constexpr const char* kLocalPrivateKeyExtension = ulvor::platform::localcert::kPrivateKeyExtension;

// "UlvorLocal.crt" and "UlvorLocal.key".
inline std::string localCertificateFileName() {
  return std::string(kLocalCertificateBaseName) + kLocalCertificateExtension;
}
inline std::string localPrivateKeyFileName() {
  return std::string(kLocalCertificateBaseName) + kLocalPrivateKeyExtension;
}

// <program-data path>/WCW/, with its final separator.
std::filesystem::path localCertificateFolder();

struct LocalCertificateFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

// The two files in the folder, each found by its name ignoring ASCII case (the exact
// spelling first); a file that is not there gets its exact spelling.
LocalCertificateFiles findLocalCertificateFiles(const std::filesystem::path& folder);

}  // namespace talv_sdk::common_utils
