#pragma once
// The web softphone factory's listener side: the web call-control listener, its factory
// face and the adapter maps. The REST map is guarded by the factory's process-wide lock;
// the two websocket maps, reached by the service threads of both servers of their
// transport, by a lock of their own, never held while a softphone is logged out.
// Includes the websocket library: C++17 code only.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "WebCallWatcher/CWCWManager.h"
#include "WebCallWatcher/IWCWFactory.h"
#include "WebSoftphoneBridge/CRESTSoftPhone.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"

namespace talv_sdk::websocketsfadapter {
template <class Config>
class CWebSocketSF;
}

namespace talv_sdk::websoftphonebridge {

class CWSPBFactoryImpl::Services : public WebCallWatcher::IWCWFactory {
 public:
  template <class Config>
  using WsAdapters = std::map<wsadapter::WsConnectionPtr<Config>, std::shared_ptr<websocketsfadapter::CWebSocketSF<Config>>>;

  Services(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& listener,
           softphone_hub::ISPFactoryInterface& factory, const ListenerPorts& ports);
  ~Services() override;

  bool HasManager() const { return m_manager != nullptr; }
  bool StartServices();
  bool StopServices();

  std::shared_ptr<wsadapter::CWebSocketSFHandler<wsadapter::TlsConfig>> GetWebSocketSFHandler(
      bool create, wsadapter::WsServerPtr<wsadapter::TlsConfig> server, websocketpp::connection_hdl hdl,
      std::string& defaultName) override;
  std::shared_ptr<wsadapter::CWebSocketSFHandler<wsadapter::PlainConfig>> GetWebSocketSFHandler(
      bool create, wsadapter::WsServerPtr<wsadapter::PlainConfig> server, websocketpp::connection_hdl hdl,
      std::string& defaultName) override;
  void WSConnectionClosed(wsadapter::WsServerPtr<wsadapter::TlsConfig> server, websocketpp::connection_hdl hdl) override;
  void WSConnectionClosed(wsadapter::WsServerPtr<wsadapter::PlainConfig> server,
                          websocketpp::connection_hdl hdl) override;
  std::shared_ptr<restadapter::CRestHandler> GetRESTSFHandler(bool create, const std::string& id) override;

  // What the maps hold now; for tests.
  std::size_t RestAdapterCount() const;
  std::size_t WebSocketAdapterCount() const;
  std::shared_ptr<restsfadapter::CRESTSoftPhone> FindRestAdapter(const std::string& id) const;

  static std::mutex& FactoryMutex();
  void Log(const char* method, int line, const std::string& text) const { log(method, line, text); }

 private:
  template <class Config>
  std::shared_ptr<wsadapter::CWebSocketSFHandler<Config>> getHandler(bool create, wsadapter::WsServerPtr<Config> server,
                                                                      websocketpp::connection_hdl hdl,
                                                                      const std::string& id, WsAdapters<Config>& map,
                                                                      const char* method, const char* text);
  template <class Config>
  void closed(wsadapter::WsServerPtr<Config> server, websocketpp::connection_hdl hdl, WsAdapters<Config>& map,
              const char* method, const char* text);
  void log(const char* method, int line, const std::string& text) const;

  softphone_hub::ISPFactoryInterface& m_hubFactory;
  softphone_hub::ISPAdapterListener& m_hubListener;
  std::unique_ptr<WebCallWatcher::CWCWManager> m_manager;
  std::shared_ptr<loghub::ILogHub> m_logger;
  mutable std::mutex m_wsMutex;
  WsAdapters<wsadapter::PlainConfig> m_plainAdapters;
  WsAdapters<wsadapter::TlsConfig> m_tlsAdapters;
  std::map<std::string, std::shared_ptr<restsfadapter::CRESTSoftPhone>> m_restAdapters;
};

}  // namespace talv_sdk::websoftphonebridge
