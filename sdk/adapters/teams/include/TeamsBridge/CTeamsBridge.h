#pragma once
// The adapter for Microsoft Teams. Teams offers no call-control interface, so the
// adapter learns everything from Teams' own log: a worker thread polls the newest log
// once a second, every new line is matched against the patterns of calls, audio-device
// changes and message notifications, and the user's presence is taken from the log and
// translated through the user's Teams language. What it finds goes to the call-control
// core through a telephony-page call-control object.
// Threads: the hub's (construction, SetLoginState, DestroyTeamsBridge, the adapter
// slots), the core's (the listener's headset list) and the worker (polls and every
// log-line handler). m_stateMutex guards the softphone state and the language table,
// m_mutex the headset list, the active name and the release of the core objects; the
// two are never held together. Owned by the hub through IMSTeamsPresence.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "TeamsBridge/CMSTeamsCallControlListener.h"
#include "TeamsBridge/IMSTeamsLogStatus.h"
#include "TeamsBridge/IMSTeamsPresence.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::teams_bridge {

class CTeamsBridge : public softphone_hub::ISPAdapterInterface, public IMSTeamsPresence {
 public:
  // Throws std::system_error when the worker cannot be started.
  CTeamsBridge(std::shared_ptr<loghub::ILogHub> logHub, const std::string& name, const std::string& version,
               const std::string& brand);
  ~CTeamsBridge() override;

  // ISPAdapterInterface: Teams is not addressed by name or device state.
  void SetPreferredSPStatus(bool) override {}
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return {}; }

  // IMSTeamsPresence
  void SetLoginState(bool loggedIn) override;
  void DestroyTeamsBridge() override;
  void AddAvailableHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;
  void RemoveAvailableHeadset(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override;

  // The log-line handlers, run in this order on every new line.
  void ProcessLogLine(std::string_view line);
  void SearchPresenceUpdate(const std::string& text, std::string& presence, bool& keepSearching) const;
  void SearchMSTeamsOnDefaultDeviceChanged(std::string_view line);
  void SearchMSTeamsIMNotifications(std::string_view line);
  void SearchMSTeamsIncomingCall(std::string_view line);
  void SearchMSTeamsOutgoingCall(std::string_view line);
  void SearchMSTeamsIncomingActiveCall(std::string_view line);
  void SearchMSTeamsOutgoingActiveCall(std::string_view line);
  void SearchMSTeamsActiveCallEnded(std::string_view line);

  // The language files of the user's Teams into m_mapLanguageStates.
  void ReadSoftphoneStatesFromXmlforMSTeam();
  void ReadXmlStatesAndFillMap(const std::string& languageCode, const std::string& path);

 private:
  void MSTeamsPresenceInit();
  void PollSoftphoneState();
  void UpdateCurrentState(const std::shared_ptr<SPStateInfo>& record, std::string state);
  void SetMSTeamsMatchingDevice();
  using CallReport = void (talv::callcontrol::sdk::ISoftphoneEventHandler::*)(const std::string&);
  // A call's first entry: a well-formed id not seen before starts the call.
  void StartCall(const std::string& id, const char* method, loghub::LogTypes invalidType, const char* label,
                 CallReport report);
  // An entry that makes a started call active.
  void ActivateCall(const std::string& id, const char* method, const char* label);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::unordered_set<std::string> m_processedCallIds;
  std::mutex m_stateMutex;
  std::atomic<bool> m_stopThread{false};
  std::shared_ptr<loghub::ILogHub> m_logHub;
  std::thread m_presenceThread;
  std::map<std::string, std::string> m_mapLanguageStates;
  std::vector<talv::callcontrol::sdk::HeadsetInfoSt> m_availableHeadsets;
  std::string m_activeHeadsetName;
  std::mutex m_mutex;
  std::condition_variable m_threadCondition;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_callControlLogger;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControlInterface;
  std::shared_ptr<CMSTeamsCallControlListener> m_callControlListener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_softphoneEventHandler;
  std::shared_ptr<IMSTeamsLogStatus> m_logStatus;
  std::once_flag m_destroyed;
};

}  // namespace talv_sdk::teams_bridge
