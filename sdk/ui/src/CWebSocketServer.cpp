#include "UiBridge/CWebSocketServer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

#include "LogHub/WebsocketLogRoute.h"
#include "UiLog.h"
#include "platform/acceptgate/websocket_accept.h"
#include "platform/localcert/tls_close.h"
#include "platform/peercred/peer_policy.h"
#include "platform/peercred/refusal_log.h"

namespace talv_sdk::uibridge {
namespace {

using loghub::LOG_DEBUG;
using loghub::LOG_ERROR;
using loghub::LOG_FATAL;
using loghub::LOG_INFO;

constexpr const char* kClass = "CWebSocketServer";

// "127.0.0.1:54321", or "" once the socket is gone.
std::string peerOf(WsServer::connection_ptr connection) {
  std::error_code ec;
  const auto peer = connection->get_raw_socket().remote_endpoint(ec);
  if (ec) return "";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

}  // namespace

CWebSocketServer::CWebSocketServer(std::string address, std::uint16_t port, std::shared_ptr<loghub::ILogHub> logger)
    : m_logger(std::move(logger)), m_libraryLog(m_logger), m_address(std::move(address)), m_port(port) {
  log(LOG_INFO, __LINE__, "CWebSocketServer",
      "Creating Websocket server " + m_address + " with port number " + std::to_string(m_port));
}

CWebSocketServer::~CWebSocketServer() {
  std::lock_guard lifecycle(m_lifecycleMutex);
  if (const auto server = GetServer()) server->stop();
  joinAcceptThread();
}

void CWebSocketServer::log(loghub::LogTypes type, int line, const char* method, const std::string& text) const {
  detail::writeLog(m_logger, type, kClass, method, line, text);
}

std::shared_ptr<WsServer> CWebSocketServer::GetServer() {
  std::lock_guard lock(m_mutex);
  return m_server;
}

void CWebSocketServer::dropServer(const std::shared_ptr<WsServer>& server) {
  std::lock_guard lock(m_mutex);
  if (m_server != server) return;
  m_server.reset();
  // Before the server goes: a paused connection held here is its connection.
  m_connections.clear();
}

void CWebSocketServer::joinAcceptThread() {
  if (!m_acceptThread.joinable()) return;
  // A handler that ends the server from the accept thread itself cannot wait for it.
  if (m_acceptThread.get_id() == std::this_thread::get_id()) m_acceptThread.detach();
  else m_acceptThread.join();
}

void CWebSocketServer::InitServices() {
  log(LOG_INFO, __LINE__, "InitServices", "Start");
  const auto address = asio::ip::make_address(m_address);
  const asio::ip::tcp::endpoint endpoint(address, m_port);
  auto server = std::make_shared<WsServer>();
  {
    std::lock_guard lock(m_mutex);
    m_server = server;
    // Connections of an earlier server that ended after an error are gone with it.
    m_connections.clear();
  }
  // websocketpp's own lines go into the log at debug level, never to the console.
  loghub::routeWebsocketLogs(*server, m_libraryLog);
  server->init_asio();
  server->set_max_message_size(kMaxMessageSize);
  server->set_open_handshake_timeout(kOpenHandshakeTimeoutMs);
  server->set_open_handler([this](ConnectionHandle hdl) {
    {
      std::lock_guard lock(m_mutex);
      m_connections[hdl].open = true;
    }
    OnOpen(hdl);
  });
  std::weak_ptr<WsServer> weak = server;
  server->set_close_handler([this, weak](ConnectionHandle hdl) {
    // The TLS close has not waited for the client's, so the connection's read would wait
    // on alone, holding the connection for as long as the client keeps its end open. Ending
    // the TCP connection, as a plain websocket's close does, ends that read.
    websocketpp::lib::error_code ec;
    if (const auto owner = weak.lock())
      if (const auto connection = owner->get_con_from_hdl(hdl, ec))
        connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    releaseConnection(hdl);
    OnClose(hdl);
  });
  server->set_message_handler([this](ConnectionHandle hdl, MessagePtr message) { OnWSSMessage(hdl, message); });
  server->set_tls_init_handler([this](ConnectionHandle hdl) {
    // Once the websocket close handshake has ended the exchange, a connection's TLS close
    // sends our close_notify and ends without the client's; the close handler ends TCP.
    auto context = OnTLSInit(hdl);
    if (context) ulvor::platform::localcert::closeWithoutAwaitingThePeer(context->native_handle());
    return context;
  });
  server->set_fail_handler([this](ConnectionHandle hdl) {
    releaseConnection(hdl);
    OnFail(hdl);
  });
  server->set_http_handler([this](ConnectionHandle hdl) { OnHTTPS(hdl); });
  // websocketpp answers every ping with a pong: a client that pings and never reads would pile
  // the pongs up. One with answers waiting is read no further, as after a request, and gets none.
  server->set_ping_handler([this, weak](ConnectionHandle hdl, std::string) {
    const auto owner = weak.lock();
    const auto bound = boundOf(hdl);
    websocketpp::lib::error_code ec;
    const auto connection = owner && bound ? owner->get_con_from_hdl(hdl, ec) : nullptr;
    return connection && bound->answerPing(connection);
  });
  // However many clients come, past the bound a connection is closed before its handshake
  // costs anything.
  const auto gate = std::make_shared<ulvor::platform::acceptgate::AcceptGate>(
      "the UI clients' server on " + m_address + ":" + std::to_string(m_port),
      ulvor::platform::acceptgate::kMaxHeldConnections,
      // Its counts may come from its own thread as the last handler holding it goes, after this.
      [logger = m_logger](const std::string& line) {
        detail::writeLog(logger, LOG_ERROR, kClass, "InitServices", __LINE__, line);
      });
  // Another user's connections, however many, cost a line an interval.
  const auto refusals = std::make_shared<ulvor::platform::peercred::RefusalLog>(
      [logger = m_logger](const std::string& line) {
        detail::writeLog(logger, LOG_ERROR, kClass, "InitServices", __LINE__, line);
      });
  // UI messages are small and wait for each other (a handshake's answer and the
  // connection notification right after it): no coalescing delay on the socket.
  server->set_tcp_pre_init_handler([this, weak, gate, refusals](ConnectionHandle hdl) {
    const auto owner = weak.lock();
    websocketpp::lib::error_code ec;
    const auto connection = owner ? owner->get_con_from_hdl(hdl, ec) : nullptr;
    if (!connection || !ulvor::platform::acceptgate::admit(*gate, connection)) return;
    auto& socket = connection->get_raw_socket();
    // Only the user the SDK serves reaches it: another user's connection is closed
    // before the TLS handshake reads a byte of it.
    const auto peer = ulvor::platform::peercred::processPeerPolicy().checkConnection(socket.native_handle());
    if (!peer.allowed) {
      refusals->refused(peer);
      ulvor::platform::acceptgate::turnAway(connection);
      return;
    }
    // A connection turned away is no client's: only one let in is entered, so that its end
    // alone has an entry to release.
    {
      std::lock_guard lock(m_mutex);
      m_connections[hdl] = ConnectionState{false, std::make_shared<Bound>(weak, hdl, boundNotices())};
    }
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
  });
  server->set_reuse_addr(true);
  server->listen(endpoint);
  websocketpp::lib::error_code ec;
  auto accepts = ulvor::platform::acceptgate::startAccepting(server, gate, ec);
  if (ec) throw websocketpp::exception(ec);
  {
    std::lock_guard lock(m_mutex);
    m_accepts = std::move(accepts);
  }
  log(LOG_INFO, __LINE__, "InitServices", "End");
}

bool CWebSocketServer::StartListening(std::string& errorText) {
  log(LOG_INFO, __LINE__, "StartListening", "Start");
  std::lock_guard lifecycle(m_lifecycleMutex);
  if (GetServer()) {
    log(LOG_INFO, __LINE__, "StartListening", "End");
    return true;
  }
  // An accept thread that ended after an error has dropped its server; a new start
  // runs a new one.
  joinAcceptThread();
  try {
    InitServices();
  } catch (...) {
    // A half-made server must not make the next start answer true without listening.
    std::lock_guard lock(m_mutex);
    m_server.reset();
    throw;
  }
  try {
    auto ended = std::make_shared<std::promise<void>>();
    m_acceptEnded = ended->get_future().share();
    m_acceptThread = std::thread(&CWebSocketServer::ConnectionAcceptThread, this, GetServer(), ended);
  } catch (const std::system_error& e) {
    errorText = e.what();
    log(LOG_FATAL, __LINE__, "StartListening", "System Exception: " + errorText);
    std::lock_guard lock(m_mutex);
    m_server.reset();
    return false;
  }
  log(LOG_INFO, __LINE__, "StartListening", "End");
  return true;
}

void CWebSocketServer::ConnectionAcceptThread(std::shared_ptr<WsServer> server,
                                              std::shared_ptr<std::promise<void>> ended) {
  pthread_setname_np(pthread_self(), "ui-listener");
  log(LOG_INFO, __LINE__, "ConnectionAcceptThread", "Start");
  if (server) {
    try {
      log(LOG_INFO, __LINE__, "ConnectionAcceptThread", "Start Accept");
      runEventLoop(*server);
    } catch (const websocketpp::exception& e) {
      log(LOG_FATAL, __LINE__, "ConnectionAcceptThread", std::string("Exception in acception connection: ") + e.what());
      dropServer(server);
    } catch (const std::exception& e) {
      // An exception that leaves a handler ends the loop, not the process.
      log(LOG_FATAL, __LINE__, "ConnectionAcceptThread", std::string("Exception in acception connection: ") + e.what());
      dropServer(server);
    }
  }
  ended->set_value();
  log(LOG_INFO, __LINE__, "ConnectionAcceptThread", "End");
}

void CWebSocketServer::runEventLoop(WsServer& server) {
  auto& loop = server.get_io_service();
  const auto stayAwake = std::chrono::microseconds(kLoopStayAwakeUs);
  // Sleeps until the next event; after each, polls without sleeping until nothing has
  // come for a while, so the answer a handler's task sends from another thread finds
  // the loop awake.
  while (loop.run_one() > 0) {
    auto until = std::chrono::steady_clock::now() + stayAwake;
    while (!loop.stopped()) {
      const auto ran = loop.poll();
      const auto now = std::chrono::steady_clock::now();
      if (ran > 0) until = now + stayAwake;
      else if (now >= until) break;
    }
  }
}

std::vector<ConnectionHandle> CWebSocketServer::closeOpenConnections(const std::shared_ptr<WsServer>& server) {
  std::vector<ConnectionHandle> open;
  std::vector<std::shared_ptr<Bound>> bounds;
  std::shared_ptr<ulvor::platform::acceptgate::AcceptLoop> accepts;
  {
    std::lock_guard lock(m_mutex);
    accepts = m_accepts;
    for (const auto& [hdl, state] : m_connections) {
      if (!state.open) continue;
      open.push_back(hdl);
      bounds.push_back(state.bound);
    }
  }
  // Runs on the event loop, after the frames already queued for each connection. The
  // loop's queue holds no owning reference: a loop stopped first drops the task.
  std::weak_ptr<WsServer> weak = server;
  asio::post(server->get_io_service(), [weak, open, bounds, accepts] {
    const auto target = weak.lock();
    if (!target) return;
    websocketpp::lib::error_code ec;
    ulvor::platform::acceptgate::stopAccepting(*target, accepts, ec);
    for (std::size_t i = 0; i < open.size(); ++i) {
      websocketpp::lib::error_code closeError;
      const auto connection = target->get_con_from_hdl(open[i], closeError);
      if (!connection) continue;
      connection->close(websocketpp::close::status::going_away, "", closeError);
      bounds[i]->readWhileClosing();
    }
  });
  return open;
}

bool CWebSocketServer::closingHandshakesDone(const std::shared_ptr<WsServer>& server,
                                             const std::vector<ConnectionHandle>& closing) {
  // A connection's state belongs to the event loop: it is read there, after the
  // closing work posted before.
  auto answer = std::make_shared<std::promise<bool>>();
  auto done = answer->get_future();
  std::weak_ptr<WsServer> weak = server;
  asio::post(server->get_io_service(), [weak, closing, answer] {
    const auto target = weak.lock();
    bool all = true;
    for (const auto& hdl : closing) {
      websocketpp::lib::error_code ec;
      const auto connection = target ? target->get_con_from_hdl(hdl, ec) : nullptr;
      if (!ec && connection && connection->get_state() != websocketpp::session::state::closed) all = false;
    }
    answer->set_value(all);
  });
  return done.wait_for(std::chrono::milliseconds(kStopPollMs)) == std::future_status::ready && done.get();
}

void CWebSocketServer::StopListening() {
  log(LOG_INFO, __LINE__, "StopListening", "Start");
  std::lock_guard lifecycle(m_lifecycleMutex);
  const auto server = GetServer();
  if (server && m_acceptThread.joinable()) {
    const auto closing = closeOpenConnections(server);
    // A connection whose closing handshake is done has written everything before its
    // close frame; what is left (the TLS shutdown) the stop cuts short.
    if (m_acceptThread.get_id() != std::this_thread::get_id()) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopCloseWaitMs);
      while (std::chrono::steady_clock::now() < end &&
             m_acceptEnded.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
             !closingHandshakesDone(server, closing)) {
      }
    }
    server->stop();
  }
  joinAcceptThread();
  dropServer(server);
  {
    std::lock_guard lock(m_mutex);
    m_connections.clear();
  }
  log(LOG_INFO, __LINE__, "StopListening", "End");
}

void CWebSocketServer::Reset() {
  log(LOG_INFO, __LINE__, "Reset", "Start");
  if (const auto server = GetServer()) server->reset();
  log(LOG_INFO, __LINE__, "Reset", "End");
}

void CWebSocketServer::OnHTTPS(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "OnHTTPS", "Start");
  if (const auto handler = Slot(m_httpHandler)) handler(hdl);
  log(LOG_INFO, __LINE__, "OnHTTPS", "End");
}

void CWebSocketServer::OnOpen(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "OnOpen", "Start");
  if (const auto handler = Slot(m_openHandler)) handler(hdl);
  log(LOG_INFO, __LINE__, "OnOpen", "End");
}

void CWebSocketServer::OnClose(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "OnClose", "Start");
  if (const auto handler = Slot(m_closeHandler)) handler(hdl);
  log(LOG_INFO, __LINE__, "OnClose", "End");
}

void CWebSocketServer::OnWSSMessage(const ConnectionHandle& hdl, MessagePtr message) {
  log(LOG_INFO, __LINE__, "OnWSSMessage", "Start");
  if (const auto handler = Slot(m_messageHandler)) handler(hdl, message);
  log(LOG_INFO, __LINE__, "OnWSSMessage", "End");
}

void CWebSocketServer::OnFail(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "OnFail", "Start");
  if (const auto handler = Slot(m_failHandler)) handler(hdl);
  log(LOG_INFO, __LINE__, "OnFail", "End");
}

SslContextPtr CWebSocketServer::OnTLSInit(const ConnectionHandle& hdl) {
  // Made for every connection before it is accepted, whoever's it turns out to be (another
  // user's are refused in a line an interval): said at debug level only.
  log(LOG_DEBUG, __LINE__, "OnTLSInit", "Start");
  if (const auto handler = Slot(m_tlsInitHandler)) return handler(hdl);
  log(LOG_DEBUG, __LINE__, "OnTLSInit", "End");
  return nullptr;
}

void CWebSocketServer::releaseConnection(const ConnectionHandle& hdl) {
  std::shared_ptr<Bound> bound;
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(hdl);
    if (found == m_connections.end()) return;
    bound = found->second.bound;
    m_connections.erase(found);
  }
  // What was queued for it goes with the connection, which nothing holds any longer.
  bound->release();
}

std::shared_ptr<CWebSocketServer::Bound> CWebSocketServer::boundOf(const ConnectionHandle& hdl) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_connections.find(hdl);
  return found == m_connections.end() ? nullptr : found->second.bound;
}

CWebSocketServer::Bound::Notices CWebSocketServer::boundNotices() {
  Bound::Notices notices;
  notices.closedUnread = [this](const Connection& connection) {
    log(LOG_ERROR, __LINE__, "closeUnread",
        "Closed a UI client (" + peerOf(connection) + ") that left more than " +
            std::to_string(ulvor::platform::wsclientbound::kMaxUnsentBytes) + " bytes of answers unread");
  };
  notices.sendFailed = [this](const std::error_code& ec) {
    log(LOG_FATAL, __LINE__, "Send", "Exception in sending data: " + ec.message());
  };
  notices.sent = [this](const std::string& text) {
    if (detail::isLogged(m_logger, LOG_DEBUG)) log(LOG_DEBUG, __LINE__, "Send", "Send: " + text);
  };
  return notices;
}

template <typename Task>
void CWebSocketServer::onLoop(const std::shared_ptr<WsServer>& server, const ConnectionHandle& hdl, Task task) {
  // The loop's queue holds no owning reference: a loop stopped first drops the task.
  std::weak_ptr<WsServer> weak = server;
  asio::post(server->get_io_service(), [weak, hdl, task = std::move(task)]() mutable {
    websocketpp::lib::error_code ec;
    const auto owner = weak.lock();
    if (const auto connection = owner ? owner->get_con_from_hdl(hdl, ec) : nullptr) task(connection);
  });
}

void CWebSocketServer::Send(const ConnectionHandle& hdl, const std::string& text) {
  log(LOG_INFO, __LINE__, "Send", "Start");
  if (GetServer()) {
    if (const auto bound = boundOf(hdl)) {
      // The frame ends at the first NUL, if any. Sent on the event loop, in the order the calls
      // came, so also ahead of a close asked for later; dropped for a client closed for what it
      // left unread.
      bound->send(std::string(text.data(), std::min(text.find('\0'), text.size())));
    } else {
      log(LOG_FATAL, __LINE__, "Send",
          "Exception in sending data: " +
              websocketpp::error::make_error_code(websocketpp::error::bad_connection).message());
    }
  }
  log(LOG_INFO, __LINE__, "Send", "End");
}

void CWebSocketServer::RequestRead(const ConnectionHandle& hdl) {
  const auto server = GetServer();
  const auto bound = boundOf(hdl);
  if (!server || !bound) return;
  websocketpp::lib::error_code ec;
  if (const auto connection = server->get_con_from_hdl(hdl, ec)) bound->requestTaken(connection);
}

void CWebSocketServer::RequestHandled(const ConnectionHandle& hdl) {
  if (const auto bound = boundOf(hdl)) bound->requestHandled();
}

void CWebSocketServer::CloseConnection(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "CloseConnection", "Start");
  if (const auto server = GetServer()) {
    if (const auto bound = boundOf(hdl)) {
      // After what was sent to it before.
      onLoop(server, hdl, [this, bound](const Connection& connection) {
        websocketpp::lib::error_code ec;
        connection->close(websocketpp::close::status::normal, "", ec);
        if (ec) log(LOG_FATAL, __LINE__, "CloseConnection", "Exception in closing connection: " + ec.message());
        else bound->readWhileClosing();
      });
    } else {
      log(LOG_FATAL, __LINE__, "CloseConnection",
          "Exception in closing connection: " +
              websocketpp::error::make_error_code(websocketpp::error::bad_connection).message());
    }
  }
  log(LOG_INFO, __LINE__, "CloseConnection", "End");
}

bool CWebSocketServer::DoesConnectionHandleExist(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "DoesConnectionHandleExist", "Start");
  bool exists = false;
  if (const auto server = GetServer()) {
    websocketpp::lib::error_code ec;
    const auto connection = server->get_con_from_hdl(hdl, ec);
    if (ec || !connection) {
      log(LOG_FATAL, __LINE__, "DoesConnectionHandleExist",
          "Exception in checking connection: " + (ec ? ec.message() : std::string("no connection")));
      return false;
    }
    // Connecting, open or closing: accepted and neither closed nor failed yet.
    std::lock_guard lock(m_mutex);
    exists = m_connections.count(hdl) != 0;
  }
  log(LOG_INFO, __LINE__, "DoesConnectionHandleExist", "End");
  return exists;
}

void CWebSocketServer::SetOpenHandler(ConnectionEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_openHandler = std::move(handler);
}

void CWebSocketServer::SetCloseHandler(ConnectionEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_closeHandler = std::move(handler);
}

void CWebSocketServer::SetFailHandler(ConnectionEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_failHandler = std::move(handler);
}

void CWebSocketServer::SetMessageHandler(MessageEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_messageHandler = std::move(handler);
}

void CWebSocketServer::SetHttpHandler(ConnectionEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_httpHandler = std::move(handler);
}

void CWebSocketServer::SetTLSInitHandler(TLSInitEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_tlsInitHandler = std::move(handler);
}

}  // namespace talv_sdk::uibridge
