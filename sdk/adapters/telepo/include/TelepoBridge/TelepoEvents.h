#pragma once
// The two directions through the Telepo adapter object: headset commands from the
// listener, and the softphone's events from the connection side.
#include <string>
#include <string_view>

namespace talv_sdk::telepobridge {

class ITelepoHeadsetEvents {
 public:
  virtual ~ITelepoHeadsetEvents() = default;
  virtual void AcceptCall(const std::string& callId) = 0;
  virtual void EndCall(const std::string& callId) = 0;
  virtual void HoldCall(const std::string& callId) = 0;
  virtual void ResumeCall(const std::string& callId) = 0;
  virtual void RejectCall(const std::string& callId) = 0;
  virtual bool MuteCall(bool mute) = 0;
  virtual bool Redial(const std::string& unused) = 0;
};

class ITelepoSoftPhoneEvents {
 public:
  virtual ~ITelepoSoftPhoneEvents() = default;
  virtual void ProcessIncomingCallEvent(const std::string_view& callId) = 0;
  virtual void ProcessOutgoingCallEvent(const std::string_view& callId) = 0;
  virtual void ProcessAcceptCallEvent(const std::string_view& callId) = 0;
  virtual void ProcessEndCallEvent(const std::string_view& callId) = 0;
  virtual void ProcessMuteEvent(bool muted) = 0;
  virtual void RequestLoginEvent() = 0;
  virtual void RequestLogoutEvent() = 0;
  virtual void ProcessHoldActiveCallEvent(const std::string_view& callId) = 0;
  virtual void ProcessResumeHeldCallEvent(const std::string_view& callId) = 0;
  virtual void SetRedialNumber(const std::string_view& number) = 0;
};

}  // namespace talv_sdk::telepobridge
