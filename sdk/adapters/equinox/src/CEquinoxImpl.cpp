#include "EquinoxBridge/CEquinoxImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "EquinoxBridge/CEquinoxConnectionManager.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CEquinoxImpl::";

AdapterCommon::AdapterInstance<CEquinoxImpl> g_instance;

}  // namespace

std::shared_ptr<CEquinoxImpl> CEquinoxImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                           const std::string& name, const std::string& version,
                                                           const std::string& brand,
                                                           std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  return g_instance.Obtain(
      [&] { return std::make_shared<CEquinoxImpl>(std::move(logger), name, version, brand, std::move(finder)); });
}

std::shared_ptr<IEquinoxSPEvents> CEquinoxImpl::GetInstance() { return g_instance.Current(); }

void CEquinoxImpl::Destroy() {
  // Held past the lock: the release may drop the last other reference.
  const auto self = g_instance.Current();
  std::lock_guard lock(m_mutex);
  // Only the process's object ends its pipe side here; an object already released
  // (and perhaps replaced) ends it when it goes.
  if (self.get() != this) return;
  g_instance.Release([this] {
    log("Destroy", __LINE__, "Destroy Called");
    if (m_connectionManager) m_connectionManager->DestroyConnectionManager();
  });
}

CEquinoxImpl::CEquinoxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                           const std::string& version, const std::string& brand,
                           std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_logger(std::move(logger)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_name(name),
      m_listener(std::make_shared<CEquinoxCallControlListener>(m_logger, name, static_cast<IEquinoxHSEvents*>(this),
                                                               std::move(finder))) {
  log("CEquinoxImpl", __LINE__, "Creating AvayaEquinox Adapter");
  m_listener->SetSoftphoneBrandName(brand);
  m_listener->SetSoftphoneVersion(version);
  const talv::callcontrol::sdk::SoftphoneInfoSt info{name, brand, version};
  auto made = AdapterCommon::CreateCallControl(info, m_listener, m_coreLogger, m_logger,
                                               std::string(kClass) + "CEquinoxImpl");
  m_callControl = std::move(made.object);
  m_events = std::move(made.events);
  m_connectionManager = CEquinoxConnectionManager::Create(m_logger, static_cast<IEquinoxSPEvents*>(this));
  log("CEquinoxImpl", __LINE__, "End");
}

CEquinoxImpl::~CEquinoxImpl() {
  // First, while the rest of this object still stands: reports in progress end, later
  // ones find no sink, and the receive thread ends with the manager.
  if (m_connectionManager) m_connectionManager->DetachEventSink();
  m_connectionManager.reset();
  m_events.reset();
  m_callControl.reset();
}

void CEquinoxImpl::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CEquinoxImpl::RequestLogin(bool loggedIn) {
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

void CEquinoxImpl::ProcessIncomingCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessIncomingCall", __LINE__, "Creating Avaya Incoming Call " + id);
  m_events->IncomingCall(id);
}

void CEquinoxImpl::ProcessOutgoingCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessOutgoingCall", __LINE__, "Creating Avaya Outgoing Call " + id);
  m_events->OutgoingCall(id);
}

void CEquinoxImpl::ProcessActiveCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessActiveCall", __LINE__, "Incoming/Outgoing Avaya Call " + id + " Accepted");
  m_events->CallActive(id);
}

void CEquinoxImpl::ProcessEndCall(const std::string_view& callId, bool muted) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessEndCall", __LINE__, "Avaya Active Call with Id " + id + " Ended");
  if (muted) m_events->MuteStatusChanged(false);
  m_events->CallEnded(id);
}

void CEquinoxImpl::ProcessHoldCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessHoldCall", __LINE__, "Avaya Active Call with Id " + id + " held");
  m_events->CallHeld(id);
}

void CEquinoxImpl::ProcessResumeCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessResumeCall", __LINE__, "Avaya Held Call with Id " + id + " Resumed");
  m_events->CallActive(id);
}

void CEquinoxImpl::ProcessMuteCall(bool muted) {
  if (!m_events) return;
  log("ProcessMuteCall", __LINE__, std::string("Mute Status Updated ") + (muted ? "1" : "0"));
  m_events->MuteStatusChanged(muted);
}

void CEquinoxImpl::AcceptEquinoxCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestAcceptCall(callId);
}

void CEquinoxImpl::EndEquinoxCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestEndCall(callId);
}

void CEquinoxImpl::HoldEquinoxCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestHoldCall(callId);
}

void CEquinoxImpl::ResumeEquinoxCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestResumeCall(callId);
}

void CEquinoxImpl::RejectEquinoxCall(const std::string_view& callId) {
  if (m_connectionManager) m_connectionManager->RequestRejectCall(callId);
}

void CEquinoxImpl::MuteEquinoxCall(bool mute) {
  if (m_connectionManager) m_connectionManager->RequestMute(mute);
}

void CEquinoxImpl::Redial(const std::string_view&) {
  log("Redial", __LINE__, "Start Redial");
  if (!m_preferred) {
    log("Redial", __LINE__, "Softphone not set as Preferred SP.", loghub::LOG_ERROR);
    return;
  }
  if (m_connectionManager) m_connectionManager->RequestRedialLastUser("");
  log("Redial", __LINE__, "End Redial");
}

void CEquinoxImpl::Offhook(const std::string_view& device) {
  log("Offhook", __LINE__, "Offhook initiated from device : " + std::string(device));
}

}  // namespace talv_sdk::equinoxbridge
