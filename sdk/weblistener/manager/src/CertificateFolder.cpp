#include "CertificateFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "SdkCommon/CCommonUtilities.h"
#include "WebCallWatcher/ListenerCertificate.h"
#include "SdkCommon/LocalCertificate.h"
#include "platform/folders/known_folders.h"

namespace WebCallWatcher::detail {
namespace {

const char* NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

// The machine-wide profile folder: either spelling of the variable, else its default.
std::string ProfileFolder() {
  if (const char* value = NonEmptyVariable("allusersprofile")) return value;
  if (const char* value = NonEmptyVariable("ALLUSERSPROFILE")) return value;
  return ulvor::platform::folders::knownFolder("ALLUSERSPROFILE").string();
}

}  // namespace

std::string FixedCertificateFolder() {
  return (ulvor::platform::folders::defaultBase() / "ProgramData").string() + "/" + kFixedCertificateSubfolder;
}

CertificatePaths ChooseCertificatePaths(const std::function<void(const std::string&)>& log) {
  const std::string fixed = FixedCertificateFolder();
  bool useFixed = false;
  std::error_code ec;
  // The folder itself, so that a file of that name reads as one.
  const auto status = std::filesystem::status(std::filesystem::path(fixed).parent_path(), ec);
  if (ec || !std::filesystem::exists(status)) {
    log("cannot access : " + fixed);
  } else if (std::filesystem::is_directory(status)) {
    log("directory present  : " + fixed);
    useFixed = true;
  } else {
    log("directory  not present  : " + fixed);
  }
  const std::string profile = ProfileFolder();
  CertificatePaths paths;
  paths.folder = useFixed ? fixed
                          : profile + "/" + talv_sdk::common_utils::CCommonUtilities::getBrandName() + "/" +
                                talv_sdk::common_utils::kLocalCertificateFolder + "/";
  const auto files = talv_sdk::common_utils::findLocalCertificateFiles(paths.folder);
  paths.certificateFile = files.certificate.string();
  paths.privateKeyFile = files.privateKey.string();
  return paths;
}

}  // namespace WebCallWatcher::detail

namespace WebCallWatcher {

ListenerCertificateFiles ListenerCertificate() {
  const auto paths = detail::ChooseCertificatePaths([](const std::string&) {});
  return {paths.certificateFile, paths.privateKeyFile};
}

}  // namespace WebCallWatcher
