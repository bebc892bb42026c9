/*
 * Links one IPC client to the call control core. Client messages enter through
 * HandleSoftphoneEvents, which picks a handler by message id, and most handlers log and call the
 * core's event handler. What the core wants from the softphone comes back through the listener,
 * which sends it with SendIPCMessage. A login has to come first, because it creates the core
 * interface and stores the event handler that the others use; a logout destroys the interface
 * again. Identity, active device, interface, handler and presence finder are shared under m_mutex,
 * which is released before the core or the finder is called.
 */
#include "SecureIpcBridge/CSecureIpcBridge.h"

#include <utility>

namespace talv_sdk::secureipc_bridge {
namespace {
using internal::secure_ipc::CIPCMessage;
namespace k = internal::secure_ipc;
namespace cc = talv::callcontrol::sdk;

constexpr const char* kClass = "talv_sdk::secureipc_bridge::CSecureIpcBridge::";
std::string digit(bool flag) { return flag ? "1" : "0"; }
}  // namespace

// Maps message ids to handlers that take the whole message. Login, logout, active device and IM
// events are missing on purpose: HandleSoftphoneEvents serves them in its switch and then looks
// here as well, so an id present in both places would be handled twice.
const std::map<std::int32_t, CSecureIpcBridge::Handler> CSecureIpcBridge::SPEventHandlerMap = {
    {k::MSG_INCOMING_CALL, &CSecureIpcBridge::IncomingCallEventHandler},
    {k::MSG_OUTGOING_CALL, &CSecureIpcBridge::OutgoingCallEventHandler},
    {k::MSG_ACTIVE_CALL, &CSecureIpcBridge::ActiveCallEventHandler},
    {k::MSG_SP_MUTE, &CSecureIpcBridge::MuteAndUnmuteEventHandler},
    {k::MSG_HOLD_CALL, &CSecureIpcBridge::HoldCallEventHandler},
    {k::MSG_END_CALL, &CSecureIpcBridge::EndCallEventHandler},
    {k::MSG_SYSTEM_INFO, &CSecureIpcBridge::SystemInformationEventHandler},
    {k::MSG_SP_PRESENTING_STATUS, &CSecureIpcBridge::SetPresentingContentStatus},
    {k::MSG_SP_PRESENCE, &CSecureIpcBridge::SetPresenceStatus},
    {k::MSG_SP_DNDSTATUS, &CSecureIpcBridge::SetDNDStatus},
};

// The listener and the core logger are built from the member m_logger, because the parameter has
// been moved from by then. Members are initialised in the order of their declaration, so m_logger
// has to be declared before both. The listener keeps a plain pointer to this bridge as its sender,
// so the bridge has to outlive any callback from the core.
CSecureIpcBridge::CSecureIpcBridge(const std::vector<std::uint8_t>& clientId,
                                   std::shared_ptr<internal::secure_ipc_server::ISecureIPCServer> server,
                                   std::shared_ptr<loghub::ILogHub> logger,
                                   softphone_hub::ISPAdapterListener& hubListener,
                                   std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons)
    : m_logger(std::move(logger)),
      m_server(std::move(server)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_listener(std::make_shared<CCallControlListener>(this, &hubListener, m_logger)),
      m_clientId(clientId),
      m_trayIcons(std::move(trayIcons)) {
  log(loghub::LOG_INFO, "CSecureIpcBridge", __LINE__, "SecureIPCImpl constructor called");
}

// Logging out here destroys the core interface while the members still exist. A callback raised
// during the logout can therefore still reach this object through the listener.
CSecureIpcBridge::~CSecureIpcBridge() {
  log(loghub::LOG_INFO, "~CSecureIpcBridge", __LINE__, "destruct SecureIpcBridge");
  LogoutEventHandler();
}

void CSecureIpcBridge::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CSecureIpcBridge::SetPreferredSPStatus(bool preferred) { m_preferred = preferred; }
// Device state reports are ignored. The active device is learned from the client's own
// MSG_SP_ACTIVE_DEVICE_CHANGED message.
void CSecureIpcBridge::NotifyDeviceState(const std::string&, const std::string&) {}
std::string CSecureIpcBridge::GetSoftphoneName() {
  std::lock_guard lock(m_mutex);
  return m_softphoneName;
}
std::string CSecureIpcBridge::GetActiveDeviceInstanceId() {
  std::lock_guard lock(m_mutex);
  return m_activeDeviceInstanceId;
}
bool CSecureIpcBridge::GetPreferredSPStatus() { return m_preferred; }

// Adds the client id, so callers such as the listener need not know which client they serve.
// Without a server the result is false, the same as for a failed send.
bool CSecureIpcBridge::SendIPCMessage(const CIPCMessage& message) {
  return m_server && m_server->SendMessage(m_clientId, message);
}

// Returns its own shared reference, so the caller can use the handler without the lock and keeps
// it alive even if a login replaces m_eventHandler meanwhile. On null the missing handler is
// already logged under the caller's method and line, and the caller just skips the event.
std::shared_ptr<cc::ISoftphoneEventHandler> CSecureIpcBridge::handlerFor(const char* method, int line) {
  std::shared_ptr<cc::ISoftphoneEventHandler> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_eventHandler;
  }
  if (!handler) log(loghub::LOG_ERROR, method, line, "No talv event handler (no login yet, or talv gave none); event skipped");
  return handler;
}

// An id found neither in the switch nor in the table has no effect beyond the log line.
void CSecureIpcBridge::HandleSoftphoneEvents(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "HandleSoftphoneEvents", __LINE__, "Handle received SP events");
  switch (message.messageId) {
    case k::MSG_SP_LOGIN: LoginEventHandler(message); break;
    case k::MSG_SP_LOG_OUT: LogoutEventHandler(); break;
    case k::MSG_SP_ACTIVE_DEVICE_CHANGED: ActiveDeviceChangedEventHandler(message); break;
    case k::MSG_SP_IM_EVENT: SetIMNotificationEvent(); break;
    default: break;
  }
  const auto it = SPEventHandlerMap.find(message.messageId);
  if (it != SPEventHandlerMap.end()) (this->*(it->second))(message);
}

// Stores the identity, creates the core interface if there is none, and then reports the login. A
// second login without a logout in between keeps the existing interface and still sends
// SoftphoneLoggedIn; after a logout a new interface is made.
void CSecureIpcBridge::LoginEventHandler(const CIPCMessage& message) {
  const char* method = "LoginEventHandler";
  log(loghub::LOG_INFO, method, __LINE__, "LoginEventHandler");
  const std::string name = message.softphoneName;
  const std::string brand = message.softphoneBrandName;
  const std::string version = message.softphoneVersion;
  if (!name.empty()) {
    {
      std::lock_guard lock(m_mutex);
      m_softphoneName = name;
      m_softphoneBrand = brand;
      m_softphoneVersion = version;
    }
    // The listener must have the identity before SoftphoneLoggedIn is called below, since a
    // LoginStatusChanged raised by the core reads it from there.
    m_listener->SetSoftphoneName(name);
    m_listener->SetSoftphoneBrand(brand);
    m_listener->SetSoftphoneVersion(version);
  } else {
    {
      std::lock_guard lock(m_mutex);
      m_softphoneName.clear();
    }
    log(loghub::LOG_ERROR, method, __LINE__, "Invalid softphone name");
  }
  bool hasInterface = false;
  {
    std::lock_guard lock(m_mutex);
    hasInterface = m_interface != nullptr;
  }
  if (!hasInterface) {
    log(loghub::LOG_INFO, method, __LINE__, "Create call control inteface for softphone: " + name);
    // The core learns the name only; brand and version stay with the listener.
    cc::SoftphoneInfoSt info;
    info.name = name;
    // Creation runs without m_mutex. The core gets the listener here, and a Redial callback leads
    // to GetActiveDeviceInstanceId, which takes that same non-recursive mutex.
    auto created = cc::CreateCallControlInstance(info, m_listener, m_coreLogger, false);
    std::shared_ptr<cc::ISoftphoneEventHandler> handler;
    if (created) {
      handler = created->GetSoftphoneEventHandler();
    } else {
      log(loghub::LOG_ERROR, method, __LINE__, "talv gave no call control interface for softphone: " + name);
    }
    {
      // If creation failed, both members become null: the login event is then skipped by
      // handlerFor, and the next login tries to create the interface again.
      std::lock_guard lock(m_mutex);
      m_interface = std::move(created);
      m_eventHandler = handler;
    }
    if (handler) StartJabberPresenceFinder(name, handler);
  }
  log(loghub::LOG_INFO, method, __LINE__, "SendLoginEvent to talv: " + name);
  if (auto handler = handlerFor(method, __LINE__)) handler->SoftphoneLoggedIn();
}

// Presence tracking applies to a single softphone, matched by its exact name; for other names this
// does nothing. The finder gets the same event handler that the client's messages use.
void CSecureIpcBridge::StartJabberPresenceFinder(const std::string& name,
                                                 const std::shared_ptr<cc::ISoftphoneEventHandler>& handler) {
  if (name != kCiscoJabber) return;
  auto finder = std::make_shared<cj_presence_finder::CJPresenceFinder>(m_logger, handler, m_trayIcons);
  std::shared_ptr<cj_presence_finder::CJPresenceFinder> previous;
  {
    std::lock_guard lock(m_mutex);
    // The old finder is swapped out under the lock but released after it, so its destructor does
    // not run while m_mutex is held. It is let go before the new one is told of the login.
    previous = std::exchange(m_presenceFinder, finder);
  }
  previous.reset();
  finder->SetLoginState(true);
}

// Stops the finder first, then tells the core, then clears the name and destroys the interface.
// This may run several times for one client: on its logout message, on its disconnection and in
// the destructor. Steps with nothing left to release are then skipped.
void CSecureIpcBridge::LogoutEventHandler() {
  const char* method = "LogoutEventHandler";
  log(loghub::LOG_INFO, method, __LINE__, "LogoutEventHandler");
  std::shared_ptr<cj_presence_finder::CJPresenceFinder> finder;
  std::shared_ptr<cc::ISoftphoneEventHandler> handler;
  {
    std::lock_guard lock(m_mutex);
    // The move leaves the member null, so a repeated logout finds no finder to stop.
    finder = std::move(m_presenceFinder);
    handler = m_eventHandler;
  }
  if (finder) {
    finder->SetLoginState(false);
    finder.reset();
  }
  // The handler stays after a logout: every later logout reaches the core again.
  if (handler) {
    log(loghub::LOG_INFO, method, __LINE__, "SendLogoutEvent to talv");
    handler->SoftphoneLoggedOut();
  }
  {
    std::lock_guard lock(m_mutex);
    // With the name cleared, LogoutRedundantSoftphone in the factory no longer matches this client
    // when another one logs in under that name.
    m_softphoneName.clear();
  }
  DestroyCallControlInterface();
}

void CSecureIpcBridge::DestroyCallControlInterface() {
  log(loghub::LOG_INFO, "DestroyCallControlInterface", __LINE__, "delete talv call control interface");
  std::unique_ptr<cc::ICallControlInterface> doomed;
  {
    std::lock_guard lock(m_mutex);
    // Taking the interface out under the lock and destroying it afterwards lets its destructor
    // call back into methods that lock m_mutex, and leaves null behind for the next login to test.
    doomed = std::move(m_interface);
  }
  doomed.reset();
}

// The device id is stored before the handler is looked up. It is therefore kept even if there has
// been no login yet, and a later redial can name the device.
void CSecureIpcBridge::ActiveDeviceChangedEventHandler(const CIPCMessage& message) {
  const char* method = "ActiveDeviceChangedEventHandler";
  std::string id = message.headsetInfo.deviceInstanceId;
  {
    std::lock_guard lock(m_mutex);
    m_activeDeviceInstanceId = id;
  }
  log(loghub::LOG_INFO, method, __LINE__, "SendActiveDeviceChanged to talv: " + id);
  if (auto handler = handlerFor(method, __LINE__)) handler->ActiveDeviceChanged(message.supportedDevice, id);
}

void CSecureIpcBridge::SetIMNotificationEvent() {
  log(loghub::LOG_INFO, "SetIMNotificationEvent", __LINE__, "SetIMEvent");
  if (auto handler = handlerFor("SetIMNotificationEvent", __LINE__)) handler->NewIMNotification();
}

// The call events pass the client's call id on unchanged. The bridge keeps no list of calls, so it
// does not check whether the id is known or the order of events makes sense.
void CSecureIpcBridge::IncomingCallEventHandler(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "IncomingCallEventHandler", __LINE__, "SendIncomingCallEvent to talv:" + message.callId);
  if (auto handler = handlerFor("IncomingCallEventHandler", __LINE__)) handler->IncomingCall(message.callId);
}
void CSecureIpcBridge::OutgoingCallEventHandler(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "OutgoingCallEventHandler", __LINE__, "SendOutgoingCallEvent to talv: " + message.callId);
  if (auto handler = handlerFor("OutgoingCallEventHandler", __LINE__)) handler->OutgoingCall(message.callId);
}
void CSecureIpcBridge::ActiveCallEventHandler(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "ActiveCallEventHandler", __LINE__, "SendActiveCallEvent to talv: " + message.callId);
  if (auto handler = handlerFor("ActiveCallEventHandler", __LINE__)) handler->CallActive(message.callId);
}
void CSecureIpcBridge::HoldCallEventHandler(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "HoldCallEventHandler", __LINE__, "SendHoldCallEvent to talv: " + message.callId);
  if (auto handler = handlerFor("HoldCallEventHandler", __LINE__)) handler->CallHeld(message.callId);
}
void CSecureIpcBridge::EndCallEventHandler(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "EndCallEventHandler", __LINE__, "SendEndCallEvent to talv: " + message.callId);
  if (auto handler = handlerFor("EndCallEventHandler", __LINE__)) handler->CallEnded(message.callId);
}

void CSecureIpcBridge::MuteAndUnmuteEventHandler(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "MuteAndUnmuteEventHandler", __LINE__, "SendMuteStatus to talv: " + digit(message.muteStatus));
  if (auto handler = handlerFor("MuteAndUnmuteEventHandler", __LINE__)) handler->MuteStatusChanged(message.muteStatus);
}
void CSecureIpcBridge::SetDNDStatus(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "SetDNDStatus", __LINE__, "Set DNDStatus: " + digit(message.dndStatus));
  if (auto handler = handlerFor("SetDNDStatus", __LINE__)) handler->DNDStatusChanged(message.dndStatus);
}
void CSecureIpcBridge::SetPresentingContentStatus(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "SetPresentingContentStatus", __LINE__, "Presenting status: " + digit(message.presentingStatus));
  if (auto handler = handlerFor("SetPresentingContentStatus", __LINE__))
    handler->PresentingStatusChanged(message.presentingStatus);
}
void CSecureIpcBridge::SetPresenceStatus(const CIPCMessage& message) {
  log(loghub::LOG_INFO, "SetPresenceStatus", __LINE__, "Set presence: " + message.presence);
  if (auto handler = handlerFor("SetPresenceStatus", __LINE__)) handler->PresenceChanged(message.presence);
}

// Answered here without the core, so the client gets product name and version even before a login.
// The answer uses the same message id as the request.
void CSecureIpcBridge::SystemInformationEventHandler(const CIPCMessage&) {
  log(loghub::LOG_INFO, "SystemInformationEventHandler", __LINE__,
      "Process secure_ipc_messages::Events::MSG_SYSTEM_INFO Event");
  CIPCMessage answer(k::MSG_SYSTEM_INFO);
  answer.productName = kSdkProductName;
  answer.version = kSdkProductVersion;
  SendIPCMessage(answer);
}

}  // namespace talv_sdk::secureipc_bridge
