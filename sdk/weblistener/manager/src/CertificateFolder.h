#pragma once
// Where the listener's TLS certificate and key live: the fixed folder under the default
// program-data folder when it is a directory, else the SDK's folder under the machine-wide
// profile folder. Each choice is logged.
#include <functional>
#include <string>

namespace WebCallWatcher::detail {

// The default program-data folder (whatever PROGRAMDATA says) followed by this.
inline constexpr const char* kFixedCertificateSubfolder = "Ulvor/WCW/";

struct CertificatePaths {
  std::string folder;
  std::string certificateFile;
  std::string privateKeyFile;
};

std::string FixedCertificateFolder();
// `log` receives the one line that tells which folder was taken.
CertificatePaths ChooseCertificatePaths(const std::function<void(const std::string&)>& log);

}  // namespace WebCallWatcher::detail
