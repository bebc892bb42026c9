#pragma once
// The headset side of one REST softphone: the core's requests arrive here on the core's
// threads and go to the softphone as call events of its REST handler. The softphone's
// requests reach the same call state through the setters, on the listener's request
// threads: the call state is guarded by one lock, the headset list by another; neither
// is held while the core is called, and only the headset lock while the REST handler is.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/IRESTHSHandler.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::restadapter {

class CRESTCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  using HeadsetInfoSt = talv::callcontrol::sdk::HeadsetInfoSt;
  using EventHandler = std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler>;

  CRESTCallControlListener(std::shared_ptr<IRESTHSHandler> restHandler, softphone_hub::ISPAdapterListener& hubListener,
                           std::shared_ptr<loghub::ILogHub> logger);
  ~CRESTCallControlListener() override;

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

  void MuteSync();
  std::string FindHeadsetPath(const std::string& instanceId) const;
  std::string FindHeadsetIdByPath(const std::string& path) const;

  void SetSoftphoneName(const std::string& name);
  void SetSoftphoneBrand(const std::string& brand);
  void SetSoftphoneVersion(const std::string& version);
  void SetSoftphoneEventHandler(EventHandler handler);
  void SetPreferredStatus(bool preferred);
  void SetCurrentCallID(const std::string& callId);
  void SetIncomingCallID(const std::string& callId);
  // Clears the incoming call id only when it is this one.
  void ClearIncomingCallID(const std::string& callId);
  // Clears the current call id only when it is this one.
  void ClearCurrentCallID(const std::string& callId);
  // Stores the state and reports it to the core when there is an event handler.
  void SetMuteState(bool muted);
  void SetActiveDevicePath(const std::string& path);
  void SetActiveDeviceID(const std::string& instanceId);

  // Read back for the adapter and for tests.
  std::string CurrentCallID() const;
  std::string IncomingCallID() const;
  bool MuteState() const;

 private:
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  EventHandler handler() const;

  std::shared_ptr<IRESTHSHandler> m_restHandler;
  std::shared_ptr<loghub::ILogHub> m_logger;
  mutable std::mutex m_headsetMutex;
  std::vector<HeadsetInfoSt> m_headsets;
  mutable std::mutex m_stateMutex;
  std::string m_activePath;
  std::string m_activeId;
  std::string m_incomingCallId;
  bool m_muted = false;
  std::string m_currentCallId;
  std::string m_name;
  std::string m_brand;
  std::string m_version;
  bool m_preferred = false;
  softphone_hub::ISPAdapterListener& m_hubListener;
  EventHandler m_eventHandler;
};

}  // namespace talv_sdk::restadapter
