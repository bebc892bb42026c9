/*
 * Joins an adapter factory and a finder of installed softphones behind one object and passes what
 * they report on to the application's listener. Settings and device states go inward to the
 * finder, the factory or its adapters; logins, list changes and notices come back through the
 * callbacks at the end. A reset may take the parts away while other threads use the hub, so
 * methods copy the pointer they need under m_partsMutex, release the mutex, and cope with a null.
 */
#include "SoftphoneHub/CSoftphoneHub.h"

#include <utility>

#include "SoftphoneHub/CSPAdapterFactory.h"

namespace talv_sdk::softphone_hub {
namespace {
constexpr const char* kClass = "talv_sdk::softphone_hub::CSoftphoneHub::";
std::string qualified(const char* method) { return std::string(kClass) + method; }
}  // namespace

CSoftphoneHub::CSoftphoneHub(ISoftphoneHubListener& listener, int scanPeriodMs, bool teamsEnabled,
                             const SoftphoneTable& softphoneTable, int vsfValue1,
                             std::shared_ptr<loghub::ILogHub> logger, int vsfValue2,
                             std::shared_ptr<IScanTicker> ticker)
    : m_listener(listener), m_logger(logger) {
  log(__LINE__, qualified("CSoftphoneHub"), "SoftPhone Interface Constructor");
  auto factory = CSPAdapterFactory::GetInstance(logger, vsfValue1, *this, vsfValue2);
  {
    // Published before the finder is made: the finder's scan thread starts inside its GetInstance,
    // and a login reported meanwhile already looks for the factory here.
    std::lock_guard lock(m_partsMutex);
    m_factory = factory;
  }
  // Called without m_partsMutex, because a callback that arrives while the first scan runs may
  // need that mutex to reach the logger or the factory.
  auto finder = InstalledSPFinder::GetInstance(this, std::static_pointer_cast<ISPFactoryInterface>(factory),
                                               scanPeriodMs, teamsEnabled, softphoneTable, logger, std::move(ticker));
  std::lock_guard lock(m_partsMutex);
  m_finder = std::move(finder);
}

CSoftphoneHub::~CSoftphoneHub() {
  // The finder's thread and the generic factories hold this hub as their listener:
  // a hub that goes without a reset must stop them first.
  if (factory() || finder()) ResetSoftphoneHub();
}

// The returned copy keeps the logger alive for its caller even if a reset clears the member a
// moment later; finder() and factory() work the same way.
std::shared_ptr<loghub::ILogHub> CSoftphoneHub::logger() const {
  std::lock_guard lock(m_partsMutex);
  return m_logger;
}

std::shared_ptr<InstalledSPFinder> CSoftphoneHub::finder() const {
  std::lock_guard lock(m_partsMutex);
  return m_finder;
}

std::shared_ptr<IAdapterFactory> CSoftphoneHub::factory() const {
  std::lock_guard lock(m_partsMutex);
  return m_factory;
}

void CSoftphoneHub::log(int line, const std::string& function, const std::string& text) const {
  if (auto logger = this->logger()) logger->writeLog(loghub::LOG_INFO, function, line, text);
}

void CSoftphoneHub::SetDefaultSoftphone(const std::string& name) {
  log(__LINE__, qualified("SetDefaultSoftphone"), "Setting Default SoftPhone to " + name);
  {
    // The hub's own copy has its own mutex and does not depend on the parts, so
    // GetDefaultSoftphone still answers after a reset.
    std::lock_guard lock(m_defaultMutex);
    m_defaultName = name;
  }
  if (auto finder = this->finder()) finder->SetDefaultSPName(name);
  if (auto factory = this->factory()) factory->SetDefaultSPName(name);
}

std::string CSoftphoneHub::GetDefaultSoftphone() {
  std::lock_guard lock(m_defaultMutex);
  return m_defaultName;
}

void CSoftphoneHub::SetPreferredSoftphone(const std::string& name) {
  log(__LINE__, qualified("SetPreferredSoftphone"), "Setting Perferred SoftPhone to " + name);
  if (auto factory = this->factory()) factory->SetPreferredSPName(name);
}

void CSoftphoneHub::NotifyDeviceState(const std::string& device, const std::string& state) {
  log(__LINE__, qualified("NotifyDeviceState"), "Setting Device " + device + " to state " + state);
  auto factory = this->factory();
  if (!factory) return;
  for (const auto& adapter : factory->GetAdapterList()) adapter->NotifyDeviceState(device, state);
}

SoftphoneList CSoftphoneHub::GetInstalledSoftphones() {
  auto finder = this->finder();
  return finder ? finder->GetInstalledSoftphones() : SoftphoneList{};
}

SoftphoneList CSoftphoneHub::GetListedSoftphones() {
  auto softphones = GetInstalledSoftphones();
  const auto factory = this->factory();
  if (!factory) return softphones;
  // An adapter reports its log-in under its softphone name; the core knows the softphone
  // by the name its call control carries.
  const auto adapters = factory->GetAdapterList();
  // These records are copies made by the finder, so renaming them leaves its own list alone. The
  // first adapter with exactly the softphone's name decides; if its call control name is empty,
  // the softphone keeps the name it has.
  for (const auto& softphone : softphones) {
    for (const auto& adapter : adapters) {
      if (!adapter || adapter->GetSoftphoneName() != softphone->name) continue;
      if (auto name = adapter->GetCallControlName(); !name.empty()) softphone->name = std::move(name);
      break;
    }
  }
  return softphones;
}

void CSoftphoneHub::ResetSoftphoneHub() {
  log(__LINE__, qualified("ResetSoftphoneHub"), "SoftPhone Interface Destructor");
  std::shared_ptr<IAdapterFactory> factory;
  std::shared_ptr<InstalledSPFinder> finder;
  {
    // Taking both pointers out in one locked step makes a second reset find nothing to end. The
    // teardown then runs unlocked, since destroy() waits for the scan thread and other threads may
    // need this mutex before that wait is over.
    std::lock_guard lock(m_partsMutex);
    factory = std::exchange(m_factory, nullptr);
    finder = std::exchange(m_finder, nullptr);
  }
  if (factory) factory->DestroyFactory();
  if (finder) finder->destroy();
  // The logger goes last, so that it is still there for callbacks that log through the hub during
  // the teardown.
  std::lock_guard lock(m_partsMutex);
  m_logger.reset();
}

void CSoftphoneHub::DefaultSoftphoneConnected() { m_listener.DefaultSoftphoneConnected(); }

void CSoftphoneHub::InstalledSoftphoneNotice(const std::string& softphoneName, const std::string& notice) {
  m_listener.InstalledSoftphoneNotice(softphoneName, notice);
}

void CSoftphoneHub::InstalledSoftphonesChanged() { m_listener.InstalledSoftphonesChanged(); }

void CSoftphoneHub::NotifyTcpPortChanged(int port) { m_listener.AdapterNotification(port); }

void CSoftphoneHub::UpdateSPLoginStatus(const std::string& name, const std::string& vendor,
                                        const std::string& version, bool loggedIn) {
  // The finder comes first, so that its list already reflects the login when the factory
  // refreshes. It may call InstalledSoftphonesChanged on this hub before it returns, on the same
  // thread.
  if (auto finder = this->finder()) finder->UpdateSPLoginStatus(name, vendor, version, loggedIn);
  // A login may have given the adapter the name the default setting holds.
  if (auto factory = this->factory(); factory && loggedIn) factory->RefreshPreferredStatus();
}

}  // namespace talv_sdk::softphone_hub
