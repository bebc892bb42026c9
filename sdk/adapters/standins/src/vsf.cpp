#include "VsfBridge/CVsfBridgeFactory.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::vsfbridge {
namespace {

constexpr const char* kAdapter = "Vsf";
standins::SingleInstance<CVsfBridgeFactory> g_current;
const bool g_registered = (standins::RegisterReset([] { g_current.release(); }), true);

}  // namespace

CVsfBridgeFactory::CVsfBridgeFactory(softphone_hub::ISPFactoryInterface& factory,
                                     softphone_hub::ISPAdapterListener& listener,
                                     std::shared_ptr<loghub::ILogHub> logger)
    : m_factory(factory), m_listener(listener), m_logger(std::move(logger)) {}

std::shared_ptr<softphone_hub::ISPGenericAdapterFactory> CVsfBridgeFactory::CreateInstance(
    softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener,
    std::shared_ptr<loghub::ILogHub> logger, int listenerSetting, int factorySetting) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CreateInstance", std::to_string(listenerSetting) + ":" + std::to_string(factorySetting));
  g_current.release();
  auto made = g_current.obtain([&] { return std::make_shared<CVsfBridgeFactory>(factory, listener, logger); });
  if (logger) {
    logger->writeLog(loghub::LOG_INFO, "talv_sdk::vsfbridge::CVsfBridgeFactory::CreateInstance", __LINE__,
                     "CVsfBridgeFactory is created");
  }
  return made;
}

std::shared_ptr<CVsfBridgeFactory> CVsfBridgeFactory::Current() { return g_current.current(); }

void CVsfBridgeFactory::DestroyInstance() {
  standins::Record(kAdapter, "DestroyInstance", "");
  std::map<std::string, std::shared_ptr<standins::StandInAdapter>> connections;
  {
    std::lock_guard lock(m_mutex);
    connections.swap(m_connections);
  }
  connections.clear();
  g_current.release();
}

void CVsfBridgeFactory::SimulateConnection(const std::string& name, const std::string& version,
                                           const std::string& vendor) {
  auto adapter = std::make_shared<standins::StandInAdapter>(kAdapter, m_logger, name, version, vendor);
  {
    std::lock_guard lock(m_mutex);
    m_connections[name] = adapter;
  }
  m_factory.AddAdapter(adapter);
  m_listener.UpdateSPLoginStatus(name, vendor, version, true);
}

void CVsfBridgeFactory::SimulateDisconnection(const std::string& name) {
  std::shared_ptr<standins::StandInAdapter> adapter;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_connections.find(name);
    if (it == m_connections.end()) return;
    adapter = it->second;
    m_connections.erase(it);
  }
  m_listener.UpdateSPLoginStatus(name, adapter->vendor(), adapter->version(), false);
  m_factory.RemoveAdapter(adapter);
}

}  // namespace talv_sdk::vsfbridge
