#pragma once
// The Avaya adapter's listener towards the call-control core: headset commands go to
// the adapter object, login states to the hub's finder, the rest is logged. Called on
// the core's threads; every slot runs to its end there and takes no lock.
#include <memory>
#include <string>
#include <string_view>

#include "AvayaBridge/AvayaEvents.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::avayabridge {

class CAvayaCallControlListener final : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CAvayaCallControlListener(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                              IAvayaHSEvents* headsetEvents,
                              std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

  // Nothing in the adapter calls these: the finder hears empty brand and version texts.
  void SetSoftphoneBrandName(std::string_view brand);
  void SetSoftphoneVersion(std::string_view version);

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

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
  std::string m_name;
  std::string m_brand;
  std::string m_version;
  IAvayaHSEvents* m_headsetEvents;
};

}  // namespace talv_sdk::avayabridge
