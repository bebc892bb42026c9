#pragma once
// The websocketpp types of the UI server: websocketpp's TLS configuration over
// standalone asio and OpenSSL. websocketpp's headers build only as C++17, so only
// C++17 code includes this header and the ones that include it.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include <memory>

#include "platform/wsclientbound/bounds.h"

namespace talv_sdk::uibridge {

// websocketpp's TLS configuration, its connections reading their clients in turns of a few
// requests (platform/wsclientbound).
struct UiServerConfig : websocketpp::config::asio_tls {
  typedef UiServerConfig type;
  static const size_t connection_read_buffer_size = ulvor::platform::wsclientbound::kReadTurnBytes;
};

using WsServer = websocketpp::server<UiServerConfig>;
using ConnectionHandle = websocketpp::connection_hdl;
using MessagePtr = WsServer::message_ptr;
using SslContextPtr = std::shared_ptr<asio::ssl::context>;

}  // namespace talv_sdk::uibridge
