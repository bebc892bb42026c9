/*
 * Holds the one factory of the process and keeps an adapter for each softphone that connects. An
 * accepted socket arrives in VendorSoftphoneConnected(), becomes a CVSFImpl in AddToFactoryList()
 * and is handed to the hub's factory; when the connection ends, the adapter's callback leads to
 * RemoveFromFactoryList(). Where locks are nested, g_factoryMutex comes before m_removalMutex, and
 * that before m_listMutex. Calls into the hub's factory are made without m_listMutex.
 */
#include "VsfBridge/CVsfBridgeFactory.h"

#include "platform/tcp/LoopbackTcp.h"

namespace talv_sdk::vsfbridge {
namespace {

constexpr const char* kClass = "talv_sdk::vsfbridge::CVsfBridgeFactory::";
std::mutex g_factoryMutex;
// Guards only the pointer below; the accept thread reads it while the hub's thread may
// hold g_factoryMutex.
std::mutex g_instancePointerMutex;
std::shared_ptr<CVsfBridgeFactory> g_instance;

// Returns a counted copy, so the pointer's lock is held only briefly and the factory stays alive
// while the caller uses the result.
std::shared_ptr<CVsfBridgeFactory> CurrentInstance() {
  std::lock_guard lock(g_instancePointerMutex);
  return g_instance;
}

}  // namespace

// Returns the existing factory if there is one; the arguments of later calls, such as a different
// port, then have no effect.
std::shared_ptr<softphone_hub::ISPGenericAdapterFactory> CVsfBridgeFactory::CreateInstance(
    softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener,
    std::shared_ptr<loghub::ILogHub> logger, int port, int headsetConnectedDelaySeconds,
    std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons, VsfServices services) {
  std::lock_guard lock(g_factoryMutex);
  if (logger) {
    logger->writeLog(loghub::LOG_INFO, std::string(kClass) + "CreateInstance", __LINE__, "CVsfBridgeFactory is created");
  }
  auto current = CurrentInstance();
  if (!current) {
    current = std::make_shared<CVsfBridgeFactory>(factory, listener, logger, port, headsetConnectedDelaySeconds,
                                                  std::move(trayIcons), std::move(services));
    // Stored only once construction has finished, so other threads cannot get a half-built
    // factory.
    std::lock_guard pointer(g_instancePointerMutex);
    g_instance = current;
  }
  return current;
}

CVsfBridgeFactory::CVsfBridgeFactory(softphone_hub::ISPFactoryInterface& factory,
                                     softphone_hub::ISPAdapterListener& listener,
                                     std::shared_ptr<loghub::ILogHub> logger, int port,
                                     int headsetConnectedDelaySeconds,
                                     std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons,
                                     VsfServices services)
    : m_factory(factory),
      m_listener(listener),
      m_logger(std::move(logger)),
      m_headsetConnectedDelaySeconds(headsetConnectedDelaySeconds),
      m_trayIcons(std::move(trayIcons)),
      m_services(std::move(services)) {
  log(loghub::LOG_INFO, "CVsfBridgeFactory", __LINE__, "Constructor Start");
  // Comes last because the listener receives this and may report a connection at once, when the
  // other members must be ready.
  m_connectionListener = VSFConnectionListener::CVSFConnectionListener::createVSFConnectionListener(this, port, m_logger);
}

CVsfBridgeFactory::~CVsfBridgeFactory() = default;

void CVsfBridgeFactory::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

// Removes all adapters, then the connection listener, then the global pointer. m_removalMutex is
// held throughout, so a removal requested by an adapter meanwhile waits and then finds the list
// empty.
void CVsfBridgeFactory::DestroyInstance() {
  std::lock_guard lock(g_factoryMutex);
  std::lock_guard removal(m_removalMutex);
  std::list<std::shared_ptr<CVSFImpl>> adapters;
  {
    std::lock_guard list(m_listMutex);
    // Flag and list change under one lock. An adapter being added is therefore either already in
    // the swapped list or is turned away by the flag.
    m_destroying = true;
    adapters.swap(m_adapters);
  }
  for (const auto& adapter : adapters) m_factory.RemoveAdapter(adapter);
  adapters.clear();
  if (m_connectionListener) {
    m_connectionListener->destroyVSFConnectionListener();
    m_connectionListener.reset();
  }
  std::lock_guard pointer(g_instancePointerMutex);
  g_instance.reset();
}

void CVsfBridgeFactory::VendorSoftphoneConnected(int socket) {
  if (!CurrentInstance()) {
    // Accepted before the factory was stored: nobody adopts it, so it is closed.
    platform::tcp::ShutdownAndClose(socket);
    return;
  }
  log(loghub::LOG_INFO, "VendorSoftphoneConnected", __LINE__, "Initializing VsfBridge");
  AddToFactoryList(socket);
}

void CVsfBridgeFactory::AddToFactoryList(int socket) {
  {
    // Checked before the adapter is built, because its constructor already greets the softphone
    // and starts a thread. The check is repeated below since the factory may begin to shut down in
    // between.
    std::lock_guard list(m_listMutex);
    if (m_destroying) {
      platform::tcp::ShutdownAndClose(socket);
      return;
    }
  }
  log(loghub::LOG_INFO, "AddToFactoryList", __LINE__, "Created Instance of VSFImpl and adding to list");
  // The callback holds the factory weakly: the factory owns the adapters, so a strong pointer
  // would form a cycle, and a callback that arrives late simply does nothing.
  std::weak_ptr<CVsfBridgeFactory> self = weak_from_this();
  auto adapter = std::make_shared<CVSFImpl>(
      m_logger, m_listener, socket,
      [self](int socketId) {
        if (auto factory = self.lock()) factory->RemoveFromFactoryList(socketId);
      },
      m_headsetConnectedDelaySeconds, m_trayIcons, m_services);
  {
    std::lock_guard list(m_listMutex);
    // Accepted while the factory was being destroyed: the adapter goes with this scope.
    if (m_destroying) return;
    m_adapters.push_back(adapter);
  }
  m_factory.AddAdapter(adapter);
}

// Called on the detached thread that the adapter starts when its connection ends. An id that is
// not in the list, for instance because DestroyInstance() has emptied it, is ignored.
void CVsfBridgeFactory::RemoveFromFactoryList(int socketId) {
  log(loghub::LOG_INFO, "RemoveFromFactoryList", __LINE__,
      "Removing VSFInstance from list with socketID:" + std::to_string(socketId));
  std::lock_guard removal(m_removalMutex);
  std::shared_ptr<CVSFImpl> adapter;
  {
    std::lock_guard list(m_listMutex);
    for (const auto& a : m_adapters) {
      if (a->GetSocketId() == socketId) {
        // This copy keeps the adapter alive after it leaves the list. If it is the last one, the
        // destructor, which joins a thread, runs after m_listMutex has been released but with
        // m_removalMutex still held.
        adapter = a;
        break;
      }
    }
    if (!adapter) return;
    log(loghub::LOG_INFO, "RemoveFromFactoryList", __LINE__, "Removing from list");
    m_adapters.remove(adapter);
  }
  m_factory.RemoveAdapter(adapter);
}

// Only passes the new port on to the hub's listener; nothing in the factory itself changes.
void CVsfBridgeFactory::TcpPortModified(int port) {
  log(loghub::LOG_INFO, "TcpPortModified", __LINE__, "TCP Port Modified to :" + std::to_string(port));
  m_listener.NotifyTcpPortChanged(port);
}

}  // namespace talv_sdk::vsfbridge
