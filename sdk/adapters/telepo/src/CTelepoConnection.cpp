#include "TelepoBridge/CTelepoConnection.h"

#include <chrono>
#include <future>
#include <system_error>

#include "TelepoBridge/CTelepoEventSinks.h"
#include "TelepoBridge/TelepoSettings.h"
#include "platform/winmsg/winmsg.h"

namespace talv_sdk::telepobridge {
namespace {

namespace wm = ulvor::platform::winmsg;

constexpr const char* kConnectionClass = "talv_sdk::telepobridge::CTelepoConnection::";
constexpr const char* kManagerClass = "talv_sdk::telepobridge::CConnectionManager::";
// The event-listener thread's pause after each message.
constexpr auto kListenPause = std::chrono::milliseconds(100);

}  // namespace

// ---------------------------------------------------------------------------------------

CConnectionManager::CConnectionManager(std::shared_ptr<loghub::ILogHub> logger,
                                       ITelepoSoftPhoneEvents* softphoneEvents)
    : m_logger(std::move(logger)), m_softphoneEvents(softphoneEvents) {}

void CConnectionManager::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kManagerClass) + method, line, text);
}

std::shared_ptr<mitel::MitelClient> CConnectionManager::ConnectedClient(
    const std::shared_ptr<TelepoServiceState>& state) {
  if (!state) return nullptr;
  std::lock_guard lock(state->mutex);
  return state->serviceId != 0 ? state->client : nullptr;
}

bool CConnectionManager::shouldConnect(std::uint32_t serviceId, const std::string&) {
  log("shouldConnect", __LINE__, "Start");
  std::uint32_t held = 0;
  {
    std::lock_guard lock(m_state->mutex);
    held = m_state->serviceId;
    if (held == 0) m_state->serviceId = serviceId;
  }
  if (held != 0) {
    log("shouldConnect", __LINE__, "Unable to connect: Service Id is not Zero");
    log("shouldConnect", __LINE__, "End");
    return false;
  }
  log("shouldConnect", __LINE__,
      "Received Service ID: " + std::to_string(serviceId) + " and Old service ID: " + std::to_string(held));
  log("shouldConnect", __LINE__, "Service Id created: " + std::to_string(serviceId));
  return true;
}

void CConnectionManager::onConnected(std::uint32_t serviceId, const std::shared_ptr<mitel::MitelClient>& client) {
  log("onConnected", __LINE__, "Start");
  bool held = false;
  {
    std::lock_guard lock(m_state->mutex);
    held = serviceId == m_state->serviceId;
  }
  if (held && client) {
    m_softphoneEvents->RequestLoginEvent();
    {
      std::lock_guard lock(m_state->mutex);
      m_state->client = client;
    }
    client->registerCallStateEventsListener(std::make_unique<CCallStateEvents>(m_logger, client, m_softphoneEvents));
    client->registerCallLifecycleEventsListener(std::make_unique<CCallLifecycleEvents>(m_logger, m_softphoneEvents));
    client->registerEngineEventsListener(std::make_unique<CEngineEvents>(m_logger, client, m_softphoneEvents));
  }
  log("onConnected", __LINE__, "End");
}

void CConnectionManager::onConnectionError(std::uint32_t serviceId, const std::string& error) {
  log("onConnectionError", __LINE__, "Error: " + error + " Service id: " + std::to_string(serviceId));
}

void CConnectionManager::onDisconnecting(std::uint32_t serviceId) {
  log("onDisconnecting", __LINE__, "Start");
  bool held = false;
  {
    std::lock_guard lock(m_state->mutex);
    held = serviceId == m_state->serviceId;
  }
  if (held) {
    m_softphoneEvents->RequestLogoutEvent();
    std::shared_ptr<mitel::MitelClient> gone;
    std::lock_guard lock(m_state->mutex);
    m_state->serviceId = 0;
    gone.swap(m_state->client);
  }
  log("onDisconnecting", __LINE__, "End");
}

// ---------------------------------------------------------------------------------------

CTelepoConnection::CTelepoConnection(std::shared_ptr<loghub::ILogHub> logger, ITelepoSoftPhoneEvents* softphoneEvents,
                                     EngineFactory engineFactory)
    : m_logger(std::move(logger)), m_softphoneEvents(softphoneEvents), m_engineFactory(std::move(engineFactory)) {
  log("CTelepoConnection", __LINE__, "Created Telepo Connection");
  std::promise<std::uint32_t> threadId;
  auto known = threadId.get_future();
  m_thread = std::thread([this, &threadId] {
    threadId.set_value(wm::GetCurrentThreadId());
    InitializeTelepoEventListener();
  });
  // Known before anyone can ask the thread to stop.
  m_threadId = known.get();
}

CTelepoConnection::~CTelepoConnection() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) StopTelepoEventListener();
  if (m_thread.joinable()) m_thread.detach();
}

void CTelepoConnection::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kConnectionClass) + method, line, text);
}

void CTelepoConnection::InitializeTelepoEventListener() {
  log("InitializeTelepoEventListener", __LINE__, "Start");
  try {
    auto engine = m_engineFactory ? m_engineFactory() : nullptr;
    if (engine) {
      auto* manager = new CConnectionManager(m_logger, m_softphoneEvents);
      {
        std::lock_guard lock(m_mutex);
        m_managerState = manager->State();
      }
      engine->setEventsListener(manager);
      const auto settings = GetTelepoEngineSettings();
      engine->start(static_cast<mitel::remoting::ClientType>(kEngineClientType), settings.apiKey, settings.vendorId,
                    kEngineVendorName, kEngineClientId, kEngineClientName);
      log("InitializeTelepoEventListener", __LINE__, "Telepo Event Listener in Waiting mode");
      while (m_keepListening) {
        wm::MSG message;
        if (wm::GetMessage(&message, wm::kNoWindow, 0, 0) != 0) {
          wm::TranslateMessage(message);
          wm::DispatchMessage(message);
        }
        std::this_thread::sleep_for(kListenPause);
      }
      {
        std::lock_guard lock(m_mutex);
        m_managerState.reset();
      }
      engine->setEventsListener(nullptr);
      engine->stop();
    }
    engine.reset();
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(m_mutex);
      m_managerState.reset();
    }
    log("InitializeTelepoEventListener", __LINE__, std::string("Exception : ") + e.what());
  }
  log("InitializeTelepoEventListener", __LINE__, "End");
}

void CTelepoConnection::StopTelepoEventListener() {
  m_keepListening = false;
  wm::PostThreadMessage(m_threadId, wm::WM_QUIT, 0, 0);
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    m_thread.join();
  }
}

bool CTelepoConnection::remote(const char* method, int line,
                               const std::function<void(mitel::CallService&)>& call) {
  std::shared_ptr<TelepoServiceState> state;
  {
    std::lock_guard lock(m_mutex);
    state = m_managerState;
  }
  const auto client = CConnectionManager::ConnectedClient(state);
  if (!client) return false;
  try {
    const auto service = client->callService();
    if (!service) return false;
    call(*service);
    return true;
  } catch (const std::exception& e) {
    log(method, line, std::string("Remote call failed: ") + e.what(), loghub::LOG_ERROR);
    return false;
  }
}

void CTelepoConnection::AcceptCall(const std::string& callId) {
  log("AcceptCall", __LINE__, "Start");
  remote("AcceptCall", __LINE__, [&](mitel::CallService& s) { s.answerCall(callId); });
  log("AcceptCall", __LINE__, "End");
}

void CTelepoConnection::RejectCall(const std::string& callId) {
  log("RejectCall", __LINE__, "Start");
  remote("RejectCall", __LINE__, [&](mitel::CallService& s) { s.declineCall(callId); });
  log("RejectCall", __LINE__, "End");
}

void CTelepoConnection::EndCall(const std::string& callId) {
  log("EndCall", __LINE__, "Start");
  remote("EndCall", __LINE__, [&](mitel::CallService& s) { s.hangupCall(callId); });
  log("EndCall", __LINE__, "End");
}

void CTelepoConnection::HoldCall(const std::string& callId) {
  log("HoldCall", __LINE__, "Start");
  remote("HoldCall", __LINE__, [&](mitel::CallService& s) { s.holdCall(callId); });
  log("HoldCall", __LINE__, "End");
}

void CTelepoConnection::ResumeCall(const std::string& callId) {
  log("ResumeCall", __LINE__, "Start");
  remote("ResumeCall", __LINE__, [&](mitel::CallService& s) { s.resumeCall(callId); });
  log("ResumeCall", __LINE__, "End");
}

bool CTelepoConnection::MuteCall(bool mute) {
  log("MuteCall", __LINE__, "Start");
  remote("MuteCall", __LINE__, [&](mitel::CallService& s) { s.setSystemMicMuted(mute); });
  log("MuteCall", __LINE__, "End");
  return true;
}

bool CTelepoConnection::Redial(const std::string& number) {
  log("Redial", __LINE__, "Start");
  const bool made = remote("Redial", __LINE__, [&](mitel::CallService& s) { s.placeCall(number); });
  log("Redial", __LINE__, "End");
  return made;
}

}  // namespace talv_sdk::telepobridge
