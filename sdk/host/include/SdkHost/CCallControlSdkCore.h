#pragma once
// Our call-control core: starts the SDK side in the order its libraries rely on (the
// SDK log first, then the executor wrapper, then the softphone hub and the UI adapter
// with its listener) and stops it in reverse, the UI clients first. It is the hub's listener and logs what the hub reports. Start and Shutdown
// are called from one thread; the listener operations arrive on the executor's thread
// or on an adapter's thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/CLogHub.h"
#include "SdkCallCore/CSdkCallCore.h"
#include "SoftphoneHub/CSoftphoneHub.h"
#include "SoftphoneHub/ISoftphoneHubListener.h"
#include "SdkHost/CCoreUIInterface.h"
#include "SdkHost/CoreSettingsStore.h"
#include "SoftphoneHub/ScanTicker.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "platform/talvsdk/SoftphoneTable.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace talv::callcontrol::sdk {

// The base name of the SDK log file.
inline constexpr const char* kSdkLogName = "TalvCallControlSdk";
// How often the hub looks at the installed applications.
inline constexpr int kSoftphoneScanPeriodMs = 30000;
// The VSF adapter factory's two settings: its connection listener's port, and how many
// seconds after a softphone's login a headset-connected event waits (0: none).
inline constexpr int kVsfListenerPort = 41091;
inline constexpr int kVsfHeadsetConnectedDelaySeconds = 0;

struct SdkCoreSettings {
  std::string logName = kSdkLogName;
  bool loggingEnabled = true;
  std::string logLevel = "Info";
  int scanPeriodMs = kSoftphoneScanPeriodMs;
  bool teamsEnabled = true;
  int vsfListenerPort = kVsfListenerPort;
  int vsfHeadsetConnectedDelaySeconds = kVsfHeadsetConnectedDelaySeconds;
  // Where the UI clients connect on loopback; 0 lets the system pick (in-process tests).
  std::uint16_t uiPort = talv_sdk::uibridge::kUiListenPort;
  // The web call-control listener's ports; ListenerPorts::None() runs without it
  // (in-process tests that have no web softphone).
  talv_sdk::websoftphonebridge::ListenerPorts webListenerPorts;
  SoftphoneTable softphones = SupportedSoftphones();
  // The UI clients' settings; empty means CoreSettingsStore::DefaultFile() at Start.
  std::filesystem::path settingsFile;
  // Runs the call-control core over the device library and installs it as the program's
  // core; false leaves the core that is installed (tests on the recording core).
  bool runCallCore = true;
  // The finder thread's clock; null means the steady clock.
  std::shared_ptr<talv_sdk::softphone_hub::IScanTicker> ticker;
};

class CCallControlSdkCore : public talv_sdk::softphone_hub::ISoftphoneHubListener {
 public:
  explicit CCallControlSdkCore(SdkCoreSettings settings = {});
  ~CCallControlSdkCore() override;
  CCallControlSdkCore(const CCallControlSdkCore&) = delete;
  CCallControlSdkCore& operator=(const CCallControlSdkCore&) = delete;

  void Start();
  // Tells the UI clients that call control ends, stops the UI listener and unregisters
  // the UI interface; then resets the hub, removes the executor wrapper, runs what is
  // still queued, stops the executor, releases the UI adapter and finally resets the
  // log. Safe to call twice.
  void Shutdown();

  talv_sdk::softphone_hub::ISoftphoneHub* Hub() const {
    std::lock_guard lock(m_hubMutex);
    return m_hub.get();
  }
  const std::shared_ptr<talv_sdk::loghub::CLogHub>& Log() const { return m_log; }
  const std::shared_ptr<CTaskExecutor>& Executor() const { return m_executor; }
  // The UI adapter's notifier; empty before Start and after Shutdown.
  const std::shared_ptr<talv_sdk::uibridge::INativeUI>& NativeUI() const { return m_nativeUI; }
  const std::shared_ptr<CCoreUIInterface>& UIInterface() const { return m_uiInterface; }
  const std::shared_ptr<CoreSettingsStore>& SettingsStore() const { return m_settingsStore; }
  // The call-control core (the UI side's ICoreView and ICoreSettingsSink); empty before
  // Start, after Shutdown and without runCallCore.
  const std::shared_ptr<CSdkCallCore>& CallCore() const { return m_callCore; }
  int InstalledSoftphonesChangedCount() const { return m_changed.load(); }

  void DefaultSoftphoneConnected() override;
  void InstalledSoftphoneNotice(const std::string& softphoneName, const std::string& notice) override;
  void InstalledSoftphonesChanged() override;
  void AdapterNotification(int port) override;

 private:
  void log(int line, const std::string& function, const std::string& text,
           talv_sdk::loghub::LogTypes type = talv_sdk::loghub::LOG_INFO) const;
  // Creates the UI adapter, registers the UI interface and starts the listener; a
  // listener that cannot start is logged and the core runs on without UI clients.
  void startUi();
  void stopUi();

  const SdkCoreSettings m_settings;
  std::shared_ptr<talv_sdk::loghub::CLogHub> m_log;
  std::shared_ptr<CTaskExecutor> m_executor;
  std::shared_ptr<CSdkCallCore> m_callCore;
  // The core installed before Start, put back at Shutdown.
  std::shared_ptr<ICallControlProvider> m_previousCore;
  // Set by Start while the hub's first scan may already report through the executor;
  // reset only once the executor has stopped.
  mutable std::mutex m_hubMutex;
  std::unique_ptr<talv_sdk::softphone_hub::CSoftphoneHub> m_hub;
  std::shared_ptr<talv_sdk::uibridge::IUiBridgeFactory> m_uiFactory;
  std::shared_ptr<CoreSettingsStore> m_settingsStore;
  std::shared_ptr<CCoreUIInterface> m_uiInterface;
  std::shared_ptr<talv_sdk::uibridge::INativeUI> m_nativeUI;
  std::atomic<int> m_changed{0};
  bool m_started = false;
};

}  // namespace talv::callcontrol::sdk
