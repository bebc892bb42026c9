#pragma once
// A websocketpp server's accept loop through an AcceptGate, in place of the library's
// start_accept, which tries a failed accept again at once (a server out of descriptors then
// spins on the connection still waiting) and says why only on its debug channel. Here the
// cause is said once and the accept tried again after kAcceptRetry; a connection accepted past
// the gate's bound, or into the descriptors it leaves, is closed before its handshake reads a
// byte, and its end runs none of the server's handlers of a failed client. stopAccepting ends
// the loop without a word: the accept waiting ends unsaid, a pause after a failed accept ends
// at once, and none follows, so that the loop holds the server's I/O loop no longer than its
// stop. Header only, for the servers' sources that include websocketpp; every call on the
// server's I/O thread, but startAccepting and startAcceptingFrom, which may come before that
// thread runs the loop.
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <websocketpp/connection.hpp>
#include <websocketpp/error.hpp>

#include "platform/acceptgate/accept_gate.h"

namespace ulvor::platform::acceptgate {

// One server's accept loop, from startAccepting to stopAccepting. It never holds the pause it
// waits in: that belongs to the pause's own wait, so nothing of the server's I/O loop outlives
// the loop that runs it.
struct AcceptLoop {
  explicit AcceptLoop(std::shared_ptr<AcceptGate> admitting) : gate(std::move(admitting)) {}
  // The socket an acceptor of the server's own watched is let go, never closed: it is its owner's.
  ~AcceptLoop() {
    if (from && from->is_open()) {
      std::error_code ignored;
      from->release(ignored);
    }
  }
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;
  std::shared_ptr<AcceptGate> gate;
  // A server that takes its connections from a listening socket it does not own: its own
  // acceptor over that socket, on the server's loop, which lets it go at the stop. Empty for a
  // server that listens.
  std::shared_ptr<asio::ip::tcp::acceptor> from;
  std::weak_ptr<asio::steady_timer> retry;
  bool stopped = false;
};

// Whether the loop's server still takes connections.
template <typename Server>
bool listening(Server& server, const AcceptLoop& loop) {
  return loop.from ? loop.from->is_open() : server.is_listening();
}

template <typename Server>
void acceptNext(const std::weak_ptr<Server>& weak, const std::shared_ptr<AcceptLoop>& loop);

// Accepts on, until stopAccepting; empty, with `ec` set, when the server is not listening.
template <typename Server>
std::shared_ptr<AcceptLoop> startAccepting(const std::shared_ptr<Server>& server,
                                           const std::shared_ptr<AcceptGate>& gate, std::error_code& ec) {
  if (!server->is_listening()) {
    ec = websocketpp::error::make_error_code(websocketpp::error::async_accept_not_listening);
    return nullptr;
  }
  ec.clear();
  auto loop = std::make_shared<AcceptLoop>(gate);
  acceptNext(std::weak_ptr<Server>(server), loop);
  return loop;
}

// Accepts on, until stopAccepting, from `listener`, a TCP socket that listens and stays its
// owner's (open until every server accepting from it has stopped): through an acceptor of the
// server's own over it, on the server's loop, costing no descriptor. So several servers, each
// on a loop of its own, take one port's connections, whichever is free first; the server itself
// never listens. Empty, with `ec` set, when the socket is not one.
template <typename Server>
std::shared_ptr<AcceptLoop> startAcceptingFrom(const std::shared_ptr<Server>& server, int listener,
                                               const std::shared_ptr<AcceptGate>& gate, std::error_code& ec) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ec = std::error_code(errno, std::system_category());
    return nullptr;
  }
  auto loop = std::make_shared<AcceptLoop>(gate);
  loop->from = std::make_shared<asio::ip::tcp::acceptor>(server->get_io_service());
  loop->from->assign(address.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), listener, ec);
  if (ec) return nullptr;
  acceptNext(std::weak_ptr<Server>(server), loop);
  return loop;
}

// Stops listening: the accept waiting and a pause after a failed one end without a line, and
// no accept follows. `loop` may be empty (a server whose accepts never started); `ec` is the
// library's stop-listening error (a server that no longer listens). A server that took its
// connections from another's socket lets it go; the socket goes on listening for its owner.
template <typename Server>
void stopAccepting(Server& server, const std::shared_ptr<AcceptLoop>& loop, std::error_code& ec) {
  if (loop) {
    loop->stopped = true;
    if (const auto pause = loop->retry.lock()) pause->cancel();
    if (loop->from) {
      ec.clear();
      if (!loop->from->is_open())
        ec = websocketpp::error::make_error_code(websocketpp::error::async_accept_not_listening);
      std::error_code ignored;
      loop->from->release(ignored);
      return;
    }
  }
  server.stop_listening(ec);
}

// For the server's tcp_pre_init handler: a connection it lets no further, for whatever cause
// (the gate's, a peer of a user it does not serve). Its socket is closed before a byte of it is
// read, and `ended` takes its end in place of the server's fail handler (none by default): no
// client was there, so none of the work or the lines a failed client costs is spent on it, and
// a crowd turned away costs the server nothing but the line that says why.
template <typename ConnectionPtr>
void turnAway(const ConnectionPtr& connection, websocketpp::fail_handler ended = nullptr) {
  connection->set_fail_handler(std::move(ended));
  std::error_code ec;
  connection->get_raw_socket().close(ec);
}

// For the server's tcp_pre_init handler: true when the connection is let in, its slot held
// until the connection ends (closed or failed); false past the bound or in the reserve the
// gate keeps, the connection turned away.
template <typename ConnectionPtr>
bool admit(AcceptGate& gate, const ConnectionPtr& connection) {
  const auto slot = gate.admit(connection->get_raw_socket().native_handle());
  if (!slot) {
    turnAway(connection);
    return false;
  }
  connection->set_termination_handler([slot](const ConnectionPtr&) { slot->release(); });
  return true;
}

template <typename Server>
void acceptAfterRetry(Server& server, const std::weak_ptr<Server>& weak, const std::shared_ptr<AcceptLoop>& loop) {
  auto pause = std::make_shared<asio::steady_timer>(server.get_io_service(), kAcceptRetry);
  loop->retry = pause;
  pause->async_wait([weak, loop, pause](const std::error_code& error) {
    if (!error && !loop->stopped) acceptNext(weak, loop);
  });
}

template <typename Server>
void acceptNext(const std::weak_ptr<Server>& weak, const std::shared_ptr<AcceptLoop>& loop) {
  const auto server = weak.lock();
  if (!server || loop->stopped || !listening(*server, *loop)) return;
  const auto connection = server->get_connection();
  if (!connection) {
    loop->gate->acceptFailed(websocketpp::error::make_error_code(websocketpp::error::con_creation_failed));
    acceptAfterRetry(*server, weak, loop);
    return;
  }
  auto accepted = [weak, loop, connection](const std::error_code& error) {
    const auto owner = weak.lock();
    // Ended by a stop, whatever the error says: asio's operation_aborted reaches here as it
    // is, not as websocketpp's operation_canceled.
    if (!owner || loop->stopped || !listening(*owner, *loop)) return;
    if (error) {
      loop->gate->acceptFailed(error);
      acceptAfterRetry(*owner, weak, loop);
      return;
    }
    connection->start();
    acceptNext(weak, loop);
  };
  if (loop->from) {
    // The server's own loop runs the accept and the connection's every handler.
    loop->from->async_accept(connection->get_raw_socket(), std::move(accepted));
    return;
  }
  std::error_code ec;
  server->async_accept(std::static_pointer_cast<typename Server::transport_con_type>(connection), std::move(accepted),
                       ec);
}

}  // namespace ulvor::platform::acceptgate
