#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"

#include "WebSoftphoneBridge/internal/FactoryServices.h"

namespace talv_sdk::websoftphonebridge {
namespace {

std::shared_ptr<CWSPBFactoryImpl> g_instance;
std::mutex g_portsMutex;
ListenerPorts g_ports;

}  // namespace

void CWSPBFactoryImpl::SetListenerPorts(const ListenerPorts& ports) {
  std::lock_guard lock(g_portsMutex);
  g_ports = ports;
}

ListenerPorts CWSPBFactoryImpl::GetListenerPorts() {
  std::lock_guard lock(g_portsMutex);
  return g_ports;
}

std::shared_ptr<CWSPBFactoryImpl> CWSPBFactoryImpl::GetWSPBFactoryInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                                           softphone_hub::ISPAdapterListener& listener,
                                                                           softphone_hub::ISPFactoryInterface& factory) {
  if (!g_instance) g_instance = std::make_shared<CWSPBFactoryImpl>(std::move(logger), listener, factory);
  return g_instance;
}

CWSPBFactoryImpl::CWSPBFactoryImpl(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& listener,
                                   softphone_hub::ISPFactoryInterface& factory)
    : m_services(std::make_unique<Services>(std::move(logger), listener, factory, GetListenerPorts())) {}

CWSPBFactoryImpl::~CWSPBFactoryImpl() = default;

void CWSPBFactoryImpl::DestroyWSPBFactory() {
  std::shared_ptr<CWSPBFactoryImpl> gone;
  std::lock_guard lock(Services::FactoryMutex());
  // The last owner may be this reference; it goes after the lock is let go.
  gone.swap(g_instance);
}

bool CWSPBFactoryImpl::StartWCWServices(bool start) {
  auto& services = *m_services;
  services.Log("StartWCWServices", __LINE__, "Start WCWService");
  if (!services.HasManager()) return false;
  if (start) {
    services.StartServices();
    return true;
  }
  std::lock_guard lock(Services::FactoryMutex());
  services.StopServices();
  return true;
}

}  // namespace talv_sdk::websoftphonebridge
