#pragma once
// The certificate pair the listener's secure servers (HTTPS and secure websocket) serve, as
// the listener chooses it: for a program that checks at start whether it loads.
#include <filesystem>

namespace WebCallWatcher {

struct ListenerCertificateFiles {
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
};

ListenerCertificateFiles ListenerCertificate();

}  // namespace WebCallWatcher
