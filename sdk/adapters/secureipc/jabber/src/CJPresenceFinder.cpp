#include "CJPresenceFinder/CJPresenceFinder.h"

#include <chrono>
#include <system_error>

namespace talv_sdk::cj_presence_finder {
namespace {

constexpr const char* kClass = "talv_sdk::cj_presence_finder::CJPresenceFinder::";
constexpr const char* kStatusUnknown = "Status unknown";
constexpr const char* kPresenting = "Presenting";
constexpr auto kPollInterval = std::chrono::milliseconds(1000);

const std::map<std::string, std::string>& presenceTable() {
  static const std::map<std::string, std::string> table = {
      {"Available", "Available"}, {"Away", "Away"},       {"Do Not Disturb", "DoNotDisturb"},
      {"Busy", "Busy"},           {"Offline", "Offline"}, {"Presenting", "Presenting"},
  };
  return table;
}

}  // namespace

CJPresenceFinder::CJPresenceFinder(std::shared_ptr<loghub::ILogHub> logger,
                                   std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> eventHandler,
                                   std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> icons)
    : m_logger(std::move(logger)), m_eventHandler(std::move(eventHandler)) {
  log(loghub::LOG_INFO, "CJPresenceFinder", __LINE__, "CJPresenceFinder constructor");
  m_trayReader = std::make_shared<CPresenceFromTrayIcon>(m_logger, std::move(icons));
}

CJPresenceFinder::~CJPresenceFinder() {
  log(loghub::LOG_INFO, "~CJPresenceFinder", __LINE__, "CJPresenceFinder destructor");
  SetLoginState(false);
}

void CJPresenceFinder::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CJPresenceFinder::SetLoginState(bool loggedIn) {
  log(loghub::LOG_INFO, "SetLoginState", __LINE__, std::string("CJ softphone login status: ") + (loggedIn ? "1" : "0"));
  if (loggedIn) {
    if (!m_eventHandler || m_worker.joinable()) return;
    m_eventHandler->PresenceChanged(m_lastPresence);
    m_worker = std::thread([this] { PresenceFinderThread(); });
    return;
  }
  try {
    std::unique_lock lock(m_lock);
    m_stop = true;
    if (m_worker.joinable()) {
      m_wakeUp.notify_all();
      lock.unlock();
      m_worker.join();
    }
  } catch (const std::system_error& e) {
    log(loghub::LOG_INFO, "SetLoginState", __LINE__, std::string("CJ softphone  Exception : ") + e.what());
  }
}

void CJPresenceFinder::PresenceFinderThread() {
  log(loghub::LOG_INFO, "PresenceFinderThread", __LINE__, "Start of the CJ presence finder thread");
  bool stopping = false;
  while (!stopping) {
    try {
      std::unique_lock lock(m_lock);
      const std::string state = m_trayReader->GetPresenceFromTrayIcon();
      const auto it = presenceTable().find(state);
      const std::string presence = it == presenceTable().end() ? kStatusUnknown : it->second;
      if (presence != m_lastPresence && presence != kStatusUnknown) {
        m_lastPresence = presence;
        if (presence == kPresenting) {
          m_eventHandler->PresentingStatusChanged(true);
        } else {
          m_eventHandler->PresentingStatusChanged(false);
          m_eventHandler->PresenceChanged(m_lastPresence);
        }
      }
      if (m_wakeUp.wait_for(lock, kPollInterval, [this] { return m_stop; })) {
        log(loghub::LOG_INFO, "PresenceFinderThread", __LINE__,
            "CJ presence finder thread exit notification from the main thread");
      }
      stopping = m_stop;
    } catch (const std::system_error& e) {
      log(loghub::LOG_ERROR, "PresenceFinderThread", __LINE__, e.what());
      std::lock_guard lock(m_lock);
      stopping = m_stop;
    }
  }
  log(loghub::LOG_INFO, "PresenceFinderThread", __LINE__, "CJ presence finder thread conclusion");
}

}  // namespace talv_sdk::cj_presence_finder
