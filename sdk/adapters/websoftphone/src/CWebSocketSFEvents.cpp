#include "WebSoftphoneBridge/CWebSocketSFEvents.h"

#include <utility>

#include "AdapterCommon/CCallControlLogger.h"
#include "WebSoftphoneBridge/CWSCallControlListener.h"
#include "WebSoftphoneBridge/ProductInfo.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::websocketsfadapter {
namespace {

const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

#define LOG_AT(type, text) log(type, __func__, __LINE__, text)
#define INFO(text) LOG_AT(loghub::LOG_INFO, text)

template <class Config>
CWebSocketSFEvents<Config>::CWebSocketSFEvents(wsadapter::IWSHSHandler& handler, IWebSocketSF& adapter,
                                               const std::string& softphoneId,
                                               softphone_hub::ISPAdapterListener& hubListener,
                                               std::shared_ptr<loghub::ILogHub> logger,
                                               websoftphonebridge::ProductInfoSource productInfo)
    : m_handler(handler),
      m_name(softphoneId),
      m_logger(std::move(logger)),
      m_productInfo(std::move(productInfo)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_listener(std::make_shared<CWSCallControlListener<Config>>(handler, adapter, hubListener, m_logger)),
      m_reports({[this](loghub::LogTypes type, const char* method, int line, const std::string& text) {
                   log(type, method, line, text);
                 },
                 [this] { return this->handler(); }, [this] { return m_handler.IsSoftphoneMuted(); },
                 [this](const std::string& id) { m_listener->SetIncomingCallID(id); },
                 [this](const std::string& id) { m_listener->SetCurrentCallID(id); },
                 [this](const std::string& id) { m_listener->ClearIncomingCallID(id); }}) {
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
  return m_reports.CallCreated(direction, callId, response);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::CallAccepted(const std::string& callId, WCW::CallDirection,
                                                            std::string& response) {
  return m_reports.CallAccepted(callId, response);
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
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallCreated(const std::string& confId, std::string& response) {
  return m_reports.ConfCallCreated(confId, response);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallEnded(const std::string& confId, std::string& response) {
  return m_reports.ConfCallEnded(confId, response);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallOnHold(const std::string& confId, std::string& response) {
  return m_reports.ConfCallOnHold(confId, response);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::ConfCallResumed(const std::string& confId, std::string& response) {
  return m_reports.ConfCallResumed(confId, response);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::DNDCallAccepted(const std::string& callId, WCW::CallDirection,
                                                               std::string&) {
  return m_reports.DNDCallAccepted(callId);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::OffHookResponse(int responseId, std::string&) {
  return m_reports.OffHookResponse(responseId);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::EnableLogging(const std::string& logFileName, std::string&) {
  return m_reports.EnableLogging(logFileName);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::DisableLogging(std::string&) {
  return m_reports.DisableLogging();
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
  return m_reports.RedialLastUserResponse(responseId, callPlacedTo);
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
  return m_reports.SetIMNotification();
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::SetPresentingStatus(bool presenting) {
  return m_reports.SetPresentingStatus(presenting);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::SetDNDStatus(bool dnd) {
  return m_reports.SetDNDStatus(dnd);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFEvents<Config>::GetSystemInformation(std::string& productName,
                                                                    std::string& productVersion, std::string&,
                                                                    std::string&) {
  INFO("GetSystemInformation");
  return websoftphonebridge::GetProductNameAndVersion(m_productInfo, productName, productVersion)
             ? WCW::WCW_SUCCESS
             : WCW::WCW_SYSINFO_UNAVAILABLE;
}

template class CWebSocketSFEvents<talv_sdk::wsadapter::PlainConfig>;
template class CWebSocketSFEvents<talv_sdk::wsadapter::TlsConfig>;

}  // namespace talv_sdk::websocketsfadapter
