#include "AvayaBridge/CAvayaImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "AvayaBridge/CAvayaConnectionManager.h"

namespace talv_sdk::avayabridge {
namespace {

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaImpl::";

AdapterCommon::AdapterInstance<CAvayaImpl> g_instance;

}  // namespace

std::shared_ptr<CAvayaImpl> CAvayaImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                       const std::string& version, const std::string& brand,
                                                       std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  return g_instance.Obtain(
      [&] { return std::make_shared<CAvayaImpl>(std::move(logger), name, version, brand, std::move(finder)); });
}

std::shared_ptr<IAvayaSPEvents> CAvayaImpl::GetInstance() { return g_instance.Current(); }

void CAvayaImpl::Destroy() {
  // Held past the lock: the release may drop the last other reference.
  const auto self = g_instance.Current();
  std::lock_guard lock(m_mutex);
  // Only the process's object ends its connection here; one already released ends it
  // when it goes.
  if (self.get() != this) return;
  g_instance.Release([this] {
    log("Destroy", __LINE__, "Destroy Called");
    if (m_connectionManager) m_connectionManager->DestroyConnectionManager();
  });
}

CAvayaImpl::CAvayaImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                       const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_logger(std::move(logger)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_name(name),
      m_listener(std::make_shared<CAvayaCallControlListener>(m_logger, name, static_cast<IAvayaHSEvents*>(this),
                                                             std::move(finder))) {
  log("CAvayaImpl", __LINE__, "Creating Avaya Adapter");
  const talv::callcontrol::sdk::SoftphoneInfoSt info{name, brand, version};
  auto made = AdapterCommon::CreateCallControl(info, m_listener, m_coreLogger, m_logger,
                                               std::string(kClass) + "CAvayaImpl");
  m_callControl = std::move(made.object);
  m_events = std::move(made.events);
  m_connectionManager = std::make_shared<CAvayaConnectionManager>(m_logger, static_cast<IAvayaSPEvents*>(this));
  log("CAvayaImpl", __LINE__, "End");
}

CAvayaImpl::~CAvayaImpl() {
  // The connection's worker and sink report into this object: they end first.
  m_connectionManager.reset();
  m_events.reset();
  m_callControl.reset();
}

void CAvayaImpl::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CAvayaImpl::RequestLogin(bool loggedIn) {
  log("RequestLogin", __LINE__, "Avaya adpater requesting login event");
  if (!m_events) return;
  if (loggedIn) {
    log("RequestLogin", __LINE__, "Sending login event");
    m_events->SoftphoneLoggedIn();
  } else {
    log("RequestLogin", __LINE__, "Sending logout event");
    m_events->SoftphoneLoggedOut();
  }
}

void CAvayaImpl::ProcessIncomingCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessIncomingCall", __LINE__, "Creating Avaya Incoming Call " + id);
  m_events->IncomingCall(id);
}

void CAvayaImpl::ProcessOutgoingCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessOutgoingCall", __LINE__, "Creating Avaya Outgoing Call " + id);
  m_events->OutgoingCall(id);
}

void CAvayaImpl::ProcessActiveCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessActiveCall", __LINE__, "Incoming/Outgoing Avaya Call " + id + " Accepted");
  m_events->CallActive(id);
}

void CAvayaImpl::ProcessEndCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessEndCall", __LINE__, "Avaya Active Call with Id " + id + " Ended");
  m_events->CallEnded(id);
}

void CAvayaImpl::ProcessHoldCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessHoldCall", __LINE__, "Avaya Active Call with Id " + id + " held");
  m_events->CallHeld(id);
}

void CAvayaImpl::ProcessResumeCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessResumeCall", __LINE__, "Avaya Held Call with Id " + id + " Resumed");
  m_events->CallActive(id);
}

void CAvayaImpl::ProcessMuteCall(bool muted) {
  if (!m_events) return;
  log("ProcessMuteCall", __LINE__, std::string("Mute Status Updated ") + (muted ? "1" : "0"));
  m_events->MuteStatusChanged(muted);
}

void CAvayaImpl::AcceptAvayaCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestAcceptCall(callId);
}

void CAvayaImpl::EndAvayaCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestEndCall(callId);
}

void CAvayaImpl::HoldAvayaCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestHoldCall(callId);
}

void CAvayaImpl::ResumeAvayaCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestResumeCall(callId);
}

void CAvayaImpl::RejectAvayaCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestRejectCall(callId);
}

void CAvayaImpl::MuteAvayaCall(bool mute) {
  if (m_connectionManager) m_connectionManager->RequestMute(mute);
}

void CAvayaImpl::Redial(const std::string_view&) {
  log("Redial", __LINE__, "Start Redial");
  if (!m_preferred) {
    log("Redial", __LINE__, "Softphone not set as Preferred SP.", loghub::LOG_ERROR);
    return;
  }
  if (m_connectionManager) m_connectionManager->RequestRedialLastUser("");
  log("Redial", __LINE__, "End Redial");
}

void CAvayaImpl::Offhook(const std::string_view& device) {
  log("Offhook", __LINE__, "Offhook initiated from device : " + std::string(device));
}

}  // namespace talv_sdk::avayabridge
