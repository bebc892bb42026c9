#pragma once
// The UI adapter's websocket server over websocketpp (TLS). It opens the socket when
// started, runs the event loop and every handler on its accept thread, and joins that
// thread when stopped or destroyed (never destroy it from its own handlers). A closed
// connection ends at once: its TLS close awaits no close_notify of the client's, and its
// TCP connection ends before the close handler runs. What it holds for one client is
// bounded by the local servers' ClientBound (platform/wsclientbound): it stops reading a
// client that leaves its answers (or pongs) unread or whose requests wait to be handled, and
// closes one that leaves more than kMaxUnsentBytes unread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <map>
#include <thread>
#include <vector>

#include "LogHub/ILogHub.h"
#include "LogHub/WebsocketLog.h"
#include "UiBridge/IWebSocketServer.h"
#include "platform/wsclientbound/client_bound.h"

namespace ulvor::platform::acceptgate {
struct AcceptLoop;
}

namespace talv_sdk::uibridge {

// How long a stop waits for the open connections to finish their closing handshakes
// before it ends the event loop.
inline constexpr std::int32_t kStopCloseWaitMs = 2000;
// How long the stop waits for each look at the closing handshakes.
inline constexpr std::int32_t kStopPollMs = 2;
// How long the event loop keeps looking for work after it last ran a handler before it
// sleeps. A UI request's answer comes back from the core's thread within this time
// and is then written without waking the loop; an idle server sleeps.
inline constexpr std::int32_t kLoopStayAwakeUs = 200;

class CWebSocketServer : public IWebSocketServer {
 public:
  CWebSocketServer(std::string address, std::uint16_t port, std::shared_ptr<loghub::ILogHub> logger);
  ~CWebSocketServer() override;
  CWebSocketServer(const CWebSocketServer&) = delete;
  CWebSocketServer& operator=(const CWebSocketServer&) = delete;

  // A UI request larger than this closes its connection with 1009 (message too big)
  // before any of it is kept. The largest requests (settings with their lists) are a few
  // KiB; the parsed JSON of a request takes up to about 40 times its size, so this bounds
  // one request's memory to a few MB.
  static constexpr std::size_t kMaxMessageSize = 64 * 1024;
  // A connection whose opening handshake (TLS and the upgrade request) is not complete this
  // long after its accept is closed: a real UI's takes milliseconds.
  static constexpr long kOpenHandshakeTimeoutMs = 5000;

  // Binds and starts the accept thread; true at once when already listening. An
  // invalid address or a failure to listen (the port is taken) throws.
  bool StartListening(std::string& errorText) override;
  // Stops listening, closes the open connections (going away) after what was already
  // sent to them, waits a bounded time for their closing handshakes, then ends the
  // event loop, joins the accept thread and drops the server object, so that a later
  // start listens afresh.
  void StopListening() override;
  void Reset() override;
  void OnHTTPS(const ConnectionHandle& hdl) override;
  void OnOpen(const ConnectionHandle& hdl) override;
  void OnClose(const ConnectionHandle& hdl) override;
  void OnWSSMessage(const ConnectionHandle& hdl, MessagePtr message) override;
  void OnFail(const ConnectionHandle& hdl) override;
  // Queues the text for the connection's event loop, which sends it; dropped once the
  // connection is closed for what it left unread.
  void Send(const ConnectionHandle& hdl, const std::string& text) override;
  void RequestRead(const ConnectionHandle& hdl) override;
  void RequestHandled(const ConnectionHandle& hdl) override;
  SslContextPtr OnTLSInit(const ConnectionHandle& hdl) override;
  bool DoesConnectionHandleExist(const ConnectionHandle& hdl) override;
  void CloseConnection(const ConnectionHandle& hdl) override;
  void SetOpenHandler(ConnectionEventHandler handler) override;
  void SetCloseHandler(ConnectionEventHandler handler) override;
  void SetFailHandler(ConnectionEventHandler handler) override;
  void SetMessageHandler(MessageEventHandler handler) override;
  void SetHttpHandler(ConnectionEventHandler handler) override;
  void SetTLSInitHandler(TLSInitEventHandler handler) override;
  std::shared_ptr<WsServer> GetServer() override;

 private:
  using Connection = WsServer::connection_ptr;
  using Bound = ulvor::platform::wsclientbound::ClientBound<WsServer>;
  struct ConnectionState {
    // Closing counts as open.
    bool open = false;
    std::shared_ptr<Bound> bound;
  };

  void InitServices();
  void ConnectionAcceptThread(std::shared_ptr<WsServer> server, std::shared_ptr<std::promise<void>> ended);
  // Runs the server's event loop until it is stopped, as WsServer::run does.
  static void runEventLoop(WsServer& server);
  // Stops listening and starts the closing handshake of each open connection, on the
  // event loop; returns those connections.
  std::vector<ConnectionHandle> closeOpenConnections(const std::shared_ptr<WsServer>& server);
  // True when the loop answers within a poll that every one of them has closed.
  static bool closingHandshakesDone(const std::shared_ptr<WsServer>& server, const std::vector<ConnectionHandle>& closing);
  void dropServer(const std::shared_ptr<WsServer>& server);
  std::shared_ptr<Bound> boundOf(const ConnectionHandle& hdl) const;
  // What the bound of each connection says, into the log.
  Bound::Notices boundNotices();
  // The connection's close or fail: what the server kept for it goes.
  void releaseConnection(const ConnectionHandle& hdl);
  // Runs the task on the connection's event loop with the connection, if it is still there.
  template <typename Task>
  void onLoop(const std::shared_ptr<WsServer>& server, const ConnectionHandle& hdl, Task task);
  void joinAcceptThread();
  void log(loghub::LogTypes type, int line, const char* method, const std::string& text) const;
  // A copy of a handler slot, taken under the lock so that the handler runs without it.
  template <typename Handler>
  Handler Slot(const Handler& slot) const {
    std::lock_guard lock(m_mutex);
    return slot;
  }

  std::shared_ptr<loghub::ILogHub> m_logger;
  // The library's own lines, into the log; it outlives the servers.
  loghub::WebsocketLogStream m_libraryLog;
  const std::string m_address;
  const std::uint16_t m_port;
  // Guards the server object and the handler slots, which the accept thread reads.
  mutable std::mutex m_mutex;
  std::shared_ptr<WsServer> m_server;
  // The server's accept loop, ended by the stop on the event loop.
  std::shared_ptr<ulvor::platform::acceptgate::AcceptLoop> m_accepts;
  // Starting and stopping exclude each other; the accept thread never takes this.
  std::mutex m_lifecycleMutex;
  std::thread m_acceptThread;
  // Ready once the accept thread's event loop has returned.
  std::shared_future<void> m_acceptEnded;
  // The state of each connection from its accepted socket until its close or fail
  // event, kept from the accept thread's events: websocketpp's own state may be read
  // on its event loop only.
  std::map<ConnectionHandle, ConnectionState, std::owner_less<ConnectionHandle>> m_connections;
  ConnectionEventHandler m_openHandler;
  TLSInitEventHandler m_tlsInitHandler;
  ConnectionEventHandler m_closeHandler;
  ConnectionEventHandler m_failHandler;
  MessageEventHandler m_messageHandler;
  ConnectionEventHandler m_httpHandler;
};

}  // namespace talv_sdk::uibridge
