#pragma once
// The two faces of the Equinox adapter object: softphone events from its connection
// manager (on the SDK executor's thread) and headset commands from its listener (on the
// core's threads). Call ids are the Avaya client's decimal ids as text.
#include <string_view>

namespace talv_sdk::equinoxbridge {

class IEquinoxSPEvents {
 public:
  virtual ~IEquinoxSPEvents() = default;
  virtual void RequestLogin(bool loggedIn) = 0;
  virtual void ProcessIncomingCall(const std::string_view& callId) = 0;
  virtual void ProcessOutgoingCall(const std::string_view& callId) = 0;
  virtual void ProcessActiveCall(const std::string_view& callId) = 0;
  virtual void ProcessEndCall(const std::string_view& callId, bool muted) = 0;
  virtual void ProcessHoldCall(const std::string_view& callId) = 0;
  virtual void ProcessResumeCall(const std::string_view& callId) = 0;
  virtual void ProcessMuteCall(bool muted) = 0;
};

class IEquinoxHSEvents {
 public:
  virtual ~IEquinoxHSEvents() = default;
  virtual void AcceptEquinoxCall(const std::string_view& callId) = 0;
  virtual void EndEquinoxCall(const std::string_view& callId) = 0;
  virtual void HoldEquinoxCall(const std::string_view& callId) = 0;
  virtual void ResumeEquinoxCall(const std::string_view& callId) = 0;
  virtual void RejectEquinoxCall(const std::string_view& callId) = 0;
  virtual void MuteEquinoxCall(bool mute) = 0;
  virtual void Redial(const std::string_view& unused) = 0;
  virtual void Offhook(const std::string_view& device) = 0;
};

}  // namespace talv_sdk::equinoxbridge
