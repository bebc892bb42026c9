/*
 * Gives outgoing events one abstract contract: the sends are pure virtual and return nothing, so a
 * caller learns nothing here of a failed write. Most take the softphone as sfid and the device as
 * headsetPath, and ids and paths are plain strings, so only their order tells them apart.
 */
#pragma once
// The events the adapter sends a VSF softphone on its own, one operation per event.
#include <string>

#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::vsfbridge::internal {

class IVSFXmlMessageInterface {
 public:
  virtual ~IVSFXmlMessageInterface() = default;
  virtual void SendInCallAccepted(const std::string& sfid, const std::string& callId,
                                  const std::string& headsetPath) = 0;
  virtual void SendCallEnded(const std::string& sfid, const std::string& callId, const std::string& headsetPath) = 0;
  virtual void SendCallOnHold(const std::string& sfid, const std::string& callId, const std::string& headsetPath) = 0;
  virtual void SendHeldCallResumed(const std::string& sfid, const std::string& callId,
                                   const std::string& headsetPath) = 0;
  virtual void SendInCallRejected(const std::string& sfid, const std::string& callId,
                                  const std::string& headsetPath) = 0;
  virtual void SendSocketConnected() = 0;
  // idForResponse is a fresh number as text: CCallControlListener takes it from NextResponseId,
  // whose one counter also serves SendOffHook.
  virtual void SendRedialLastUser(const std::string& sfid, const std::string& idForResponse,
                                  const std::string& headsetPath) = 0;
  virtual void SendOffHook(const std::string& sfid, const std::string& idForResponse,
                           const std::string& headsetPath) = 0;
  virtual void SendOnHook(const std::string& sfid) = 0;
  virtual void SendMuteState(const std::string& sfid, const std::string& headsetPath, bool mute) = 0;
  // headsetPath comes before callId here, the reverse of SendInCallAccepted; swapped arguments
  // would still compile, since both are strings.
  virtual void SendInCallAcceptedOnOffhook(const std::string& sfid, const std::string& headsetPath,
                                           const std::string& callId) = 0;
  virtual void SendHeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                                    const std::string& headsetPath) = 0;
  virtual void SendHeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset,
                                       const std::string& headsetPath) = 0;
};

}  // namespace talv_sdk::vsfbridge::internal
