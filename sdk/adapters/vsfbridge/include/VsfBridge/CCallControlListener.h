#pragma once
// The VSF adapter's face towards the call-control core: headset commands and headset
// events become VSF events to the softphone, and call and mute state go back to the core
// through the connection's event handler. The core calls it on its threads, the
// adapter's handlers on the executor's thread; every shared member is guarded, and no
// lock is held while sending or calling out. Owned by its connection adapter.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "VsfBridge/VsfClock.h"
#include "VsfBridge/internal/CVSFXMLMessage.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::vsfbridge {

using HeadsetInfoSt = talv::callcontrol::sdk::HeadsetInfoSt;

class CCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CCallControlListener(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& hubListener,
                       int socketId, int headsetConnectedDelaySeconds,
                       std::shared_ptr<IVsfClock> clock = SteadyVsfClock());
  ~CCallControlListener() override;

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override;
  void HeadsetAvailable(const HeadsetInfoSt& headset) override;
  void HeadsetRemoved(const HeadsetInfoSt& headset) override;
  void HeadsetConnected(const HeadsetInfoSt& headset) override;
  void HeadsetDisconnected(const HeadsetInfoSt& headset) override;
  void AcceptCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  void RequestMuteStatus() override;
  void SetMuteStatus(bool mute) override;
  void OffHook(const std::string& instanceId) override;
  void Redial(const std::string& instanceId) override;
  void ResponseSystemInformation(const std::string& productName, const std::string& version) override;

  // Ends a pending headset-connected delay at once and every later one.
  void Shutdown();
  void SetSoftphoneEventHandler(std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler);
  void ResetSoftphoneEventHandler();
  void SetSoftphoneName(const std::string& name);
  void SetSoftphoneBrand(const std::string& brand);
  void SetSoftphoneVersion(const std::string& version);
  void SetPreferred(bool preferred);
  void SetRedialSupported(bool supported);
  void SetMuteState(bool mute);
  void SetActiveCallId(const std::string& callId);
  void SetIncomingCallId(const std::string& callId);
  void ClearIncomingCallIfMatches(const std::string& callId);
  void SetActiveDevicePath(const std::string& path);
  void SetActiveInstanceId(const std::string& instanceId);
  std::string GetInstanceForDevicePath(const std::string& path);

  // The adapter's acknowledgements go out through the events' sender, so that no two
  // documents interleave on the socket; 0 once the socket is forgotten.
  long SendDocument(const std::string& text);
  // Called before the adapter closes its socket.
  void ForgetSocket();

  // "VID_<vendor hex>&PID_<product hex, at least 4 digits>".
  static std::string BuildDevicePath(const HeadsetInfoSt& headset);

 private:
  std::string GetDevicePathForInstance(const std::string& instanceId);
  std::string NextResponseId();
  void MuteSync();
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler() const;
  std::string name() const;
  std::string activePath() const;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  [[maybe_unused]] int m_socketId;  // the connection it serves, as the sender holds it
  std::shared_ptr<internal::CVSFXMLMessage> m_sender;
  std::mutex m_headsetMutex;
  std::vector<HeadsetInfoSt> m_headsets;
  // Guards every member below up to the wait state.
  mutable std::mutex m_stateMutex;
  std::string m_activeDevicePath;
  std::string m_activeInstanceId;
  std::string m_ringingCallId;
  int m_responseCounter = 0;
  std::chrono::steady_clock::time_point m_loginTime{};
  std::atomic<bool> m_loggedIn{false};
  std::string m_softphoneName;
  std::string m_softphoneBrand;
  std::string m_softphoneVersion;
  bool m_preferred = false;
  std::string m_activeCallId;
  bool m_redialSupported = false;
  softphone_hub::ISPAdapterListener* m_hubListener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_eventHandler;
  bool m_mute = false;
  int m_headsetConnectedDelaySeconds;
  const std::shared_ptr<IVsfClock> m_clock;
  std::mutex m_waitMutex;
  std::condition_variable m_waitCondition;
  bool m_shutdown = false;
};

}  // namespace talv_sdk::vsfbridge
