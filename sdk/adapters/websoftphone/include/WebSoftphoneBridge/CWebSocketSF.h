#pragma once
// The adapter of one websocket softphone connection: the hub's face of the softphone,
// the connection's handler (which parses the softphone's messages and sends the
// headset's), and the softphone's call control in the core (CWebSocketSFEvents.h), to
// which every softphone event goes. Made by the web softphone factory when the
// connection opens; the hub, the factory and the listener share it.
// Includes the websocket library: C++17 code only.
#include <memory>
#include <string>

#include "SoftphoneHub/ISPAdapterInterface.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/CWebSocketSFHandler.h"
#include "WebSoftphoneBridge/CWebSocketSFEvents.h"
#include "WebSoftphoneBridge/IWebSocketSF.h"

namespace talv_sdk::websocketsfadapter {

template <class Config>
class CWebSocketSF : public softphone_hub::ISPAdapterInterface,
                     public wsadapter::CWebSocketSFHandler<Config>,
                     public IWebSocketSF {
  using Handler = wsadapter::CWebSocketSFHandler<Config>;

 public:
  CWebSocketSF(wsadapter::WsServerPtr<Config> server, std::weak_ptr<void> hdl, const std::string& softphoneId,
               softphone_hub::ISPAdapterListener& hubListener, std::shared_ptr<loghub::ILogHub> logger)
      : Handler(std::move(server), std::move(hdl), softphoneId, logger),
        m_events(*this, *this, softphoneId, hubListener, std::move(logger)) {}
  ~CWebSocketSF() override = default;
  CWebSocketSF(const CWebSocketSF&) = delete;
  CWebSocketSF& operator=(const CWebSocketSF&) = delete;

  void SetPreferredSPStatus(bool preferred) override { m_events.SetPreferredSPStatus(preferred); }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_events.GetSoftphoneName(); }

  int GetNextResponseID() override { return ++this->GetResponseID(); }
  bool GetPreferredSPStatus() override { return m_events.GetPreferredSPStatus(); }

  void SendLogoutEvent() { m_events.SendLogoutEvent(); }
  void DestroyCallControlInterface() { m_events.DestroyCallControlInterface(); }
  CWebSocketSFEvents<Config>& Events() { return m_events; }

  WCW::WCWErrorCodes WSSoftPhoneRegister(const std::string& name, const std::string& icon, bool redialSupport,
                                         bool offHookSupport, bool muteSupport, std::string& response) override {
    return m_events.WSSoftPhoneRegister(name, icon, redialSupport, offHookSupport, muteSupport, response);
  }
  WCW::WCWErrorCodes WSSoftPhoneUnRegister(std::string& response) override {
    return m_events.WSSoftPhoneUnRegister(response);
  }
  WCW::WCWErrorCodes WSSoftPhoneConnectionChanged(bool loggedIn, std::string& response) override {
    return m_events.WSSoftPhoneConnectionChanged(loggedIn, response);
  }
  WCW::WCWErrorCodes CallCreated(WCW::CallDirection direction, const std::string& callId,
                                 std::string& response) override {
    return m_events.CallCreated(direction, callId, response);
  }
  WCW::WCWErrorCodes CallRejected(const std::string& callId, std::string& response) override {
    return m_events.CallRejected(callId, response);
  }
  WCW::WCWErrorCodes CallHeld(const std::string& callId, std::string& response) override {
    return m_events.CallHeld(callId, response);
  }
  WCW::WCWErrorCodes CallResumed(const std::string& callId, std::string& response) override {
    return m_events.CallResumed(callId, response);
  }
  WCW::WCWErrorCodes CallAccepted(const std::string& callId, WCW::CallDirection direction,
                                  std::string& response) override {
    return m_events.CallAccepted(callId, direction, response);
  }
  WCW::WCWErrorCodes CallEnded(const std::string& callId, std::string& response) override {
    return m_events.CallEnded(callId, response);
  }
  WCW::WCWErrorCodes CallMuted(bool muted, std::string& response) override {
    return m_events.CallMuted(muted, response);
  }
  WCW::WCWErrorCodes CallFailed(const std::string& callId, std::string& response) override {
    return m_events.CallFailed(callId, response);
  }
  WCW::WCWErrorCodes ConfCallCreated(const std::string& confId, std::string& response) override {
    return m_events.ConfCallCreated(confId, response);
  }
  WCW::WCWErrorCodes ConfCallEnded(const std::string& confId, std::string& response) override {
    return m_events.ConfCallEnded(confId, response);
  }
  WCW::WCWErrorCodes ConfCallOnHold(const std::string& confId, std::string& response) override {
    return m_events.ConfCallOnHold(confId, response);
  }
  WCW::WCWErrorCodes ConfCallResumed(const std::string& confId, std::string& response) override {
    return m_events.ConfCallResumed(confId, response);
  }
  WCW::WCWErrorCodes OffHookResponse(int responseId, std::string& response) override {
    return m_events.OffHookResponse(responseId, response);
  }
  WCW::WCWErrorCodes EnableLogging(const std::string& logFileName, std::string& response) override {
    return m_events.EnableLogging(logFileName, response);
  }
  WCW::WCWErrorCodes DisableLogging(std::string& response) override { return m_events.DisableLogging(response); }
  WCW::WCWErrorCodes ActiveDeviceChanged(int headsetStatus, const std::string& headsetPath,
                                         std::string& response) override {
    return m_events.ActiveDeviceChanged(headsetStatus, headsetPath, response);
  }
  WCW::WCWErrorCodes RedialLastUserResponse(int responseId, const char* callPlacedTo,
                                            std::string& response) override {
    return m_events.RedialLastUserResponse(responseId, callPlacedTo, response);
  }
  WCW::WCWErrorCodes DNDCallAccepted(const std::string& callId, WCW::CallDirection direction,
                                     std::string& response) override {
    return m_events.DNDCallAccepted(callId, direction, response);
  }
  WCW::WCWErrorCodes SetPresenceRequest(std::string& softphoneId, std::string& presence) override {
    return m_events.SetPresenceRequest(softphoneId, presence);
  }
  WCW::WCWErrorCodes SetIMNotification() override { return m_events.SetIMNotification(); }
  WCW::WCWErrorCodes SetPresentingStatus(bool presenting) override {
    return m_events.SetPresentingStatus(presenting);
  }
  WCW::WCWErrorCodes SetDNDStatus(bool dnd) override { return m_events.SetDNDStatus(dnd); }
  WCW::WCWErrorCodes GetSystemInformation(std::string& productName, std::string& productVersion,
                                          std::string& untouched, std::string& response) override {
    return m_events.GetSystemInformation(productName, productVersion, untouched, response);
  }

 private:
  CWebSocketSFEvents<Config> m_events;
};

}  // namespace talv_sdk::websocketsfadapter
