#pragma once
// Cisco Jabber's presence, read from its icon in the notification area about once a
// second and reported to the core's event handler as presence and presenting events.
// One finder serves one login: SetLoginState(true) reports the last presence and
// starts the worker, SetLoginState(false) stops and joins it for good. Called by the
// adapter on its receive thread; reports after the first come from the worker.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogHub/ILogHub.h"
#include "platform/talvsdk/CallControl.h"
#include "platform/trayicons/tray_icons.h"

namespace talv_sdk::cj_presence_finder {

class IPresenceFromTrayIcon {
 public:
  virtual ~IPresenceFromTrayIcon() = default;
  virtual std::string GetPresenceFromTrayIcon() = 0;
};

// The reader of the icon text from `icons`, with the language-state map from the SDK's
// state-translation file. The map is filled in the constructor and only read after.
class CPresenceFromTrayIcon : public IPresenceFromTrayIcon {
 public:
  CPresenceFromTrayIcon(std::shared_ptr<loghub::ILogHub> logger,
                        std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> icons =
                            ulvor::platform::trayicons::MakeStatusNotifierSource());
  // The state name the map gives for the presence text on Cisco Jabber's icon, or "".
  std::string GetPresenceFromTrayIcon() override;

  static std::string GetLanguageStateFilePath();
  // The presence text of an icon text whose first line is "Cisco Jabber", or "".
  static std::string ExtractPresenceFromTooltip(const std::vector<char>& text, int length);
  // An icon text as the reader sees it: at most the first 1039 bytes of its UTF-16,
  // converted to UTF-8 in a zero-padded buffer.
  static std::vector<char> ConvertIconText(const std::u16string& text, int& length);
  const std::map<std::string, std::string>& LanguageStates() const { return m_languageStates; }

 private:
  void ReadSoftphoneStatesFromXmlforCJ(const std::string& path);
  std::string fromArea(const std::vector<std::u16string>& texts);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  const std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> m_icons;
  std::map<std::string, std::string> m_languageStates;
};

class ICJPresenceFinder {
 public:
  virtual ~ICJPresenceFinder() = default;
  virtual void SetLoginState(bool loggedIn) = 0;
};

class CJPresenceFinder : public ICJPresenceFinder {
 public:
  // The icons are read from `icons`.
  CJPresenceFinder(std::shared_ptr<loghub::ILogHub> logger,
                   std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> eventHandler,
                   std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> icons =
                       ulvor::platform::trayicons::MakeStatusNotifierSource());
  ~CJPresenceFinder() override;
  CJPresenceFinder(const CJPresenceFinder&) = delete;
  CJPresenceFinder& operator=(const CJPresenceFinder&) = delete;

  void SetLoginState(bool loggedIn) override;

 private:
  void PresenceFinderThread();
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_eventHandler;
  bool m_stop = false;
  std::thread m_worker;
  std::mutex m_lock;
  std::condition_variable m_wakeUp;
  std::string m_lastPresence = "Available";
  std::shared_ptr<IPresenceFromTrayIcon> m_trayReader;
};

}  // namespace talv_sdk::cj_presence_finder
