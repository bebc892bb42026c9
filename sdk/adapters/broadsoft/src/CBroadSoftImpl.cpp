#include "BroadSoftBridge/CBroadSoftImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "BroadSoftBridge/CBroadSoftConnectionManager.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftImpl::";

AdapterCommon::AdapterInstance<CBroadSoftImpl> g_instance;

}  // namespace

std::shared_ptr<CBroadSoftImpl> CBroadSoftImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                               const std::string& name, const std::string& version,
                                                               const std::string& brand,
                                                               std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                                                               int retryIntervalMs) {
  return g_instance.Obtain([&] {
    return std::make_shared<CBroadSoftImpl>(std::move(logger), name, version, brand, std::move(finder),
                                            retryIntervalMs);
  });
}

void CBroadSoftImpl::Destroy() {
  log("Destroy", __LINE__, "Start Destroying Broadsoft Impl");
  g_instance.Release([this] {
    if (m_connectionManager) m_connectionManager->DestroyConnectionManager();
  });
}

CBroadSoftImpl::CBroadSoftImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                               const std::string& version, const std::string& brand,
                               std::shared_ptr<softphone_hub::IInstalledSPFinder> finder, int retryIntervalMs)
    : m_logger(std::move(logger)),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_name(name),
      m_listener(std::make_shared<CBroadSoftCallControlListener>(m_logger, name, brand,
                                                                 static_cast<IBroadSoftHSEvents*>(this),
                                                                 std::move(finder))) {
  log("CBroadSoftImpl", __LINE__, "Creating Broadsoft Adapter");
  const talv::callcontrol::sdk::SoftphoneInfoSt info{name, brand, version};
  m_listener->SetSoftphoneVersion(version);
  auto made = AdapterCommon::CreateCallControl(info, m_listener, m_coreLogger, m_logger,
                                               std::string(kClass) + "CBroadSoftImpl");
  m_callControl = std::move(made.object);
  m_events = std::move(made.events);
  m_connectionManager = std::make_shared<CBroadSoftConnectionManager>(
      m_logger, static_cast<IBroadSoftSPEvents*>(this), retryIntervalMs);
  log("CBroadSoftImpl", __LINE__, "End");
}

CBroadSoftImpl::~CBroadSoftImpl() {
  // First, while the rest of this object still stands: the manager ends its connection,
  // whose threads report into this object.
  m_connectionManager.reset();
  m_events.reset();
  m_callControl.reset();
}

void CBroadSoftImpl::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CBroadSoftImpl::RequestLogin(bool loggedIn) {
  log("RequestLogin", __LINE__, "BroadSoft adpater requesting login event");
  if (!m_events) return;
  if (loggedIn) {
    log("RequestLogin", __LINE__, "Sending login event");
    m_events->SoftphoneLoggedIn();
  } else {
    log("RequestLogin", __LINE__, "Sending logout event");
    m_events->SoftphoneLoggedOut();
  }
}

void CBroadSoftImpl::ProcessIncomingCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessIncomingCall", __LINE__, "Creating Broadsoft Incoming Call " + id);
  m_events->IncomingCall(id);
}

void CBroadSoftImpl::ProcessOutgoingCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessOutgoingCall", __LINE__, "Creating BroadSoft Outgoing Call " + id);
  m_events->OutgoingCall(id);
}

void CBroadSoftImpl::ProcessActiveCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessActiveCall", __LINE__, "Incoming/Outgoing BroadSoft Call " + id + " Accepted");
  m_events->CallActive(id);
}

void CBroadSoftImpl::ProcessEndCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessEndCall", __LINE__, "BroadSoft Active Call with Id " + id + " Ended");
  m_events->CallEnded(id);
}

void CBroadSoftImpl::ProcessHoldCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessHoldCall", __LINE__, "BroadSoft Active Call with Id " + id + " held");
  m_events->CallHeld(id);
}

void CBroadSoftImpl::ProcessResumeCall(const std::string_view& callId) {
  if (!m_events) return;
  const std::string id(callId);
  log("ProcessResumeCall", __LINE__, "BroadSoft Held Call with Id " + id + " Resumed");
  m_events->CallActive(id);
}

void CBroadSoftImpl::ProcessMuteCall(bool muted) {
  if (!m_events) return;
  log("ProcessMuteCall", __LINE__, std::string("Mute Status Updated ") + (muted ? "1" : "0"));
  m_events->MuteStatusChanged(muted);
}

void CBroadSoftImpl::AcceptBroadSoftCall(const std::string_view& callId) {
  log("AcceptBroadSoftCall", __LINE__, "Start Accept");
  if (m_connectionManager) m_connectionManager->RequestAcceptCall(callId);
}

void CBroadSoftImpl::EndBroadSoftCall(const std::string_view& callId) {
  log("EndBroadSoftCall", __LINE__, "Start End Call");
  if (m_connectionManager) m_connectionManager->RequestEndCall(callId);
}

void CBroadSoftImpl::HoldBroadSoftCall(const std::string_view& callId) {
  log("HoldBroadSoftCall", __LINE__, "Start Hold");
  if (m_connectionManager) m_connectionManager->RequestHoldCall(callId);
}

void CBroadSoftImpl::ResumeBroadSoftCall(const std::string_view& callId) {
  log("ResumeBroadSoftCall", __LINE__, "Start Resume");
  if (m_connectionManager) m_connectionManager->RequestResumeCall(callId);
}

void CBroadSoftImpl::RejectBroadSoftCall(const std::string_view& callId) {
  log("RejectBroadSoftCall", __LINE__, "Start Reject");
  if (m_connectionManager) m_connectionManager->RequestRejectCall(callId);
}

void CBroadSoftImpl::MuteBroadSoftCall(bool mute) {
  log("MuteBroadSoftCall", __LINE__, "Start Mute");
  if (m_connectionManager) m_connectionManager->RequestMute(mute);
}

void CBroadSoftImpl::RedialLastUser(const std::string_view&) {
  log("RedialLastUser", __LINE__, "Start Redial");
  if (!m_preferred) {
    log("RedialLastUser", __LINE__, "Softphone not set as Preferred SP.", loghub::LOG_ERROR);
    return;
  }
  if (m_connectionManager) m_connectionManager->RequestRedialLastUser();
  log("RedialLastUser", __LINE__, "End Redial");
}

void CBroadSoftImpl::OffhookEvent(const std::string_view& device) {
  log("OffhookEvent", __LINE__, "Offhook initiated from device : " + std::string(device));
}

}  // namespace talv_sdk::broadsoftbridge
