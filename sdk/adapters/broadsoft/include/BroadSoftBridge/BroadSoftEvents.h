#pragma once
// The two faces of the BroadSoft adapter object: what the softphone side reports
// (IBroadSoftSPEvents, from the connection manager) and what the headset asks for
// (IBroadSoftHSEvents, from the call-control listener). Call ids cross as views that the
// receiver copies before use.
#include <string_view>

namespace talv_sdk::broadsoftbridge {

class IBroadSoftSPEvents {
 public:
  virtual ~IBroadSoftSPEvents() = default;
  virtual void RequestLogin(bool loggedIn) = 0;
  virtual void ProcessIncomingCall(const std::string_view& callId) = 0;
  virtual void ProcessOutgoingCall(const std::string_view& callId) = 0;
  virtual void ProcessActiveCall(const std::string_view& callId) = 0;
  virtual void ProcessEndCall(const std::string_view& callId) = 0;
  virtual void ProcessHoldCall(const std::string_view& callId) = 0;
  virtual void ProcessResumeCall(const std::string_view& callId) = 0;
  virtual void ProcessMuteCall(bool muted) = 0;
};

class IBroadSoftHSEvents {
 public:
  virtual ~IBroadSoftHSEvents() = default;
  virtual void AcceptBroadSoftCall(const std::string_view& callId) = 0;
  virtual void EndBroadSoftCall(const std::string_view& callId) = 0;
  virtual void HoldBroadSoftCall(const std::string_view& callId) = 0;
  virtual void ResumeBroadSoftCall(const std::string_view& callId) = 0;
  virtual void RejectBroadSoftCall(const std::string_view& callId) = 0;
  virtual void MuteBroadSoftCall(bool mute) = 0;
  virtual void RedialLastUser(const std::string_view& unused) = 0;
  virtual void OffhookEvent(const std::string_view& device) = 0;
};

}  // namespace talv_sdk::broadsoftbridge
