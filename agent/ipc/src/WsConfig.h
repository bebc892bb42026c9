#pragma once
// The websocketpp configurations of the IPC transport: asio with TLS, logging through
// the log hub. Only the transport's sources include this (they build as C++17, which
// websocketpp's headers need).
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/server.hpp>

#include "HubLogger.h"
#include "platform/wsclientbound/bounds.h"

namespace ulvor::ulvorlink::ipc {

template <typename Base>
struct HubLoggedConfig : public Base {
  typedef HubLoggedConfig type;
  typedef Base base;
  typedef typename base::concurrency_type concurrency_type;
  typedef typename base::request_type request_type;
  typedef typename base::response_type response_type;
  typedef typename base::message_type message_type;
  typedef typename base::con_msg_manager_type con_msg_manager_type;
  typedef typename base::endpoint_msg_manager_type endpoint_msg_manager_type;
  typedef HubLogger<concurrency_type, websocketpp::log::alevel> alog_type;
  typedef HubLogger<concurrency_type, websocketpp::log::elevel> elog_type;
  typedef typename base::rng_type rng_type;

  struct transport_config : public base::transport_config {
    typedef typename type::concurrency_type concurrency_type;
    typedef typename type::alog_type alog_type;
    typedef typename type::elog_type elog_type;
    typedef typename type::request_type request_type;
    typedef typename type::response_type response_type;
    typedef websocketpp::transport::asio::tls_socket::endpoint socket_type;
    // After the closing handshake a peer often drops TCP without its TLS close_notify;
    // waiting 1 s for it (not the library's 5 s) tells the handler of the close sooner.
    // The server's TLS close does not wait for it at all (makeServerContext).
    static const long timeout_socket_shutdown = 1000;
  };
  typedef websocketpp::transport::asio::endpoint<transport_config> transport_type;
};

// The UI server's: its connections read their clients in turns of a few requests
// (platform/wsclientbound).
struct UiServerConfig : HubLoggedConfig<websocketpp::config::asio_tls> {
  typedef UiServerConfig type;
  static const size_t connection_read_buffer_size = platform::wsclientbound::kReadTurnBytes;
};

using ServerEndpoint = websocketpp::server<UiServerConfig>;
using ClientEndpoint = websocketpp::client<HubLoggedConfig<websocketpp::config::asio_tls_client>>;
using SslContextPtr = std::shared_ptr<asio::ssl::context>;

// Access logging: every channel but the frame payloads, which would put UI data in the
// log, and the development channel, which dumps raw handshakes with their headers
// (cookies, authorisation tokens).
template <typename Endpoint>
void setUpLogging(Endpoint& endpoint, const std::shared_ptr<ILogHub>& hub) {
  endpoint.get_alog().setHub(hub);
  endpoint.get_elog().setHub(hub);
  endpoint.set_access_channels(websocketpp::log::alevel::all);
  endpoint.clear_access_channels(websocketpp::log::alevel::frame_payload | websocketpp::log::alevel::devel);
  endpoint.set_error_channels(websocketpp::log::elevel::all);
}

}  // namespace ulvor::ulvorlink::ipc
