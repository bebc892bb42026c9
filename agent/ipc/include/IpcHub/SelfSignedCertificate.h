#pragma once
// The UI server's certificate and key when a machine has none, written by the local
// certificate layer (platform/localcert) as <folder>/local.crt and <folder>/local.key.
#include <filesystem>
#include <string>

namespace ulvor::ulvorlink::ipc {

// Writes <folder>/local.crt and <folder>/local.key (the key readable by its owner only,
// mode 0600), making the folder (mode 0700) when needed. Existing files are replaced.
// Raises std::runtime_error when a step fails.
void writeSelfSignedCertificate(const std::filesystem::path& folder, const std::string& commonName = "localhost",
                                int validDays = 825);

// True when both files exist in the folder.
bool certificateFilesExist(const std::filesystem::path& folder);

}  // namespace ulvor::ulvorlink::ipc
