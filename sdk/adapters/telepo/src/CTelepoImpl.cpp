#include "TelepoBridge/CTelepoImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "TelepoBridge/CTelepoConnection.h"

namespace talv_sdk::telepobridge {
namespace {

constexpr const char* kClass = "talv_sdk::telepobridge::CTelepoImpl::";

AdapterCommon::AdapterInstance<CTelepoImpl> g_instance;

}  // namespace

std::shared_ptr<CTelepoImpl> CTelepoImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                         const std::string& name, const std::string& version,
                                                         const std::string& brand,
                                                         std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  return g_instance.Obtain(
      [&] { return std::make_shared<CTelepoImpl>(std::move(logger), name, version, brand, std::move(finder)); });
}

std::shared_ptr<CTelepoImpl> CTelepoImpl::GetInstance() { return g_instance.Current(); }

CTelepoImpl::CTelepoImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                         const std::string& version, const std::string& brand,
                         std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_logger(std::move(logger)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_name(name),
      m_listener(std::make_shared<CTelepoCallControlListener>(static_cast<ITelepoHeadsetEvents*>(this), m_logger,
                                                              std::move(finder))) {
  log("CTelepoImpl", __LINE__, "Creating Telepo Adapter");
  const talv::callcontrol::sdk::SoftphoneInfoSt info{name, brand, version};
  // Without the core's object or its handler the adapter goes on, writing no line.
  m_callControl = talv::callcontrol::sdk::CreateCallControlInstance(info, m_listener, m_coreLogger, false);
  if (m_callControl) m_events = m_callControl->GetSoftphoneEventHandler();
  m_listener->SetSoftphoneEventHandler(m_events);
  m_listener->SetSoftphoneName(info.name);
  m_listener->SetSoftphoneBrandName(info.brand);
  m_listener->SetSoftphoneVersion(info.version);
  m_connection = std::make_shared<CTelepoConnection>(m_logger, static_cast<ITelepoSoftPhoneEvents*>(this));
  log("CTelepoImpl", __LINE__, "End");
}

CTelepoImpl::~CTelepoImpl() {
  // The connection's threads report into this object: they end first.
  if (m_connection) m_connection->StopTelepoEventListener();
  m_connection.reset();
  m_callControl.reset();
  // The core's handler holds the listener: the listener lets go of it.
  m_listener->SetSoftphoneEventHandler(nullptr);
}

void CTelepoImpl::Destroy() {
  log("Destroy", __LINE__, "delete talv call control interface");
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> callControl;
  {
    std::lock_guard lock(m_mutex);
    callControl.swap(m_callControl);
  }
  callControl.reset();
  const bool isInstance = static_cast<bool>(g_instance.Current());
  g_instance.Release([&] {
    if (isInstance) log("Destroy", __LINE__, "Destroy Called");
    std::shared_ptr<CTelepoConnection> gone;
    {
      std::lock_guard lock(m_mutex);
      gone.swap(m_connection);
    }
    if (gone) gone->StopTelepoEventListener();
    gone.reset();
    m_listener->SetSoftphoneEventHandler(nullptr);
    std::lock_guard lock(m_mutex);
    m_events.reset();
  });
}

void CTelepoImpl::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

std::shared_ptr<CTelepoConnection> CTelepoImpl::connection() const {
  std::lock_guard lock(m_mutex);
  return m_connection;
}

std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> CTelepoImpl::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

void CTelepoImpl::command(const char* method, int line, const char* text, const std::string& callId,
                          void (CTelepoConnection::*slot)(const std::string&)) {
  log(method, line, "Start");
  if (const auto c = connection(); c && !callId.empty()) {
    log(method, line, text + callId);
    ((*c).*slot)(callId);
  }
  log(method, line, "End");
}

void CTelepoImpl::AcceptCall(const std::string& callId) {
  command("AcceptCall", __LINE__, "Accept Call: ", callId, &CTelepoConnection::AcceptCall);
}
void CTelepoImpl::EndCall(const std::string& callId) {
  command("EndCall", __LINE__, "End Call: ", callId, &CTelepoConnection::EndCall);
}
void CTelepoImpl::HoldCall(const std::string& callId) {
  command("HoldCall", __LINE__, "Hold Call: ", callId, &CTelepoConnection::HoldCall);
}
void CTelepoImpl::ResumeCall(const std::string& callId) {
  command("ResumeCall", __LINE__, "Resume Call: ", callId, &CTelepoConnection::ResumeCall);
}
void CTelepoImpl::RejectCall(const std::string& callId) {
  command("RejectCall", __LINE__, "Reject Call: ", callId, &CTelepoConnection::RejectCall);
}

bool CTelepoImpl::MuteCall(bool mute) {
  log("MuteCall", __LINE__, "Start");
  bool result = false;
  if (const auto c = connection()) {
    c->MuteCall(mute);
    result = true;
  }
  log("MuteCall", __LINE__, "End");
  return result;
}

bool CTelepoImpl::Redial(const std::string&) {
  log("Redial", __LINE__, "Start");
  if (!m_preferred) {
    log("Redial", __LINE__, "Softphone not set as Preferred SP.", loghub::LOG_ERROR);
    return false;
  }
  std::string number;
  {
    std::lock_guard lock(m_mutex);
    number = m_redialNumber;
  }
  bool result = false;
  if (const auto c = connection(); c && !number.empty()) {
    c->Redial(number);
    result = true;
  }
  log("Redial", __LINE__, "End");
  return result;
}

template <class Call>
void CTelepoImpl::event(const char* method, int line, const std::string& text, const Call& call) {
  const auto handler = events();
  if (!handler) return;
  if (!text.empty()) log(method, line, text);
  call(*handler);
}

void CTelepoImpl::ProcessIncomingCallEvent(const std::string_view& callId) {
  event("ProcessIncomingCallEvent", __LINE__, "Incoming Call Event",
        [&](auto& h) { h.IncomingCall(std::string(callId)); });
}
void CTelepoImpl::ProcessOutgoingCallEvent(const std::string_view& callId) {
  event("ProcessOutgoingCallEvent", __LINE__, "Outgoing Call Event",
        [&](auto& h) { h.OutgoingCall(std::string(callId)); });
}
void CTelepoImpl::ProcessAcceptCallEvent(const std::string_view& callId) {
  event("ProcessAcceptCallEvent", __LINE__, "Call Accepted", [&](auto& h) { h.CallActive(std::string(callId)); });
}
void CTelepoImpl::ProcessEndCallEvent(const std::string_view& callId) {
  event("ProcessEndCallEvent", __LINE__, "Call Ended", [&](auto& h) { h.CallEnded(std::string(callId)); });
}
void CTelepoImpl::ProcessMuteEvent(bool muted) {
  event("ProcessMuteEvent", __LINE__, std::string("Mute Status Updated") + (muted ? "1" : "0"),
        [&](auto& h) { h.MuteStatusChanged(muted); });
}
void CTelepoImpl::RequestLoginEvent() {
  event("RequestLoginEvent", __LINE__, "", [](auto& h) { h.SoftphoneLoggedIn(); });
}
void CTelepoImpl::RequestLogoutEvent() {
  event("RequestLogoutEvent", __LINE__, "", [](auto& h) { h.SoftphoneLoggedOut(); });
}
void CTelepoImpl::ProcessHoldActiveCallEvent(const std::string_view& callId) {
  event("ProcessHoldActiveCallEvent", __LINE__, "Active Call Held", [&](auto& h) { h.CallHeld(std::string(callId)); });
}
void CTelepoImpl::ProcessResumeHeldCallEvent(const std::string_view& callId) {
  event("ProcessResumeHeldCallEvent", __LINE__, "Held Call Resumed",
        [&](auto& h) { h.CallActive(std::string(callId)); });
}

void CTelepoImpl::SetRedialNumber(const std::string_view& number) {
  std::lock_guard lock(m_mutex);
  m_redialNumber = number;
}

}  // namespace talv_sdk::telepobridge
