#pragma once
// The headset side of one websocket softphone: the core's requests arrive here on the
// core's threads and go to the softphone through its connection's handler. Softphones of
// protocol "1.0" do not report the call state a command leads to, so for them the
// listener reports it to the core itself. The softphone's own events reach the call
// state through the setters, on the connection's thread. The call state is guarded by
// one lock and the headset list by another; neither is held while the core is called,
// and only the headset lock while an availability message is sent.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/IWSHSHandler.h"
#include "WebCallWatcher/WsConfigName.h"
#include "WebSoftphoneBridge/IWebSocketSF.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::websocketsfadapter {

template <class Config>
class CWSCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  using HeadsetInfoSt = talv::callcontrol::sdk::HeadsetInfoSt;
  using EventHandler = std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler>;

  // The handler and the adapter are the owning adapter's; they outlive the listener's use.
  CWSCallControlListener(wsadapter::IWSHSHandler& handler, IWebSocketSF& adapter,
                         softphone_hub::ISPAdapterListener& hubListener, std::shared_ptr<loghub::ILogHub> logger);
  ~CWSCallControlListener() override;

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

  void SetSoftphoneEventHandler(EventHandler handler);
  void SetIncomingCallID(const std::string& callId);
  void SetCurrentCallID(const std::string& callId);
  // Clears the incoming call id only when it is this one.
  void ClearIncomingCallID(const std::string& callId);
  // Only stores the state; the adapter reports it.
  void SetMuteState(bool muted);
  void SetActiveDeviceID(const std::string& instanceId);
  // The first listed headset whose device path is this one, letter case aside; "" if none.
  std::string FindHeadsetIdByPath(const std::string& path) const;
  // The device path of the listed headset with this instance id; "" if none.
  std::string FindHeadsetPath(const std::string& instanceId) const;
  bool IsProtocolVersion1() const;
  void MuteSync();

  // Read back for the adapter and for tests.
  std::string CurrentCallID() const;
  std::string IncomingCallID() const;
  std::string ActiveDeviceID() const;
  bool MuteState() const;

 private:
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  EventHandler handler() const;
  // The event handler when the softphone speaks protocol "1.0", else null.
  EventHandler version1Handler() const;

  wsadapter::IWSHSHandler& m_handler;
  IWebSocketSF& m_adapter;
  std::shared_ptr<loghub::ILogHub> m_logger;
  mutable std::mutex m_headsetMutex;
  std::vector<HeadsetInfoSt> m_headsets;
  mutable std::mutex m_stateMutex;
  std::string m_activeId;
  std::string m_incomingCallId;
  bool m_muted = false;
  std::string m_currentCallId;
  softphone_hub::ISPAdapterListener& m_hubListener;
  EventHandler m_eventHandler;
};

extern template class CWSCallControlListener<talv_sdk::wsadapter::PlainConfig>;
extern template class CWSCallControlListener<talv_sdk::wsadapter::TlsConfig>;

}  // namespace talv_sdk::websocketsfadapter
