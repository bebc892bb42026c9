#pragma once
// The softphone reports that the REST and the websocket softphone adapters hand to the
// call-control core alike: each is logged under the adapter's class, checked where it
// names a call, and sent to the core's event handler when the softphone has one. The
// adapter gives its log, its handler, its softphone's mute state and its listener's call
// ids as the Sides; every report runs on the thread of the softphone's request.
// Builds as C++17 and C++20, without the core's headers.
#include <functional>
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "WebCallWatcher/WCWDefs.h"

namespace talv::callcontrol::sdk {
class ISoftphoneEventHandler;
}  // namespace talv::callcontrol::sdk

namespace talv_sdk::websoftphonebridge {

class CWebSoftphoneReports {
 public:
  using EventHandler = std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler>;
  using CallIdAction = std::function<void(const std::string& callId)>;

  struct Sides {
    // Logs under the adapter's class: type, method, line, text.
    std::function<void(loghub::LogTypes, const char*, int, const std::string&)> log;
    // The core's event handler, or empty before a login and after a logout.
    std::function<EventHandler()> handler;
    std::function<bool()> softphoneMuted;
    // The listener's call ids: a new incoming call, the current call, an answered call.
    CallIdAction setIncomingCall;
    CallIdAction setCurrentCall;
    CallIdAction clearIncomingCall;
  };

  explicit CWebSoftphoneReports(Sides sides) : m_sides(std::move(sides)) {}

  // `direction` is a WCW::CallDirection; other values create no call.
  WCW::WCWErrorCodes CallCreated(int direction, const std::string& callId, std::string& err) const;
  WCW::WCWErrorCodes CallAccepted(const std::string& callId, std::string& err) const;
  WCW::WCWErrorCodes DNDCallAccepted(const std::string& callId) const;
  WCW::WCWErrorCodes ConfCallCreated(const std::string& confId, std::string& err) const;
  WCW::WCWErrorCodes ConfCallEnded(const std::string& confId, std::string& err) const;
  WCW::WCWErrorCodes ConfCallOnHold(const std::string& confId, std::string& err) const;
  WCW::WCWErrorCodes ConfCallResumed(const std::string& confId, std::string& err) const;
  WCW::WCWErrorCodes OffHookResponse(int responseId) const;
  WCW::WCWErrorCodes EnableLogging(const std::string& logFileName) const;
  WCW::WCWErrorCodes DisableLogging() const;
  WCW::WCWErrorCodes RedialLastUserResponse(int responseId, const char* callerName) const;
  WCW::WCWErrorCodes SetIMNotification() const;
  WCW::WCWErrorCodes SetPresentingStatus(bool presenting) const;
  WCW::WCWErrorCodes SetDNDStatus(bool doNotDisturb) const;

 private:
  // A conference report: its method's name, then (unless the id is empty) `sent` with the
  // id, then `report` with the core's handler.
  template <class Report>
  WCW::WCWErrorCodes conference(const char* method, const std::string& confId, const char* emptyText,
                                const char* sent, std::string& err, Report report) const;

  Sides m_sides;
};

}  // namespace talv_sdk::websoftphonebridge
