#pragma once
// The websocket library's types as the listener uses them: one server type per transport,
// plain and TLS. Every websocket class of the listener is a template over the two.
#include <cstddef>
#include <memory>
#include <string>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include "WebCallWatcher/WsConfigName.h"
#include "platform/wsclientbound/bounds.h"

namespace talv_sdk::wsadapter {

// websocketpp's configurations, their connections reading their softphones in turns of a few
// messages (platform/wsclientbound), as the UI servers read their clients.
struct PlainConfig : websocketpp::config::asio {
  typedef PlainConfig type;
  static const size_t connection_read_buffer_size = ulvor::platform::wsclientbound::kReadTurnBytes;
};
struct TlsConfig : websocketpp::config::asio_tls {
  typedef TlsConfig type;
  static const size_t connection_read_buffer_size = ulvor::platform::wsclientbound::kReadTurnBytes;
};

// A web softphone's message larger than this closes its connection with 1009 (message
// too big) before any of it is kept. Their largest messages (a call's event with its
// names and numbers) are well under 4 KiB; the parsed JSON of a message takes up to about
// 40 times its size, so this bounds one message's memory to a few MB.
inline constexpr std::size_t kMaxMessageSize = 64 * 1024;
// A connection whose opening handshake (its TLS handshake and its upgrade request) is not
// complete this long after its accept is closed: a real softphone's takes milliseconds.
inline constexpr long kOpenHandshakeTimeoutMs = 5000;

template <class Config>
using WsServer = websocketpp::server<Config>;
template <class Config>
using WsServerPtr = std::shared_ptr<WsServer<Config>>;
template <class Config>
using WsConnectionPtr = typename WsServer<Config>::connection_ptr;
template <class Config>
using WsMessagePtr = typename WsServer<Config>::message_ptr;

}  // namespace talv_sdk::wsadapter
