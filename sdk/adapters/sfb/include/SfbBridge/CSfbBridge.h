#pragma once
// The adapter for the Skype for Business client. It loads the bridge library from the
// SDK's installation folder; once the hub reports the client running, a task on the
// SDK's executor starts the bridge's sign-in watch. After a sign-in the bridge reports
// each change of the client's state, which becomes call, presence and active-headset
// events for the core; the hub's headset busy and out-of-range states override the
// client's presence through the bridge, and restore it afterwards.
// One adapter per process, held by the singleton reference that GetInstance fills and
// DestroySfbBridge empties; the bridge's callbacks find the adapter through a copy of
// it, so a report after DestroySfbBridge finds none. The bridge library stays loaded.
// Threads: the hub's (GetInstance, SFBRunningAndLyncStarted, DestroySfbBridge, the
// adapter slots), the executor's (the start-up task), the bridge's (both callbacks)
// and the core's (the listener). m_mutex guards every member that changes; it is never
// held across the pause before a state read, nor across a call into the bridge or the
// core.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "LogHub/ILogHub.h"
#include "SfbBridge/CSFBCallControlListener.h"
#include "SfbBridge/ISFBLibLoader.h"
#include "SfbBridge/ISfbBridge.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::sfbbridge {

class CSfbBridge : public ISfbBridge,
                   public softphone_hub::ISPAdapterInterface,
                   public std::enable_shared_from_this<CSfbBridge> {
 public:
  // The singleton, constructed when there is none.
  static std::shared_ptr<CSfbBridge> GetInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                 const std::string& version, const std::string& brand,
                                                 std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

  CSfbBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
             const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CSfbBridge() override;

  // ISfbBridge
  void SFBRunningAndLyncStarted(bool running) override;
  void DestroySfbBridge() override;
  void AddHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) override;
  void RemoveHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) override;

  // ISPAdapterInterface
  void SetPreferredSPStatus(bool) override {}
  void NotifyDeviceState(const std::string& device, const std::string& state) override;
  std::string GetSoftphoneName() override { return m_softphoneName; }

  // The bridge's callbacks.
  static void LyncStarted(const char* message);
  static void SFBCallBack(const char* state, const char* device);

 private:
  void StartLyncUp();
  void ProcessLyncStart(const std::string& message);
  void InitializeSFB();
  std::string GetSFBState();
  void PublishSFBState(const std::string& state);
  std::string ExtractHeadsetName(const std::string& device);
  void SetSFBMatchingDevice();
  void SFBStatusChanged(const std::string& state, const std::string& device);
  void ProcessInitialCallStates(const std::string& device);
  void ApplyHeadsetPresence();
  std::shared_ptr<ISFBLibLoader> loader();
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler();
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<ISFBLibLoader> m_loader;  // null once destroyed
  std::string m_currentHeadsetName;
  const std::string m_softphoneName;
  const std::shared_ptr<loghub::ILogHub> m_logger;
  std::vector<talv::callcontrol::sdk::HeadsetInfoSt> m_deviceList;
  std::map<std::string, bool> m_busyMap;
  std::map<std::string, bool> m_outOfRangeMap;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_callControlLogger;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControlInterface;
  std::shared_ptr<CSFBCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_eventHandler;
  // The client's state as the adapter follows it.
  bool m_running = false;
  bool m_initialized = false;
  std::string m_currentState;
  std::string m_savedPresence;
  bool m_override = false;
  bool m_presenting = false;
  std::int32_t m_activeCalls = 0;
  std::mutex m_mutex;
};

}  // namespace talv_sdk::sfbbridge
