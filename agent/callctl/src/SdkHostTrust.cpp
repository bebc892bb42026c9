#include "CallCtlModule/SdkHostTrust.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/folders/known_folders.h"
#include "platform/localcert/sdk_certificate.h"
#include "platform/peercred/owned_file.h"
#include "platform/peercred/peer_policy.h"

namespace ulvor::ulvorlink {
namespace {

// A certificate chain in PEM is a few kilobytes; a larger file is none.
constexpr std::size_t kLargestCertificate = 64 * 1024;

}  // namespace

SdkHostTrust::SdkHostTrust()
    : SdkHostTrust(Sources{::geteuid(), platform::peercred::activeSeatUser, platform::folders::homeFolderOf,
                           [] { return platform::folders::knownFolder("PROGRAMDATA"); }}) {}

SdkHostTrust::SdkHostTrust(Sources sources) : sources_(std::move(sources)) {}

SdkHostTrust::Certificate SdkHostTrust::certificate() const {
  Certificate result;
  std::error_code ec;
  const auto own = platform::localcert::sdkCertificateFileUnder(sources_.ownProgramData());
  if (std::filesystem::is_regular_file(own, ec)) {
    std::ifstream in(own, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result.pem = text.str();
    return result;
  }
  if (sources_.self != 0) return result;
  const auto user = sources_.sessionUser();
  if (!user) return result;
  const auto home = sources_.homeOf(*user);
  if (!home) {
    result.refusal = "uid " + std::to_string(*user) + " has no home folder";
    return result;
  }
  const auto file =
      platform::localcert::sdkCertificateFileUnder(platform::folders::homeDefaultFolder(*home, "PROGRAMDATA"));
  auto read = platform::peercred::readFileOwnedBy(file, *user, kLargestCertificate);
  if (read.text)
    result.pem = std::move(*read.text);
  else
    result.refusal = std::move(read.refusal);
  return result;
}

}  // namespace ulvor::ulvorlink
