#include "IpcHub/SelfSignedCertificate.h"

#include "IpcHub/IIpcSettings.h"
#include "platform/localcert/local_certificate.h"

namespace ulvor::ulvorlink::ipc {

void writeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& commonName, int validDays) {
  platform::localcert::writeSelfSignedCertificate(folder / kCertificateFileName, folder / kPrivateKeyFileName,
                                                  commonName, validDays);
}

bool certificateFilesExist(const std::filesystem::path& folder) {
  return platform::localcert::certificateFilesExist(folder / kCertificateFileName, folder / kPrivateKeyFileName);
}

}  // namespace ulvor::ulvorlink::ipc
