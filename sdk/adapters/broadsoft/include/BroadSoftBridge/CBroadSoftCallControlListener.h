#pragma once
// The BroadSoft adapter's listener towards the call-control core: headset call commands
// go to the adapter object, login states to the hub's finder, the rest is logged. Called
// on the core's threads; every slot runs to its end there and takes no lock.
#include <memory>
#include <string>
#include <string_view>

#include "AdapterCommon/CDirectAdapterListener.h"
#include "BroadSoftBridge/BroadSoftEvents.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::broadsoftbridge {

class CBroadSoftCallControlListener final : public AdapterCommon::CDirectAdapterListener {
 public:
  CBroadSoftCallControlListener(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                const std::string& brand, IBroadSoftHSEvents* headsetEvents,
                                std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

  // Set once by the adapter before the core can call any slot.
  void SetSoftphoneVersion(std::string_view version) { setVersion(version); }

  void AcceptCall(const std::string& callId) override;
  void HoldCall(const std::string& callId) override;
  void ResumeCall(const std::string& callId) override;
  void EndCall(const std::string& callId) override;
  void RejectCall(const std::string& callId) override;
  void RequestMuteStatus() override;
  void SetMuteStatus(bool mute) override;
  void OffHook(const std::string& device) override;
  void Redial(const std::string& target) override;

 private:
  IBroadSoftHSEvents* m_headsetEvents;
};

}  // namespace talv_sdk::broadsoftbridge
