#pragma once
// The Teams adapter as the softphone hub drives it: the hub reports whether Teams runs
// and ends the adapter; the adapter's call-control listener reports the headsets the
// core announces. Called from the hub's thread and the core's threads.
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::teams_bridge {

class IMSTeamsPresence {
 public:
  virtual ~IMSTeamsPresence() = default;
  virtual void SetLoginState(bool loggedIn) = 0;
  // Stops the adapter's worker and releases its call-control object. Must run before
  // the last reference goes (the destructor runs it when nobody did).
  virtual void DestroyTeamsBridge() = 0;
  virtual void AddAvailableHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& headset) = 0;
  virtual void RemoveAvailableHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& headset) = 0;
};

}  // namespace talv_sdk::teams_bridge
