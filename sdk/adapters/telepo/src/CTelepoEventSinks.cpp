#include "TelepoBridge/CTelepoEventSinks.h"

namespace talv_sdk::telepobridge {
namespace {

void write(const std::shared_ptr<loghub::ILogHub>& logger, loghub::LogTypes type, const char* cls, const char* method,
           int line, const std::string& text) {
  if (logger) logger->writeLog(type, std::string("talv_sdk::telepobridge::") + cls + "::" + method, line, text);
}

}  // namespace

CEngineEvents::CEngineEvents(std::shared_ptr<loghub::ILogHub> logger, std::shared_ptr<mitel::MitelClient> client,
                             ITelepoSoftPhoneEvents* softphoneEvents)
    : m_logger(std::move(logger)), m_softphoneEvents(softphoneEvents), m_client(std::move(client)) {
  log("CEngineEvents", __LINE__, "Start");
  if (m_client && m_client->isSignedIn()) {
    log("CEngineEvents", __LINE__, "SoftPhone is running already");
    m_softphoneEvents->RequestLoginEvent();
    log("CEngineEvents", __LINE__, "Sent Softphone login event");
  }
  log("CEngineEvents", __LINE__, "End");
}

void CEngineEvents::log(const char* method, int line, const std::string& text) const {
  write(m_logger, loghub::LOG_INFO, "CEngineEvents", method, line, text);
}

void CEngineEvents::onSigningInFailed(const std::string& reason) {
  log("onSigningInFailed", __LINE__, "Reason for SignIn Fail " + reason);
}

void CEngineEvents::onSignedIn() {
  log("onSignedIn", __LINE__, "Sent Softphone login event");
  m_softphoneEvents->RequestLoginEvent();
  log("onSignedIn", __LINE__, "End");
}

void CEngineEvents::onSignedOut(const std::string&) {
  log("onSignedOut", __LINE__, "Start");
  m_softphoneEvents->RequestLogoutEvent();
  log("onSignedOut", __LINE__, "End");
}

CCallStateEvents::CCallStateEvents(std::shared_ptr<loghub::ILogHub> logger, std::shared_ptr<mitel::MitelClient> client,
                                   ITelepoSoftPhoneEvents* softphoneEvents)
    : m_logger(std::move(logger)), m_softphoneEvents(softphoneEvents), m_client(std::move(client)) {}

void CCallStateEvents::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  write(m_logger, type, "CCallStateEvents", method, line, text);
}

void CCallStateEvents::onCalling(const std::string& callId) {
  log("onCalling", __LINE__, "Start");
  // The remote party is only the redial number: a failed query still reports the call.
  try {
    const auto service = m_client ? m_client->callService() : nullptr;
    const std::string party = service ? service->getRemotePartyId(callId) : std::string();
    if (!party.empty()) m_softphoneEvents->SetRedialNumber(party);
  } catch (const std::exception& e) {
    log("onCalling", __LINE__, std::string("Exception : ") + e.what(), loghub::LOG_ERROR);
  }
  m_softphoneEvents->ProcessOutgoingCallEvent(callId);
  log("onCalling", __LINE__, "End");
}

void CCallStateEvents::onRinging(const std::string& callId) {
  log("onRinging", __LINE__, "Start");
  m_softphoneEvents->ProcessIncomingCallEvent(callId);
  log("onRinging", __LINE__, "End");
}

void CCallStateEvents::onConnected(const std::string& callId) {
  log("onConnected", __LINE__, "Start");
  m_softphoneEvents->ProcessAcceptCallEvent(callId);
  log("onConnected", __LINE__, "End");
}

void CCallStateEvents::onHolding(const std::string& callId) {
  log("onHolding", __LINE__, "Start");
  m_softphoneEvents->ProcessHoldActiveCallEvent(callId);
  log("onHolding", __LINE__, "End");
}

void CCallStateEvents::onResuming(const std::string& callId) {
  log("onResuming", __LINE__, "Start");
  m_softphoneEvents->ProcessResumeHeldCallEvent(callId);
  log("onResuming", __LINE__, "End");
}

void CCallStateEvents::onTerminated(const std::string& callId) {
  log("onTerminated", __LINE__, "Start");
  m_softphoneEvents->ProcessEndCallEvent(callId);
  log("onTerminated", __LINE__, "End");
}

void CCallStateEvents::onSystemMicMuteChanged(bool muted) {
  log("onSystemMicMuteChanged", __LINE__, "Start");
  m_softphoneEvents->ProcessMuteEvent(muted);
  log("onSystemMicMuteChanged", __LINE__, "End");
}

// A call's creation and end only reach the log: its states come through the call-state sink.
CCallLifecycleEvents::CCallLifecycleEvents(std::shared_ptr<loghub::ILogHub> logger, ITelepoSoftPhoneEvents*)
    : m_logger(std::move(logger)) {}

void CCallLifecycleEvents::log(const char* method, int line, const std::string& text) const {
  write(m_logger, loghub::LOG_INFO, "CCallLifecycleEvents", method, line, text);
}

void CCallLifecycleEvents::onCallCreated(const std::string&) {
  log("onCallCreated", __LINE__, "Start");
  log("onCallCreated", __LINE__, "End");
}

void CCallLifecycleEvents::onCallTerminated(const std::string&) {
  log("onCallTerminated", __LINE__, "Start");
  log("onCallTerminated", __LINE__, "End");
}

}  // namespace talv_sdk::telepobridge
