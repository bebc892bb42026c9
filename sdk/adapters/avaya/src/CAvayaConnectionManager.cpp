#include "AvayaBridge/CAvayaConnectionManager.h"

namespace talv_sdk::avayabridge {
namespace {

using namespace ulvor::platform::com;

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaConnectionManager::";

}  // namespace

std::optional<std::int16_t> AvayaEventValue(const DISPPARAMS* params) {
  if (!params || params->cArgs == 0 || !params->rgvarg) return std::nullopt;
  const VARIANT& first = params->rgvarg[0];
  switch (first.vt) {
    case VT_I2: return first.iVal;
    case VT_I4: return static_cast<std::int16_t>(static_cast<std::uint16_t>(first.lVal));
    case VT_UI4: return static_cast<std::int16_t>(static_cast<std::uint16_t>(first.ulVal));
    case VT_I8: return static_cast<std::int16_t>(static_cast<std::uint16_t>(first.llVal));
    default: return std::nullopt;
  }
}

CAvayaConnectionManager::CAvayaConnectionManager(std::shared_ptr<loghub::ILogHub> logger, IAvayaSPEvents* adapter)
    : m_logger(std::move(logger)), m_adapter(adapter) {
  m_connection = std::make_shared<CAvayaConnection>(m_logger, this);
}

CAvayaConnectionManager::~CAvayaConnectionManager() {
  // The worker and the sink report into this object: they end before it does.
  if (m_connection) m_connection->DestroyAvayaConnection();
}

void CAvayaConnectionManager::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CAvayaConnectionManager::send(const std::string_view& callId, int command) {
  if (m_connection) m_connection->SendAvayaData(std::string(callId), command);
}

void CAvayaConnectionManager::OnConnectionChanged(bool registered) {
  if (m_adapter) m_adapter->RequestLogin(registered);
}

void CAvayaConnectionManager::OnEventReceived(DISPPARAMS* params, DISPID id) {
  const auto value = AvayaEventValue(params);
  if (!value) {
    log("OnEventReceived", __LINE__, "Event " + std::to_string(id) + " without an integer value is ignored",
        loghub::LOG_ERROR);
    return;
  }
  if (!m_adapter) return;
  const std::string text = std::to_string(*value);
  switch (id) {
    case HeadSetInterfaceLib::kEventOutgoingCall:
      m_adapter->ProcessOutgoingCall(text);
      {
        std::lock_guard lock(m_callMutex);
        m_lastOutgoingCallId = text;
      }
      break;
    case HeadSetInterfaceLib::kEventCallActive: m_adapter->ProcessActiveCall(text); break;
    case HeadSetInterfaceLib::kEventIncomingCall: m_adapter->ProcessIncomingCall(text); break;
    case HeadSetInterfaceLib::kEventCallEnded: m_adapter->ProcessEndCall(text); break;
    case HeadSetInterfaceLib::kEventCallHeld: m_adapter->ProcessHoldCall(text); break;
    case HeadSetInterfaceLib::kEventCallResumed: m_adapter->ProcessResumeCall(text); break;
    case HeadSetInterfaceLib::kEventMuteChanged: m_adapter->ProcessMuteCall(*value != 0); break;
    default: break;
  }
}

void CAvayaConnectionManager::DestroyConnectionManager() {
  log("DestroyConnectionManager", __LINE__, "Destroying Avaya Connection");
  if (m_connection) m_connection->DestroyAvayaConnection();
}

void CAvayaConnectionManager::DetachEventSink() {
  if (m_connection) m_connection->DestroyAvayaConnection();
}

void CAvayaConnectionManager::RequestAcceptCall(const std::string_view& callId) { send(callId, kCommandAccept); }
void CAvayaConnectionManager::RequestEndCall(const std::string_view& callId) { send(callId, kCommandEnd); }
void CAvayaConnectionManager::RequestHoldCall(const std::string_view& callId) { send(callId, kCommandHold); }
void CAvayaConnectionManager::RequestResumeCall(const std::string_view& callId) { send(callId, kCommandResume); }
void CAvayaConnectionManager::RequestRejectCall(const std::string_view& callId) { send(callId, kCommandReject); }
void CAvayaConnectionManager::RequestMute(bool mute) { send("", mute ? kCommandMute : kCommandUnmute); }

void CAvayaConnectionManager::RequestRedialLastUser(const std::string_view&) {
  std::string last;
  {
    std::lock_guard lock(m_callMutex);
    last = m_lastOutgoingCallId;
  }
  send(last, kCommandRedial);
}

}  // namespace talv_sdk::avayabridge
