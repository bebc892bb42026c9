#pragma once
// The TLS contexts of the IPC transport: the server's, one for all of a run's connections, and a client's.
#include <functional>
#include <string>

#include "WsConfig.h"

namespace ulvor::ulvorlink::ipc {

// TLS 1.2 only, no compression; certificate chain and key from the two PEM files, read as
// kept files when the client's hello comes (the server makes its next connection's context
// before that client connects): a pair mended on disk serves from that very handshake, and
// one that does not load fails it, its problem ("<file>: <cause>") handed to onPairProblem on
// the server's thread. A connection's TLS close ends once our close_notify is written,
// without awaiting the peer's; the server ends the TCP connection after it.
// Failures of the set-up are put in error (one reason per line); the context is returned as
// far as it was set up.
SslContextPtr makeServerContext(const std::string& certificateFile, const std::string& keyFile,
                                std::function<void(const std::string&)> onPairProblem, std::string& error);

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
