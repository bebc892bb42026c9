#pragma once
// The Telepo adapter's listener towards the call-control core: headset call commands go
// to the adapter object, login states to the hub's finder, the rest is logged. Called on
// the core's threads.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "TelepoBridge/TelepoEvents.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::telepobridge {

class CTelepoCallControlListener final : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CTelepoCallControlListener(ITelepoHeadsetEvents* headsetEvents, std::shared_ptr<loghub::ILogHub> logger,
                             std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

  void SetSoftphoneName(const std::string_view& name);
  void SetSoftphoneBrandName(const std::string_view& brand);
  void SetSoftphoneVersion(const std::string_view& version);
  void SetSoftphoneEventHandler(std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler);

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override;
  void HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void AcceptCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  void RequestMuteStatus() override;
  void SetMuteStatus(bool mute) override;
  void OffHook(const std::string& device) override;
  void Redial(const std::string& target) override;
  void ResponseSystemInformation(const std::string& productName, const std::string& version) override;

 private:
  void log(const char* method, int line, const std::string& text) const;
  // A call command: "Start", the command and its line for a call id, "End".
  void command(const char* method, int line, const std::string& callId, const char* eventLine,
               void (ITelepoHeadsetEvents::*slot)(const std::string&));

  std::shared_ptr<loghub::ILogHub> m_logger;
  mutable std::mutex m_mutex;  // the texts and the handler: set by the adapter, read on core threads
  std::string m_name;
  std::string m_brand;
  std::string m_version;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
  ITelepoHeadsetEvents* m_headsetEvents;
};

}  // namespace talv_sdk::telepobridge
