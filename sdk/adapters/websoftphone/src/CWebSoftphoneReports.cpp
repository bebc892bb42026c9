#include "WebSoftphoneBridge/internal/CWebSoftphoneReports.h"

#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::websoftphonebridge {
namespace {

constexpr const char* kNotInitialized = "Call control interface is not initialized.";
const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

#define INFO(text) m_sides.log(loghub::LOG_INFO, __func__, __LINE__, text)
#define ERROR_LINE(text) m_sides.log(loghub::LOG_ERROR, __func__, __LINE__, text)

WCW::WCWErrorCodes CWebSoftphoneReports::CallCreated(int direction, const std::string& callId,
                                                     std::string& err) const {
  INFO("CallCreated:" + callId);
  if (callId.empty()) {
    err = "Invalid Call creation message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  const auto events = m_sides.handler();
  if (!events) {
    ERROR_LINE("SoftphoneEventHandler is null");
    err = kNotInitialized;
    return WCW::WCW_FAILURE;
  }
  if (direction == WCW::CALL_DIRECTION_INCOMING) {
    INFO("SendIncomingCallEvent: " + callId);
    events->IncomingCall(callId);
    m_sides.setIncomingCall(callId);
  } else if (direction == WCW::CALL_DIRECTION_OUTGOING) {
    INFO("SendOutgoingCallEvent: " + callId);
    events->OutgoingCall(callId);
    if (m_sides.softphoneMuted()) events->MuteStatusChanged(true);
  }
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::CallAccepted(const std::string& callId, std::string& err) const {
  INFO("CallAccepted:" + callId);
  if (callId.empty()) {
    err = "Invalid Call Accepted message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("SendActiveCallEvent to talv");
  m_sides.setCurrentCall(callId);
  if (const auto events = m_sides.handler()) events->CallActive(callId);
  m_sides.clearIncomingCall(callId);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::DNDCallAccepted(const std::string& callId) const {
  INFO("DNDCallAccepted");
  INFO("Send ActiveCallEvent to talv: " + callId);
  if (const auto events = m_sides.handler()) events->CallActive(callId);
  return WCW::WCW_SUCCESS;
}

template <class Report>
WCW::WCWErrorCodes CWebSoftphoneReports::conference(const char* method, const std::string& confId,
                                                    const char* emptyText, const char* sent, std::string& err,
                                                    Report report) const {
  m_sides.log(loghub::LOG_INFO, method, __LINE__, method);
  if (confId.empty()) {
    err = emptyText;
    return WCW::WCW_INVALID_CALL_ID;
  }
  m_sides.log(loghub::LOG_INFO, method, __LINE__, sent + confId);
  if (const auto events = m_sides.handler()) report(*events);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::ConfCallCreated(const std::string& confId, std::string& err) const {
  return conference(
      "ConfCallCreated", confId,
      "Invalid Conference Call creation message. The CallID is invalid or there is no CallID in the message.",
      "SendActiveCallEvent to talv", err, [&](auto& events) { events.CallActive(confId); });
}

WCW::WCWErrorCodes CWebSoftphoneReports::ConfCallEnded(const std::string& confId, std::string& err) const {
  return conference("ConfCallEnded", confId,
                    "Invalid Conference Call End message. The CallID is invalid or there is no CallID in the message.",
                    "SendEndCallEvent to talv", err, [&](auto& events) { events.CallEnded(confId); });
}

WCW::WCWErrorCodes CWebSoftphoneReports::ConfCallOnHold(const std::string& confId, std::string& err) const {
  return conference(
      "ConfCallOnHold", confId,
      "Invalid Conference Call hold message. The ConfId is invalid or there is no ConfID in the message.",
      "SendHoldCallEvent to talv", err, [&](auto& events) { events.CallHeld(confId); });
}

WCW::WCWErrorCodes CWebSoftphoneReports::ConfCallResumed(const std::string& confId, std::string& err) const {
  return conference(
      "ConfCallResumed", confId,
      "Invalid Held Conference Call Resumed message. The ConfId is invalid or there is no ConfID in the message.",
      "SendActiveCallEvent to talv", err, [&](auto& events) {
        events.CallActive(confId);
        if (m_sides.softphoneMuted()) {
          m_sides.log(loghub::LOG_INFO, "ConfCallResumed", __LINE__, "SendMuteStatus to talv");
          events.MuteStatusChanged(true);
        }
      });
}

WCW::WCWErrorCodes CWebSoftphoneReports::OffHookResponse(int responseId) const {
  INFO("OffHookResponse: " + std::to_string(responseId));
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::EnableLogging(const std::string& logFileName) const {
  INFO("EnableLogging: " + logFileName);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::DisableLogging() const {
  INFO("DisableLogging");
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::RedialLastUserResponse(int responseId, const char* callerName) const {
  INFO("RedialLastUserResponse id: " + std::to_string(responseId) +
       " pStrCallerName:" + (callerName != nullptr ? callerName : ""));
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::SetIMNotification() const {
  INFO("Set IM Notification ");
  if (const auto events = m_sides.handler()) events->NewIMNotification();
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::SetPresentingStatus(bool presenting) const {
  INFO(std::string("Set Presenting Status - ") + flag(presenting));
  if (const auto events = m_sides.handler()) events->PresentingStatusChanged(presenting);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CWebSoftphoneReports::SetDNDStatus(bool doNotDisturb) const {
  INFO(std::string("Set DND Status - ") + flag(doNotDisturb));
  if (const auto events = m_sides.handler()) events->DNDStatusChanged(doNotDisturb);
  return WCW::WCW_SUCCESS;
}

}  // namespace talv_sdk::websoftphonebridge
