#pragma once
// The headset side of a REST softphone: each send queues one event for the softphone's
// next poll (true when queued); the queries read what its login declared. Called on the
// web softphone adapter's threads.
#include <string>

namespace talv_sdk::restadapter {

class IRESTHSHandler {
 public:
  virtual ~IRESTHSHandler() = default;
  virtual bool SendOffHookMessage(int unused, const std::string& headsetPath) = 0;
  virtual bool SendOnHookMessage() = 0;
  virtual bool SendCallAcceptEvent(const std::string& callId) = 0;
  virtual bool SendCallEndEvent(const std::string& callId, bool rejected, bool conference) = 0;
  virtual bool SendCallHoldEvent(const std::string& callId) = 0;
  virtual bool SendCallResumeEvent(const std::string& callId) = 0;
  virtual bool SendListenerClosingEvent() = 0;
  virtual bool SendMuteEvent(bool mute) = 0;
  virtual bool SendHeadsetConnectionMessage(const std::string& headsetName, const std::string& headsetType,
                                            const std::string& headsetPath, bool connected) = 0;
  virtual bool SendAvailableHeadsetMessage(const std::string& headsetName, const std::string& headsetPath,
                                           const std::string& instanceId, const std::string& serialNumber,
                                           const std::string& productId, const std::string& vendorId,
                                           bool available) = 0;
  virtual bool SendRedialMessage(int unused, const std::string& headsetPath) = 0;
  virtual bool SendInCallAcceptOffHookMessage(const std::string& callId, const std::string& headsetPath) = 0;
  virtual bool IsSoftphoneMuted() = 0;
  virtual bool IsSoftphoneLoggedIn() const = 0;
  virtual bool IsMuteSupported() const = 0;
  virtual bool IsRedialSupported() const = 0;
};

}  // namespace talv_sdk::restadapter
