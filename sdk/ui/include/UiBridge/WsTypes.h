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

namespace talv_sdk::uibridge {

using WsServer = websocketpp::server<websocketpp::config::asio_tls>;
using ConnectionHandle = websocketpp::connection_hdl;
using MessagePtr = WsServer::message_ptr;
using SslContextPtr = std::shared_ptr<asio::ssl::context>;

}  // namespace talv_sdk::uibridge
