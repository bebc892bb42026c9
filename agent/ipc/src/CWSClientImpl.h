#pragma once
// The IPC websocket client (see IIPCClientInterface). Each attempt makes its own
// endpoint and thread; a new attempt stops the previous one. The operations may be
// called from any thread, also from the listener's calls on the attempt's thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IpcHub/IIPCClientInterface.h"
#include "IpcHub/IIpcSettings.h"
#include "TlsContexts.h"
#include "WsConfig.h"

namespace ulvor::ulvorlink {

class CWSClientImpl : public IIPCClientInterface {
 public:
  CWSClientImpl(IIPCClientListener* listener, std::shared_ptr<IIpcSettings> settings,
                std::shared_ptr<ILogHub> logHub);
  ~CWSClientImpl() override;
  CWSClientImpl(const CWSClientImpl&) = delete;
  CWSClientImpl& operator=(const CWSClientImpl&) = delete;

  int start() override;
  int close() override;
  int sendDataToServer(const std::string& text) override;
  bool IsConnectionReady() override;
  void ReInitalizeWebSocket() override;

 private:
  void startAttempt();
  // Stops the current endpoint's io_context if it has one; mutex_ held.
  void stopEndpoint();
  // One attempt on its thread, with the CA its start read.
  void initialize(std::shared_ptr<ipc::ClientEndpoint> endpoint, ipc::ClientTrust ca);
  void on_open(websocketpp::connection_hdl hdl);
  void _OnClose(websocketpp::connection_hdl hdl);
  void _OnWSMessage(websocketpp::connection_hdl hdl, ipc::ClientEndpoint::message_ptr message);

  IIPCClientListener* listener_;
  std::shared_ptr<ILogHub> logHub_;
  std::shared_ptr<IIpcSettings> settings_;
  std::string host_;
  std::string uri_;

  std::mutex mutex_;
  std::shared_ptr<ipc::ClientEndpoint> endpoint_;
  // The current endpoint once its attempt has made its io_context: only then can it be
  // stopped (websocketpp's stop() dereferences the io_context).
  bool endpointStarted_ = false;
  websocketpp::connection_hdl connection_;
  std::vector<std::thread> attempts_;
  std::atomic<bool> ready_{false};
};

}  // namespace ulvor::ulvorlink
