#pragma once
// The UI service's connection side: installs the websocket server's open, close, fail
// and TLS-init handlers, keeps one client handler per accepted connection, tells each
// new client that its socket is connected and fans notifications out to the clients.
// Connection work runs on the SDK executor's thread; the websocket thread only posts
// it (and waits a bounded time for an opening connection). Made once by the factory.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"
#include "UiBridge/IUIClientHandler.h"
#include "UiBridge/IUIConnectionHandler.h"
#include "UiBridge/IWebSocketServer.h"

namespace talv_sdk::uibridge {

// How long the websocket thread waits for an opening connection's task.
inline constexpr std::int32_t kOpenWaitTimeoutMs = 3000;

class CUIConnectionHandler : public IUIConnectionHandler,
                             public std::enable_shared_from_this<CUIConnectionHandler> {
 public:
  // Takes the websocket server from the factory and installs the handlers on it, and
  // finds the certificate and key files (SdkCommon/LocalCertificate.h) once.
  explicit CUIConnectionHandler(std::shared_ptr<loghub::ILogHub> logger);
  // Stops the server first: no handler of this object runs afterwards.
  ~CUIConnectionHandler() override;
  CUIConnectionHandler(const CUIConnectionHandler&) = delete;
  CUIConnectionHandler& operator=(const CUIConnectionHandler&) = delete;

  bool StartUIServices(std::string& errorText) override;
  void StopUIServices() override;
  void SendULNotifications(const std::string& json) override;

  void OnOpen(ConnectionHandle hdl);
  void OnClose(ConnectionHandle hdl);
  void OnFail(ConnectionHandle hdl) const;
  // The one TLS context of every connection, made at the first: the server makes a
  // connection's context before it has accepted it, so that one made for each would cost
  // every connection, another user's refused at once among them, more than all the rest.
  SslContextPtr OnTLSInit(ConnectionHandle hdl) const;

  const std::string& certificatePath() const { return m_certificatePath; }
  const std::string& keyPath() const { return m_keyPath; }

 private:
  SslContextPtr makeTlsContext() const;
  bool HandleWebSockConnOpen(const ConnectionHandle& hdl);
  void GetCertificateFile();
  int _SendULNotificationsMsg(const ConnectionHandle& hdl, const std::string& json, std::string& errorText) const;
  void _SendSocketConnectionNotification(const ConnectionHandle& hdl, bool connected) const;
  void closeSweep();
  std::vector<std::shared_ptr<UIClientHandler>> clients() const;
  void log(loghub::LogTypes type, int line, const char* method, const std::string& text) const;

  std::string m_certificatePath;
  std::string m_keyPath;
  std::shared_ptr<loghub::ILogHub> m_logger;
  mutable std::once_flag m_tlsContextMade;
  mutable SslContextPtr m_tlsContext;
  std::shared_ptr<IWebSocketServer> m_webSocketServer;
  // Changed on the executor's thread, read by the notifying thread.
  mutable std::mutex m_clientsMutex;
  std::vector<std::shared_ptr<UIClientHandler>> m_clients;
  std::int32_t m_openWaitTimeoutMs = kOpenWaitTimeoutMs;
};

}  // namespace talv_sdk::uibridge
