#pragma once
// The faces between a direct adapter object and a connection manager of its own that
// turns every headset command into a request to the softphone client (the Avaya clients'
// headset interface, the Equinox client's pipe): the manager's requests, and the headset
// commands the adapter object takes from its listener. Requests and commands arrive on
// the core's threads.
#include <string_view>

#include "AdapterCommon/THeadsetCommandListener.h"

namespace AdapterCommon {

// A client connection as its adapter object drives it.
class IClientConnectionManager {
 public:
  virtual ~IClientConnectionManager() = default;
  // Ends the connection.
  virtual void DestroyConnectionManager() = 0;
  virtual void RequestAcceptCall(const std::string_view& callId) = 0;
  virtual void RequestEndCall(const std::string_view& callId) = 0;
  virtual void RequestHoldCall(const std::string_view& callId) = 0;
  virtual void RequestResumeCall(const std::string_view& callId) = 0;
  virtual void RequestRejectCall(const std::string_view& callId) = 0;
  virtual void RequestRedialLastUser(const std::string_view& unused) = 0;
  virtual void RequestMute(bool mute) = 0;
  // The adapter object takes no more reports: returns once a report in progress has
  // ended. A manager whose reports end only with the manager itself has nothing to do.
  virtual void DetachEventSink() {}
};

// The headset commands, as the adapter's listener hands them on.
class IClientHeadsetCommands {
 public:
  virtual ~IClientHeadsetCommands() = default;
  virtual void AcceptCall(const std::string_view& callId) = 0;
  virtual void EndCall(const std::string_view& callId) = 0;
  virtual void HoldCall(const std::string_view& callId) = 0;
  virtual void ResumeCall(const std::string_view& callId) = 0;
  virtual void RejectCall(const std::string_view& callId) = 0;
  virtual void MuteCall(bool mute) = 0;
  virtual void Redial(const std::string_view& unused) = 0;
  virtual void Offhook(const std::string_view& device) = 0;
};

// The listener's table of those commands (made where it is used, so that no library
// holds an object of it).
constexpr HeadsetCommands<IClientHeadsetCommands> ClientHeadsetCommands() {
  return {&IClientHeadsetCommands::AcceptCall, &IClientHeadsetCommands::HoldCall,
          &IClientHeadsetCommands::ResumeCall, &IClientHeadsetCommands::EndCall,
          &IClientHeadsetCommands::RejectCall, &IClientHeadsetCommands::MuteCall,
          &IClientHeadsetCommands::Offhook,    &IClientHeadsetCommands::Redial};
}

}  // namespace AdapterCommon
