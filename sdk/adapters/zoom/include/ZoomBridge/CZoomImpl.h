#pragma once
// The adapter for the Zoom desktop client. From creation a connection thread tries to
// reach Zoom (running, and accepting the adapter's two callbacks), then every retry
// interval again; on success it creates the core's call-control object and reports the
// login. Zoom's audio and presence messages become core events; the headset's requests
// arrive through the listener and go to Zoom as audio commands.
// One adapter per process, held by the singleton reference that CreateInstance fills
// and Disconnect empties; Zoom's callbacks find the adapter through a copy of it.
// Threads: the hub's (CreateInstance, Destroy, the adapter slots), the connection
// thread, the core's (the listener) and Zoom's (the callbacks). m_stateMutex guards the
// flags, the call state and the core objects; m_mutex the device list and the
// connected-headset name. m_mutex may be taken before m_stateMutex, never after it, and
// neither is held across a call into Zoom.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "ZoomBridge/CZoomCallControlListener.h"
#include "ZoomBridge/IZoomCallInterface.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::zoombridge {

class CZoomImpl : public softphone_hub::ISPAdapterInterface, public IZoomCallInterface {
 public:
  // The singleton, constructed when there is none. Throws std::system_error when the
  // connection thread cannot be started.
  static std::shared_ptr<CZoomImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                   const std::string& version, const std::string& brand,
                                                   std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

  CZoomImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
            const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CZoomImpl() override;

  // Returns at once, also while the connection thread waits for its next attempt.
  void Destroy();

  // ISPAdapterInterface
  void SetPreferredSPStatus(bool) override {}
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_softphoneName; }

  // IZoomCallInterface
  void CallEnded() override;
  void AcceptCall(const std::string& callId) override;
  bool MuteCall(bool mute) override;
  void AddHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) override;
  void RemoveHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) override;
  void InformHeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& info) override;

  // Zoom's callbacks; `message` is the SDK's message record.
  static void ZoomAudioCallBack(const void* message);
  static void ZoomPresenceCallBack(const void* message);

 private:
  void Connect(std::string name, std::string version, std::string brand,
               std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  bool RegisterZoomMessage();
  void ProcessLoginEvents(const std::shared_ptr<softphone_hub::IInstalledSPFinder>& finder, const std::string& name,
                          const std::string& version, const std::string& brand);
  void Disconnect();
  void OnAudio(std::int32_t code, const std::string& deviceName);
  void OnPresence(std::int32_t code);
  // Run with m_mutex held.
  void DeviceListUpdated();
  bool ZoomMatchingDevice(talv::callcontrol::sdk::HeadsetInfoSt& info);
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler();
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  bool m_loggedIn = false;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_callControlLogger;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControlInterface;
  std::vector<talv::callcontrol::sdk::HeadsetInfoSt> m_deviceList;
  const std::string m_softphoneName;
  std::thread m_connectionThread;
  bool m_endedFromHeadset = false;
  std::int32_t m_activeCallCount = 0;
  std::string m_connectedHeadsetName;
  std::mutex m_mutex;
  std::shared_ptr<CZoomCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_eventHandler;
  bool m_keepConnecting = true;
  std::string m_currentCall;
  std::mutex m_stateMutex;
  std::condition_variable m_wake;
  std::mutex m_teardownMutex;
};

}  // namespace talv_sdk::zoombridge
