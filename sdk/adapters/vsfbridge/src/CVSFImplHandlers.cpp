// The handlers of a VSF connection's requests other than the connection requests; all
// run on the SDK task executor's thread.
#include <exception>

#include "VsfBridge/CVSFImpl.h"
#include "VsfBridge/VsfVersionInfo.h"
#include "VsfBridge/internal/VsfMessageKinds.h"

namespace talv_sdk::vsfbridge {

// Maps the request's name to a code and lets the code decide which calls the event handler and
// listener get. Names missing from the table are ignored without an acknowledgement. The result is
// true even after an exception, which is logged here so that it does not reach the executor.
bool CVSFImpl::HandleCallEvents(const Message& message) {
  try {
    log(loghub::LOG_INFO, "HandleCallEvents", __LINE__, "Handle call events - start");
    const std::string name = message->getMessageName();
    const auto& table = internal::VsfCallEventTable();
    const auto found = table.find(name);
    if (found != table.end()) {
      const int code = found->second;
      const std::string confId = message->getConfID();
      std::string callId = message->getCallID();
      // A conference id replaces the call id for everything below. With conference "7" and call
      // "3" the handler and listener see "7"; with conference "0" or none they see "3".
      if (!confId.empty() && confId != "0") callId = confId;
      log(loghub::LOG_INFO, "HandleCallEvents", __LINE__, name);
      const auto handler = eventHandler();
      // Before a login there is nobody to report to, so the event is dropped and the softphone
      // gets no acknowledgement.
      if (!handler) {
        log(loghub::LOG_ERROR, "HandleCallEvents", __LINE__, "SoftphoneEventHandler is null, dropping event");
        return false;
      }
      // Codes 3 and 5 fall to the default here because their work follows the acknowledgement.
      switch (code) {
        case 1:
        case 14:
          handler->IncomingCall(callId);
          m_listener->SetIncomingCallId(callId);
          break;
        case 10:
          handler->OutgoingCall(callId);
          // Several requests can share this code; only the start of a conference also makes the
          // call active straight away.
          if (name == "ReqStartConfCall") {
            m_listener->SetActiveCallId(callId);
            handler->CallActive(callId);
          }
          break;
        case 6:
          // A held call is no longer the active one, so the listener's active id is emptied before
          // the handler hears of the hold.
          m_listener->SetActiveCallId("");
          handler->CallHeld(callId);
          break;
        case 2:
        case 7:
          m_listener->SetActiveCallId(callId);
          handler->CallActive(callId);
          // The accepted call stops being the incoming one. The id is compared first, so a
          // different call that is still ringing keeps its entry.
          m_listener->ClearIncomingCallIfMatches(callId);
          break;
        default: break;
      }
      SendAckToSoftPhone(message->getReqID(), name, RETURNCODE_SUCCESS, confId, callId);
      // The end of a call is reported only after its acknowledgement has been sent. The listener
      // forgets the call and mute is reset first, so the handler sees the call end with both
      // already cleared.
      if (code == 3 || code == 5) {
        m_listener->SetActiveCallId("");
        m_listener->ClearIncomingCallIfMatches(callId);
        handler->MuteStatusChanged(false);
        handler->CallEnded(callId);
      }
    }
    log(loghub::LOG_INFO, "HandleCallEvents", __LINE__, "Handle call events - end");
  } catch (const std::exception& e) {
    log(loghub::LOG_ERROR, "HandleCallEvents", __LINE__, std::string("-  Exception occurred: ") + e.what());
  }
  return true;
}

// Builds its own answer because SendAckToSoftPhone() has no row for the mute requests and returns
// no result. True means that at least one byte went out, which the caller needs to know.
bool CVSFImpl::SendMuteHeadsetAck(const std::string& reqId, bool mute) {
  internal::CXMLMessageObject ack;
  ack.setMessageName(mute ? "AckMuteHeadset" : "AckUnmuteHeadset");
  ack.setReqID(reqId);
  ack.setSFID(softphoneName());
  ack.setReturnCode(RETURNCODE_SUCCESS);
  std::string text;
  if (!ack.buildXml(text)) return false;
  return SendDataToSoftPhone(text) >= 1;
}

// Handles mute requests from the softphone and its responses to off-hook and redial events.
bool CVSFImpl::HandleHSEventsToSoftPhone(const Message& message) {
  const std::string name = message->getMessageName();
  if (name == "ReqMuteHeadset" || name == "ReqUnmuteHeadset") {
    const bool mute = name == "ReqMuteHeadset";
    log(loghub::LOG_INFO, "HandleHSEventsToSoftPhone", __LINE__, mute ? "Request to mute headset" : "Request to unmute");
    // The mute state changes only once the acknowledgement has gone out. If the send fails,
    // listener and handler keep the old state, so they do not differ from what the softphone was
    // told.
    if (SendMuteHeadsetAck(message->getReqID(), mute)) {
      m_listener->SetMuteState(mute);
      if (auto handler = eventHandler()) handler->MuteStatusChanged(mute);
    }
  } else if (name == "RespOffHook") {
    log(loghub::LOG_INFO, "HandleHSEventsToSoftPhone", __LINE__, "Offhook response");
  } else if (name == "RespRedialLastUser") {
    log(loghub::LOG_INFO, "HandleHSEventsToSoftPhone", __LINE__, "Redial response");
    // Return code 1 ends the call named in the response; any other value is only logged.
    if (message->getReturnCode() == 1) {
      if (auto handler = eventHandler()) handler->CallEnded(message->getCallID());
    }
  }
  return true;
}

// Treats every name other than "ReqEnableLogging" as a request to disable.
bool CVSFImpl::HandleLoggingEvents(const Message& message) {
  const std::string name = message->getMessageName();
  const bool enable = name == "ReqEnableLogging";
  log(loghub::LOG_INFO, "HandleLoggingEvents", __LINE__,
      enable ? "Request for enable logging" : "Request for disable logging");
  ReturnCode code = RETURNCODE_SUCCESS;
  if (m_socketId < 1) {
    code = RETURNCODE_CLIENT_NOTREGISTERED;
    log(loghub::LOG_ERROR, "HandleLoggingEvents", __LINE__, "RETURNCODE_CLIENT_NOTREGISTERED");
  }
  {
    // The destructor holds the same mutex while it takes the connection down.
    std::lock_guard lock(m_adapterMutex);
    // The conference id is empty, so the "-1" goes out as the call id.
    SendAckToSoftPhone(message->getReqID(), name, code, "", "-1");
  }
  log(loghub::LOG_INFO, "HandleLoggingEvents", __LINE__, enable ? "ENABLE LOGGING" : " DISABLE LOGGING");
  return true;
}

// Sends status and path back exactly as the request gave them. It has its own message because the
// general acknowledgement has no fields for them.
void CVSFImpl::SendActiveDeviceChangedAck(const Message& request, const std::string& hsStatus,
                                          const std::string& path) {
  internal::CXMLMessageObject ack;
  ack.setMessageName("AckActiveDeviceChanged");
  ack.setReqID(request->getReqID());
  ack.setSFID(softphoneName());
  ack.setHSStatus(hsStatus);
  ack.setHeadsetPath(path);
  ack.setReturnCode(RETURNCODE_SUCCESS);
  std::string text;
  if (ack.buildXml(text)) SendDataToSoftPhone(text);
}

// Translates the device path into the instance id that the SDK uses. The listener gets the path
// first, then the instance is looked up, reported to the handler and stored as the active one.
bool CVSFImpl::HandleActiveDeviceChanged(const Message& message) {
  const std::string path = message->getHeadsetPath();
  const std::string status = message->getHSStatus();
  // Only the exact text "1" counts as supported; "0", an empty text or anything else gives false,
  // while the answer still repeats the original text.
  const bool supported = status == "1";
  m_listener->SetActiveDevicePath(path);
  const std::string instance = m_listener->GetInstanceForDevicePath(path);
  if (auto handler = eventHandler()) handler->ActiveDeviceChanged(supported, instance);
  m_listener->SetActiveInstanceId(instance);
  SendActiveDeviceChangedAck(message, status, path);
  return true;
}

// The acknowledgement goes out even without an event handler, unlike in HandleCallEvents(), so a
// softphone that has not logged in still gets its answer. The presenting, IM and DND handlers work
// the same way.
bool CVSFImpl::HandlePresenceEvent(const Message& message) {
  const std::string state = message->getState();
  log(loghub::LOG_INFO, "HandlePresenceEvent", __LINE__, "SetPresenceRequest - " + softphoneName() + ": " + state);
  if (auto handler = eventHandler()) handler->PresenceChanged(state);
  SendAckToSoftPhone(message->getReqID(), message->getMessageName(), RETURNCODE_SUCCESS, message->getConfID(),
                     message->getCallID());
  return true;
}

// Gets the values through the function in m_services, so the source can be replaced by whoever
// creates the adapter. The function is called without a check and therefore has to be set.
bool CVSFImpl::GetAdapterVersionInfo(std::string& productName, std::string& productVersion,
                                     std::string& fileVersion) {
  return m_services.versionInfo(productName, productVersion, fileVersion);
}

bool CVSFImpl::HandleSystemInformation(const Message& message) {
  internal::CXMLMessageObject ack;
  ack.setMessageName("AckSystemInformation");
  ack.setReqID(message->getReqID());
  ack.setSFID(softphoneName());
  ack.setReturnCode(RETURNCODE_SUCCESS);
  std::string productName, productVersion, fileVersion;
  // When no version information is available, the three fields stay unset, but the answer is still
  // sent with the success code, so the request does not go unanswered.
  if (GetAdapterVersionInfo(productName, productVersion, fileVersion)) {
    ack.setProductName(productName);
    ack.setProductVersion(productVersion);
    ack.setFileVersion(fileVersion);
  }
  std::string text;
  if (ack.buildXml(text)) SendDataToSoftPhone(text);
  return true;
}

// The answer's name comes from the table in SendAckToSoftPhone(), where it differs from the
// request's name by more than the prefix.
bool CVSFImpl::HandleSPPresentingStatus(const Message& message) {
  const bool presenting = message->getPresentingStatus();
  log(loghub::LOG_INFO, "HandleSPPresentingStatus", __LINE__, std::string("Presenting status: ") + (presenting ? "1" : "0"));
  if (auto handler = eventHandler()) handler->PresentingStatusChanged(presenting);
  SendAckToSoftPhone(message->getReqID(), message->getMessageName(), RETURNCODE_SUCCESS, message->getConfID(),
                     message->getCallID());
  return true;
}

// Only the fact that a message arrived is passed on; the handler gets none of its content.
bool CVSFImpl::HandleIMNotification(const Message& message) {
  log(loghub::LOG_INFO, "HandleIMNotification", __LINE__, "IM Notification");
  if (auto handler = eventHandler()) handler->NewIMNotification();
  SendAckToSoftPhone(message->getReqID(), message->getMessageName(), RETURNCODE_SUCCESS, message->getConfID(),
                     message->getCallID());
  return true;
}

// Reports the new state first and then acknowledges it, with the call id as the only id in the
// answer.
bool CVSFImpl::HandleDNDStatus(const Message& message) {
  const bool dnd = message->getDNDStatus();
  log(loghub::LOG_INFO, "HandleDNDStatus", __LINE__, std::string("DND status: ") + (dnd ? "1" : "0"));
  if (auto handler = eventHandler()) handler->DNDStatusChanged(dnd);
  // "ReqDNDStatus" has no row in the acknowledgement table; its answer is named here.
  internal::CXMLMessageObject ack;
  ack.setMessageName("AckDNDStatus");
  ack.setSFID(softphoneName());
  ack.setReqID(message->getReqID());
  ack.setReturnCode(RETURNCODE_SUCCESS);
  ack.setCallID(message->getCallID());
  std::string text;
  if (ack.buildXml(text)) SendDataToSoftPhone(text);
  return true;
}

}  // namespace talv_sdk::vsfbridge
