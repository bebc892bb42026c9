#pragma once
// The UI server's certificate and key, <folder>/local.crt and <folder>/local.key: written by
// the local certificate layer (platform/localcert) when a machine has none, and checked the
// way the server reads them at each handshake.
#include <filesystem>
#include <string>

#include "platform/localcert/server_pair.h"

namespace ulvor::ulvorlink::ipc {

// Writes <folder>/local.crt and <folder>/local.key (the key readable by its owner only,
// mode 0600), making the folder (mode 0700) when needed, whole or not at all. Existing
// files are replaced. Raises std::runtime_error naming the folder and the cause.
void writeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& commonName = "localhost",
                                int validDays = 825);

// Leaves a pair that loads; sets one that does not aside and writes a new one. Raises
// std::runtime_error naming the folder and the cause.
platform::localcert::PairMade makeCertificateWhenMissing(const std::filesystem::path& folder);

// Why the server cannot serve the pair in the folder ("<file>: <cause>"); empty when it can.
std::string servedPairProblem(const std::filesystem::path& folder);

}  // namespace ulvor::ulvorlink::ipc
