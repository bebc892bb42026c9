#pragma once
// The Equinox adapter object's softphone events from its connection manager (on the SDK
// executor's thread); its headset commands are AdapterCommon::IClientHeadsetCommands.
// Call ids are the Avaya client's decimal ids as text.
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

}  // namespace talv_sdk::equinoxbridge
