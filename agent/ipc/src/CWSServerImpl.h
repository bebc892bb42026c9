#pragma once
// The UI server: a TLS 1.2 websocket on the configured loopback address that records the
// first UI connection and serves only it. Its thread runs the asio I/O loop and every
// handler call; SendCallbackfunction and SendCallbackText may be called from any thread at any
// time. What the server holds for its UI is bounded by the local servers' ClientBound
// (platform/wsclientbound): it stops reading a UI that leaves its answers unread and closes one
// that lets them pile up past kMaxUnsentBytes.
// Destroying the object stops the loop and joins the thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "IpcHub/IIPCMessageHandler.h"
#include "IpcHub/IIPCServerCommIntf.h"
#include "IpcHub/IIPCServerInterface.h"
#include "IpcHub/IIpcSettings.h"
#include "WsConfig.h"
#include "platform/wsclientbound/client_bound.h"

namespace ulvor::ulvorlink {

class CWSServerImpl : public IIPCServerInterface, public IIPCServerCommIntf {
 public:
  // Raises std::runtime_error("Unknown server type") for any type but 1.
  CWSServerImpl(eIPCServerType type, std::shared_ptr<IIpcSettings> settings, std::shared_ptr<ILogHub> logHub);
  ~CWSServerImpl() override;
  CWSServerImpl(const CWSServerImpl&) = delete;
  CWSServerImpl& operator=(const CWSServerImpl&) = delete;

  int start(std::shared_ptr<IIPCMessageHandler> handler) override;
  int stopServer() override;
  IIPCServerCommIntf* getCommInterface() override { return this; }
  bool hasFailed() const override;
  void setFailureNotice(std::function<void()> notice) override;
  bool waitListening(std::chrono::milliseconds timeout) const override;
  std::string listeningEndpoint() const override;

  int SendCallbackfunction(web::json::value frame) override;
  int SendCallbackText(std::string text) override;

  // A UI message larger than this closes the connection with 1009 (message too big)
  // before any of it is kept. The UI's largest messages (device settings, user details)
  // are a few KiB; the parsed JSON of a message takes up to about 40 times its size, so
  // this bounds one message's memory to a few MB.
  static constexpr std::size_t kMaxMessageSize = 64 * 1024;
  void setMaxMessageSize(std::size_t bytes) { maxMessageSize_ = bytes; }

 private:
  enum class State { Created, Starting, Listening, Failed, Stopped };

  using Bound = platform::wsclientbound::ClientBound<ipc::ServerEndpoint>;

  void initialize();
  ipc::SslContextPtr on_tls_init(websocketpp::connection_hdl hdl);
  void _OnOpen(websocketpp::connection_hdl hdl);
  void _OnClose(websocketpp::connection_hdl hdl);
  void _OnWSMessage(websocketpp::connection_hdl hdl, ipc::ServerEndpoint::message_ptr message);
  void setState(State state);
  bool isRecorded(const websocketpp::connection_hdl& hdl) const;  // under mutex_
  // What the UI's bound says, into the log.
  Bound::Notices boundNotices() const;
  std::shared_ptr<ILogHub> logHub_;
  std::shared_ptr<IIpcSettings> settings_;
  std::shared_ptr<IIPCMessageHandler> handler_;  // set by start before the thread runs
  std::string address_;
  std::string port_;
  bool allowRemote_ = false;
  std::size_t maxMessageSize_ = kMaxMessageSize;

  mutable std::mutex mutex_;
  mutable std::condition_variable stateChanged_;
  State state_ = State::Created;
  std::function<void()> failureNotice_;
  bool stopRequested_ = false;
  std::optional<websocketpp::connection_hdl> connection_;  // the one UI connection
  std::shared_ptr<Bound> bound_;                            // what it holds, while it is recorded
  // The other clients whose dropped frames were said, until their close: within the accept bound.
  std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> othersDropped_;
  std::shared_ptr<ipc::ServerEndpoint> endpoint_;
  std::string listening_;
  std::thread thread_;
};

}  // namespace ulvor::ulvorlink
