#pragma once
// The Avaya adapter object's softphone events from its connection manager (on the
// threads the client's events arrive on, login and logout on the connection's worker);
// its headset commands are AdapterCommon::IClientHeadsetCommands. Call ids are the
// client's signed 16-bit ids as decimal text.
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

}  // namespace talv_sdk::avayabridge
