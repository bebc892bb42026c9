#include "CWSClientImpl.h"

#include <system_error>

#include "TlsContexts.h"

namespace ulvor::ulvorlink {

CWSClientImpl::CWSClientImpl(IIPCClientListener* listener, std::shared_ptr<IIpcSettings> settings,
                             std::shared_ptr<ILogHub> logHub)
    : listener_(listener), logHub_(std::move(logHub)), settings_(std::move(settings)) {
  settings_->reloadSettingsData();
  host_ = settings_->getValue(kSettingClientIp);
  const std::string port = settings_->getValue(kSettingClientPort);
  if (!host_.empty() && !port.empty()) uri_ = "wss://" + host_ + ":" + port;
}

CWSClientImpl::~CWSClientImpl() {
  std::vector<std::thread> attempts;
  {
    std::lock_guard lock(mutex_);
    stopEndpoint();
    endpoint_.reset();
    attempts.swap(attempts_);
  }
  for (auto& t : attempts) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else if (t.joinable()) t.join();
  }
}

int CWSClientImpl::start() {
  startAttempt();
  return 0;
}

void CWSClientImpl::ReInitalizeWebSocket() {
  logHub_->log(kLogInfo, "CWSClientImpl::ReInitalizeWebSocket", "Attempt to Reconnect Websocket");
  try {
    startAttempt();
  } catch (const std::system_error& e) {
    logHub_->log(kLogException, "CWSClientImpl::ReInitalizeWebSocket", e.what());
  } catch (const std::bad_exception& e) {
    logHub_->log(kLogException, "CWSClientImpl::ReInitalizeWebSocket", e.what());
  }
}

void CWSClientImpl::startAttempt() {
  auto endpoint = std::make_shared<ipc::ClientEndpoint>();
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    // The previous attempt ends; its thread is joined here unless this is that thread,
    // which the destructor joins later.
    stopEndpoint();
    endpoint_ = endpoint;
    endpointStarted_ = false;
    connection_.reset();
    for (auto it = attempts_.begin(); it != attempts_.end();) {
      if (it->get_id() != std::this_thread::get_id()) {
        finished.push_back(std::move(*it));
        it = attempts_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& t : finished) t.join();
  ready_ = false;
  // The trusted certificate may change between attempts (whose host the settings trust).
  ipc::ClientTrust ca{settings_->getValue(kSettingClientCaFile), settings_->getValue(kSettingClientCaText)};
  std::lock_guard lock(mutex_);
  attempts_.emplace_back([this, endpoint, ca = std::move(ca)]() mutable { initialize(endpoint, std::move(ca)); });
}

void CWSClientImpl::stopEndpoint() {
  if (endpoint_ && endpointStarted_) endpoint_->stop();
}

void CWSClientImpl::initialize(std::shared_ptr<ipc::ClientEndpoint> endpoint, ipc::ClientTrust ca) {
  static constexpr const char* kContext = "CWSClientImpl::initialize";
  logHub_->log(kLogInfo, kContext, "*** Thread started ***");
  logHub_->log(kLogInfo, kContext, "Intialize WSClient Instance");
  ipc::setUpLogging(*endpoint, logHub_);
  std::error_code ec;
  {
    // A newer attempt or the destructor may have replaced this endpoint already: then it
    // never starts. Otherwise it can be stopped from here on.
    std::lock_guard lock(mutex_);
    if (endpoint_ != endpoint) return;
    endpoint->init_asio(ec);
    endpointStarted_ = !ec;
  }
  if (ec) {
    logHub_->log(kLogInfo, kContext, "could not create connection because: " + ec.message());
    return;
  }
  endpoint->set_tls_init_handler([this, &ca](websocketpp::connection_hdl) {
    std::string error;
    auto context = ipc::makeClientContext(ca, host_, error);
    if (!error.empty()) logHub_->log(kLogException, "CWSClientImpl::on_tls_init", error);
    return context;
  });
  endpoint->set_open_handler([this](websocketpp::connection_hdl hdl) { on_open(hdl); });
  endpoint->set_close_handler([this](websocketpp::connection_hdl hdl) { _OnClose(hdl); });
  endpoint->set_message_handler(
      [this](websocketpp::connection_hdl hdl, ipc::ClientEndpoint::message_ptr message) { _OnWSMessage(hdl, message); });
  endpoint->set_fail_handler([this, ep = endpoint.get()](websocketpp::connection_hdl hdl) {
    std::error_code ec;
    const auto connection = ep->get_con_from_hdl(hdl, ec);
    const std::error_code reason = connection ? connection->get_ec() : ec;
    logHub_->log(kLogInfo, "CWSClientImpl::initialize", "could not connect because: " + reason.message());
  });

  if (uri_.empty()) {
    logHub_->log(kLogInfo, kContext, "could not create connection because: the server's address or port is not set");
    return;
  }
  if (ca.file.empty() && ca.text.empty()) {
    logHub_->log(kLogInfo, kContext,
                 std::string("could not create connection because: no CA or pinned certificate is set (") +
                     kSettingClientCaText + ", " + kSettingClientCaFile + ")");
    return;
  }
  auto connection = endpoint->get_connection(uri_, ec);
  if (ec) {
    logHub_->log(kLogInfo, kContext, "could not create connection because: " + ec.message());
    return;
  }
  endpoint->connect(connection);
  try {
    endpoint->run();
  } catch (const std::exception& e) {
    logHub_->log(kLogException, kContext, e.what());
  }
}

void CWSClientImpl::on_open(websocketpp::connection_hdl hdl) {
  logHub_->log(kLogInfo, "CWSClientImpl::on_open", "Websocket Client connected");
  {
    std::lock_guard lock(mutex_);
    connection_ = hdl;
  }
  ready_ = true;
}

void CWSClientImpl::_OnClose(websocketpp::connection_hdl) {
  logHub_->log(kLogInfo, "CWSClientImpl::_OnClose", "Websocket Client Connection Closed");
  ready_ = false;
  try {
    if (listener_) listener_->OnConnectionClosed();
  } catch (const std::system_error& e) {
    logHub_->log(kLogException, "CWSClientImpl::_OnClose", e.what());
  } catch (const std::bad_exception& e) {
    logHub_->log(kLogException, "CWSClientImpl::_OnClose", e.what());
  }
}

void CWSClientImpl::_OnWSMessage(websocketpp::connection_hdl, ipc::ClientEndpoint::message_ptr message) {
  static constexpr const char* kContext = "CWSClientImpl::_OnWSMessage";
  logHub_->log(kLogInfo, kContext, "Websocket Client message recieved");
  try {
    if (listener_) listener_->OnMessageReceived(message->get_payload());
    else logHub_->log(kLogInfo, kContext, "No Listener associated, Not processed");
  } catch (const std::system_error& e) {
    logHub_->log(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    logHub_->log(kLogException, kContext, e.what());
  }
}

int CWSClientImpl::close() {
  std::shared_ptr<ipc::ClientEndpoint> endpoint;
  websocketpp::connection_hdl hdl;
  {
    std::lock_guard lock(mutex_);
    endpoint = endpoint_;
    hdl = connection_;
  }
  std::error_code ec;
  if (endpoint) endpoint->close(hdl, websocketpp::close::status::normal, "done", ec);
  if (!endpoint || ec) {
    logHub_->log(kLogException, "CWSClientImpl::close",
                 "could not close: " + (endpoint ? ec.message() : std::string("no connection")));
    return 1;
  }
  return 0;
}

int CWSClientImpl::sendDataToServer(const std::string& text) {
  std::shared_ptr<ipc::ClientEndpoint> endpoint;
  websocketpp::connection_hdl hdl;
  {
    std::lock_guard lock(mutex_);
    endpoint = endpoint_;
    hdl = connection_;
  }
  std::error_code ec;
  if (endpoint) endpoint->send(hdl, text, websocketpp::frame::opcode::text, ec);
  if (!endpoint || ec) {
    logHub_->log(kLogException, "CWSClientImpl::sendDataToServer",
                 endpoint ? ec.message() : std::string("no connection"));
    return 1;
  }
  return 0;
}

bool CWSClientImpl::IsConnectionReady() {
  const bool ready = ready_;
  logHub_->log(kLogInfo, "CWSClientImpl::IsConnectionReady", std::string("connectionready : ") + (ready ? "1" : "0"));
  return ready;
}

}  // namespace ulvor::ulvorlink
