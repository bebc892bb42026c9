#pragma once
// The Teams adapter's listener for the call-control core. The core drives the call
// buttons through the headset's telephony function, so this listener only keeps the
// adapter's list of available headsets; every other request is ignored. Called on the
// core's threads. The adapter detaches itself when it ends, so a request that arrives
// later reaches nothing.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "TeamsBridge/IMSTeamsPresence.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::teams_bridge {

class CMSTeamsCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  // `presence` is the owning adapter, which outlives the listener's use by the core.
  CMSTeamsCallControlListener(IMSTeamsPresence* presence, std::shared_ptr<loghub::ILogHub> logHub,
                              const std::string& name, const std::string& version, const std::string& brand);

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus) override {}
  void HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt&) override {}
  void HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt&) override {}
  void AcceptCall(const std::string&) override {}
  void HoldCall(const std::string&) override {}
  void ResumeCall(const std::string&) override {}
  void EndCall(const std::string&) override {}
  void RejectCall(const std::string&) override {}
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool) override {}
  void OffHook(const std::string&) override {}
  void Redial(const std::string&) override {}
  void ResponseSystemInformation(const std::string&, const std::string&) override {}

  void Detach();

 private:
  std::shared_ptr<loghub::ILogHub> m_logHub;
  std::mutex m_mutex;
  IMSTeamsPresence* m_presence;
};

}  // namespace talv_sdk::teams_bridge
