#pragma once
// Points a websocketpp endpoint's access and error loggers at a WebsocketLogStream: every
// channel but the frame payloads (the softphones' and the UI's data) and the development
// channel (raw handshakes with their headers), and none when the log keeps no debug
// lines. Only code that includes websocketpp (C++17) includes this.
#include <websocketpp/logger/levels.hpp>

#include "LogHub/WebsocketLog.h"

namespace talv_sdk::loghub {

template <typename Endpoint>
void routeWebsocketLogs(Endpoint& endpoint, WebsocketLogStream& stream) {
  endpoint.get_alog().set_ostream(&stream.stream());
  endpoint.get_elog().set_ostream(&stream.stream());
  endpoint.clear_access_channels(websocketpp::log::alevel::all);
  endpoint.clear_error_channels(websocketpp::log::elevel::all);
  if (!stream.logged()) return;
  endpoint.set_access_channels(websocketpp::log::alevel::all);
  endpoint.clear_access_channels(websocketpp::log::alevel::frame_payload | websocketpp::log::alevel::devel);
  endpoint.set_error_channels(websocketpp::log::elevel::all);
  endpoint.clear_error_channels(websocketpp::log::elevel::devel);
}

}  // namespace talv_sdk::loghub
