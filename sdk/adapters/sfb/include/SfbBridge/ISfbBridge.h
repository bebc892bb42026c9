#pragma once
// What the hub and the adapter's call-control listener call on the Skype for Business
// adapter.
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::sfbbridge {

class ISfbBridge {
 public:
  virtual ~ISfbBridge() = default;
  virtual void SFBRunningAndLyncStarted(bool running) = 0;
  virtual void DestroySfbBridge() = 0;
  virtual void AddHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) = 0;
  virtual void RemoveHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) = 0;
};

}  // namespace talv_sdk::sfbbridge
