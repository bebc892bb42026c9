/*
 * Translates between softphone actions and the commands and messages of a BroadSoft connection.
 * Each request becomes a command name with an id and a value, passed through send to the
 * connection; messages from the connection become calls on IBroadSoftSPEvents. The last dialled
 * contact and address and the active call id are remembered from messages, because redial and mute
 * requests name no call. m_callMutex guards these three and is released before any outside call.
 */
#include "BroadSoftBridge/CBroadSoftConnectionManager.h"

#include "BroadSoftBridge/CBroadSoftConnection.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftConnectionManager::";

}  // namespace

CBroadSoftConnectionManager::CBroadSoftConnectionManager(std::shared_ptr<loghub::ILogHub> logger,
                                                         IBroadSoftSPEvents* softphoneEvents, int retryIntervalMs)
    : m_logger(std::move(logger)), m_softphoneEvents(softphoneEvents) {
  log("CBroadSoftConnectionManager", __LINE__, "Creating Connection Manager");
  // Created in the body, once the logger and event target are set: the connection starts its
  // thread at once and may report back before this constructor ends.
  m_connection = std::make_shared<CBroadSoftConnection>(m_logger, this, retryIntervalMs);
}

// Takes an existing connection and does not attach itself as its listener, so whoever supplies the
// connection must route its events here.
CBroadSoftConnectionManager::CBroadSoftConnectionManager(std::shared_ptr<loghub::ILogHub> logger,
                                                         IBroadSoftSPEvents* softphoneEvents,
                                                         std::shared_ptr<IBroadSoftConnection> connection)
    : m_logger(std::move(logger)), m_softphoneEvents(softphoneEvents), m_connection(std::move(connection)) {}

CBroadSoftConnectionManager::~CBroadSoftConnectionManager() {
  // The connection's threads report into this object; they end before its members go.
  if (m_connection) m_connection->DestroyConnection();
}

void CBroadSoftConnectionManager::log(const char* method, int line, const std::string& text,
                                      loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CBroadSoftConnectionManager::send(const std::string& command, const std::string& id, const std::string& value) {
  // The result is dropped, so a failed command shows up in the connection's log and not at the
  // caller. The call blocks until the HTTP exchange ends.
  if (m_connection) m_connection->SendRESTRequest(command, id, value);
}

void CBroadSoftConnectionManager::DestroyConnectionManager() {
  log("DestroyConnectionManager", __LINE__, "Destroy Connection Manager");
  // The connection object is kept, and the destructor calls DestroyConnection again; by then the
  // thread has been joined and the second call finds nothing to wait for.
  if (m_connection) m_connection->DestroyConnection();
}

void CBroadSoftConnectionManager::RequestAcceptCall(const std::string_view& callId) {
  log("RequestAcceptCall", __LINE__, "Request Accept Call");
  send("CallAnswer", std::string(callId), "");
}

void CBroadSoftConnectionManager::RequestEndCall(const std::string_view& callId) {
  log("RequestEndCall", __LINE__, "Request End Call");
  send("CallHangup", std::string(callId), "");
}

void CBroadSoftConnectionManager::RequestHoldCall(const std::string_view& callId) {
  log("RequestHoldCall", __LINE__, "Request Hold Call");
  // Hold and resume share one command and differ in the value: "1" holds, "0" resumes.
  send("CallHold", std::string(callId), "1");
}

void CBroadSoftConnectionManager::RequestResumeCall(const std::string_view& callId) {
  log("RequestResumeCall", __LINE__, "Request Resume Call");
  send("CallHold", std::string(callId), "0");
}

void CBroadSoftConnectionManager::RequestRejectCall(const std::string_view& callId) {
  log("RequestRejectCall", __LINE__, "Request Reject Call");
  // Rejecting sends the same command as ending a call; the id alone tells the client which call is
  // meant.
  send("CallHangup", std::string(callId), "");
}

void CBroadSoftConnectionManager::RequestRedialLastUser() {
  log("RequestRedialLastUser", __LINE__, "Request Redial User");
  std::string contact, address;
  {
    // Copied out so that the blocking request runs without the lock, which OnMessageReceived needs
    // to record new calls.
    std::lock_guard lock(m_callMutex);
    contact = m_lastDialledContact;
    address = m_lastDialledAddress;
  }
  // The contact travels in the id position and the address in the value position.
  send("StartCommunication", contact, address);
}

void CBroadSoftConnectionManager::RequestMute(bool mute) {
  log("RequestMute", __LINE__, "Request Mute");
  std::string active;
  {
    std::lock_guard lock(m_callMutex);
    active = m_activeCallId;
  }
  // Goes to the call that last became active. Putting a call on hold does not clear that id, so a
  // held call can still be the target.
  send("CallMute", active, mute ? "1" : "0");
}

void CBroadSoftConnectionManager::OnConnectionChanged(bool connected) {
  log("OnConnectionChanged", __LINE__, "On Connection Changed");
  // Readiness is reported as a login change: true after the capabilities message, false after
  // sign-out.
  if (m_softphoneEvents) m_softphoneEvents->RequestLogin(connected);
}

void CBroadSoftConnectionManager::OnMessageReceived(const CBroadSoftMessage& message) {
  log("OnMessageReceived", __LINE__, "On Message Received");
  const std::string callId = std::to_string(message.GetCallId());
  switch (message.GetMessageType()) {
    case kMessageNewCall:
      // Only outgoing calls are announced at this point. Incoming ones are announced when their
      // ringing state arrives in HandleCallState.
      if (message.GetCallDirection() == kDirectionOutgoing) {
        {
          // Both values change under one lock, so a redial cannot pair the contact of one call
          // with the address of another. Contact 42 is stored as "42", ready to be sent.
          std::lock_guard lock(m_callMutex);
          m_lastDialledAddress = message.GetAddress();
          m_lastDialledContact = std::to_string(message.GetContactId());
        }
        if (m_softphoneEvents) m_softphoneEvents->ProcessOutgoingCall(callId);
      }
      break;
    case kMessageCallState: HandleCallState(message); break;
    case kMessageCallMuteState:
      if (m_softphoneEvents) m_softphoneEvents->ProcessMuteCall(message.IsMuted());
      break;
    default:
      log("OnMessageReceived", __LINE__, "Message is not processed in connection manager", loghub::LOG_DEBUG);
      break;
  }
}

void CBroadSoftConnectionManager::HandleCallState(const CBroadSoftMessage& message) {
  const std::string callId = std::to_string(message.GetCallId());
  // Without an event target the active call id is not tracked either.
  if (!m_softphoneEvents) return;
  switch (message.GetCallState()) {
    case kStateRinging:
      // An outgoing call was already announced by its NewCall message, so its ringing is just
      // logged.
      if (message.GetCallDirection() == kDirectionIncoming) m_softphoneEvents->ProcessIncomingCall(callId);
      else log("HandleCallState", __LINE__, "Not an incoming call. Ringing is not processed");
      break;
    case kStateOpen:
    case 3:
      {
        // The latest call to open wins: if 7 opens and then 9, the active id is "9".
        std::lock_guard lock(m_callMutex);
        m_activeCallId = callId;
      }
      m_softphoneEvents->ProcessActiveCall(callId);
      break;
    case kStateOnHold: m_softphoneEvents->ProcessHoldCall(callId); break;
    case kStateClosed:
      {
        std::lock_guard lock(m_callMutex);
        // Cleared only by the call that owns it. With "9" active, the closing of 7 leaves the id
        // in place, and mute still reaches 9.
        if (m_activeCallId == callId) m_activeCallId.clear();
      }
      m_softphoneEvents->ProcessEndCall(callId);
      break;
    default: break;
  }
}

}  // namespace talv_sdk::broadsoftbridge
