#pragma once
// A TLS client's handshake with a local server, trusting exactly one certificate: whether
// the server serves that pair now. Header only (target PlatformTlsProbe), for tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace ulvor::platform::localcert {

// Only a server that never answers reaches it: the probe then fails instead of waiting on.
inline constexpr int kProbeReplySeconds = 60;

inline bool handshakes(std::uint16_t port, const std::filesystem::path& trusted) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!context || SSL_CTX_load_verify_locations(context.get(), trusted.c_str(), nullptr) != 1) return false;
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context.get()), "127.0.0.1");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const timeval wait{kProbeReplySeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool served = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    std::unique_ptr<SSL, decltype(&SSL_free)> connection(SSL_new(context.get()), &SSL_free);
    if (connection && SSL_set_fd(connection.get(), fd) == 1) {
      served = SSL_connect(connection.get()) == 1 && SSL_get_verify_result(connection.get()) == X509_V_OK;
      if (served) SSL_shutdown(connection.get());
    }
  }
  ::close(fd);
  return served;
}

}  // namespace ulvor::platform::localcert
