#pragma once
// How the local TLS servers end a connection: their TLS close sends our close_notify and
// is done, without waiting for the peer's. Set by the thread that makes a server's
// context, before any connection is made from it; the context stays the caller's.
#include <openssl/types.h>

namespace ulvor::platform::localcert {

// Every connection made from the context counts the peer's close_notify as received once
// ours is written, so that its close (SSL_shutdown) ends without reading. TLS allows the
// side that closes first not to wait, and a websocket's own close handshake has already
// ended the exchange. The server is then to end the TCP connection itself, as it would
// for a plain connection: a read still pending on it waits for the peer otherwise.
void closeWithoutAwaitingThePeer(SSL_CTX* context);

}  // namespace ulvor::platform::localcert
