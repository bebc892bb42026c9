#include "WebSoftphoneBridge/internal/FactoryServices.h"

#include "WebSoftphoneBridge/CWebSocketSF.h"

namespace talv_sdk::websoftphonebridge {
namespace {

constexpr const char* kClass = "talv_sdk::websoftphonebridge::CWSPBFactoryImpl::";

}  // namespace

std::mutex& CWSPBFactoryImpl::Services::FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

CWSPBFactoryImpl::Services::Services(std::shared_ptr<loghub::ILogHub> logger,
                                     softphone_hub::ISPAdapterListener& listener,
                                     softphone_hub::ISPFactoryInterface& factory, const ListenerPorts& ports)
    : m_hubFactory(factory), m_hubListener(listener), m_logger(std::move(logger)) {
  log("CWSPBFactoryImpl", __LINE__, "Start");
  if (ports.serves())
    m_manager = std::make_unique<WebCallWatcher::CWCWManager>(m_logger, this, ports.wsPort, ports.wssPort,
                                                               ports.httpPort, ports.httpsPort);
}

CWSPBFactoryImpl::Services::~Services() {
  log("~CWSPBFactoryImpl", __LINE__, "Start");
  // The listener stops first: its close handlers still reach the maps while it stops.
  if (m_manager) m_manager->StopServices();
  std::map<std::string, std::shared_ptr<restsfadapter::CRESTSoftPhone>> rest;
  WsAdapters<wsadapter::TlsConfig> tls;
  WsAdapters<wsadapter::PlainConfig> plain;
  {
    std::lock_guard lock(FactoryMutex());
    rest.swap(m_restAdapters);
  }
  {
    std::lock_guard lock(m_wsMutex);
    tls.swap(m_tlsAdapters);
    plain.swap(m_plainAdapters);
  }
  // The listener closed every connection as it stopped, but a close whose work had not yet
  // run on the executor was dropped with the listener: those softphones are logged out here.
  const auto logOut = [this](auto& adapters) {
    for (auto& [connection, adapter] : adapters) {
      if (!adapter) continue;
      log("~CWSPBFactoryImpl", __LINE__, "Send event WebSocket Connection closed");
      adapter->SendLogoutEvent();
    }
  };
  logOut(tls);
  logOut(plain);
  // The connections go before the listener whose event loop their sockets belong to.
  tls.clear();
  plain.clear();
  m_manager.reset();
  log("~CWSPBFactoryImpl", __LINE__, "End");
}

void CWSPBFactoryImpl::Services::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

bool CWSPBFactoryImpl::Services::StartServices() { return m_manager && m_manager->StartServices(); }

bool CWSPBFactoryImpl::Services::StopServices() { return m_manager && m_manager->StopServices(); }

std::shared_ptr<restadapter::CRestHandler> CWSPBFactoryImpl::Services::GetRESTSFHandler(bool create,
                                                                                        const std::string& id) {
  std::lock_guard lock(FactoryMutex());
  log("GetRESTSFHandler", __LINE__, "Rest Softphone Handler");
  const auto found = m_restAdapters.find(id);
  if (found != m_restAdapters.end()) return found->second->GetRestHandler();
  if (!create) return nullptr;
  auto adapter = std::make_shared<restsfadapter::CRESTSoftPhone>(id, id, m_hubListener, m_logger);
  m_restAdapters.emplace(id, adapter);
  m_hubFactory.AddAdapter(adapter);
  return adapter->GetRestHandler();
}

template <class Config>
std::shared_ptr<wsadapter::CWebSocketSFHandler<Config>> CWSPBFactoryImpl::Services::getHandler(
    bool create, wsadapter::WsServerPtr<Config> server, websocketpp::connection_hdl hdl, const std::string& id,
    WsAdapters<Config>& map, const char* method, const char* text) {
  log(method, __LINE__, text);
  // Throws the websocket library's bad-connection error for a closed connection.
  const auto connection = server->get_con_from_hdl(hdl);
  {
    std::lock_guard lock(m_wsMutex);
    const auto found = map.find(connection);
    if (found != map.end()) return found->second;
  }
  if (!create) return nullptr;
  auto adapter =
      std::make_shared<websocketsfadapter::CWebSocketSF<Config>>(server, hdl, id, m_hubListener, m_logger);
  {
    std::lock_guard lock(m_wsMutex);
    const auto [it, inserted] = map.emplace(connection, adapter);
    if (!inserted) return it->second;
  }
  m_hubFactory.AddAdapter(adapter);
  return adapter;
}

template <class Config>
void CWSPBFactoryImpl::Services::closed(wsadapter::WsServerPtr<Config> server, websocketpp::connection_hdl hdl,
                                        WsAdapters<Config>& map, const char* method, const char* text) {
  log(method, __LINE__, text);
  const auto connection = server->get_con_from_hdl(hdl);
  std::shared_ptr<websocketsfadapter::CWebSocketSF<Config>> adapter;
  {
    std::lock_guard lock(m_wsMutex);
    const auto found = map.find(connection);
    if (found == map.end()) return;
    adapter = std::move(found->second);
    map.erase(found);
  }
  if (!adapter) return;
  log(method, __LINE__, "Send event WebSocket Connection closed");
  adapter->SendLogoutEvent();
}

std::shared_ptr<wsadapter::CWebSocketSFHandler<wsadapter::TlsConfig>> CWSPBFactoryImpl::Services::GetWebSocketSFHandler(
    bool create, wsadapter::WsServerPtr<wsadapter::TlsConfig> server, websocketpp::connection_hdl hdl,
    std::string& defaultName) {
  return getHandler<wsadapter::TlsConfig>(create, std::move(server), hdl, defaultName, m_tlsAdapters,
                                          "GetWebSocketSFHandler", "WebSocket Secure Softphone Handler");
}

std::shared_ptr<wsadapter::CWebSocketSFHandler<wsadapter::PlainConfig>>
CWSPBFactoryImpl::Services::GetWebSocketSFHandler(bool create, wsadapter::WsServerPtr<wsadapter::PlainConfig> server,
                                                  websocketpp::connection_hdl hdl, std::string& defaultName) {
  return getHandler<wsadapter::PlainConfig>(create, std::move(server), hdl, defaultName, m_plainAdapters,
                                            "GetWebSocketSFHandler", "WebSocket Softphone Handler");
}

void CWSPBFactoryImpl::Services::WSConnectionClosed(wsadapter::WsServerPtr<wsadapter::TlsConfig> server,
                                                    websocketpp::connection_hdl hdl) {
  closed<wsadapter::TlsConfig>(std::move(server), hdl, m_tlsAdapters, "WSConnectionClosed",
                               "WebSocket Secure Connection closed");
}

void CWSPBFactoryImpl::Services::WSConnectionClosed(wsadapter::WsServerPtr<wsadapter::PlainConfig> server,
                                                    websocketpp::connection_hdl hdl) {
  closed<wsadapter::PlainConfig>(std::move(server), hdl, m_plainAdapters, "WSConnectionClosed",
                                 "WebSocket Connection closed");
}

std::size_t CWSPBFactoryImpl::Services::RestAdapterCount() const {
  std::lock_guard lock(FactoryMutex());
  return m_restAdapters.size();
}

std::size_t CWSPBFactoryImpl::Services::WebSocketAdapterCount() const {
  std::lock_guard lock(m_wsMutex);
  return m_plainAdapters.size() + m_tlsAdapters.size();
}

std::shared_ptr<restsfadapter::CRESTSoftPhone> CWSPBFactoryImpl::Services::FindRestAdapter(
    const std::string& id) const {
  std::lock_guard lock(FactoryMutex());
  const auto found = m_restAdapters.find(id);
  return found == m_restAdapters.end() ? nullptr : found->second;
}

}  // namespace talv_sdk::websoftphonebridge
