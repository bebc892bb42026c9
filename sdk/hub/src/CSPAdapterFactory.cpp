/*
 * Keeps the shared list of softphone adapters in step with the chosen softphone's name.
 * Construction starts the generic factories and hands them this object, through which adapters
 * register. Whatever changes a name or adds an adapter works in two steps: under m_mutex it
 * updates the state and copies what it needs, then mark() calls the adapters with the mutex
 * released. DestroyFactory first gives up the process-wide slot, then ends the factories, then
 * empties the list.
 */
#include "SoftphoneHub/CSPAdapterFactory.h"

#include <algorithm>

#include "LogHub/CLogHub.h"
#include "SdkDefs/AppDefs.h"
#include "SecureIpcBridge/CSecureIpcBridgeFactory.h"
#include "VsfBridge/CVsfBridgeFactory.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"

namespace talv_sdk::softphone_hub {
namespace {

constexpr const char* kClass = "talv_sdk::softphone_hub::CSPAdapterFactory::";

std::mutex g_instanceMutex;
std::shared_ptr<CSPAdapterFactory> g_instance;

}  // namespace

std::shared_ptr<CSPAdapterFactory> CSPAdapterFactory::GetInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                                  int vsfValue1, ISPAdapterListener& listener,
                                                                  int vsfValue2) {
  // The constructor runs under this lock, so nothing it calls on this thread may call GetInstance:
  // the mutex is not recursive. If construction throws, the slot stays empty and the next call
  // tries again.
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<CSPAdapterFactory>(std::move(logger), vsfValue1, listener, vsfValue2);
  return g_instance;
}

CSPAdapterFactory::CSPAdapterFactory(std::shared_ptr<loghub::ILogHub> logger, int vsfValue1,
                                     ISPAdapterListener& listener, int vsfValue2)
    : m_logger(std::move(logger)), m_listener(listener) {
  const std::string function = std::string(kClass) + "CSPAdapterFactory";
  log(__LINE__, function, "SoftPhone Factory Constructor");
  // A generic factory that fails to start leaves its softphones without an adapter;
  // the others and the hub go on.
  try {
    // The cast yields null when the logger is not a CLogHub. Every member is already initialised
    // here, so an adapter may register during this call; with both names still empty it is marked
    // preferred.
    m_secureIpcFactory = secureipcbridgefactory::CSecureIpcBridgeFactory::createInstance(
        std::dynamic_pointer_cast<loghub::CLogHub>(m_logger), *this, m_listener);
  } catch (const std::exception& e) {
    log(__LINE__, function, std::string("Failed to create the secure IPC factory: ") + e.what());
  }
  try {
    m_vsfFactory = vsfbridge::CVsfBridgeFactory::CreateInstance(*this, m_listener, m_logger, vsfValue1, vsfValue2);
  } catch (const std::exception& e) {
    log(__LINE__, function, std::string("Failed to create the VSF factory: ") + e.what());
  }
  try {
    m_webFactory = websoftphonebridge::CWSPBFactoryImpl::GetWSPBFactoryInstance(m_logger, m_listener, *this);
    if (m_webFactory) m_webFactory->StartWCWServices(true);
  } catch (const std::exception& e) {
    log(__LINE__, function, std::string("Failed to create the web softphone factory: ") + e.what());
  }
}

CSPAdapterFactory::~CSPAdapterFactory() = default;

void CSPAdapterFactory::log(int line, const std::string& function, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, function, line, text);
}

AdapterList CSPAdapterFactory::GetAdapterList() {
  std::lock_guard lock(m_mutex);
  return m_adapters;
}

// With default "A" and preferred "B" this gives "B"; once preferred is empty it gives "A" again.
std::string CSPAdapterFactory::chosenLocked() const { return m_preferredName.empty() ? m_defaultName : m_preferredName; }

void CSPAdapterFactory::mark(const AdapterList& adapters, const std::string& chosen) {
  const bool none = chosen.empty() || chosen == appdefs::kNoDefaultSoftphone;
  for (const auto& adapter : adapters) {
    // Either name may match, exactly and with case: an adapter named "X" whose call control is
    // named "Y" is preferred for both.
    adapter->SetPreferredSPStatus(none || adapter->GetSoftphoneName() == chosen ||
                                  adapter->GetCallControlName() == chosen);
  }
}

void CSPAdapterFactory::SetDefaultSPName(const std::string& name) {
  AdapterList adapters;
  {
    std::lock_guard lock(m_mutex);
    m_defaultName = name;
    // Left in place, the old preferred name would still win in chosenLocked() for adapters added
    // later.
    m_preferredName.clear();
    adapters = m_adapters;
  }
  mark(adapters, name);
}

void CSPAdapterFactory::SetPreferredSPName(const std::string& name) {
  AdapterList adapters;
  std::string chosen;
  {
    std::lock_guard lock(m_mutex);
    m_preferredName = name;
    adapters = m_adapters;
    chosen = chosenLocked();
  }
  mark(adapters, chosen);
}

void CSPAdapterFactory::RefreshPreferredStatus() {
  AdapterList adapters;
  std::string chosen;
  {
    std::lock_guard lock(m_mutex);
    adapters = m_adapters;
    chosen = chosenLocked();
  }
  mark(adapters, chosen);
}

void CSPAdapterFactory::AddAdapter(std::shared_ptr<ISPAdapterInterface> adapter) {
  if (!adapter) return;
  std::string chosen;
  {
    std::lock_guard lock(m_mutex);
    if (std::find(m_adapters.begin(), m_adapters.end(), adapter) != m_adapters.end()) return;
    m_adapters.push_back(adapter);
    // Read under the same lock as the insertion, so a name change either is seen here or finds the
    // new adapter in its copy.
    chosen = chosenLocked();
  }
  // A new adapter (a web, secure IPC or VSF softphone, a direct adapter made again after a
  // reconnect) takes its status from the setting.
  mark({adapter}, chosen);
}

void CSPAdapterFactory::RemoveAdapter(std::shared_ptr<ISPAdapterInterface> adapter) {
  std::lock_guard lock(m_mutex);
  const auto it = std::find(m_adapters.begin(), m_adapters.end(), adapter);
  if (it != m_adapters.end()) m_adapters.erase(it);
}

void CSPAdapterFactory::UpdatePreferredSP(std::string_view name) {
  // The name only reaches the log; all adapters are marked again from the stored names.
  log(__LINE__, std::string(kClass) + "UpdatePreferredSP", "Updating Preferred SP status for SP : " + std::string(name));
  RefreshPreferredStatus();
}

void CSPAdapterFactory::DestroyFactory() {
  {
    std::lock_guard lock(g_instanceMutex);
    // The caller must hold its own reference, as this reset may drop the last other one.
    if (g_instance.get() == this) g_instance.reset();
  }
  if (m_secureIpcFactory) m_secureIpcFactory->DestroyInstance();
  if (m_vsfFactory) m_vsfFactory->DestroyInstance();
  if (m_webFactory) m_webFactory->DestroyWSPBFactory();
  m_vsfFactory.reset();
  m_secureIpcFactory.reset();
  // Declared outside the locked block so that adapters are released after unlocking; a destructor
  // that calls RemoveAdapter would otherwise deadlock.
  AdapterList gone;
  {
    std::lock_guard lock(m_mutex);
    gone.swap(m_adapters);
  }
}

}  // namespace talv_sdk::softphone_hub
