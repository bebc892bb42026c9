/*
 * Serves the softphones that connect over secure IPC by keeping a CSecureIpcBridge for each
 * connected client id. The server reports connections and messages to this object: a connection
 * creates a bridge and adds it to the hub factory, a message is routed to its client's bridge, and
 * a disconnection undoes both registrations. A login first drops other clients' bridges with the
 * same softphone name. m_adaptersMutex guards the bridge map and the server pointer and is not
 * held while the hub or a bridge is called.
 */
#include "SecureIpcBridge/CSecureIpcBridgeFactory.h"

#include "SdkCommon/CCommonUtilities.h"
#include "SecureIpc/SecureIpcSettings.h"

namespace talv_sdk::secureipcbridgefactory {
namespace {
using internal::secure_ipc::CIPCMessage;
namespace k = internal::secure_ipc;

constexpr const char* kClass = "talv_sdk::secureipcbridgefactory::CSecureIpcBridgeFactory::";

// Guards g_instance. Where both locks are needed, this one is taken before m_adaptersMutex, as in
// createInstance through the constructor and in DestroyInstance; the reverse order could deadlock.
std::mutex g_instanceMutex;
std::shared_ptr<CSecureIpcBridgeFactory> g_instance;
}  // namespace

std::shared_ptr<CSecureIpcBridgeFactory> CSecureIpcBridgeFactory::createInstance(
    std::shared_ptr<loghub::CLogHub> logger, softphone_hub::ISPFactoryInterface& factory,
    softphone_hub::ISPAdapterListener& listener) {
  std::lock_guard lock(g_instanceMutex);
  // A second call gets the factory that runs: a second one would share its server.
  if (!g_instance) g_instance = std::make_shared<CSecureIpcBridgeFactory>(std::move(logger), factory, listener);
  return g_instance;
}

CSecureIpcBridgeFactory::CSecureIpcBridgeFactory(std::shared_ptr<loghub::ILogHub> logger,
                                                 softphone_hub::ISPFactoryInterface& factory,
                                                 softphone_hub::ISPAdapterListener& listener,
                                                 std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons)
    : m_logger(std::move(logger)),
      m_hubFactory(factory),
      m_hubListener(listener),
      m_trayIcons(std::move(trayIcons)),
      m_ipcLogger(std::make_shared<internal::secure_ipc::CSecureIPCLogger>(m_logger)) {
  const std::filesystem::path settingsFile =
      std::filesystem::path(common_utils::CCommonUtilities::getConfigurablesFolder()) / k::kSettingsFileName;
  const auto settings = k::LoadSecureIpcSettings(settingsFile, *m_ipcLogger);
  if (settings.keys.provisioned()) {
    // The server is obtained before m_adaptersMutex is taken, because its callbacks into this
    // object lock that mutex themselves.
    auto server = internal::secure_ipc_server::CSecureIPCServer::GetInstance(*this, m_ipcLogger, settings);
    std::lock_guard lock(m_adaptersMutex);
    m_server = std::move(server);
  } else {
    // Without the constants no client's message could be read, and the channel's objects
    // would take the default names every unconfigured host on the machine shares: none
    // is made.
    log(loghub::LOG_ERROR, "CSecureIpcBridgeFactory", __LINE__,
        "Secure IPC softphones are not served: " + settingsFile.string() +
            " holds no key constants (KeyConstantA, KeyConstantB)");
  }
  log(loghub::LOG_INFO, "CSecureIpcBridgeFactory", __LINE__,
      "TALVSDK Version: " + internal::secure_ipc_version::CSecureIPCVersion::GetVersion());
}

CSecureIpcBridgeFactory::~CSecureIpcBridgeFactory() {
  std::map<std::vector<std::uint8_t>, AdapterPtr> adapters;
  {
    std::lock_guard lock(m_adaptersMutex);
    // The map is emptied under the lock and its bridges are released after it. A bridge that loses
    // its last owner here logs out and calls the core, which should not happen with the mutex
    // held.
    adapters.swap(m_adapters);
  }
  adapters.clear();
}

void CSecureIpcBridgeFactory::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

std::size_t CSecureIpcBridgeFactory::AdapterCount() const {
  std::lock_guard lock(m_adaptersMutex);
  return m_adapters.size();
}

// Returns a shared reference, so the bridge stays usable after the lock is gone and even if its
// entry is erased meanwhile. An unknown client gives null.
CSecureIpcBridgeFactory::AdapterPtr CSecureIpcBridgeFactory::find(const std::vector<std::uint8_t>& clientId) const {
  std::lock_guard lock(m_adaptersMutex);
  for (const auto& [id, adapter] : m_adapters) {
    if (id == clientId) return adapter;
  }
  return nullptr;
}

void CSecureIpcBridgeFactory::OnClientConnectionStatusChanged(const std::vector<std::uint8_t>& clientId,
                                                              bool connected) {
  const char* method = "OnClientConnectionStatusChanged";
  log(loghub::LOG_INFO, method, __LINE__,
      std::string("OnClientConnectionStatusChanged: ") + (connected ? "Connected" : "Connection removed"));
  auto adapter = find(clientId);
  if (connected) {
    // A repeated connect for a known client keeps the existing bridge and its login state.
    if (adapter) {
      log(loghub::LOG_INFO, method, __LINE__, "Redundant client connection");
      return;
    }
    log(loghub::LOG_ERROR, method, __LINE__, "Created new SP Adapter on client connection");
    std::shared_ptr<internal::secure_ipc_server::ISecureIPCServer> server;
    {
      std::lock_guard lock(m_adaptersMutex);
      server = m_server;
    }
    adapter =
        std::make_shared<secureipc_bridge::CSecureIpcBridge>(clientId, server, m_logger, m_hubListener, m_trayIcons);
    {
      // The bridge enters the map before the hub hears of it, so find already returns it when
      // AddAdapter runs.
      std::lock_guard lock(m_adaptersMutex);
      m_adapters.emplace(clientId, adapter);
    }
    m_hubFactory.AddAdapter(adapter);
    return;
  }
  if (!adapter) {
    log(loghub::LOG_ERROR, method, __LINE__, "SP Adapter not found");
    return;
  }
  log(loghub::LOG_ERROR, method, __LINE__, "Removed SP Adapter on clinet disconnection");
  // The client may vanish without a logout message, so one is made up here. It makes the bridge
  // tell the core and stop its presence finder at once, even if the hub still holds a reference.
  // The local adapter also outlives the erase below, so the bridge is not destroyed under the
  // lock.
  adapter->HandleSoftphoneEvents(CIPCMessage(k::MSG_SP_LOG_OUT));
  m_hubFactory.RemoveAdapter(adapter);
  {
    std::lock_guard lock(m_adaptersMutex);
    m_adapters.erase(clientId);
  }
}

void CSecureIpcBridgeFactory::OnMessageReceived(const std::vector<std::uint8_t>& clientId, const CIPCMessage& message) {
  const char* method = "OnMessageReceived";
  log(loghub::LOG_INFO, method, __LINE__, "MessageReceived from client");
  // This has to run before the bridge handles the login, so that the older bridge of that name is
  // out of the hub by the time the new login is reported.
  if (message.messageId == k::MSG_SP_LOGIN) LogoutRedundantSoftphone(clientId, message.softphoneName);
  if (auto adapter = find(clientId)) {
    adapter->HandleSoftphoneEvents(message);
  } else {
    log(loghub::LOG_ERROR, method, __LINE__, "No SP adapters associated with client to process SP events");
  }
}

// If client A is logged in as "X" and client B logs in as "X", A's bridge is removed from the hub
// and from the map and B's stays. Messages that A sends afterwards find no bridge and are only
// logged.
void CSecureIpcBridgeFactory::LogoutRedundantSoftphone(const std::vector<std::uint8_t>& clientId,
                                                       const std::string& name) {
  const char* method = "LogoutRedundantSoftphone";
  log(loghub::LOG_INFO, method, __LINE__, "LogoutRedundantSoftphone - start");
  std::vector<std::pair<std::vector<std::uint8_t>, AdapterPtr>> entries;
  {
    std::lock_guard lock(m_adaptersMutex);
    // Works on a copy, so erasing from the map does not disturb the loop and no lock is held while
    // names are read or the hub is called. The copy also keeps removed bridges alive until the
    // method ends.
    entries.assign(m_adapters.begin(), m_adapters.end());
  }
  for (const auto& [id, adapter] : entries) {
    if (id == clientId || adapter->GetSoftphoneName() != name) continue;
    log(loghub::LOG_ERROR, method, __LINE__, "Remove SP adapter from SP factory");
    m_hubFactory.RemoveAdapter(adapter);
    log(loghub::LOG_ERROR, method, __LINE__, "Remove SP adapter from CSecureIpcBridgeFactory");
    std::lock_guard lock(m_adaptersMutex);
    m_adapters.erase(id);
  }
  log(loghub::LOG_INFO, method, __LINE__, "LogoutRedundantSoftphone - end");
}

void CSecureIpcBridgeFactory::DestroyInstance() {
  std::lock_guard lock(g_instanceMutex);
  std::shared_ptr<internal::secure_ipc_server::ISecureIPCServer> server;
  {
    std::lock_guard adaptersLock(m_adaptersMutex);
    // Taking the pointer out makes a second call find null and skip the server's shutdown.
    server = std::move(m_server);
  }
  if (server) server->DestroyInstance();
  server.reset();
  // Comes last because it may release the final reference to this object; no member is used
  // afterwards. An instance not made by createInstance leaves the global one alone.
  if (g_instance.get() == this) g_instance.reset();
}

}  // namespace talv_sdk::secureipcbridgefactory
