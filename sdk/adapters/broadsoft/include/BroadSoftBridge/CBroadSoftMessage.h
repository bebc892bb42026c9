#pragma once
// One notification of the BroadSoft client's channel, parsed. Built on the stack for each
// notification on the thread that handles it.
#include <Poco/JSON/Object.h>

#include <memory>
#include <string>

#include "LogHub/ILogHub.h"

namespace talv_sdk::broadsoftbridge {

enum BroadSoftMessageType {
  kMessageUnknown = -1,
  kMessageRegistration = 0,
  kMessageSessionCapabilities = 1,
  kMessageHeartbeat = 2,
  kMessageNewCall = 3,
  kMessageCallState = 4,
  kMessageSignedOut = 5,
  kMessageCallMuteState = 6,
};

enum BroadSoftCallDirection { kDirectionUnset = -1, kDirectionIncoming = 0, kDirectionOutgoing = 1 };

// 3 is never produced by the client's texts.
enum BroadSoftCallState { kStateUnset = -1, kStateRinging = 0, kStateOpen = 1, kStateOnHold = 2, kStateClosed = 4 };

class CBroadSoftMessage {
 public:
  explicit CBroadSoftMessage(std::shared_ptr<loghub::ILogHub> logger) : m_logger(std::move(logger)) {}

  // Fills the message from one parsed notification; false when it is not one to act on.
  // Fields read before a failure keep their values.
  bool LoadFromJson(const Poco::JSON::Object::Ptr& object);

  int GetMessageType() const { return m_messageType; }
  int GetCallDirection() const { return m_callDirection; }
  int GetCallState() const { return m_callState; }
  int GetCallId() const { return m_callId; }
  int GetContactId() const { return m_contactId; }
  const std::string& GetCapabilities() const { return m_capabilities; }
  std::string GetAddress() const { return m_address; }
  bool IsAccepted() const { return m_accepted; }
  bool IsMuted() const { return m_muted == "true"; }

 private:
  bool ParseParametersForRegistration(const Poco::JSON::Object::Ptr& parameters);
  bool ParseParametersForSessionCapabilities(const Poco::JSON::Object::Ptr& parameters);
  bool ParseParametersForCallState(const Poco::JSON::Object::Ptr& parameters);
  bool ParseParametersForCallMuteState(const Poco::JSON::Object::Ptr& parameters);
  void log(const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  int m_messageType = kMessageUnknown;
  int m_callDirection = kDirectionUnset;
  int m_callState = kStateUnset;
  int m_callId = -1;
  int m_contactId = -1;
  std::string m_capabilities;
  std::string m_muted;
  std::string m_address;
  bool m_accepted = false;
};

}  // namespace talv_sdk::broadsoftbridge
