#include "SdkHost/CCallControlSdkCore.h"

#include "SdkCommon/CSequenceLogger.h"
#include "SdkCommon/CTALVTaskExecutor.h"

namespace talv::callcontrol::sdk {
namespace {

using talv_sdk::common_utils::CSequenceLogger;
using talv_sdk::common_utils::CTALVTaskExecutor;
using talv_sdk::softphone_hub::CSoftphoneHub;
using talv_sdk::softphone_hub::InstalledSPFinder;

constexpr const char* kClass = "talv::callcontrol::sdk::CCallControlSdkCore::";
std::string qualified(const char* method) { return std::string(kClass) + method; }

}  // namespace

CCallControlSdkCore::CCallControlSdkCore(SdkCoreSettings settings) : m_settings(std::move(settings)) {}

CCallControlSdkCore::~CCallControlSdkCore() { Shutdown(); }

void CCallControlSdkCore::log(int line, const std::string& function, const std::string& text,
                              talv_sdk::loghub::LogTypes type) const {
  if (m_log) m_log->writeLog(type, function, line, text);
}

void CCallControlSdkCore::startUi() {
  using talv_sdk::uibridge::CUiBridgeFactory;
  m_uiFactory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(m_log, m_settings.uiPort);
  // The call side (when it runs) hears the stored settings and answers what the UI side
  // shows of headsets, presence and the application state.
  std::shared_ptr<ICoreSettingsSink> sink = m_callCore;
  std::weak_ptr<ICoreView> view = m_callCore;
  m_settingsStore = std::make_shared<CoreSettingsStore>(
      m_settings.settingsFile.empty() ? CoreSettingsStore::DefaultFile() : m_settings.settingsFile, m_log,
      std::move(sink));
  m_settingsStore->Load();
  m_uiInterface = std::make_shared<CCoreUIInterface>(m_hub.get(), m_log, m_settingsStore, std::move(view));
  m_uiFactory->RegisterUIInterface(m_uiInterface);
  m_nativeUI = m_uiFactory->GetUINativeUIInstance();
  m_uiInterface->SetNativeUI(m_nativeUI);
  if (!m_nativeUI) return;
  std::string error;
  try {
    if (m_nativeUI->StartUIListener(error)) return;
  } catch (const std::exception& e) {
    // The port is taken (another host runs) or cannot be bound.
    error = e.what();
  }
  log(__LINE__, qualified("Start"), "UI listener not started, running without UI clients: " + error,
      talv_sdk::loghub::LOG_ERROR);
}

void CCallControlSdkCore::stopUi() {
  if (m_nativeUI) {
    m_nativeUI->CallControlTerminated();
    m_nativeUI->StopUIListener();
  }
  if (m_uiFactory) m_uiFactory->UnRegisterUIInterface();
}

void CCallControlSdkCore::Start() {
  if (m_started) return;
  m_started = true;
  // The log comes first: every other part takes it.
  m_log = std::make_shared<talv_sdk::loghub::CLogHub>(m_settings.logName, m_settings.loggingEnabled,
                                                      m_settings.logLevel);
  log(__LINE__, qualified("Start"), "Call-control core starting");
  // The executor wrapper must exist before the hub or an adapter posts work.
  m_executor = std::make_shared<CTaskExecutor>();
  m_executor->Start();
  CTALVTaskExecutor::CreateExecutorInstance(m_executor);
  // Every adapter the hub makes gets its call control from this core.
  if (m_settings.runCallCore) {
    m_callCore = std::make_shared<CSdkCallCore>(m_log);
    m_callCore->Start();
    m_previousCore = InstalledCallControlProvider();
    InstallCallControlProvider(m_callCore);
  }
  // The hub's adapter factory makes the web softphone factory with these ports.
  talv_sdk::websoftphonebridge::CWSPBFactoryImpl::SetListenerPorts(m_settings.webListenerPorts);
  auto hub = std::make_unique<CSoftphoneHub>(*this, m_settings.scanPeriodMs, m_settings.teamsEnabled,
                                             m_settings.softphones, m_settings.vsfListenerPort, m_log,
                                             m_settings.vsfHeadsetConnectedDelaySeconds, m_settings.ticker);
  {
    std::lock_guard lock(m_hubMutex);
    m_hub = std::move(hub);
  }
  startUi();
  if (m_callCore) {
    // The UI is shown the softphones the hub knows, installed or logged in, as
    // getAvailableSPDetails answers them.
    m_callCore->SetSoftphoneListSource([this] {
      std::vector<UiSupport::UISoftphonepDetails> list;
      std::lock_guard lock(m_hubMutex);
      if (!m_hub) return list;
      for (const auto& softphone : m_hub->GetListedSoftphones()) {
        if (softphone && (softphone->isInstalled || softphone->isActive) && !softphone->name.empty())
          list.emplace_back(softphone);
      }
      return list;
    });
    m_callCore->SetNativeUI(m_nativeUI);
  }
  CSequenceLogger::logAppStateForSeq(m_log, "Started");
  log(__LINE__, qualified("Start"), "Call-control core started");
}

void CCallControlSdkCore::Shutdown() {
  if (!m_started) return;
  m_started = false;
  log(__LINE__, qualified("Shutdown"), "Call-control core stopping");
  stopUi();
  if (auto* hub = Hub()) hub->ResetSoftphoneHub();
  // A later start in this process gets a fresh finder.
  InstalledSPFinder::ReleaseInstance();
  CTALVTaskExecutor::DestroyExecutorInstance();
  // Tasks already queued may still call this listener; they run before the hub goes.
  if (m_executor) m_executor->Stop();
  // Client handlers may keep the UI interface; it no longer reaches the hub.
  if (m_uiInterface) {
    m_uiInterface->DetachHub();
    m_uiInterface->SetNativeUI(nullptr);
  }
  {
    std::lock_guard lock(m_hubMutex);
    m_hub.reset();
  }
  // The adapters are gone: the readers are cancelled and the core's thread ends.
  if (m_callCore) {
    m_callCore->SetSoftphoneListSource(nullptr);
    m_callCore->SetNativeUI(nullptr);
    m_callCore->Stop();
    if (InstalledCallControlProvider() == m_callCore) InstallCallControlProvider(std::move(m_previousCore));
    m_previousCore.reset();
    m_callCore.reset();
  }
  m_nativeUI.reset();
  m_uiFactory.reset();
  // A later start in this process makes a fresh UI adapter.
  talv_sdk::uibridge::CUiBridgeFactory::ReleaseInstance();
  m_uiInterface.reset();
  m_settingsStore.reset();
  m_executor.reset();
  log(__LINE__, qualified("Shutdown"), "Call-control core stopped");
  if (m_log) m_log->resetLogHub();
}

void CCallControlSdkCore::DefaultSoftphoneConnected() {
  log(__LINE__, qualified("DefaultSoftphoneConnected"), "Default softphone connected");
}

void CCallControlSdkCore::InstalledSoftphoneNotice(const std::string& softphoneName, const std::string& notice) {
  log(__LINE__, qualified("InstalledSoftphoneNotice"), softphoneName + ": " + notice);
}

void CCallControlSdkCore::InstalledSoftphonesChanged() {
  ++m_changed;
  std::string names;
  // The hub outlives every task of the executor, so the pointer stays good after the lock.
  if (auto* hub = Hub()) {
    for (const auto& softphone : hub->GetInstalledSoftphones()) {
      if (!names.empty()) names += ", ";
      names += softphone->name + " " + softphone->version;
    }
  }
  log(__LINE__, qualified("InstalledSoftphonesChanged"), "Installed softphones: " + names);
  if (m_callCore) m_callCore->SoftphoneListChanged();
}

void CCallControlSdkCore::AdapterNotification(int port) {
  log(__LINE__, qualified("AdapterNotification"), "TCP port changed to " + std::to_string(port));
}

}  // namespace talv::callcontrol::sdk
