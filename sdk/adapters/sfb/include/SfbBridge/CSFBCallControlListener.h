#pragma once
// The Skype for Business adapter's listener for the call-control core: the core's
// headset list goes to the adapter, SDK login changes to the hub's finder; the call
// buttons stay with the core's telephony-page handling, so every other slot does
// nothing. Called on the core's threads. The adapter detaches itself when it ends, so
// a headset that arrives later reaches nothing.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SfbBridge/ISfbBridge.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::sfbbridge {

class CSFBCallControlListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  CSFBCallControlListener(std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                          std::shared_ptr<loghub::ILogHub> logger, ISfbBridge& adapter);

  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override;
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

  void SetSoftphone(const std::string& name, const std::string& brand, const std::string& version);
  void Detach();

 private:
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::string m_softphoneName;     // guarded by m_mutex
  std::string m_softphoneBrand;    // guarded by m_mutex
  std::string m_softphoneVersion;  // guarded by m_mutex
  ISfbBridge* m_adapter;           // null once detached; guarded by m_mutex
  std::mutex m_mutex;
};

}  // namespace talv_sdk::sfbbridge
