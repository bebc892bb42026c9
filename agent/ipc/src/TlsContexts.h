#pragma once
// The TLS contexts of the IPC transport, one per connection.
#include <string>

#include "WsConfig.h"

namespace ulvor::ulvorlink::ipc {

// TLS 1.2 only, no compression; certificate chain and key from the two PEM files. A
// connection's TLS close ends once our close_notify is written, without awaiting the peer's;
// the server ends the TCP connection after it.
// Failures to load are put in error (one reason per line); the context is returned as
// far as it was set up, and a handshake without a certificate then fails.
SslContextPtr makeServerContext(const std::string& certificateFile, const std::string& keyFile, std::string& error);

// TLS 1.2 or later, no compression; the peer must present a certificate that chains to
// the CA (a self-signed server certificate can be the CA: pinned) and names
// the host (as an IP address or DNS name).
// The CA is the PEM text when there is one, else the file.
struct ClientTrust {
  std::string file;
  std::string text;
};
SslContextPtr makeClientContext(const ClientTrust& ca, const std::string& host, std::string& error);

}  // namespace ulvor::ulvorlink::ipc
