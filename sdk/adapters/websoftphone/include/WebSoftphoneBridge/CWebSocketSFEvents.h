#pragma once
// The call-control side of one websocket softphone's adapter: the softphone's events,
// as its connection's handler parsed them, reported to the call-control core; the
// core's object for the softphone, created at login and deleted at logout, terminate
// or close; and the listener that takes the core's headset requests back to the
// connection. The adapter (CWebSocketSF.h) owns one and hands it each event.
// Names the websocket configuration only: this header builds without the websocket
// library, and the core's headers stay out of it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/IWSHSHandler.h"
#include "WebCallWatcher/WCWDefs.h"
#include "WebCallWatcher/WsConfigName.h"
#include "WebSoftphoneBridge/IWebSocketSF.h"
#include "WebSoftphoneBridge/ProductInfo.h"
#include "WebSoftphoneBridge/internal/CWebSoftphoneReports.h"

namespace talv::callcontrol::sdk {
class ICallControlInterface;
class ISoftphoneEventHandler;
}  // namespace talv::callcontrol::sdk
namespace AdapterCommon {
class CCallControlLogger;
}

namespace talv_sdk::websocketsfadapter {

template <class Config>
class CWSCallControlListener;

template <class Config>
class CWebSocketSFEvents {
 public:
  // The handler and the adapter are the owning adapter's own faces.
  CWebSocketSFEvents(wsadapter::IWSHSHandler& handler, IWebSocketSF& adapter, const std::string& softphoneId,
                     softphone_hub::ISPAdapterListener& hubListener, std::shared_ptr<loghub::ILogHub> logger,
                     websoftphonebridge::ProductInfoSource productInfo = websoftphonebridge::ReadLibraryProductInfo);
  ~CWebSocketSFEvents();
  CWebSocketSFEvents(const CWebSocketSFEvents&) = delete;
  CWebSocketSFEvents& operator=(const CWebSocketSFEvents&) = delete;

  void SetPreferredSPStatus(bool preferred) { m_preferred = preferred; }
  bool GetPreferredSPStatus() const { return m_preferred; }
  std::string GetSoftphoneName() const;

  // The connection closed: logs the softphone out of the core.
  void SendLogoutEvent();
  void DestroyCallControlInterface();
  bool HasCallControlInterface() const;
  CWSCallControlListener<Config>& Listener() const { return *m_listener; }

  WCW::WCWErrorCodes WSSoftPhoneRegister(const std::string& name, const std::string& icon, bool redialSupport,
                                         bool offHookSupport, bool muteSupport, std::string& response);
  WCW::WCWErrorCodes WSSoftPhoneUnRegister(std::string& response);
  WCW::WCWErrorCodes WSSoftPhoneConnectionChanged(bool loggedIn, std::string& response);
  WCW::WCWErrorCodes CallCreated(WCW::CallDirection direction, const std::string& callId, std::string& response);
  WCW::WCWErrorCodes CallRejected(const std::string& callId, std::string& response);
  WCW::WCWErrorCodes CallHeld(const std::string& callId, std::string& response);
  WCW::WCWErrorCodes CallResumed(const std::string& callId, std::string& response);
  WCW::WCWErrorCodes CallAccepted(const std::string& callId, WCW::CallDirection direction, std::string& response);
  WCW::WCWErrorCodes CallEnded(const std::string& callId, std::string& response);
  WCW::WCWErrorCodes CallMuted(bool muted, std::string& response);
  WCW::WCWErrorCodes CallFailed(const std::string& callId, std::string& response);
  WCW::WCWErrorCodes ConfCallCreated(const std::string& confId, std::string& response);
  WCW::WCWErrorCodes ConfCallEnded(const std::string& confId, std::string& response);
  WCW::WCWErrorCodes ConfCallOnHold(const std::string& confId, std::string& response);
  WCW::WCWErrorCodes ConfCallResumed(const std::string& confId, std::string& response);
  WCW::WCWErrorCodes OffHookResponse(int responseId, std::string& response);
  WCW::WCWErrorCodes EnableLogging(const std::string& logFileName, std::string& response);
  WCW::WCWErrorCodes DisableLogging(std::string& response);
  WCW::WCWErrorCodes ActiveDeviceChanged(int headsetStatus, const std::string& headsetPath, std::string& response);
  WCW::WCWErrorCodes RedialLastUserResponse(int responseId, const char* callPlacedTo, std::string& response);
  WCW::WCWErrorCodes DNDCallAccepted(const std::string& callId, WCW::CallDirection direction, std::string& response);
  WCW::WCWErrorCodes SetPresenceRequest(const std::string& softphoneId, const std::string& presence);
  WCW::WCWErrorCodes SetIMNotification();
  WCW::WCWErrorCodes SetPresentingStatus(bool presenting);
  WCW::WCWErrorCodes SetDNDStatus(bool dnd);
  WCW::WCWErrorCodes GetSystemInformation(std::string& productName, std::string& productVersion,
                                          std::string& untouched, std::string& response);

 private:
  using EventHandler = std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler>;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  EventHandler handler() const;

  wsadapter::IWSHSHandler& m_handler;
  std::atomic<bool> m_preferred{false};
  std::string m_name;
  std::shared_ptr<loghub::ILogHub> m_logger;
  const websoftphonebridge::ProductInfoSource m_productInfo;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  EventHandler m_eventHandler;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  std::shared_ptr<CWSCallControlListener<Config>> m_listener;
  const websoftphonebridge::CWebSoftphoneReports m_reports;
  // The name, the core's object and its event handler: written on the connection's
  // thread, read by the hub and the core.
  mutable std::mutex m_mutex;
};

extern template class CWebSocketSFEvents<talv_sdk::wsadapter::PlainConfig>;
extern template class CWebSocketSFEvents<talv_sdk::wsadapter::TlsConfig>;

}  // namespace talv_sdk::websocketsfadapter
