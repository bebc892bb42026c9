#include "CWSServerImpl.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ListenAddress.h"
#include "platform/acceptgate/websocket_accept.h"
#include "platform/peercred/peer_policy.h"
#include "platform/peercred/refusal_log.h"
#include "TlsContexts.h"

namespace ulvor::ulvorlink {
namespace {

// The UI gets longer than the library's 5 s to finish its opening handshake.
constexpr long kOpenHandshakeTimeoutMs = 20000;
// The UI's own exit message; the transport consumes it.
constexpr int kMessageUiExit = 2071;
// Handed to the handler when the UI's connection closes.
constexpr int kMessageUiClosed = 2088;

}  // namespace

CWSServerImpl::CWSServerImpl(eIPCServerType type, std::shared_ptr<IIpcSettings> settings,
                             std::shared_ptr<ILogHub> logHub)
    : logHub_(std::move(logHub)), settings_(std::move(settings)) {
  settings_->reloadSettingsData();
  if (type != IPC_SERVER_TYPE_UI) throw std::runtime_error("Unknown server type");
  address_ = settings_->getValue(kSettingServerIp);
  logHub_->log(kLogInfo, "CWSServerImpl::CWSServerImpl", std::string(kSettingServerIp) + "=" + address_);
  port_ = settings_->getValue(kSettingServerPort);
  logHub_->log(kLogInfo, "CWSServerImpl::CWSServerImpl", std::string(kSettingServerPort) + "=" + port_);
  allowRemote_ = ipc::settingIsTrue(settings_->getValue(kSettingServerAllowRemote));
}

CWSServerImpl::~CWSServerImpl() {
  stopServer();
  if (thread_.joinable()) thread_.join();
}

int CWSServerImpl::start(std::shared_ptr<IIPCMessageHandler> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  if (state_ != State::Created) return 0;
  state_ = State::Starting;
  thread_ = std::thread([this] { initialize(); });
  return 0;
}

int CWSServerImpl::stopServer() {
  try {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (endpoint_) endpoint_->stop();
    return 0;
  } catch (const std::system_error& e) {
    logHub_->log(kLogException, "CWSServerImpl::stopServer", e.what());
  } catch (const std::bad_exception& e) {
    logHub_->log(kLogException, "CWSServerImpl::stopServer", e.what());
  }
  return 1;
}

bool CWSServerImpl::hasFailed() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Failed;
}

bool CWSServerImpl::waitListening(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  stateChanged_.wait_for(lock, timeout, [this] { return state_ != State::Created && state_ != State::Starting; });
  return state_ == State::Listening;
}

std::string CWSServerImpl::listeningEndpoint() const {
  std::lock_guard lock(mutex_);
  return listening_;
}

void CWSServerImpl::setFailureNotice(std::function<void()> notice) {
  std::unique_lock lock(mutex_);
  failureNotice_ = std::move(notice);
  if (state_ != State::Failed || !failureNotice_) return;
  auto now = failureNotice_;
  lock.unlock();
  now();
}

void CWSServerImpl::setState(State state) {
  std::function<void()> notice;
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    if (state == State::Failed) notice = failureNotice_;
  }
  stateChanged_.notify_all();
  if (notice) notice();
}

void CWSServerImpl::initialize() {
  static constexpr const char* kContext = "CWSServerImpl::initialize";
  logHub_->log(kLogInfo, kContext, "*** Server Thread started ***");
  logHub_->log(kLogInfo, kContext, " IP Address : " + address_ + " Port No : " + port_);

  std::string error;
  const auto where = ipc::parseListenAddress(address_, port_, allowRemote_, error);
  if (!where) {
    logHub_->log(kLogException, kContext, "Cannot serve: " + error);
    setState(State::Failed);
    return;
  }

  auto endpoint = std::make_shared<ipc::ServerEndpoint>();
  ipc::setUpLogging(*endpoint, logHub_);
  std::error_code ec;
  endpoint->init_asio(ec);
  if (ec) {
    logHub_->log(kLogException, kContext, "Cannot set up the transport: " + ec.message());
    setState(State::Failed);
    return;
  }
  // One TLS context for the connections of this run: the server makes a connection's context
  // before it has accepted it, so that one made for each would cost every connection, another
  // user's refused at once among them, more than all the rest. The pair is read at each hello.
  endpoint->set_tls_init_handler(
      [this, made = std::make_shared<ipc::SslContextPtr>()](websocketpp::connection_hdl hdl) {
        if (!*made) *made = on_tls_init(hdl);
        return *made;
      });
  endpoint->set_open_handshake_timeout(kOpenHandshakeTimeoutMs);
  endpoint->set_max_message_size(maxMessageSize_);
  endpoint->set_open_handler([this](websocketpp::connection_hdl hdl) { _OnOpen(hdl); });
  endpoint->set_message_handler(
      [this](websocketpp::connection_hdl hdl, ipc::ServerEndpoint::message_ptr message) { _OnWSMessage(hdl, message); });
  std::weak_ptr<ipc::ServerEndpoint> weak = endpoint;
  // The library answers every ping with a pong, for every connection: a client that pings
  // and never reads would pile the pongs up. One with frames waiting gets none, and the UI is
  // read no further until it has taken them.
  endpoint->set_ping_handler([this, weak](websocketpp::connection_hdl hdl, const std::string&) {
    const auto owner = weak.lock();
    std::error_code error;
    const auto connection = owner ? owner->get_con_from_hdl(hdl, error) : nullptr;
    if (!connection) return false;
    std::shared_ptr<Bound> bound;
    {
      std::lock_guard lock(mutex_);
      if (isRecorded(hdl)) bound = bound_;
    }
    if (bound) return bound->answerPing(connection);
    return connection->get_buffered_amount() <= platform::wsclientbound::kReadingUnsentBytes;
  });
  endpoint->set_close_handler([this, weak](websocketpp::connection_hdl hdl) {
    // The TLS close has not waited for the UI's, so the connection's read would wait on
    // alone, holding the connection for as long as the UI keeps its end open. Ending the TCP
    // connection, as a plain websocket's close does, ends that read.
    std::error_code error;
    if (const auto owner = weak.lock())
      if (const auto connection = owner->get_con_from_hdl(hdl, error))
        connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
    _OnClose(hdl);
  });
  // The UI is one connection, but any process of the user may connect: past the bound a
  // connection is closed before its handshake costs anything.
  const auto gate = std::make_shared<platform::acceptgate::AcceptGate>(
      "the UI server on " + where->address + ":" + std::to_string(where->port),
      platform::acceptgate::kMaxHeldConnections,
      [log = logHub_](const std::string& line) { log->log(kLogError, "CWSServerImpl::initialize", line); });
  // UI frames are small and often come in twos (a router's reply and the agent's callback
  // right after it): no coalescing delay on an accepted socket, or the second waits for
  // the peer's delayed acknowledgement.
  // Another user's connections, however many, cost a line an interval.
  const auto refusals = std::make_shared<platform::peercred::RefusalLog>(
      [log = logHub_](const std::string& line) { log->log(kLogError, "CWSServerImpl::initialize", line); });
  endpoint->set_tcp_pre_init_handler([this, weak, gate, refusals](websocketpp::connection_hdl hdl) {
    const auto owner = weak.lock();
    std::error_code error;
    const auto connection = owner ? owner->get_con_from_hdl(hdl, error) : nullptr;
    if (!connection || !platform::acceptgate::admit(*gate, connection)) return;
    auto& socket = connection->get_raw_socket();
    // Only the user the agent serves reaches it: another user's connection is closed
    // before the TLS handshake reads a byte of it.
    const auto peer = platform::peercred::processPeerPolicy().checkConnection(socket.native_handle());
    if (!peer.allowed) {
      refusals->refused(peer);
      platform::acceptgate::turnAway(connection);
      return;
    }
    socket.set_option(asio::ip::tcp::no_delay(true), error);
  });
  endpoint->set_reuse_addr(true);

  const asio::ip::tcp::endpoint tcp(asio::ip::make_address(where->address), where->port);
  endpoint->listen(tcp, ec);
  if (!ec) platform::acceptgate::startAccepting(endpoint, gate, ec);
  if (ec) {
    logHub_->log(kLogException, kContext,
                 "Cannot listen on " + where->address + ":" + std::to_string(where->port) + ": " + ec.message());
    setState(State::Failed);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopRequested_) {
      state_ = State::Stopped;
      stateChanged_.notify_all();
      return;
    }
    endpoint_ = endpoint;
    listening_ = where->address + ":" + std::to_string(where->port);
    state_ = State::Listening;
  }
  stateChanged_.notify_all();

  State end = State::Stopped;
  try {
    endpoint->run();
  } catch (const std::exception& e) {
    logHub_->log(kLogException, kContext, std::string("The server's I/O loop failed: ") + e.what());
    end = State::Failed;
  }
  {
    std::lock_guard lock(mutex_);
    connection_.reset();
    if (bound_) bound_->release();
    bound_.reset();
    othersDropped_.clear();
    listening_.clear();
  }
  setState(end);
}

ipc::SslContextPtr CWSServerImpl::on_tls_init(websocketpp::connection_hdl) {
  // Resolved by name, as Windows does, so the base folder need not exist.
  const auto folder = std::filesystem::path(settings_->getBaseFolder() + kSecureFolder).lexically_normal();
  std::string error;
  auto context = ipc::makeServerContext(
      (folder / kCertificateFileName).string(), (folder / kPrivateKeyFileName).string(),
      [log = logHub_](const std::string& problem) {
        log->log(kLogException, "CWSServerImpl::on_tls_init", "The certificate pair does not load: " + problem);
      },
      error);
  if (!error.empty()) logHub_->log(kLogException, "CWSServerImpl::on_tls_init", error);
  return context;
}

bool CWSServerImpl::isRecorded(const websocketpp::connection_hdl& hdl) const {
  return connection_ && !connection_->owner_before(hdl) && !hdl.owner_before(*connection_);
}

void CWSServerImpl::_OnOpen(websocketpp::connection_hdl hdl) {
  bool recorded = false;
  {
    std::lock_guard lock(mutex_);
    if (!connection_ || connection_->expired()) {
      connection_ = hdl;
      bound_ = std::make_shared<Bound>(endpoint_, hdl, boundNotices());
      recorded = true;
    }
  }
  // Logged once the record is made, so a reader of the log never sees the UI connected
  // while a send would still find no client.
  logHub_->log(kLogInfo, "CWSServerImpl::_OnOpen", "Websocket Connection Established");
  if (recorded) logHub_->log(kLogInfo, "CWSServerImpl::_OnOpen", "Did entry");
}

void CWSServerImpl::_OnClose(websocketpp::connection_hdl hdl) {
  static constexpr const char* kContext = "CWSServerImpl::_OnClose";
  logHub_->log(kLogInfo, kContext, "Websocket Connection Closed");
  {
    std::lock_guard lock(mutex_);
    if (!isRecorded(hdl)) {
      othersDropped_.erase(hdl);
      return;
    }
    connection_.reset();
    if (bound_) bound_->release();
    bound_.reset();
  }
  logHub_->log(kLogInfo, kContext, "Cleared entry");
  logHub_->log(kLogInfo, kContext, "Client is closed, stopping server and releasing instances");
  if (!handler_) return;
  web::json::value closed = web::json::value::object();
  closed["MessageID"] = web::json::value::number(kMessageUiClosed);
  try {
    handler_->ResolveMessage(closed);
  } catch (const std::exception& e) {
    logHub_->log(kLogException, kContext, e.what());
  }
}

void CWSServerImpl::_OnWSMessage(websocketpp::connection_hdl hdl, ipc::ServerEndpoint::message_ptr message) {
  static constexpr const char* kContext = "CWSServerImpl::_OnWSMessage";
  std::shared_ptr<Bound> bound;
  std::shared_ptr<ipc::ServerEndpoint> endpoint;
  bool firstDropped = false;
  {
    std::lock_guard lock(mutex_);
    endpoint = endpoint_;
    if (isRecorded(hdl)) bound = bound_;
    else firstDropped = othersDropped_.insert(hdl).second;
  }
  if (!bound) {
    // Another client than the UI: what it sends is dropped, said once for it, so that a crowd
    // that floods costs the log a line a client and the loop no more than reading it.
    std::error_code gone;
    if (const auto connection = firstDropped && endpoint ? endpoint->get_con_from_hdl(hdl, gone) : nullptr)
      logHub_->log(kLogInfo, kContext,
                   "Dropping what a client other than the UI sends (" + connection->get_remote_endpoint() + ")");
    return;
  }
  // Checked once per frame: with the level above info the texts are not built.
  const bool info = logHub_->isLogged(kLogInfo);
  if (info) logHub_->log(kLogInfo, kContext, "Websocket message recieved");
  if (info) logHub_->log(kLogInfo, kContext, "Resolving Websocket message");
  if (message->get_opcode() != websocketpp::frame::opcode::text) {
    logHub_->log(kLogException, kContext, "Dropped a frame that is not a text frame");
    return;
  }
  std::error_code ec;
  auto value = web::json::value::parse(message->get_payload(), ec);
  if (ec || !value.is_object()) {
    logHub_->log(kLogException, kContext, "Dropped a frame that is not a JSON object");
    return;
  }
  if (!handler_) {
    logHub_->log(kLogInfo, kContext, "No message handler associated to resolve msg");
    return;
  }
  if (value.has_field("MessageID") && value.at("MessageID").is_integer() &&
      value.at("MessageID").as_number().to_int64() == kMessageUiExit) {
    logHub_->log(kLogInfo, kContext, "Received Exit message from UI");
    return;
  }
  try {
    handler_->ResolveMessage(std::move(value));
  } catch (const std::exception& e) {
    logHub_->log(kLogException, kContext, e.what());
  }
  // The request's answer is waiting to go out now: a UI that leaves its answers unread is
  // read no further.
  std::error_code gone;
  if (const auto connection = endpoint && bound ? endpoint->get_con_from_hdl(hdl, gone) : nullptr)
    bound->afterRead(connection);
}

int CWSServerImpl::SendCallbackfunction(web::json::value frame) {
  std::string text;
  try {
    text = frame.serialize();
  } catch (const web::json::json_exception& e) {
    logHub_->log(kLogException, "CWSServerImpl::SendCallbackfunction", e.what());
    return 1;
  }
  return SendCallbackText(std::move(text));
}

int CWSServerImpl::SendCallbackText(std::string text) {
  static constexpr const char* kContext = "CWSServerImpl::SendCallbackfunction";
  std::shared_ptr<Bound> bound;
  {
    std::lock_guard lock(mutex_);
    if (connection_ && !connection_->expired()) bound = bound_;
  }
  if (!bound) {
    logHub_->log(kLogInfo, kContext, " No Client is avaliable");
    return 1;
  }
  // The frame leaves on the server's own thread, where the connection's reads and its closing
  // run too; frames posted from one thread leave in the order they were posted.
  if (!bound->send(std::move(text))) return 1;
  if (logHub_->isLogged(kLogInfo)) logHub_->log(kLogInfo, kContext, "SendCallbackfunction Success");
  return 0;
}

CWSServerImpl::Bound::Notices CWSServerImpl::boundNotices() const {
  Bound::Notices notices;
  notices.closedUnread = [logHub = logHub_](const Bound::ConnectionPtr& connection) {
    logHub->log(kLogError, "CWSServerImpl::closeUnread",
                "Closed a UI client (" + connection->get_remote_endpoint() + ") that left more than " +
                    std::to_string(platform::wsclientbound::kMaxUnsentBytes) + " bytes of answers unread");
  };
  notices.sendFailed = [logHub = logHub_](const std::error_code& ec) {
    logHub->log(kLogException, "CWSServerImpl::SendCallbackfunction",
                "The UI's connection refused the frame: " + ec.message());
  };
  return notices;
}

}  // namespace ulvor::ulvorlink
