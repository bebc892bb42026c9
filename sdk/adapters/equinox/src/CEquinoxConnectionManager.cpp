#include "EquinoxBridge/CEquinoxConnectionManager.h"

#include "SdkCommon/CTALVTaskExecutor.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CEquinoxConnectionManager::";

}  // namespace

std::shared_ptr<CEquinoxConnectionManager> CEquinoxConnectionManager::Create(std::shared_ptr<loghub::ILogHub> logger,
                                                                             IEquinoxSPEvents* eventSink) {
  auto manager = std::make_shared<CEquinoxConnectionManager>(std::move(logger), eventSink);
  manager->m_connection->Start();
  return manager;
}

CEquinoxConnectionManager::CEquinoxConnectionManager(std::shared_ptr<loghub::ILogHub> logger,
                                                     IEquinoxSPEvents* eventSink)
    : m_logger(std::move(logger)), m_eventSink(eventSink) {
  m_connection = std::make_shared<CEquinoxConnection>(m_logger, this);
  m_jsonHelper.SetLogger(m_logger);
}

CEquinoxConnectionManager::~CEquinoxConnectionManager() {
  // The receive thread reports into this object; it ends before the members go.
  if (m_connection) m_connection->DestroyEquinoxConnection();
}

void CEquinoxConnectionManager::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

void CEquinoxConnectionManager::send(const std::string& request) {
  if (m_connection) m_connection->SendData(request);
}

void CEquinoxConnectionManager::ConnectionChanged(bool connected) {
  log("ConnectionChanged", __LINE__, std::string("Connection changed ") + (connected ? "1" : "0"));
  if (connected) send(m_jsonHelper.GetRegisterRequest());
}

void CEquinoxConnectionManager::MessageReceived(const std::string& text) {
  log("MessageReceived", __LINE__, "Message received " + text);
  EquinoxMessage message;
  if (!m_jsonHelper.GetEquinoxMessage(text, message)) {
    log("MessageReceived", __LINE__, "This message from Avaya server is not processed");
    return;
  }
  // A task that runs after the manager has gone does nothing.
  std::weak_ptr<CEquinoxConnectionManager> weak = weak_from_this();
  common_utils::CTALVTaskExecutor::AddTask([weak, message] {
    if (auto self = weak.lock()) self->HandleMessageType(message);
  });
}

void CEquinoxConnectionManager::HandleMessageType(const EquinoxMessage& message) {
  std::lock_guard lock(m_sinkMutex);
  switch (message.messageType) {
    case kMessageRegisterResponse:
      log("HandleMessageType", __LINE__, "Received Registration Response");
      if (m_eventSink) m_eventSink->RequestLogin(true);
      break;
    case kMessageDisconnect:
      log("HandleMessageType", __LINE__, "Received Disconnect ");
      if (m_eventSink) m_eventSink->RequestLogin(false);
      if (m_connection) m_connection->CloseConnection();
      break;
    case kMessageError: log("HandleMessageType", __LINE__, "Received Error : " + message.displayMessage); break;
    case kMessageCallEvents:
      log("HandleMessageType", __LINE__, "Received Call Events");
      HandleCallEvents(message);
      break;
    default: log("HandleMessageType", __LINE__, "Invalid Message Type"); break;
  }
}

void CEquinoxConnectionManager::HandleCallEvents(const EquinoxMessage& message) {
  log("HandleCallEvents", __LINE__, "Handling call events");
  if (message.messageType != kMessageCallEvents) {
    log("HandleCallEvents", __LINE__, "Not a valid call events");
    return;
  }
  if (message.remote) {
    log("HandleCallEvents", __LINE__, "ignore event when remote is set");
    return;
  }
  const std::string callId = std::to_string(message.callId);
  IEquinoxSPEvents* sink = m_eventSink;
  if (sink) {
    switch (message.callState) {
      case kCallAlerting: sink->ProcessIncomingCall(callId); break;
      case kCallEnded:
      case kCallIgnored: sink->ProcessEndCall(callId, message.muted); break;
      case kCallEstablished:
        {
          std::lock_guard lock(m_callMutex);
          m_currentCallId = callId;
        }
        sink->ProcessActiveCall(callId);
        sink->ProcessMuteCall(message.muted);
        break;
      case kCallFailed: sink->ProcessMuteCall(message.muted); break;
      case kCallHeld: sink->ProcessHoldCall(callId); break;
      case kCallRemoteAlerting:
      case kCallInitiating:
        {
          std::lock_guard lock(m_callMutex);
          m_lastRemotePartyNumber = message.remotePartyNumber;
        }
        sink->ProcessOutgoingCall(callId);
        break;
      default: break;
    }
  }
  log("HandleCallEvents", __LINE__, "End - Handle call events");
}

void CEquinoxConnectionManager::DetachEventSink() {
  std::lock_guard lock(m_sinkMutex);
  m_eventSink = nullptr;
}

void CEquinoxConnectionManager::DestroyConnectionManager() {
  log("DestroyConnectionManager", __LINE__, "Destroying Equinox Connection");
  if (m_connection) m_connection->DestroyEquinoxConnection();
}

void CEquinoxConnectionManager::RequestAcceptCall(const std::string_view& callId) {
  send(m_jsonHelper.GetAcceptRequest(callId));
}

void CEquinoxConnectionManager::RequestEndCall(const std::string_view& callId) {
  send(m_jsonHelper.GetTerminateRequest(callId));
}

void CEquinoxConnectionManager::RequestHoldCall(const std::string_view& callId) {
  send(m_jsonHelper.GetHoldRequest(callId, true));
}

void CEquinoxConnectionManager::RequestResumeCall(const std::string_view& callId) {
  send(m_jsonHelper.GetHoldRequest(callId, false));
}

void CEquinoxConnectionManager::RequestRejectCall(const std::string_view& callId) {
  send(m_jsonHelper.GetIgnoreCallRequest(callId));
}

void CEquinoxConnectionManager::RequestRedialLastUser(const std::string_view&) {
  std::string number;
  {
    std::lock_guard lock(m_callMutex);
    number = m_lastRemotePartyNumber;
  }
  send(m_jsonHelper.GetCreateRequest(number));
}

void CEquinoxConnectionManager::RequestMute(bool mute) {
  std::string callId;
  {
    std::lock_guard lock(m_callMutex);
    callId = m_currentCallId;
  }
  send(m_jsonHelper.GetMuteRequest(callId, mute));
}

}  // namespace talv_sdk::equinoxbridge
