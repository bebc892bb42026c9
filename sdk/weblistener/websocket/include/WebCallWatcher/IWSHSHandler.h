#pragma once
// The headset side of a websocket softphone: each send builds one JSON message and sends
// it on the softphone's connection (true when it went out); the queries read what the
// softphone declared. Called on the web softphone adapter's threads.
#include <string>

namespace talv_sdk::wsadapter {

class IWSHSHandler {
 public:
  virtual ~IWSHSHandler() = default;
  virtual bool SendOffHookMessage(int responseId, const std::string& headsetPath) = 0;
  virtual bool SendOnHookMessage() = 0;
  virtual bool SendCallAcceptEvent(const std::string& callId) = 0;
  virtual bool SendCallEvent(const std::string& callId, std::string eventName) = 0;
  virtual bool SendCallEndEvent(const std::string& callId, bool rejected, bool conference) = 0;
  virtual bool SendCallHoldEvent(const std::string& callId) = 0;
  virtual bool SendCallResumeEvent(const std::string& callId) = 0;
  virtual bool SendListenerClosingEvent() = 0;
  virtual bool SendSocketConnectionNotification(bool connected) = 0;
  virtual bool SendMuteEvent(bool mute) = 0;
  virtual bool SendHeadsetConnectionMessage(const std::string& name, const std::string& type,
                                            const std::string& path, bool connected) = 0;
  virtual bool SendHeadsetAvailableMessage(const std::string& name, const std::string& type,
                                           const std::string& path, bool available) = 0;
  virtual bool SendRedialMessage(int responseId, const std::string& headsetPath) = 0;
  virtual bool SendInCallAcceptOffHookMessage(const std::string& callId, const std::string& headsetPath) = 0;
  virtual std::string GetProtocolVersion() const = 0;
  virtual bool IsSoftphoneMuted() const = 0;
  virtual bool IsSoftphoneLoggedIn() const = 0;
  virtual bool IsMuteSupported() const = 0;
  virtual bool IsRedialSupported() const = 0;
  virtual std::string GetSoftphoneID() const = 0;
  virtual std::string GetSoftphoneBrandName() const = 0;
  virtual std::string GetSoftphoneVersion() const = 0;
};

}  // namespace talv_sdk::wsadapter
