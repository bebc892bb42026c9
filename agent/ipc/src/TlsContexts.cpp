#include "TlsContexts.h"

#include <openssl/err.h>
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

void append(std::string& error, const std::string& what, const std::error_code& ec) {
  if (!error.empty()) error += '\n';
  error += what + ": " + ec.message();
}

// A server connection's context with the pair it reads at each client's hello.
struct ServerContext {
  asio::ssl::context context{asio::ssl::context::tls_server};
  std::string certificateFile;
  std::string keyFile;
  std::function<void(const std::string&)> onPairProblem;
};

int usePairAtHello(SSL* ssl, void* argument) {
  const auto* server = static_cast<const ServerContext*>(argument);
  const auto problem = platform::localcert::useServerPair(ssl, server->certificateFile, server->keyFile);
  if (problem.empty()) return 1;
  // The handshake then fails with OpenSSL's own reason, not with what the load left.
  ERR_clear_error();
  if (server->onPairProblem) server->onPairProblem(problem);
  return 0;
}

}  // namespace

SslContextPtr makeServerContext(const std::string& certificateFile, const std::string& keyFile,
                                std::function<void(const std::string&)> onPairProblem, std::string& error) {
  auto holder = std::make_shared<ServerContext>();
  holder->certificateFile = certificateFile;
  holder->keyFile = keyFile;
  holder->onPairProblem = std::move(onPairProblem);
  // The context lives as long as the holder the callback's argument points into.
  SslContextPtr context(holder, &holder->context);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(context->native_handle(), SSL_OP_NO_COMPRESSION);
  std::error_code ec;
  context->set_options(kOptions, ec);
  if (ec) append(error, "TLS options", ec);
  SSL_CTX_set_cert_cb(context->native_handle(), &usePairAtHello, holder.get());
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
