#pragma once
// The two faces of the Avaya adapter object: softphone events from its connection
// manager (on the threads the client's events arrive on, login and logout on the
// connection's worker) and headset commands from its listener (on the core's threads).
// Call ids are the client's signed 16-bit ids as decimal text.
#include <string_view>

namespace talv_sdk::avayabridge {

class IAvayaSPEvents {
 public:
  virtual ~IAvayaSPEvents() = default;
  virtual void RequestLogin(bool loggedIn) = 0;
  virtual void ProcessIncomingCall(const std::string_view& callId) = 0;
  virtual void ProcessOutgoingCall(const std::string_view& callId) = 0;
  virtual void ProcessActiveCall(const std::string_view& callId) = 0;
  virtual void ProcessEndCall(const std::string_view& callId) = 0;
  virtual void ProcessHoldCall(const std::string_view& callId) = 0;
  virtual void ProcessResumeCall(const std::string_view& callId) = 0;
  virtual void ProcessMuteCall(bool muted) = 0;
};

class IAvayaHSEvents {
 public:
  virtual ~IAvayaHSEvents() = default;
  virtual void AcceptAvayaCall(const std::string_view& callId) = 0;
  virtual void EndAvayaCall(const std::string_view& callId) = 0;
  virtual void HoldAvayaCall(const std::string_view& callId) = 0;
  virtual void ResumeAvayaCall(const std::string_view& callId) = 0;
  virtual void RejectAvayaCall(const std::string_view& callId) = 0;
  virtual void Redial(const std::string_view& unused) = 0;
  virtual void MuteAvayaCall(bool mute) = 0;
  virtual void Offhook(const std::string_view& device) = 0;
};

}  // namespace talv_sdk::avayabridge
