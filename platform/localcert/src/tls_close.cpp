#include "platform/localcert/tls_close.h"

#include <openssl/ssl.h>

#include <cstddef>

namespace ulvor::platform::localcert {
namespace {

// Waiting for the peer's close_notify would take a websocket server its whole
// socket-shutdown time: the connection's read, always pending, takes the peer's
// close_notify, and asio's shutdown, woken after that read, reports itself cancelled, which
// websocketpp ignores until its timer runs out. With the peer's close_notify marked as
// received when ours is written, the shutdown ends without reading.
// OpenSSL calls this for every record and alert a connection reads or writes.
void markThePeersCloseOnceOursIsWritten(int written, int, int contentType, const void* bytes, std::size_t length,
                                        SSL* ssl, void*) {
  const auto* alert = static_cast<const unsigned char*>(bytes);
  if (written == 1 && contentType == SSL3_RT_ALERT && length == 2 && alert[1] == SSL_AD_CLOSE_NOTIFY) {
    SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
  }
}

}  // namespace

void closeWithoutAwaitingThePeer(SSL_CTX* context) {
  SSL_CTX_set_msg_callback(context, &markThePeersCloseOnceOursIsWritten);
}

}  // namespace ulvor::platform::localcert
