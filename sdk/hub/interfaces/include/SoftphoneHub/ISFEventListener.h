#pragma once
// A listener for a softphone's own events, shared by softphone integrations that
// report call progress this way. Nothing in the SDK implements it yet.
#include <string>

namespace talv_sdk::softphone_hub {

class ISFEventListener {
 public:
  ISFEventListener();
  ISFEventListener(const ISFEventListener&);
  ISFEventListener& operator=(const ISFEventListener&);
  virtual ~ISFEventListener();

  virtual void OnIncomingCall(const std::string& callId) = 0;
  virtual void OnOutgoingCall(const std::string& callId) = 0;
  virtual void OnCallActive(const std::string& callId) = 0;
  virtual void OnCallHeld(const std::string& callId) = 0;
  virtual void OnCallResumed(const std::string& callId) = 0;
  virtual void OnCallEnded(const std::string& callId) = 0;
  virtual void OnCallRejected(const std::string& callId) = 0;
  virtual void OnMuteChanged(bool muted) = 0;
  virtual void OnPresenceChanged(const std::string& presence) = 0;
  virtual void OnLoggedIn() = 0;
  virtual void OnLoggedOut() = 0;
};

}  // namespace talv_sdk::softphone_hub
