#pragma once
// Stands in for the installer that gives a machine its local TLS certificate: makes a
// self-signed P-256 certificate for loopback use (names "localhost", 127.0.0.1 and ::1)
// and its private key, as the two PEM files a local TLS server reads.
#include <filesystem>
#include <string>

namespace ulvor::platform::localcert {

inline constexpr int kDefaultValidDays = 825;

// Writes the certificate and the key (the key readable by its owner only, mode 0600;
// the certificate 0644), making each file's folder (mode 0700) when it is missing. The
// pair is written whole or not at all: existing files are replaced only once both new
// ones are on disk. Raises std::runtime_error ("Cannot make the certificate in <folder>:
// <cause>") when a step fails.
void writeSelfSignedCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile,
                                const std::string& commonName = "localhost", int validDays = kDefaultValidDays);

// True when both files exist.
bool certificateFilesExist(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);

}  // namespace ulvor::platform::localcert
