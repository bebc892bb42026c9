/*
 * Builds the OpenSSL contexts for both ends of a connection: the server's leaves loading its pair
 * to the handshake, the client's gets its trust and expected host at once. A failed step that is
 * reported adds a line to error and the set-up goes on, so a non-null pointer alone does not mean
 * success; the caller has to look at error too.
 */
#include "TlsContexts.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>

#include "platform/localcert/server_pair.h"
#include "platform/localcert/tls_close.h"

namespace ulvor::ulvorlink::ipc {
namespace {

constexpr auto kOptions = asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use;

// Text already in error is kept, and the new reason goes on a line of its own.
void append(std::string& error, const std::string& what, const std::error_code& ec) {
  if (!error.empty()) error += '\n';
  error += what + ": " + ec.message();
}

// A server connection's context with the pair it reads at each client's hello.
struct ServerContext {
  asio::ssl::context context{asio::ssl::context::tls_server};
  platform::localcert::PairAtHello pair;
};

}  // namespace

SslContextPtr makeServerContext(const std::string& certificateFile, const std::string& keyFile,
                                std::function<void(const std::string&)> onPairProblem, std::string& error) {
  auto holder = std::make_shared<ServerContext>();
  holder->pair = {certificateFile, keyFile, std::move(onPairProblem)};
  // The context lives as long as the holder the callback's argument points into.
  SslContextPtr context(holder, &holder->context);
  // Equal bounds pin one version, so a client offering only TLS 1.3 fails its handshake.
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(context->native_handle(), SSL_OP_NO_COMPRESSION);
  std::error_code ec;
  context->set_options(kOptions, ec);
  if (ec) append(error, "TLS options", ec);
  platform::localcert::readPairAtHello(context->native_handle(), &holder->pair);
  platform::localcert::closeWithoutAwaitingThePeer(context->native_handle());
  return context;
}

SslContextPtr makeClientContext(const ClientTrust& ca, const std::string& host, std::string& error) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(context->native_handle(), SSL_OP_NO_COMPRESSION);
  std::error_code ec;
  context->set_options(kOptions, ec);
  if (ec) append(error, "TLS options", ec);
  context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, ec);
  if (ec) append(error, "verify mode", ec);
  // The text wins: with both set, the file is not even opened.
  if (!ca.text.empty()) {
    context->add_certificate_authority(asio::buffer(ca.text), ec);
    if (ec) append(error, "CA text", ec);
  } else {
    context->load_verify_file(ca.file, ec);
    if (ec) append(error, "CA file " + ca.file, ec);
  }
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context->native_handle());
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
  return context;
}

}  // namespace ulvor::ulvorlink::ipc
