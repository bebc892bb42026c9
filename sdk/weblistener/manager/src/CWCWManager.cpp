#include "WebCallWatcher/CWCWManager.h"

#include "WCWManagerImpl.h"

namespace WebCallWatcher {

std::mutex CWCWManager::m_mutexWcwM;

CWCWManager::CWCWManager(std::shared_ptr<talv_sdk::loghub::ILogHub> logHub, IWCWFactory* factory, unsigned int,
                         unsigned int, unsigned int, unsigned int)
    : _pLogHub(std::move(logHub)) {
  constexpr const char* kContext = "WebCallWatcher::CWCWManager::CWCWManager";
  _pLogHub->writeLog(talv_sdk::loghub::LOG_INFO, kContext, __LINE__, "CWCWManager constructor start");
  _pImpl = std::make_unique<WCWManagerImpl>(factory, _pLogHub);
  _pLogHub->writeLog(talv_sdk::loghub::LOG_INFO, kContext, __LINE__, "CWCWManager constructor End");
}

CWCWManager::~CWCWManager() {
  _pImpl.reset();
  _pLogHub.reset();
}

bool CWCWManager::StartServices() {
  if (!_pImpl) return false;
  _pImpl->StartServices();
  return true;
}

bool CWCWManager::StopServices() {
  std::lock_guard lock(m_mutexWcwM);
  if (!_pImpl) return false;
  _pImpl->StopServices();
  return true;
}

}  // namespace WebCallWatcher
