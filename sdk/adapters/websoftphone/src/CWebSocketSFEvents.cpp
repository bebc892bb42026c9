#include "WebSoftphoneBridge/CWebSocketSFEvents.h"

#include <utility>

#include "AdapterCommon/CCallControlLogger.h"
#include "WebSoftphoneBridge/CWSCallControlListener.h"
#include "WebSoftphoneBridge/ProductInfo.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::websocketsfadapter {
namespace {

constexpr const char* kNotInitialized = "Call control interface is not initialized.";
const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

#define LOG_AT(type, text) log(type, __func__, __LINE__, text)
#define INFO(text) LOG_AT(loghub::LOG_INFO, text)
#define ERROR_LINE(text) LOG_AT(loghub::LOG_ERROR, text)

template <class Config>
CWebSocketSFEvents<Config>::CWebSocketSFEvents(wsadapter::IWSHSHandler& handler, IWebSocketSF& adapter,
                                               const std::string& softphoneId,
                                               softphone_hub::ISPAdapterListener& hubListener,
                                               std::shared_ptr<loghub::ILogHub> logger)
    : m_handler(handler),
      m_name(softphoneId),
      m_logger(std::move(logger)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_listener(std::make_shared<CWSCallControlListener<Config>>(handler, adapter, hubListener, m_logger)) {
  log(loghub::LOG_INFO, "CWebSocketSF", __LINE__, "Construct CWebSocketSF");
}

template <class Config>
CWebSocketSFEvents<Config>::~CWebSocketSFEvents() {
  // The core's object holds the listener and the listener a copy of the core's sink:
  // the adapter's end breaks that ring, and deletes the object before the listener goes.
  m_listener->SetSoftphoneEventHandler(nullptr);
  m_eventHandler.reset();
  m_callControl.reset();
}

template <class Config>
void CWebSocketSFEvents<Config>::log(loghub::LogTypes type, const char* method, int line,
                                     const std::string& text) const {
  if (!m_logger) return;
  m_logger->writeLog(type,
                     std::string("talv_sdk::websocketsfadapter::CWebSocketSF<") + wsadapter::ConfigName<Config>::value +
                         ">::" + method,
                     line, text);
}

template <class Config>
typename CWebSocketSFEvents<Config>::EventHandler CWebSocketSFEvents<Config>::handler() const {
  std::lock_guard lock(m_mutex);
  return m_eventHandler;
}

template <class Config>
std::string CWebSocketSFEvents<Config>::GetSoftphoneName() const {
  std::lock_guard lock(m_mutex);
  return m_name;
}

template <class Config>
bool CWebSocketSFEvents<Config>::HasCallControlInterface() const {
  std::lock_guard lock(m_mutex);
  return m_callControl != nullptr;
}

template <class Config>
void CWebSocketSFEvents<Config>::DestroyCallControlInterface() {
  INFO("Delete call control interface instance");
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> gone;
  EventHandler released;
  std::lock_guard lock(m_mutex);
  released = std::move(m_eventHandler);
  gone = std::move(m_callControl);
}

template <class Config>
void CWebSocketSFEvents<Config>::SendLogoutEvent() {
  INFO("Send logout event");
  if (const auto events = handler()) events->SoftphoneLoggedOut();
  DestroyCallControlInterface();
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::WSSoftPhoneRegister(const std::string& name, const std::string& icon,
                                                                   bool redialSupport, bool offHookSupport,
                                                                   bool muteSupport, std::string&) {
  INFO("WSSoftPhoneRegister-SP:" + name + " kstrSFICon:" + icon + " KbRedialSupport:" + flag(redialSupport) +
       " kbOffHookSupport:" + flag(offHookSupport) + " kbMuteSupport: " + flag(muteSupport));
  std::lock_guard lock(m_mutex);
  m_name = name;
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::WSSoftPhoneUnRegister(std::string&) {
  INFO("WSSoftPhoneUnRegister");
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::WSSoftPhoneConnectionChanged(bool loggedIn, std::string&) {
  INFO(std::string("WSSoftPhoneConnectionChanged: ") + flag(loggedIn));
  if (!loggedIn) {
    INFO("Send logout event to talv");
    if (const auto events = handler()) events->SoftphoneLoggedOut();
    DestroyCallControlInterface();
    return WCW::WCW_SUCCESS;
  }
  if (!HasCallControlInterface()) {
    INFO("Create call control interface instance");
    talv::callcontrol::sdk::SoftphoneInfoSt info;
    info.name = m_handler.GetSoftphoneID();
    auto created = talv::callcontrol::sdk::CreateCallControlInstance(info, m_listener, m_coreLogger, false);
    const bool made = created != nullptr;
    EventHandler events = made ? created->GetSoftphoneEventHandler() : nullptr;
    std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> replaced;
    {
      std::lock_guard lock(m_mutex);
      replaced = std::exchange(m_callControl, std::move(created));
      m_eventHandler = events;
    }
    if (made) m_listener->SetSoftphoneEventHandler(events);
  }
  INFO("Send login event to talv");
  if (const auto events = handler()) events->SoftphoneLoggedIn();
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallCreated(WCW::CallDirection direction, const std::string& callId,
                                                           std::string& response) {
  INFO("CallCreated:" + callId);
  if (callId.empty()) {
    response = "Invalid Call creation message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  const auto events = handler();
  if (!events) {
    ERROR_LINE("SoftphoneEventHandler is null");
    response = kNotInitialized;
    return WCW::WCW_FAILURE;
  }
  if (direction == WCW::CALL_DIRECTION_INCOMING) {
    INFO("SendIncomingCallEvent: " + callId);
    events->IncomingCall(callId);
    m_listener->SetIncomingCallID(callId);
  } else if (direction == WCW::CALL_DIRECTION_OUTGOING) {
    INFO("SendOutgoingCallEvent: " + callId);
    events->OutgoingCall(callId);
    if (m_handler.IsSoftphoneMuted()) events->MuteStatusChanged(true);
  }
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallAccepted(const std::string& callId, WCW::CallDirection,
                                                            std::string& response) {
  INFO("CallAccepted:" + callId);
  if (callId.empty()) {
    response = "Invalid Call Accepted message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("SendActiveCallEvent to talv");
  m_listener->SetCurrentCallID(callId);
  if (const auto events = handler()) events->CallActive(callId);
  m_listener->ClearIncomingCallID(callId);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallEnded(const std::string& callId, std::string& response) {
  INFO("CallEnded:" + callId);
  if (callId.empty()) {
    response = "Invalid Call Ended message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("SendEndCallEvent to talv");
  m_listener->SetCurrentCallID("");
  if (const auto events = handler()) events->CallEnded(callId);
  m_listener->ClearIncomingCallID(callId);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallRejected(const std::string& callId, std::string& response) {
  INFO("CallRejected:" + callId);
  if (callId.empty()) {
    response = "Invalid Call Rejected message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("Send SendEndCallEvent to talv");
  m_listener->SetCurrentCallID("");
  if (const auto events = handler()) events->CallEnded(callId);
  m_listener->ClearIncomingCallID(callId);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallHeld(const std::string& callId, std::string& response) {
  INFO("CallHeld:" + callId);
  if (callId.empty()) {
    response = "Invalid Call Held message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("Send SendHoldCallEvent to talv");
  m_listener->SetCurrentCallID("");
  if (const auto events = handler()) events->CallHeld(callId);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallResumed(const std::string& callId, std::string& response) {
  INFO("CallResumed:" + callId);
  if (callId.empty()) {
    response = "Invalid Call Resumed message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("Send SendActiveCallEvent to talv");
  m_listener->SetCurrentCallID(callId);
  if (const auto events = handler()) {
    events->CallActive(callId);
    if (m_handler.IsSoftphoneMuted()) events->MuteStatusChanged(true);
  }
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallFailed(const std::string& callId, std::string&) {
  INFO("CallFailed");
  INFO("SendEndCallEvent to talv" + callId);
  m_listener->SetCurrentCallID("");
  if (const auto events = handler()) events->CallEnded(callId);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallMuted(bool muted, std::string&) {
  INFO(std::string("SendMuteStatus to talv: ") + flag(muted));
  m_listener->SetMuteState(muted);
  if (const auto events = handler()) events->MuteStatusChanged(muted);
  return WCW::WCW_SUCCESS;
}

template <class Config>
template <class Op>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::reportCall(const char* method, const std::string& id,
                                                          const char* emptyText, const std::string& secondLine,
                                                          std::string& response, Op op) {
  log(loghub::LOG_INFO, method, __LINE__, method);
  if (id.empty()) {
    response = emptyText;
    return WCW::WCW_INVALID_CALL_ID;
  }
  log(loghub::LOG_INFO, method, __LINE__, secondLine + id);
  if (const auto events = handler()) op(*events);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallCreated(const std::string& confId, std::string& response) {
  return reportCall(
      "ConfCallCreated", confId,
      "Invalid Conference Call creation message. The CallID is invalid or there is no CallID in the message.",
      "SendActiveCallEvent to talv", response, [&](auto& events) { events.CallActive(confId); });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallEnded(const std::string& confId, std::string& response) {
  return reportCall(
      "ConfCallEnded", confId,
      "Invalid Conference Call End message. The CallID is invalid or there is no CallID in the message.",
      "SendEndCallEvent to talv", response, [&](auto& events) { events.CallEnded(confId); });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallOnHold(const std::string& confId, std::string& response) {
  return reportCall(
      "ConfCallOnHold", confId,
      "Invalid Conference Call hold message. The ConfId is invalid or there is no ConfID in the message.",
      "SendHoldCallEvent to talv", response, [&](auto& events) { events.CallHeld(confId); });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallResumed(const std::string& confId, std::string& response) {
  return reportCall(
      "ConfCallResumed", confId,
      "Invalid Held Conference Call Resumed message. The ConfId is invalid or there is no ConfID in the message.",
      "SendActiveCallEvent to talv", response, [&](auto& events) {
        events.CallActive(confId);
        if (m_handler.IsSoftphoneMuted()) {
          INFO("SendMuteStatus to talv");
          events.MuteStatusChanged(true);
        }
      });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::DNDCallAccepted(const std::string& callId, WCW::CallDirection,
                                                               std::string&) {
  INFO("DNDCallAccepted");
  INFO("Send ActiveCallEvent to talv: " + callId);
  if (const auto events = handler()) events->CallActive(callId);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::OffHookResponse(int responseId, std::string&) {
  INFO("OffHookResponse: " + std::to_string(responseId));
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::EnableLogging(const std::string& logFileName, std::string&) {
  INFO("EnableLogging: " + logFileName);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::DisableLogging(std::string&) {
  INFO("DisableLogging");
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ActiveDeviceChanged(int headsetStatus, const std::string& headsetPath,
                                                                   std::string&) {
  INFO("ActiveDeviceChanged: " + headsetPath + " kiHeadsetStatus: " + std::to_string(headsetStatus));
  const std::string id = headsetPath.empty() ? std::string() : m_listener->FindHeadsetIdByPath(headsetPath);
  INFO("SendActiveDeviceChanged to talv: " + id);
  if (const auto events = handler()) events->ActiveDeviceChanged(!id.empty(), id);
  m_listener->SetActiveDeviceID(id);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::RedialLastUserResponse(int responseId, const char* callPlacedTo,
                                                                      std::string&) {
  INFO("RedialLastUserResponse id: " + std::to_string(responseId) +
       " pStrCallerName:" + (callPlacedTo != nullptr ? callPlacedTo : ""));
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::SetPresenceRequest(const std::string& softphoneId,
                                                                  const std::string& presence) {
  INFO("SetPresenceRequest - " + softphoneId + ": " + presence);
  if (const auto events = handler()) events->PresenceChanged(presence);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::SetIMNotification() {
  INFO("Set IM Notification ");
  if (const auto events = handler()) events->NewIMNotification();
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::SetPresentingStatus(bool presenting) {
  INFO(std::string("Set Presenting Status - ") + flag(presenting));
  if (const auto events = handler()) events->PresentingStatusChanged(presenting);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::SetDNDStatus(bool dnd) {
  INFO(std::string("Set DND Status - ") + flag(dnd));
  if (const auto events = handler()) events->DNDStatusChanged(dnd);
  return WCW::WCW_SUCCESS;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::GetSystemInformation(std::string& productName,
                                                                    std::string& productVersion, std::string&,
                                                                    std::string&) {
  INFO("GetSystemInformation");
  return websoftphonebridge::GetProductNameAndVersion(productName, productVersion) ? WCW::WCW_SUCCESS
                                                                                    : WCW::WCW_SYSINFO_UNAVAILABLE;
}

template class CWebSocketSFEvents<websocketpp::config::asio>;
template class CWebSocketSFEvents<websocketpp::config::asio_tls>;

}  // namespace talv_sdk::websocketsfadapter
