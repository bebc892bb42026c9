/*
 * Finds the PEM certificate to trust, or the reason it was refused. certificate() reads the file
 * under the process's own program data first; if that is missing and the process runs as uid 0, it
 * turns to the home of the active session's user. When pem and refusal are both empty, there was
 * nothing to read or no user to look for.
 */
#include "CallCtlModule/SdkHostTrust.h"

#include <unistd.h>

#include <utility>

#include "platform/folders/known_folders.h"
#include "platform/localcert/sdk_certificate.h"
#include "platform/peercred/owned_file.h"
#include "platform/peercred/peer_policy.h"
#include "platform/savefile/read_file.h"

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
  const auto own = platform::localcert::sdkCertificateFileUnder(sources_.ownProgramData());
  auto kept = platform::savefile::readKeptFile(own, kLargestCertificate);
  if (kept.read()) {
    result.pem = std::move(kept.content);
    return result;
  }
  // A file that is present but unreadable ends the search with a refusal, so the user's copy can't
  // quietly take its place.
  if (kept.outcome != platform::savefile::KeptFile::Outcome::Missing) {
    result.refusal = own.string() + ": " + kept.reason;
    return result;
  }
  // Other uids stop here with an empty result, which is no refusal.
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
  // The uid passed is the one whose home was looked up, so file and owner must belong together.
  auto read = platform::peercred::readFileOwnedBy(file, *user, kLargestCertificate);
  if (read.text)
    result.pem = std::move(*read.text);
  else
    result.refusal = std::move(read.refusal);
  return result;
}

}  // namespace ulvor::ulvorlink
