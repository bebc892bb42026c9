#pragma once
// What the Zoom adapter offers its call-control listener: the headset's requests as
// Zoom audio commands, and the core's headset list.
#include <string>

#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::zoombridge {

class IZoomCallInterface {
 public:
  virtual void CallEnded() = 0;
  virtual void AcceptCall(const std::string& callId) = 0;
  virtual bool MuteCall(bool mute) = 0;
  virtual void AddHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) = 0;
  virtual void RemoveHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& info) = 0;
  virtual void InformHeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& info) = 0;

 protected:
  ~IZoomCallInterface() = default;
};

}  // namespace talv_sdk::zoombridge
