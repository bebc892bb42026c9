#pragma once
// The UI adapter's websocket server over websocketpp (TLS). It opens the socket when
// started, runs the event loop and every handler on its accept thread, and joins that
// thread when stopped or destroyed (never destroy it from its own handlers). A closed
// connection ends at once: its TLS close awaits no close_notify of the client's, and its
// TCP connection ends before the close handler runs. What it holds for one client is
// bounded: it stops reading a client that leaves its answers (or pongs) unread or whose
// requests wait to be handled, and closes one that leaves more than kMaxUnsentBytes unread.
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
  // While more than this waits to go out to a client, the server reads no more of it, so its
  // further requests wait in the kernel's socket buffers at no cost to the host. A UI reads
  // its answers as they come, and the largest (a settings list) are a few KiB.
  static constexpr std::size_t kReadingUnsentBytes = 64 * 1024;
  // A client that leaves more than this unread (what is pushed to every client piles up for
  // one that never reads, reading paused or not) is closed with 1008 (policy violation):
  // thousands of notifications, far more than a UI that reads ever leaves waiting.
  static constexpr std::size_t kMaxUnsentBytes = 4 * 1024 * 1024;
  // A client's requests read and not yet handled: past this the server stops reading it until
  // they are (what one read had already taken is handled too). A UI waits for each answer.
  static constexpr std::size_t kMaxPendingRequests = 32;
  // A client closed for its unread answers has this long to take them and the close; then its
  // TCP connection ends, as a close frame that cannot be sent would hold it for ever. As long
  // as websocketpp's own time-out for a closing handshake.
  static constexpr long kUnreadCloseWaitMs = 5000;
  // How often the server looks whether a client it stopped reading for its unread answers has
  // taken them (websocketpp says nothing when a write ends): soon after the pause, then less
  // often while nothing leaves, so that a hung UI costs a few wake-ups a second.
  static constexpr long kUnsentPollMs = 10;
  static constexpr long kUnsentPollMaxMs = 250;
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
  void RequestRead(const ConnectionHandle& hdl, std::size_t waiting) override;
  void RequestHandled(const ConnectionHandle& hdl, std::size_t waiting) override;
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
  // What the server holds for one connection and whether it reads it. The counters and flags
  // may be touched from any thread; `paused` and the polling belong to the event loop.
  struct Backlog {
    // Bytes handed to Send and not yet to websocketpp.
    std::atomic<std::size_t> queuedBytes{0};
    // websocketpp's buffered amount when the loop last looked.
    std::atomic<std::size_t> bufferedBytes{0};
    std::atomic<std::size_t> waitingRequests{0};
    // Paused with its requests at their bound: the next one handled below it resumes reading.
    std::atomic<bool> resumeWanted{false};
    // Closed for its unread answers, or gone: what is sent to it is dropped.
    std::atomic<bool> dropSends{false};
    // The connection while its reading is paused, held here: websocketpp keeps a connection
    // only through its pending read, write or timer, and a paused one may have none. Paused
    // only from within a read's message or ping handler, after which websocketpp issues no
    // next read: no read is pending while this is set, and a resume issues exactly one.
    Connection paused;
    bool polling = false;
    long pollMs = kUnsentPollMs;
  };
  struct ConnectionState {
    // Closing counts as open.
    bool open = false;
    std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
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
  std::shared_ptr<Backlog> backlogOf(const ConnectionHandle& hdl) const;
  // The connection's close or fail: what the server kept for it goes.
  void releaseConnection(const ConnectionHandle& hdl);
  // On the event loop: hands one queued text to websocketpp.
  void sendQueued(const Connection& connection, const std::shared_ptr<Backlog>& backlog, const std::string& text);
  // On the event loop: what waits unsent for the connection, and closes it when it has left
  // too much unread (then 0).
  std::size_t unsentOrClose(const Connection& connection, const std::shared_ptr<Backlog>& backlog);
  // On the event loop, within a read's handler: stops reading the connection while its
  // requests or its answers wait past their bounds.
  void readNoFurtherWhileBehind(const Connection& connection, const std::shared_ptr<Backlog>& backlog);
  // On the event loop: resumes reading a paused connection once what waits for it has fallen
  // back, else looks again later while its answers wait.
  void resumeWhenTaken(const Connection& connection, const std::shared_ptr<Backlog>& backlog);
  // Runs the task on the connection's event loop with the connection, if it is still there.
  template <typename Task>
  void onLoop(const std::shared_ptr<WsServer>& server, const ConnectionHandle& hdl, Task task);
  void closeUnread(const Connection& connection, const std::shared_ptr<Backlog>& backlog);
  // On the event loop: a connection being closed is read again, so that its client's close
  // can end the handshake.
  static void readWhileClosing(const Connection& connection, Backlog& backlog);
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
