/*
 * Turns one JSON notification into typed fields. LoadFromJson maps the event name to a message
 * type through a table, then hands the "parameters" object to the parser for that type. A false
 * result tells the connection to drop the message, whereas an unknown event succeeds as
 * kMessageUnknown and is ignored by its reader. Absent fields keep their earlier values, so each
 * message needs a fresh object, as the connection gives it.
 */
#include "BroadSoftBridge/CBroadSoftMessage.h"

#include <Poco/Exception.h>

#include <array>
#include <string_view>
#include <utility>

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftMessage::";

struct Named {
  std::string_view text;
  int value;
};

// Names are compared exactly, including case: "NewCall" is found, "newcall" becomes
// kMessageUnknown.
constexpr std::array kEvents = {
    Named{"registration", kMessageRegistration}, Named{"SessionCapabilities", kMessageSessionCapabilities},
    Named{"heartbeat", kMessageHeartbeat},       Named{"NewCall", kMessageNewCall},
    Named{"CallState", kMessageCallState},       Named{"SignedOut", kMessageSignedOut},
    Named{"CallMuteState", kMessageCallMuteState},
};

constexpr std::array kDirections = {
    Named{"incoming", kDirectionIncoming},
    Named{"outgoing", kDirectionOutgoing},
};

// Two texts share kStateOnHold, so a call held by the other party is reported in the same way as
// one held locally.
constexpr std::array kStates = {
    Named{"ringing", kStateRinging}, Named{"open", kStateOpen},     Named{"onhold", kStateOnHold},
    Named{"onholdbypeer", kStateOnHold}, Named{"closed", kStateClosed},
};

// Searches the table from the top and leaves out untouched when nothing matches. Callers that need
// a fallback must set it themselves, as LoadFromJson does for the message type.
template <std::size_t N>
bool lookUp(const std::array<Named, N>& table, const std::string& text, int& out) {
  for (const auto& row : table) {
    if (row.text == text) {
      out = row.value;
      return true;
    }
  }
  return false;
}

}  // namespace

void CBroadSoftMessage::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_DEBUG, std::string(kClass) + method, line, text);
}

bool CBroadSoftMessage::LoadFromJson(const Poco::JSON::Object::Ptr& object) {
  try {
    if (object.isNull()) {
      log("LoadFromJson", __LINE__, "Recieved null object");
      return false;
    }
    // getObject gives a null pointer when the key is absent or is not an object, so both cases end
    // in the check below.
    const Poco::JSON::Object::Ptr notification = object->getObject("notification");
    if (notification.isNull()) {
      log("LoadFromJson", __LINE__, "Recieved null notification object");
      return false;
    }
    // A missing event name yields an empty value whose conversion throws, and the handlers below
    // turn that into false.
    const std::string event = notification->get("event").convert<std::string>();
    if (!lookUp(kEvents, event, m_messageType)) m_messageType = kMessageUnknown;
    // May be null. Heartbeat, sign-out and unknown events need no parameters, so the check is left
    // to the parsers that do.
    const Poco::JSON::Object::Ptr parameters = notification->getObject("parameters");
    switch (m_messageType) {
      case kMessageRegistration: return ParseParametersForRegistration(parameters);
      case kMessageSessionCapabilities: return ParseParametersForSessionCapabilities(parameters);
      case kMessageNewCall:
      case kMessageCallState: return ParseParametersForCallState(parameters);
      case kMessageCallMuteState: return ParseParametersForCallMuteState(parameters);
      default: return true;
    }
  } catch (const Poco::Exception& e) {
    log("LoadFromJson", __LINE__, "Recieved JSON Parser exception " + e.displayText());
  } catch (const std::exception& e) {
    // Poco's conversions also throw standard errors (std::bad_cast and the like).
    log("LoadFromJson", __LINE__, std::string("Recieved JSON Parser exception ") + e.what());
  }
  return false;
}

bool CBroadSoftMessage::ParseParametersForRegistration(const Poco::JSON::Object::Ptr& parameters) {
  if (parameters.isNull()) {
    log("ParseParametersForRegistration", __LINE__, "Recieved null parameters object");
    return false;
  }
  // Without the field there is no answer to act on: the message is dropped and no subscription
  // follows.
  if (!parameters->has("accepted")) return false;
  m_accepted = parameters->get("accepted").convert<bool>();
  return true;
}

bool CBroadSoftMessage::ParseParametersForSessionCapabilities(const Poco::JSON::Object::Ptr& parameters) {
  if (parameters.isNull()) {
    log("ParseParametersForSessionCapabilities", __LINE__, "Recieved null parameters object");
    return false;
  }
  if (!parameters->has("capabilities")) return false;
  m_capabilities = parameters->get("capabilities").convert<std::string>();
  return true;
}

bool CBroadSoftMessage::ParseParametersForCallMuteState(const Poco::JSON::Object::Ptr& parameters) {
  if (parameters.isNull()) {
    log("ParseParametersForCallMuteState", __LINE__, "Recieved null parameters object");
    return false;
  }
  if (!parameters->has("muted")) return false;
  // Kept as text, while the accepted flag above is converted to bool when it is read.
  m_muted = parameters->get("muted").convert<std::string>();
  return true;
}

// Serves both new calls and state changes. contact_id decides the result and the other fields are
// optional: id 7, state "closed" and contact_id 3 give call 7 in kStateClosed and true, but
// without contact_id the result is false and the message is dropped.
bool CBroadSoftMessage::ParseParametersForCallState(const Poco::JSON::Object::Ptr& parameters) {
  if (parameters.isNull()) {
    log("ParseParametersForCallState", __LINE__, "Recieved null parameters object");
    return false;
  }
  const bool hasContact = parameters->has("contact_id");
  // A value that cannot be converted to int throws, which makes LoadFromJson reject the whole
  // message.
  if (hasContact) m_contactId = parameters->get("contact_id").convert<int>();
  if (parameters->has("id")) m_callId = parameters->get("id").convert<int>();
  if (parameters->has("address")) m_address = parameters->get("address").convert<std::string>();
  // The lookup result is not checked: an unknown direction, like an unknown state below, leaves
  // the field as it was and does not fail the message.
  if (parameters->has("direction")) lookUp(kDirections, parameters->get("direction").convert<std::string>(), m_callDirection);
  if (parameters->has("state")) lookUp(kStates, parameters->get("state").convert<std::string>(), m_callState);
  return hasContact;
}

}  // namespace talv_sdk::broadsoftbridge
