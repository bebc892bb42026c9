// Built as C++17: websocketpp's headers don't build as C++20.
#include "BroadSoftBridge/CBroadSoftWebSocketClient.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "BroadSoftBridge/BroadSoftProtocol.h"
#include "LogHub/WebsocketLogRoute.h"
#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftBridge/WaitClock.h"
#include "TaskPost.h"

namespace talv_sdk::broadsoftbridge {
namespace {

using Endpoint = websocketpp::client<websocketpp::config::asio_client>;

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftWebSocketClient::";
// The client thread's wait before its one connection attempt.
constexpr std::chrono::milliseconds kFirstConnectDelay{10000};
// Set on the connection before connect(), so that a peer that takes the socket but doesn't finish
// the websocket handshake in time ends in OnFail.
constexpr long kOpenHandshakeTimeoutMs = 10000;
constexpr const char* kCloseReason = "Shutting down";

// Three threads meet here: the caller's, the client thread that runs the event loop and its
// handlers, and the executor's, where post() has the listeners called. The object must be owned by
// a shared_ptr, because post() relies on weak_from_this().
class WebSocketClient final : public CBroadSoftWebSocketClient,
                              public std::enable_shared_from_this<WebSocketClient> {
 public:
  WebSocketClient(std::shared_ptr<loghub::ILogHub> logger, const std::string& baseUrl, const std::string& sessionId)
      : m_logger(std::move(logger)), m_libraryLog(m_logger), m_endpoint(std::make_shared<Endpoint>()), m_baseUrl(baseUrl),
        m_sessionId(sessionId) {
    const BroadSoftSettings settings = GetBroadSoftSettings();
    // Settings are read once, here: a clock set later doesn't reach this client. Without one the
    // waits take real time.
    m_clock = settings.clock ? settings.clock : std::make_shared<SteadyWaitClock>();
    // The handlers hold a plain this. They run inside run() on the client thread, which Close()
    // joins before the members go.
    m_endpoint->set_open_handler([this](websocketpp::connection_hdl) { OnOpen(); });
    m_endpoint->set_fail_handler([this](websocketpp::connection_hdl hdl) { OnFail(hdl); });
    m_endpoint->set_close_handler([this](websocketpp::connection_hdl) { OnClose(); });
    m_endpoint->set_message_handler(
        [this](websocketpp::connection_hdl, Endpoint::message_ptr message) { OnMessage(message); });
    // websocketpp's own lines go into the log at debug level, never to the console.
    loghub::routeWebsocketLogs(*m_endpoint, m_libraryLog);
    m_endpoint->init_asio();
  }
  ~WebSocketClient() override { Close(); }

  void AddListener(IBroadSoftWSClientListener* listener) override {
    std::lock_guard lock(m_listenerMutex);
    // A listener added twice is kept once, so it hears each event once.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
      m_listeners.push_back(listener);
  }

  // Returns at once; the outcome comes later through the listeners. Call it once per client:
  // assigning to m_thread while it is still joinable would end the process.
  void Connect() override { m_thread = std::thread([this] { BroadSoftClientThreadProc(); }); }

  void Close() override {
    std::lock_guard closing(m_closeMutex);
    // Requested before m_handleMutex is taken: a client thread still in its first wait, or about
    // to take that mutex, then finds the stop and opens nothing.
    m_stop.Request();
    {
      // From here on, queued events reach nobody: the listeners may be going away.
      std::lock_guard lock(m_listenerMutex);
      m_listeners.clear();
    }
    // A second call, such as the destructor's after an explicit Close(), ends here.
    if (!m_endpoint) return;
    {
      std::lock_guard lock(m_handleMutex);
      if (m_connecting) {
        // The connection is the event loop's: it is closed there.
        std::shared_ptr<Endpoint> endpoint = m_endpoint;
        // The task holds its own endpoint pointer and handle rather than this, so it doesn't
        // depend on the client's members.
        asio::post(endpoint->get_io_service(), [endpoint, handle = m_handle] {
          websocketpp::lib::error_code ec;
          endpoint->close(handle, websocketpp::close::status::normal, kCloseReason, ec);
          if (ec) {
            std::cout << ec.message() << std::endl;
            // Nothing to close gracefully: end the event loop at once.
            endpoint->stop();
          }
        });
      } else {
        std::cout << websocketpp::error::make_error_code(websocketpp::error::bad_connection).message() << std::endl;
        m_endpoint->stop();
      }
    }
    // Joined after m_handleMutex is released, since the client thread may still need that mutex to
    // reach its stop check. Only then is the endpoint let go.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    m_endpoint.reset();
  }

  std::string Url() const override { return ChannelUrl(m_baseUrl, m_sessionId); }

 private:
  void BroadSoftClientThreadProc() {
    const std::string function = std::string(kClass) + "BroadSoftClientThreadProc";
    if (m_firstStart) {
      // The result isn't needed: the stop is checked again below under the mutex, which also
      // covers a request that comes just after the wait.
      m_clock->WaitFor(kFirstConnectDelay, m_stop);
      m_firstStart = false;
    }
    {
      // Held from the stop check until m_connecting is set, so Close() sees either no attempt or
      // one with a usable handle, not something in between.
      std::lock_guard lock(m_handleMutex);
      if (m_stop.Requested()) return;
      websocketpp::lib::error_code ec;
      Endpoint::connection_ptr connection = m_endpoint->get_connection(Url(), ec);
      // An unusable URL shows up here. The loop isn't run and m_connecting stays false, so Close()
      // takes its other branch.
      if (ec) {
        log(function, __LINE__, "> Connect initialization error: " + ec.message());
        return;
      }
      // At this point only the connection object exists; an open channel is logged by OnOpen.
      log(function, __LINE__, "Connect Successful ");
      connection->set_open_handshake_timeout(kOpenHandshakeTimeoutMs);
      // This only queues the attempt. Nothing is sent until run(), so the handle can still be
      // stored afterwards without a handler running first.
      m_endpoint->connect(connection);
      m_handle = connection->get_handle();
      m_connecting = true;
    }
    // Run without the mutex, or Close() would block on it. It returns when the connection has
    // ended and no work is left, or after stop().
    m_endpoint->run();
  }

  void OnOpen() {
    post([](WebSocketClient& self) {
      self.log(std::string(kClass) + "OnOpen::<lambda_1>::operator ()", __LINE__, "socket connected from Broadsoft");
      self.tellConnection(true);
    });
  }

  void OnFail(websocketpp::connection_hdl hdl) {
    websocketpp::lib::error_code ec;
    std::string reason;
    // Read here on the event loop's thread and passed on as text, because the connection may be
    // gone when the task runs.
    if (auto connection = m_endpoint->get_con_from_hdl(hdl, ec); !ec && connection) reason = connection->get_ec().message();
    post([reason](WebSocketClient& self) {
      const std::string function = std::string(kClass) + "OnFail::<lambda_1>::operator ()";
      self.log(function, __LINE__, "socket failed to connect with Broadsoft");
      self.log(function, __LINE__, "Broad Soft Web socket connection failed : " + reason);
      self.tellConnection(false);
    });
  }

  void OnClose() {
    post([](WebSocketClient& self) {
      self.log(std::string(kClass) + "OnClose::<lambda_1>::operator ()", __LINE__,
               "socket connected closed from Broadsoft");
      self.tellConnection(false);
    });
  }

  void OnMessage(const Endpoint::message_ptr& message) {
    const bool text = message->get_opcode() == websocketpp::frame::opcode::text;
    // Copied out of the library's message, as the task outlives this handler. A binary frame gives
    // an empty string and is logged but not handed on.
    std::string payload = text ? message->get_payload() : std::string();
    post([text, payload = std::move(payload)](WebSocketClient& self) {
      const std::string function = std::string(kClass) + "OnMessage::<lambda_1>::operator ()";
      self.log(function, __LINE__, "Message Recieved", loghub::LOG_DEBUG);
      if (!text) return;
      self.log(function, __LINE__, "Payload : " + payload, loghub::LOG_DEBUG);
      // The mutex isn't recursive, so a listener must not call AddListener() or Close() from its
      // callback.
      std::lock_guard lock(self.m_listenerMutex);
      for (auto* listener : self.m_listeners) listener->OnMessageReceived(payload);
    });
  }

  // The task runs on the executor's thread only while this client still exists.
  template <class Work>
  void post(Work work) {
    // A weak pointer keeps queued events from prolonging the client's life. While the work runs,
    // the locked one holds it.
    std::weak_ptr<WebSocketClient> weak = weak_from_this();
    detail::PostTask([weak, work = std::move(work)] {
      if (auto self = weak.lock()) work(*self);
    });
  }

  // A failed attempt and a closed channel both arrive as false; only the log tells them apart.
  void tellConnection(bool connected) {
    std::lock_guard lock(m_listenerMutex);
    for (auto* listener : m_listeners) listener->OnConnectionChanged(connected);
  }

  void log(const std::string& function, int line, const std::string& text,
           loghub::LogTypes type = loghub::LOG_INFO) const {
    if (m_logger) m_logger->writeLog(type, function, line, text);
  }

  std::shared_ptr<loghub::ILogHub> m_logger;
  // The library's own lines, into the log; it outlives the endpoint.
  loghub::WebsocketLogStream m_libraryLog;
  std::shared_ptr<Endpoint> m_endpoint;
  std::mutex m_handleMutex;  // the handle and the start of the connection attempt
  // Meaningful once m_connecting is true.
  websocketpp::connection_hdl m_handle;
  bool m_connecting = false;
  // Held while listeners are called, so that Close() returns only when none is.
  std::mutex m_listenerMutex;
  // Not owned: a listener must stay valid until Close() has returned.
  std::vector<IBroadSoftWSClientListener*> m_listeners;
  const std::string m_baseUrl;
  const std::string m_sessionId;
  bool m_firstStart = true;
  std::shared_ptr<IWaitClock> m_clock;
  StopSignal m_stop;
  std::thread m_thread;
  std::mutex m_closeMutex;
};

}  // namespace

std::shared_ptr<CBroadSoftWebSocketClient> CBroadSoftWebSocketClient::Create(std::shared_ptr<loghub::ILogHub> logger,
                                                                             const std::string& baseUrl,
                                                                             const std::string& sessionId) {
  return std::make_shared<WebSocketClient>(std::move(logger), baseUrl, sessionId);
}

}  // namespace talv_sdk::broadsoftbridge
