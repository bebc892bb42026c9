#pragma once
// A websocketpp server's accept loop through an AcceptGate, in place of the library's
// start_accept, which tries a failed accept again at once (a server out of descriptors then
// spins on the connection still waiting) and says why only on its debug channel. Here the
// cause is said once and the accept tried again after kAcceptRetry; a connection accepted past
// the gate's bound is closed before its handshake reads a byte. Header only, for the servers'
// sources that include websocketpp; every call on the server's I/O thread, but
// startAccepting, which may come before that thread runs the loop.
#include <memory>
#include <system_error>

#include <websocketpp/error.hpp>

#include "platform/acceptgate/accept_gate.h"

namespace ulvor::platform::acceptgate {

template <typename Server>
void acceptNext(const std::weak_ptr<Server>& weak, const std::shared_ptr<AcceptGate>& gate);

// Accepts on, until the server stops listening.
template <typename Server>
void startAccepting(const std::shared_ptr<Server>& server, const std::shared_ptr<AcceptGate>& gate,
                    std::error_code& ec) {
  if (!server->is_listening()) {
    ec = websocketpp::error::make_error_code(websocketpp::error::async_accept_not_listening);
    return;
  }
  ec.clear();
  acceptNext(std::weak_ptr<Server>(server), gate);
}

// For the server's tcp_pre_init handler: true when the connection is let in, its slot held
// until the connection ends (closed or failed); false past the bound, its socket closed.
template <typename ConnectionPtr>
bool admit(AcceptGate& gate, const ConnectionPtr& connection) {
  const auto slot = gate.admit();
  if (!slot) {
    std::error_code ec;
    connection->get_raw_socket().close(ec);
    return false;
  }
  connection->set_termination_handler([slot](const ConnectionPtr&) { slot->release(); });
  return true;
}

template <typename Server>
void acceptAfterRetry(const std::weak_ptr<Server>& weak, const std::shared_ptr<AcceptGate>& gate) {
  const auto server = weak.lock();
  if (!server) return;
  server->set_timer(static_cast<long>(kAcceptRetry.count()), [weak, gate](const std::error_code& error) {
    if (!error) acceptNext(weak, gate);
  });
}

template <typename Server>
void acceptNext(const std::weak_ptr<Server>& weak, const std::shared_ptr<AcceptGate>& gate) {
  const auto server = weak.lock();
  if (!server || !server->is_listening()) return;
  const auto connection = server->get_connection();
  if (!connection) {
    gate->acceptFailed(websocketpp::error::make_error_code(websocketpp::error::con_creation_failed));
    acceptAfterRetry(weak, gate);
    return;
  }
  std::error_code ec;
  server->async_accept(
      std::static_pointer_cast<typename Server::transport_con_type>(connection),
      [weak, gate, connection](const std::error_code& error) {
        // Cancelled: the server stopped listening.
        if (error == websocketpp::error::operation_canceled) return;
        if (error) {
          gate->acceptFailed(error);
          acceptAfterRetry(weak, gate);
          return;
        }
        connection->start();
        acceptNext(weak, gate);
      },
      ec);
}

}  // namespace ulvor::platform::acceptgate
