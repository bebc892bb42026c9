#include "SdkCommon/LocalCertificate.h"

#include "SdkCommon/CCommonUtilities.h"
#include "platform/folders/folder_entry.h"

namespace talv_sdk::common_utils {

std::filesystem::path localCertificateFolder() {
  return std::filesystem::path(CCommonUtilities::getProgramDataPath()) / kLocalCertificateFolder / "";
}

LocalCertificateFiles findLocalCertificateFiles(const std::filesystem::path& folder) {
  namespace folders = ulvor::platform::folders;
  return {folders::findEntryIgnoringCase(folder, localCertificateFileName()),
          folders::findEntryIgnoringCase(folder, localPrivateKeyFileName())};
}

}  // namespace talv_sdk::common_utils
