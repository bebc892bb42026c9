/*
 * Represents one REST softphone to the hub and to the call-control core. Requests from the
 * softphone arrive through the REST handler and become events on the core's handler, either here
 * or through the shared reports in m_reports; the core's own requests go the other way, through
 * the listener. The core's interface exists between a connected and a disconnected report, and
 * outside that time events are skipped while the requests still succeed. m_mutex guards the
 * interface, its event handler and the names taken at login, and is released before the core is
 * called.
 */
#include "WebSoftphoneBridge/CRESTSoftPhone.h"

#include "AdapterCommon/CCallControlLogger.h"
#include "WebSoftphoneBridge/CRESTCallControlListener.h"
#include "WebSoftphoneBridge/ProductInfo.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::restsfadapter {
namespace {

constexpr const char* kClass = "talv_sdk::restsfadapter::CRESTSoftPhone::";
const char* flag(bool value) { return value ? "1" : "0"; }

}  // namespace

// A macro, so that __func__ and __LINE__ are those of the method that logs.
#define INFO(text) log(loghub::LOG_INFO, __func__, __LINE__, text)

// Wires the parts together. The core logger, the REST handler and the listener are built from the
// members m_logger and m_restHandler, as the logger parameter has been moved from by then. Members
// are initialised in the order the class declares them, so that order must keep each one after
// those it reads.
CRESTSoftPhone::CRESTSoftPhone(const std::string& restSoftphoneId, const std::string& softphoneName,
                               softphone_hub::ISPAdapterListener& hubListener, std::shared_ptr<loghub::ILogHub> logger,
                               websoftphonebridge::ProductInfoSource productInfo)
    : m_logger(std::move(logger)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_hubListener(hubListener),
      m_restHandler(std::make_shared<restadapter::CRestHandler>(softphoneName, restSoftphoneId, *this, m_logger)),
      m_listener(std::make_shared<restadapter::CRESTCallControlListener>(m_restHandler, m_hubListener, m_logger)),
      m_name(softphoneName),
      m_productInfo(std::move(productInfo)),
      m_reports({[this](loghub::LogTypes type, const char* method, int line, const std::string& text) {
                   // The callbacks capture this and look things up on each report, so m_reports
                   // follows logins and logouts without being told, and must not be used beyond
                   // the adapter's life.
                   log(type, method, line, text);
                 },
                 [this] { return handler(); }, [this] { return m_restHandler->IsSoftphoneMuted(); },
                 [this](const std::string& id) { m_listener->SetIncomingCallID(id); },
                 [this](const std::string& id) { m_listener->SetCurrentCallID(id); },
                 [this](const std::string& id) { m_listener->ClearIncomingCallID(id); }}) {
  INFO("Construct CRESTSoftPhone");
  // The name is known from the start. Brand and version reach the listener later, when the
  // softphone connects.
  m_listener->SetSoftphoneName(m_name);
}

CRESTSoftPhone::~CRESTSoftPhone() {
  INFO("Destruct CRESTSoftPhone");
  // The core's event sink holds the listener, and the listener keeps a copy of the sink
  // after a logout: the adapter's end breaks that ring.
  m_listener->SetSoftphoneEventHandler(nullptr);
  // The sink is let go before the interface that supplied it, in the same order as at a logout.
  m_eventHandler.reset();
  m_callControl.reset();
}

void CRESTSoftPhone::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

// Hands out a shared copy, so an event can be sent without the lock while another thread logs out.
// Empty when there is no core instance.
CRESTSoftPhone::EventHandler CRESTSoftPhone::handler() const {
  std::lock_guard lock(m_mutex);
  return m_eventHandler;
}

void CRESTSoftPhone::SetPreferredSPStatus(bool preferred) {
  m_preferred = preferred;
  // The listener needs its own copy, since its OffHook and Redial ignore the headset when the
  // softphone is not preferred.
  m_listener->SetPreferredStatus(preferred);
}

void CRESTSoftPhone::NotifyDeviceState(const std::string&, const std::string&) {}

std::string CRESTSoftPhone::GetSoftphoneName() { return m_name; }

// The name under which the core knows this softphone, set at the first connection. Until then it
// is the adapter's own name; a logout does not reset it.
std::string CRESTSoftPhone::GetCallControlName() {
  std::lock_guard lock(m_mutex);
  return m_callControlName.empty() ? m_name : m_callControlName;
}

std::shared_ptr<restadapter::CRestHandler> CRESTSoftPhone::GetRestHandler() const { return m_restHandler; }

restadapter::CRESTCallControlListener& CRESTSoftPhone::Listener() const { return *m_listener; }

// Drops the core's interface and event handler. With no interface there is nothing to do, so a
// second call does no harm.
void CRESTSoftPhone::DestroyCallControlInterface() {
  INFO("Delete call control interface instance");
  // Declared outside the locked block so that the interface is destroyed after m_mutex is
  // released. Its destructor may call into the listener or this adapter, which could otherwise
  // wait on the lock held here.
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> gone;
  {
    std::lock_guard lock(m_mutex);
    m_eventHandler.reset();
    gone = std::move(m_callControl);
  }
}

// Accepted without any effect. The core's instance is made when the connection is reported, in
// RESTSoftPhoneConnectionChanged.
WCW::WCWErrorCodes CRESTSoftPhone::RESTSoftPhoneLogin(const std::string&, const std::string&, bool, bool, bool,
                                                      std::string&) {
  return WCW::WCW_SUCCESS;
}

// Accepted likewise; the logout and the teardown belong to the report of a lost connection.
WCW::WCWErrorCodes CRESTSoftPhone::RESTSoftPhoneTerminated(bool, std::string&) { return WCW::WCW_SUCCESS; }

// Starts and ends the core's side of the softphone. The first connected report creates the
// interface and logs in; a repeated one keeps the interface and sends the login event again. A
// disconnected report logs out and destroys it.
WCW::WCWErrorCodes CRESTSoftPhone::RESTSoftPhoneConnectionChanged(bool connected, std::string&) {
  if (connected) {
    bool create = false;
    {
      std::lock_guard lock(m_mutex);
      // The lock covers just the look at the pointer. Creating the instance takes place without
      // it, as the core receives the listener there and may call it at once.
      create = !m_callControl;
    }
    if (create) {
      INFO("Create call control interface instance");
      talv::callcontrol::sdk::SoftphoneInfoSt info;
      info.name = m_restHandler->GetSoftphoneID();
      auto created = talv::callcontrol::sdk::CreateCallControlInstance(info, m_listener, m_coreLogger, false);
      // If no instance was created the handler stays empty, the login event below is skipped, and
      // the next connected report tries again.
      EventHandler events = created ? created->GetSoftphoneEventHandler() : nullptr;
      std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> replaced;
      {
        std::lock_guard lock(m_mutex);
        // Another thread may have stored an instance since the check above. It is moved into
        // `replaced`, which is declared outside the block, and so is destroyed after the lock is
        // released.
        replaced = std::move(m_callControl);
        m_callControl = std::move(created);
        m_eventHandler = events;
        m_callControlName = info.name;
        m_brand = m_restHandler->GetSoftphoneBrandName();
        m_version = m_restHandler->GetSoftphoneVersion();
      }
      // The listener gets brand, version and handler before the login event, because the core may
      // answer that event with LoginStatusChanged, which passes them to the hub, or with call
      // requests that need the handler.
      m_listener->SetSoftphoneBrand(m_restHandler->GetSoftphoneBrandName());
      m_listener->SetSoftphoneVersion(m_restHandler->GetSoftphoneVersion());
      m_listener->SetSoftphoneEventHandler(events);
    }
    INFO("Send login event to talv");
    if (const auto events = handler()) events->SoftphoneLoggedIn();
  } else {
    INFO("Send logout event to talv");
    // The logout has to come before the teardown, which drops the handler the event is sent
    // through.
    if (const auto events = handler()) events->SoftphoneLoggedOut();
    DestroyCallControlInterface();
  }
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRESTSoftPhone::CallCreated(int direction, const std::string& callId, std::string& err) {
  return m_reports.CallCreated(direction, callId, err);
}

WCW::WCWErrorCodes CRESTSoftPhone::CallAccepted(const std::string& callId, int, std::string& err) {
  return m_reports.CallAccepted(callId, err);
}

// The softphone turned a call down; for the core that is an ended call. An empty id sets err and
// changes nothing else.
WCW::WCWErrorCodes CRESTSoftPhone::CallRejected(const std::string& callId, std::string& err) {
  INFO("CallRejected:" + callId);
  if (callId.empty()) {
    err = "Invalid Call Rejected message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("Send SendEndCallEvent to talv");
  // Both clears compare ids first, so another call that is current or ringing keeps its place.
  // They run whether or not there is a core to tell.
  m_listener->ClearCurrentCallID(callId);
  if (const auto events = handler()) events->CallEnded(callId);
  m_listener->ClearIncomingCallID(callId);
  return WCW::WCW_SUCCESS;
}

// Reports the hold and then forgets the call as the current one. The listener's mute flag is not
// touched.
WCW::WCWErrorCodes CRESTSoftPhone::CallHeld(const std::string& callId, std::string& err) {
  INFO("CallHeld:" + callId);
  if (callId.empty()) {
    err = "Invalid Call Held message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("Send SendHoldCallEvent to talv");
  if (const auto events = handler()) events->CallHeld(callId);
  m_listener->ClearCurrentCallID(callId);
  return WCW::WCW_SUCCESS;
}

// Makes the call current before the core hears of it, so that the listener already agrees when the
// core reacts to CallActive.
WCW::WCWErrorCodes CRESTSoftPhone::CallResumed(const std::string& callId, std::string& err) {
  if (callId.empty()) {
    err = "Invalid Call Resumed message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("Send SendActiveCallEvent to talv");
  m_listener->SetCurrentCallID(callId);
  if (const auto events = handler()) {
    events->CallActive(callId);
    // Just a muted softphone is reported, and after CallActive, so that the mute applies to the
    // resumed call. When it is not muted no mute event is sent.
    if (m_restHandler->IsSoftphoneMuted()) events->MuteStatusChanged(true);
  }
  return WCW::WCW_SUCCESS;
}

// Clears the ids as CallRejected does: the current one before the event, the incoming one after
// it.
WCW::WCWErrorCodes CRESTSoftPhone::CallEnded(const std::string& callId, std::string& err) {
  INFO("CallEnded:" + callId);
  if (callId.empty()) {
    err = "Invalid Call Ended message. The CallID is invalid or there is no CallID in the message.";
    return WCW::WCW_INVALID_CALL_ID;
  }
  INFO("SendEndCallEvent to talv");
  m_listener->ClearCurrentCallID(callId);
  if (const auto events = handler()) events->CallEnded(callId);
  m_listener->ClearIncomingCallID(callId);
  return WCW::WCW_SUCCESS;
}

// The core has no separate event for a failure here: it hears CallEnded, and the call stops being
// current.
WCW::WCWErrorCodes CRESTSoftPhone::CallFailed(const std::string& callId, std::string&) {
  INFO("CallFailed");
  INFO("SendEndCallEvent to talv" + callId);
  m_listener->ClearCurrentCallID(callId);
  if (const auto events = handler()) events->CallEnded(callId);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRESTSoftPhone::DNDCallAccepted(const std::string& callId, bool, std::string&) {
  return m_reports.DNDCallAccepted(callId);
}

// The listener stores the flag and sends MuteStatusChanged itself. Sending the event here as well
// would give it to the core twice.
WCW::WCWErrorCodes CRESTSoftPhone::CallMuted(bool muted, std::string&) {
  INFO(std::string("SendMuteStatus to talv: ") + flag(muted));
  m_listener->SetMuteState(muted);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRESTSoftPhone::ConfCallCreated(const std::string& confId, std::string& err) {
  return m_reports.ConfCallCreated(confId, err);
}

WCW::WCWErrorCodes CRESTSoftPhone::ConfCallEnded(const std::string& confId, std::string& err) {
  return m_reports.ConfCallEnded(confId, err);
}

WCW::WCWErrorCodes CRESTSoftPhone::ConfCallOnHold(const std::string& confId, std::string& err) {
  return m_reports.ConfCallOnHold(confId, err);
}

WCW::WCWErrorCodes CRESTSoftPhone::ConfCallResumed(const std::string& confId, std::string& err) {
  return m_reports.ConfCallResumed(confId, err);
}

WCW::WCWErrorCodes CRESTSoftPhone::OffHookResponse(int responseId, std::string&) {
  return m_reports.OffHookResponse(responseId);
}

WCW::WCWErrorCodes CRESTSoftPhone::EnableLogging(const std::string& logFileName, std::string&) {
  return m_reports.EnableLogging(logFileName);
}

WCW::WCWErrorCodes CRESTSoftPhone::DisableLogging(std::string&) { return m_reports.DisableLogging(); }

// Translates the path named by the softphone into the instance id that the core uses. A listed
// headset "A" is reported as true with "A"; an empty or unknown path is reported as false with an
// empty id. The status number goes to the log alone.
WCW::WCWErrorCodes CRESTSoftPhone::ActiveDeviceChanged(int headsetStatus, const std::string& headsetPath,
                                                       std::string&) {
  INFO("ActiveDeviceChanged: " + headsetPath + " kiHeadsetStatus: " + std::to_string(headsetStatus));
  const std::string instanceId = headsetPath.empty() ? std::string() : m_listener->FindHeadsetIdByPath(headsetPath);
  INFO("SendActiveDeviceChanged to talv: " + instanceId);
  if (const auto events = handler()) events->ActiveDeviceChanged(!instanceId.empty(), instanceId);
  m_listener->SetActiveDevicePath(headsetPath);
  // From here on the listener's OffHook sends no off-hook message for this headset, as it is the
  // active one already. An empty id lifts that exception.
  m_listener->SetActiveDeviceID(instanceId);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRESTSoftPhone::RedialLastUserResponse(int responseId, const char* callerName, std::string&) {
  return m_reports.RedialLastUserResponse(responseId, callerName);
}

// The presence text goes to the core as it came; the first argument is not used.
WCW::WCWErrorCodes CRESTSoftPhone::SetPresenceRequest(const std::string&, const std::string& presence) {
  INFO("Set Presence Status");
  if (const auto events = handler()) events->PresenceChanged(presence);
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRESTSoftPhone::SetIMNotification() { return m_reports.SetIMNotification(); }

WCW::WCWErrorCodes CRESTSoftPhone::SetPresentingStatus(bool presenting) {
  return m_reports.SetPresentingStatus(presenting);
}

WCW::WCWErrorCodes CRESTSoftPhone::SetDNDStatus(bool doNotDisturb) { return m_reports.SetDNDStatus(doNotDisturb); }

// Answers with the product details from the adapter's source, or with WCW_SYSINFO_UNAVAILABLE when
// they cannot be had.
WCW::WCWErrorCodes CRESTSoftPhone::GetSystemInformation(std::string& productName, std::string& productVersion,
                                                        std::string& fileVersion) {
  INFO("GetSystemInformation");
  // Works on copies and assigns them after success, so the caller's three texts change together or
  // not at all.
  std::string name = productName, version = productVersion, file = fileVersion;
  if (!websoftphonebridge::GetProductNameVersionAndFileVersion(m_productInfo, name, version, file))
    return WCW::WCW_SYSINFO_UNAVAILABLE;
  productName = name;
  productVersion = version;
  fileVersion = file;
  return WCW::WCW_SUCCESS;
}

}  // namespace talv_sdk::restsfadapter
