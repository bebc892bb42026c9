#include "TeamsBridge/CTeamsBridge.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>

#include "SdkCommon/CCommonUtilities.h"
#include "TeamsBridge/CMSTeamsLogStatus.h"
#include "TeamsBridge/TeamsLogPatterns.h"
#include "TeamsBridge/TeamsTimings.h"
#include "platform/savefile/read_file.h"

namespace talv_sdk::teams_bridge {
namespace {

using common_utils::CCommonUtilities;
namespace cc = talv::callcontrol::sdk;

constexpr const char* kClass = "talv_sdk::teams_bridge::CTeamsBridge::";
constexpr const char* kDefaultLanguage = "en-us";
constexpr const char* kLanguageSettingFile = "/Microsoft/Teams/desktop-config.json";
constexpr const char* kTranslationFile = "/StateTranslation/MSTeamStates.dat";
// Teams' desktop settings are a few KiB of JSON, the translation table one short XML entry
// a state and language: what is far larger is neither.
constexpr std::size_t kLanguageSettingLimit = 1024 * 1024;
constexpr std::size_t kTranslationFileLimit = 1024 * 1024;

namespace sf = ulvor::platform::savefile;

}  // namespace

CTeamsBridge::CTeamsBridge(std::shared_ptr<loghub::ILogHub> logHub, const std::string& name,
                           const std::string& version, const std::string& brand)
    : m_logHub(std::move(logHub)),
      m_callControlLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logHub)),
      m_callControlListener(std::make_shared<CMSTeamsCallControlListener>(this, m_logHub, name, version, brand)) {
  log(loghub::LOG_INFO, "CTeamsBridge", __LINE__, "CTeamsBridge constructor called");
  const cc::SoftphoneInfoSt info{name, brand, version};
  m_callControlInterface =
      cc::CreateTelephonyPageCallControlInterface(info, m_callControlListener, m_callControlLogger, false);
  if (!m_callControlInterface) {
    // Without a call-control object there is nobody to report to: the adapter stays inert.
    log(loghub::LOG_ERROR, "CTeamsBridge", __LINE__,
        "The call-control core gave no call-control object; the Teams adapter stays inactive");
    return;
  }
  m_softphoneEventHandler = m_callControlInterface->GetSoftphoneEventHandler();
  m_logStatus = std::make_shared<CMSTeamsLogStatus>(m_logHub);
  m_logStatus->SetPresenceCallback(
      [this](const std::string& text, std::string& presence, bool& keepSearching) {
        SearchPresenceUpdate(text, presence, keepSearching);
      });
  m_logStatus->SetLogLineCallback([this](std::string_view line) { ProcessLogLine(line); });
  m_presenceThread = std::thread(&CTeamsBridge::MSTeamsPresenceInit, this);
}

CTeamsBridge::~CTeamsBridge() {
  // An owner that never ended the adapter would otherwise leave a joinable worker.
  DestroyTeamsBridge();
}

void CTeamsBridge::MSTeamsPresenceInit() {
  std::unique_lock lock(m_mutex);
  while (!m_stopThread) {
    lock.unlock();
    try {
      PollSoftphoneState();
    } catch (const std::exception& e) {
      log(loghub::LOG_ERROR, "MSTeamsPresenceInit", __LINE__, std::string("Teams log poll failed: ") + e.what());
    }
    lock.lock();
    if (m_threadCondition.wait_for(lock, GetTeamsTimings().pollInterval, [this] { return m_stopThread.load(); })) {
      log(loghub::LOG_INFO, "MSTeamsPresenceInit", __LINE__,
          "MSTeams adapter thread exit notification from the main thread");
    }
  }
}

void CTeamsBridge::PollSoftphoneState() {
  const SoftphoneStates states = m_logStatus->GetSoftphoneStates();
  std::string text;
  if (const auto it = states.find(kTeamsSoftphoneName); it != states.end()) {
    if (!it->second->presence.empty()) text = m_logStatus->FetchSPPresenceAndCallStatesFromLogsForTeams();
    else if (!m_logStatus->IsInitialScanDone()) text = m_logStatus->FetchSPPresenceFromLogsForTeams();
    else text = m_logStatus->FetchSPPresenceAndCallStatesFromLogsForTeams();
  }
  std::lock_guard lock(m_stateMutex);
  for (const auto& [softphone, record] : states) {
    std::string state = text;
    if (!state.empty()) {
      if (const auto mapped = m_mapLanguageStates.find(state); mapped != m_mapLanguageStates.end()) {
        state = mapped->second;
      }
    }
    if (record && !state.empty() &&
        CCommonUtilities::NormalizeState(state) != CCommonUtilities::NormalizeState(record->presence)) {
      UpdateCurrentState(record, state);
    }
  }
}

void CTeamsBridge::UpdateCurrentState(const std::shared_ptr<SPStateInfo>& record, std::string state) {
  if (state.empty()) return;
  if (state == record->presence || record->loginState < 0) return;
  if (state == "Status unknown" || state == "Not signed in") {
    log(loghub::LOG_INFO, "UpdateCurrentState", __LINE__, "SP Presence State Not Set:" + state);
    return;
  }
  if (state == "Do not disturb") state = "DoNotDisturb";
  else if (state == "Appear Away" || state == "Be right back") state = "Away";
  if (!m_softphoneEventHandler) {
    log(loghub::LOG_WARN, "UpdateCurrentState", __LINE__, "SoftphoneEventHandler is null, skipping state update.");
    return;
  }
  if (state == "Presenting") {
    m_softphoneEventHandler->PresentingStatusChanged(true);
  } else {
    m_softphoneEventHandler->PresentingStatusChanged(false);
    m_softphoneEventHandler->PresenceChanged(state);
  }
  record->presence = state;
  log(loghub::LOG_INFO, "UpdateCurrentState", __LINE__, "SP Presence State :" + state);
}

void CTeamsBridge::SetLoginState(bool loggedIn) {
  const std::string value = loggedIn ? "true" : "false";
  log(loghub::LOG_INFO, "SetLoginState", __LINE__, "SetLoginState " + value + " - Started.");
  std::lock_guard lock(m_stateMutex);
  if (m_logStatus) {
    const SoftphoneStates states = m_logStatus->GetSoftphoneStates();
    if (const auto it = states.find(kTeamsSoftphoneName); it != states.end() && it->second) {
      SPStateInfo& record = *it->second;
      if (loggedIn) {
        ReadSoftphoneStatesFromXmlforMSTeam();
        if (record.loginState != 1) {
          record.loginState = 1;
          log(loghub::LOG_INFO, "SetLoginState", __LINE__,
              "Presence state changed in m_mapSPNameForPresence for MS Teams: Logged in");
          if (m_softphoneEventHandler) {
            log(loghub::LOG_INFO, "SetLoginState", __LINE__, "Sending LoginEvent to talv");
            m_softphoneEventHandler->SoftphoneLoggedIn();
          }
        }
      } else if (record.loginState == 1) {
        record.loginState = 0;
        log(loghub::LOG_INFO, "SetLoginState", __LINE__,
            "Presence state changed in m_mapSPNameForPresence for MS Teams : Logged out");
        if (m_softphoneEventHandler) {
          log(loghub::LOG_INFO, "SetLoginState", __LINE__, "Sending LogoutEvent to talv");
          m_softphoneEventHandler->SoftphoneLoggedOut();
        }
      }
    }
  }
  log(loghub::LOG_INFO, "SetLoginState", __LINE__, "SetLoginState " + value + " - Ended.");
}

void CTeamsBridge::DestroyTeamsBridge() {
  std::call_once(m_destroyed, [this] {
    log(loghub::LOG_DEBUG, "DestroyTeamsBridge", __LINE__, "Generic thread join start");
    m_stopThread = true;
    if (m_presenceThread.joinable()) {
      log(loghub::LOG_DEBUG, "DestroyTeamsBridge", __LINE__, "Thread join start");
      {
        // Taken so that the worker is either before its wait or inside it.
        std::lock_guard lock(m_mutex);
      }
      m_threadCondition.notify_all();
      m_presenceThread.join();
      log(loghub::LOG_DEBUG, "DestroyTeamsBridge", __LINE__, "Thread join end");
    }
    // No headset request reaches this object once it is ending.
    m_callControlListener->Detach();
    {
      std::lock_guard lock(m_mutex);
      if (m_softphoneEventHandler) {
        log(loghub::LOG_INFO, "DestroyTeamsBridge", __LINE__, "SendLogoutEvent to talv");
        m_softphoneEventHandler->SoftphoneLoggedOut();
        m_softphoneEventHandler.reset();
      }
      log(loghub::LOG_INFO, "DestroyTeamsBridge", __LINE__, "delete talv call control interface");
      m_callControlInterface.reset();
    }
    log(loghub::LOG_INFO, "DestroyTeamsBridge", __LINE__, "CTeamsBridge destroyed");
  });
}

void CTeamsBridge::AddAvailableHeadset(const cc::HeadsetInfoSt& headset) {
  std::lock_guard lock(m_mutex);
  const bool listed = std::any_of(m_availableHeadsets.begin(), m_availableHeadsets.end(),
                                  [&](const cc::HeadsetInfoSt& h) { return h.instanceId == headset.instanceId; });
  if (!listed) m_availableHeadsets.push_back(headset);
}

void CTeamsBridge::RemoveAvailableHeadset(const cc::HeadsetInfoSt& headset) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_availableHeadsets, [&](const cc::HeadsetInfoSt& h) { return h.instanceId == headset.instanceId; });
}

void CTeamsBridge::SetMSTeamsMatchingDevice() {
  std::lock_guard lock(m_mutex);
  if (!m_softphoneEventHandler) {
    log(loghub::LOG_WARN, "SetMSTeamsMatchingDevice", __LINE__, "SoftphoneEventHandler is null, skipping device change.");
    return;
  }
  const auto match = std::find_if(m_availableHeadsets.begin(), m_availableHeadsets.end(), [&](const cc::HeadsetInfoSt& h) {
    return h.friendlyName.find(m_activeHeadsetName) != std::string::npos;
  });
  if (match == m_availableHeadsets.end()) {
    log(loghub::LOG_INFO, "SetMSTeamsMatchingDevice", __LINE__, "Unsupported active headset");
    m_softphoneEventHandler->ActiveDeviceChanged(false, "");
  } else {
    log(loghub::LOG_INFO, "SetMSTeamsMatchingDevice", __LINE__, "headset made active :" + match->friendlyName);
    m_softphoneEventHandler->ActiveDeviceChanged(true, match->instanceId);
  }
}

void CTeamsBridge::ReadSoftphoneStatesFromXmlforMSTeam() {
  const char* appData = std::getenv("APPDATA");
  if (!appData) {
    log(loghub::LOG_ERROR, "ReadSoftphoneStatesFromXmlforMSTeam", __LINE__, "Failed to get APPDATA environment variable");
    return;
  }
  std::string languageCode = kDefaultLanguage;
  const std::string settingFile = std::string(appData) + kLanguageSettingFile;
  const auto setting = sf::readKeptFile(settingFile, kLanguageSettingLimit);
  if (setting.read()) {
    // Teams writes its settings on one line; only that line is read.
    const std::string firstLine = setting.content.substr(0, setting.content.find('\n'));
    try {
      Poco::JSON::Parser parser;
      const auto object = parser.parse(firstLine).extract<Poco::JSON::Object::Ptr>();
      if (!object) throw Poco::InvalidArgumentException("not a JSON object");
      std::string code = object->getValue<std::string>("currentWebLanguage");
      languageCode = code.empty() ? kDefaultLanguage : CCommonUtilities::toLower(code);
      log(loghub::LOG_INFO, "ReadSoftphoneStatesFromXmlforMSTeam", __LINE__, "Language Code : " + languageCode);
    } catch (const Poco::Exception& e) {
      log(loghub::LOG_ERROR, "ReadSoftphoneStatesFromXmlforMSTeam", __LINE__,
          "Failed to parse language code file: " + settingFile + " (" + e.displayText() + ")");
      languageCode = kDefaultLanguage;
    } catch (const std::exception& e) {
      log(loghub::LOG_ERROR, "ReadSoftphoneStatesFromXmlforMSTeam", __LINE__,
          "Failed to parse language code file: " + settingFile + " (" + e.what() + ")");
      languageCode = kDefaultLanguage;
    }
  } else if (setting.outcome == sf::KeptFile::Outcome::Missing) {
    log(loghub::LOG_ERROR, "ReadSoftphoneStatesFromXmlforMSTeam", __LINE__,
        "Language code file not found: " + settingFile);
  } else {
    log(loghub::LOG_ERROR, "ReadSoftphoneStatesFromXmlforMSTeam", __LINE__,
        "Language code file cannot be read: " + settingFile + " (" + setting.reason + "); the language is " +
            languageCode);
  }
  ReadXmlStatesAndFillMap(languageCode, CCommonUtilities::getSDKInstallPath() + kTranslationFile);
}

void CTeamsBridge::ReadXmlStatesAndFillMap(const std::string& languageCode, const std::string& path) {
  const auto file = sf::readKeptFile(path, kTranslationFileLimit);
  TiXmlDocument document;
  if (file.read()) document.Parse(file.content.c_str());
  if (!file.read() || document.Error()) {
    // A missing file has no cause to tell.
    const std::string cause = file.read() ? document.ErrorDesc() : file.reason;
    log(loghub::LOG_ERROR, "ReadXmlStatesAndFillMap", __LINE__,
        "XML Load Error: " + path + (cause.empty() ? "" : " (" + cause + ")"));
    return;
  }
  const TiXmlElement* root = document.RootElement();
  if (!root) {
    log(loghub::LOG_ERROR, "ReadXmlStatesAndFillMap", __LINE__, "XML root element is null");
    return;
  }
  for (const TiXmlElement* language = root->FirstChildElement(); language;
       language = language->NextSiblingElement()) {
    const char* code = language->Attribute("code");
    if (!code || std::string(language->Value()) != "Language" || languageCode != code) continue;
    int count = 0;
    language->QueryIntAttribute("count", &count);
    int visited = 0;
    for (const TiXmlElement* entry = language->FirstChildElement(); entry && visited < count;
         entry = entry->NextSiblingElement(), ++visited) {
      const char* shown = entry->Attribute("name");
      const char* logged = entry->Attribute("value");
      if (shown && logged) m_mapLanguageStates[logged] = shown;
    }
  }
}

void CTeamsBridge::ProcessLogLine(std::string_view line) {
  SearchMSTeamsOnDefaultDeviceChanged(line);
  SearchMSTeamsIMNotifications(line);
  SearchMSTeamsIncomingCall(line);
  SearchMSTeamsOutgoingCall(line);
  SearchMSTeamsIncomingActiveCall(line);
  SearchMSTeamsOutgoingActiveCall(line);
  SearchMSTeamsActiveCallEnded(line);
}

void CTeamsBridge::SearchPresenceUpdate(const std::string& text, std::string& presence, bool& keepSearching) const {
  std::string token;
  if (!FindGroups(TeamsPattern::Presence, text, &token, 1)) return;
  log(loghub::LOG_INFO, "SearchPresenceUpdate", __LINE__, "SP Presence State :" + token);
  presence = token;
  keepSearching = false;
}

void CTeamsBridge::SearchMSTeamsOnDefaultDeviceChanged(std::string_view line) {
  std::string name;
  if (!FindGroups(TeamsPattern::AudioOutputDeviceChanged, line, &name, 1)) return;
  {
    std::lock_guard lock(m_mutex);
    m_activeHeadsetName = name;
  }
  SetMSTeamsMatchingDevice();
  log(loghub::LOG_INFO, "SearchMSTeamsOnDefaultDeviceChanged", __LINE__,
      "Found audio output device change log entry. Headset Name: " + name);
}

void CTeamsBridge::SearchMSTeamsIMNotifications(std::string_view line) {
  std::string groups[3];
  if (!FindGroups(TeamsPattern::NotificationWindow, line, groups, 3)) return;
  if (groups[1] != "Notifications" || groups[2] != "SW_SHOWNOACTIVATE") return;
  log(loghub::LOG_INFO, "SearchMSTeamsIMNotifications", __LINE__,
      "Notification window shown without activation: " + groups[0]);
  if (m_softphoneEventHandler) m_softphoneEventHandler->NewIMNotification();
}

void CTeamsBridge::SearchMSTeamsIncomingCall(std::string_view line) {
  std::string id;
  if (!FindGroups(TeamsPattern::IncomingCall, line, &id, 1)) return;
  StartCall(id, "SearchMSTeamsIncomingCall", loghub::LOG_INFO, "Incoming Call ", &cc::ISoftphoneEventHandler::IncomingCall);
}

void CTeamsBridge::SearchMSTeamsOutgoingCall(std::string_view line) {
  std::string id;
  if (!FindGroups(TeamsPattern::OutgoingCall, line, &id, 1)) return;
  StartCall(id, "SearchMSTeamsOutgoingCall", loghub::LOG_WARN, "Outgoing Call ", &cc::ISoftphoneEventHandler::OutgoingCall);
}

void CTeamsBridge::StartCall(const std::string& id, const char* method, loghub::LogTypes invalidType,
                             const char* label, CallReport report) {
  if (!IsCallId(id)) {
    log(invalidType, method, __LINE__, "Invalid Call ID format: " + id);
    return;
  }
  if (!m_processedCallIds.insert(id).second) {
    log(loghub::LOG_INFO, method, __LINE__, "Duplicate Call ID ignored: " + id);
    return;
  }
  log(loghub::LOG_INFO, method, __LINE__, label + id);
  if (m_softphoneEventHandler) (m_softphoneEventHandler.get()->*report)(id);
}

void CTeamsBridge::SearchMSTeamsIncomingActiveCall(std::string_view line) {
  std::string groups[2];
  if (!FindGroups(TeamsPattern::IncomingCallAccepted, line, groups, 2)) return;
  ActivateCall(groups[1], "SearchMSTeamsIncomingActiveCall", "Active Call (Incoming) CallId: ");
}

void CTeamsBridge::SearchMSTeamsOutgoingActiveCall(std::string_view line) {
  std::string id;
  if (!FindGroups(TeamsPattern::OutgoingCallConnected, line, &id, 1)) return;
  ActivateCall(id, "SearchMSTeamsOutgoingActiveCall", "Active Call (Outgoing) CallId: ");
}

void CTeamsBridge::ActivateCall(const std::string& id, const char* method, const char* label) {
  if (!m_processedCallIds.contains(id)) {
    log(loghub::LOG_INFO, method, __LINE__, "CallId not found in processed call IDs: " + id);
    return;
  }
  log(loghub::LOG_INFO, method, __LINE__, label + id);
  if (m_softphoneEventHandler) m_softphoneEventHandler->CallActive(id);
}

void CTeamsBridge::SearchMSTeamsActiveCallEnded(std::string_view line) {
  std::string id;
  if (!FindGroups(TeamsPattern::CallEnded, line, &id, 1)) return;
  if (!m_processedCallIds.contains(id)) {
    log(loghub::LOG_INFO, "SearchMSTeamsActiveCallEnded", __LINE__, "CallId not found in processed call IDs: " + id);
    return;
  }
  log(loghub::LOG_INFO, "SearchMSTeamsActiveCallEnded", __LINE__, "End Call " + id);
  if (m_softphoneEventHandler) m_softphoneEventHandler->CallEnded(id);
  m_processedCallIds.erase(id);
}

void CTeamsBridge::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logHub) m_logHub->writeLog(type, std::string(kClass) + method, line, text);
}

}  // namespace talv_sdk::teams_bridge
