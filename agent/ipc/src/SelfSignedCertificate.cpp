/*
 * Joins a folder with the two fixed file names and hands the work to platform::localcert, so that
 * writing, making and checking concern the same pair of files when given the same folder.
 */
#include "IpcHub/SelfSignedCertificate.h"

#include "IpcHub/IIpcSettings.h"
#include "platform/localcert/local_certificate.h"

namespace ulvor::ulvorlink::ipc {

void writeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& commonName, int validDays) {
  platform::localcert::writeSelfSignedCertificate(folder / kCertificateFileName, folder / kPrivateKeyFileName,
                                                  commonName, validDays);
}

platform::localcert::PairMade makeCertificateWhenMissing(const std::filesystem::path& folder) {
  return platform::localcert::makeServerPairWhenMissing(folder / kCertificateFileName, folder / kPrivateKeyFileName);
}

// Passes on only the problem text of the check's result.
std::string servedPairProblem(const std::filesystem::path& folder) {
  return platform::localcert::checkServerPair(folder / kCertificateFileName, folder / kPrivateKeyFileName).problem;
}

}  // namespace ulvor::ulvorlink::ipc
