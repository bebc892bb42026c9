#pragma once
// The websocket library's types as the listener uses them: one server type per transport,
// plain and TLS. Every websocket class of the listener is a template over the two.
#include <memory>
#include <string>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include "WebCallWatcher/WsConfigName.h"

namespace talv_sdk::wsadapter {

using PlainConfig = websocketpp::config::asio;
using TlsConfig = websocketpp::config::asio_tls;

template <class Config>
using WsServer = websocketpp::server<Config>;
template <class Config>
using WsServerPtr = std::shared_ptr<WsServer<Config>>;
template <class Config>
using WsConnectionPtr = typename WsServer<Config>::connection_ptr;
template <class Config>
using WsMessagePtr = typename WsServer<Config>::message_ptr;

}  // namespace talv_sdk::wsadapter
