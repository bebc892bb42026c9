/*
 * Keeps one shared factory that makes and hands out the web socket server, the connection handler
 * and the native UI object. Registering a UI interface stores it, then makes whichever of those
 * three is still missing, in that order. A getter returns null for an object not yet made or
 * registered. The global pointer has its own mutex, while m_mutex guards the members that
 * registration fills.
 */
#include "UiBridge/CUiBridgeFactory.h"

#include "UiBridge/CULClientHandler.h"
#include "UiBridge/CUIConnectionHandler.h"
#include "UiBridge/CWebSocketServer.h"
#include "UiBridge/NativeUI.h"
#include "UiLog.h"

namespace talv_sdk::uibridge {
namespace {

constexpr const char* kClass = "CUiBridgeFactory";

std::mutex g_instanceMutex;
std::shared_ptr<CUiBridgeFactory> g_instance;

}  // namespace

// While an instance exists, later calls get that same object and their logger and port are
// ignored. After ReleaseInstance the next call makes a new factory from its own arguments.
std::shared_ptr<IUiBridgeFactory> CUiBridgeFactory::CreateUiBridgeFactoryInstance(
    std::shared_ptr<loghub::ILogHub> logger, std::uint16_t listenPort) {
  // Must come before the make_shared below, which moves logger away.
  detail::writeLog(logger, loghub::LOG_INFO, kClass, "CreateUiBridgeFactoryInstance", __LINE__,
                   "Create factory instance");
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<CUiBridgeFactory>(std::move(logger), listenPort);
  return g_instance;
}

// Null before the first create and after a release.
std::shared_ptr<CUiBridgeFactory> CUiBridgeFactory::GetInstance() {
  std::lock_guard lock(g_instanceMutex);
  return g_instance;
}

void CUiBridgeFactory::ReleaseInstance() {
  // Takes over the global reference. If it is the last one, the factory is destroyed when this
  // function returns, with g_instanceMutex already unlocked. A second release finds null and does
  // nothing.
  std::shared_ptr<CUiBridgeFactory> released;
  {
    std::lock_guard lock(g_instanceMutex);
    released.swap(g_instance);
  }
  if (!released) return;
  std::shared_ptr<CUIConnectionHandler> handler;
  {
    // Only the copy is made under the lock. The getters take m_mutex too, so the stop runs without
    // it.
    std::lock_guard lock(released->m_mutex);
    handler = released->m_connectionHandler;
  }
  // The listener stops here even when the core still holds NativeUI.
  if (handler) handler->StopUIServices();
}

CUiBridgeFactory::CUiBridgeFactory(std::shared_ptr<loghub::ILogHub> logger, std::uint16_t listenPort)
    : m_logger(std::move(logger)), m_listenPort(listenPort) {}

CUiBridgeFactory::~CUiBridgeFactory() {
  // Released in the reverse order of the members' making.
  m_webSocketServer.reset();
  m_uiInterface.reset();
  m_connectionHandler.reset();
  m_nativeUI.reset();
}

// The caller passes its own __LINE__, so the entry points at the calling method and not here.
void CUiBridgeFactory::log(int line, const char* method, const std::string& text) const {
  detail::writeLog(m_logger, loghub::LOG_INFO, kClass, method, line, text);
}

void CUiBridgeFactory::RegisterUIInterface(std::shared_ptr<IUIInterface> uiInterface) {
  log(__LINE__, "RegisterUIInterface", "Register UI interface");
  {
    // Stored before the objects are made, so their constructors can already fetch it. The lock
    // ends with this block because CreateUiBridgeInstances takes m_mutex itself.
    std::lock_guard lock(m_mutex);
    m_uiInterface = std::move(uiInterface);
  }
  CreateUiBridgeInstances();
}

void CUiBridgeFactory::UnRegisterUIInterface() {
  log(__LINE__, "UnRegisterUIInterface", "Unregister UI interface");
  std::lock_guard lock(m_mutex);
  // The server, handler and native UI stay, so a later registration reuses them.
  m_uiInterface.reset();
}

void CUiBridgeFactory::CreateUiBridgeInstances() {
  log(__LINE__, "CreateUiBridgeInstances", "Create UiBridge objects");
  // Each object's constructor takes the one made before it from this factory, so the
  // lock is not held while constructing.
  if (!GetWebSocketInstanceQuiet()) {
    auto server = std::make_shared<CWebSocketServer>(kUiListenAddress, m_listenPort, m_logger);
    std::lock_guard lock(m_mutex);
    m_webSocketServer = server;
  }
  bool needHandler = false;
  {
    std::lock_guard lock(m_mutex);
    needHandler = !m_connectionHandler;
  }
  if (needHandler) {
    // Made after the server is stored, so the constructor can get it through the factory.
    auto handler = std::make_shared<CUIConnectionHandler>(m_logger);
    std::lock_guard lock(m_mutex);
    m_connectionHandler = handler;
  }
  bool needNativeUI = false;
  {
    std::lock_guard lock(m_mutex);
    needNativeUI = !m_nativeUI;
  }
  if (needNativeUI) {
    auto nativeUI = std::make_shared<NativeUI>(m_logger);
    std::lock_guard lock(m_mutex);
    m_nativeUI = nativeUI;
  }
}

// Lets CreateUiBridgeInstances test for a server without writing a log line.
std::shared_ptr<IWebSocketServer> CUiBridgeFactory::GetWebSocketInstanceQuiet() const {
  std::lock_guard lock(m_mutex);
  return m_webSocketServer;
}

std::shared_ptr<INativeUI> CUiBridgeFactory::GetUINativeUIInstance() {
  log(__LINE__, "GetUINativeUIInstance", "NativeUI instace");
  std::lock_guard lock(m_mutex);
  return m_nativeUI;
}

std::shared_ptr<IUIInterface> CUiBridgeFactory::GetUIInterfaceInstance() {
  log(__LINE__, "GetUIInterfaceInstance", "UIInterface instace");
  std::lock_guard lock(m_mutex);
  return m_uiInterface;
}

std::shared_ptr<IUIConnectionHandler> CUiBridgeFactory::GetUIConnectionHandlerInstance() {
  log(__LINE__, "GetUIConnectionHandlerInstance", "UIConnectionHandler instace");
  std::lock_guard lock(m_mutex);
  return m_connectionHandler;
}

std::shared_ptr<IWebSocketServer> CUiBridgeFactory::GetWebSocketInstance() {
  log(__LINE__, "GetWebSocketInstance", "WebSocket instace");
  return GetWebSocketInstanceQuiet();
}

// Makes a new client on every call and stores none in the factory.
std::shared_ptr<UIClientHandler> CUiBridgeFactory::CreateUIClientHandlerInstance(std::weak_ptr<void> connection,
                                                                                 std::string clientName) {
  log(__LINE__, "CreateUIClientHandlerInstance", "UIClientHandler instace");
  auto client = std::make_shared<CULClientHandler<websocketpp::config::asio_tls>>(std::move(connection), clientName,
                                                                                   m_logger);
  // Runs once the shared pointer owns the finished client.
  client->AttachToConnection();
  return client;
}

}  // namespace talv_sdk::uibridge
