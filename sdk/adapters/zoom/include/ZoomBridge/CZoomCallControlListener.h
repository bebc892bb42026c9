#pragma once
// The Zoom adapter's listener for the call-control core: each headset request becomes
// one operation of the adapter, the requests Zoom cannot serve a log line, and SDK
// login changes go to the hub's finder. Called on the core's threads. The adapter
// detaches itself when it ends, so a request that arrives later reaches nothing.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "ZoomBridge/IZoomCallInterface.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::zoombridge {

class CZoomCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CZoomCallControlListener(std::shared_ptr<loghub::ILogHub> logger,
                           std::shared_ptr<softphone_hub::IInstalledSPFinder> finder, IZoomCallInterface& adapter);

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override;
  void HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt&) override {}
  void AcceptCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool muted) override;
  void OffHook(const std::string& device) override;
  void Redial(const std::string& target) override;
  void ResponseSystemInformation(const std::string& productName, const std::string& version) override;

  void SetSoftphone(const std::string& name, const std::string& version);
  void Detach();

 private:
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  // Runs `action` on the adapter unless it has detached.
  template <class Action>
  void forward(Action action);

  std::shared_ptr<loghub::ILogHub> m_logger;
  IZoomCallInterface* m_adapter;  // null once detached; guarded by m_mutex
  std::mutex m_mutex;
  std::string m_softphoneName;     // guarded by m_mutex
  std::string m_softphoneVersion;  // guarded by m_mutex
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
};

}  // namespace talv_sdk::zoombridge
