#pragma once
// What the call-control core pushes to the UI clients: each notifying operation sends
// one notification to every connected UI client that is not the agent. Every
// operation runs on its caller's thread. Slot order is the contract with the core.
// UiBridge implements it; it lives with the UI records so that the core, which calls it,
// needs nothing of the UI adapter.
#include <string>
#include <vector>

#include "UiSupport/HSIconState.h"
#include "UiSupport/UIHeadsetDetails.h"
#include "UiSupport/UISoftphonepDetails.h"
#include "platform/talvsdk/HeadsetInfo.h"

namespace talv_sdk::uibridge {

class INativeUI {
 public:
  virtual ~INativeUI() = default;
  virtual bool StartUIListener(std::string& errorText) = 0;
  virtual void StopUIListener() = 0;
  virtual void HSIconStateChanged(UiSupport::HSIconState state) = 0;
  // The texts must be JSON objects; anything else throws and sends nothing.
  virtual void CCSettingsChanged(const std::string& settings) = 0;
  virtual void QuelbSettingsChanged(const std::string& settings) = 0;
  virtual void SoftphoneConnChanged(std::vector<UiSupport::UISoftphonepDetails> softphones) = 0;
  virtual void HeadsetConnChanged(bool connected, const talv_sdk::HeadsetInfo& headset) = 0;
  virtual void CallControlTerminated() = 0;
  virtual void DefaultSoftphoneChanged(const std::string& softphoneName) = 0;
  // These three keep their value and send nothing.
  virtual void SendConnectedHSListToUI(const std::vector<talv_sdk::HeadsetInfo>& headsets) = 0;
  virtual void SendAvailableSPListToUI(std::vector<UiSupport::UISoftphonepDetails> softphones) = 0;
  virtual void SendApplicationStateToUI(int state) = 0;
  virtual void SendSPPresenceStateToUI(const std::string& deviceInstanceId, const std::string& presence) = 0;
  virtual void SendSFNewMessageDetailsToUI(const std::string& deviceInstanceId) = 0;
  virtual void SendCallDetailsToUI(const std::string& softphoneName, const std::string& deviceName,
                                   const std::string& deviceInstanceId, const std::string& callDirection,
                                   const std::string& startTime, const std::string& endTime) = 0;
};

}  // namespace talv_sdk::uibridge
