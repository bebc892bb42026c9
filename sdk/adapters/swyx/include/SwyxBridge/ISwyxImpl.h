#pragma once
// The Swyx adapter object as its call-control listener sees it: the headset list and the
// headset's commands, each carrying a SwyxIt! line number.
#include <vector>

#include "SwyxBridge/CLMgr.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::swyxbridge::internal {

class ISwyxImpl {
 public:
  virtual ~ISwyxImpl() = default;
  virtual void UpdateHeadsetDetails(const std::vector<talv::callcontrol::sdk::HeadsetInfoSt>& headsets) = 0;
  virtual void AcceptCall(long line) = 0;
  virtual void EndCall(long line) = 0;
  virtual void HoldCall(long line) = 0;
  virtual void ResumeCall(long line) = 0;
  virtual void RejectCall(long line) = 0;
  virtual void ProcessCallEvents(long line, CLMgr::SwyxLineDetailsRecord* details) = 0;
  // True when SwyxIt! took the change.
  virtual bool MuteCall(bool mute) = 0;
  virtual void Redial() = 0;
  // True when a line was taken off hook.
  virtual bool OffHook() = 0;
};

}  // namespace talv_sdk::swyxbridge::internal
