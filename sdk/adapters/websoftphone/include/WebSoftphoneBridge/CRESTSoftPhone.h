#pragma once
// The adapter of one REST softphone: the hub's face of it, and the softphone side that
// its REST handler calls for each request (on the listener's request thread). A login
// creates the softphone's call-control object in the core, a logout deletes it; the
// core's headset requests come back on the adapter's call-control listener.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebCallWatcher/CRestHandler.h"
#include "WebCallWatcher/IRESTSFHandler.h"
#include "WebSoftphoneBridge/ProductInfo.h"
#include "WebSoftphoneBridge/internal/CWebSoftphoneReports.h"

namespace talv::callcontrol::sdk {
class ICallControlInterface;
class ISoftphoneEventHandler;
}  // namespace talv::callcontrol::sdk
namespace AdapterCommon {
class CCallControlLogger;
}
namespace talv_sdk::restadapter {
class CRESTCallControlListener;
}

namespace talv_sdk::restsfadapter {

class CRESTSoftPhone : public softphone_hub::ISPAdapterInterface, public restadapter::IRESTSFHandler {
 public:
  CRESTSoftPhone(const std::string& restSoftphoneId, const std::string& softphoneName,
                 softphone_hub::ISPAdapterListener& hubListener, std::shared_ptr<loghub::ILogHub> logger,
                 websoftphonebridge::ProductInfoSource productInfo = websoftphonebridge::ReadLibraryProductInfo);
  ~CRESTSoftPhone() override;
  CRESTSoftPhone(const CRESTSoftPhone&) = delete;
  CRESTSoftPhone& operator=(const CRESTSoftPhone&) = delete;

  void SetPreferredSPStatus(bool preferred) override;
  void NotifyDeviceState(const std::string& device, const std::string& state) override;
  std::string GetSoftphoneName() override;
  // The login's softphone name (what the UI lists) once logged in, else the REST id.
  std::string GetCallControlName() override;

  void DestroyCallControlInterface();
  std::shared_ptr<restadapter::CRestHandler> GetRestHandler() const;
  restadapter::CRESTCallControlListener& Listener() const;

  WCW::WCWErrorCodes RESTSoftPhoneLogin(const std::string& name, const std::string& icon, bool redialSupported,
                                        bool offHookSupported, bool muteSupported, std::string& err) override;
  WCW::WCWErrorCodes RESTSoftPhoneTerminated(bool terminated, std::string& err) override;
  WCW::WCWErrorCodes RESTSoftPhoneConnectionChanged(bool connected, std::string& err) override;
  WCW::WCWErrorCodes CallCreated(int direction, const std::string& callId, std::string& err) override;
  WCW::WCWErrorCodes CallRejected(const std::string& callId, std::string& err) override;
  WCW::WCWErrorCodes CallHeld(const std::string& callId, std::string& err) override;
  WCW::WCWErrorCodes CallResumed(const std::string& callId, std::string& err) override;
  WCW::WCWErrorCodes CallAccepted(const std::string& callId, int direction, std::string& err) override;
  WCW::WCWErrorCodes CallEnded(const std::string& callId, std::string& err) override;
  WCW::WCWErrorCodes CallMuted(bool muted, std::string& err) override;
  WCW::WCWErrorCodes CallFailed(const std::string& callId, std::string& err) override;
  WCW::WCWErrorCodes ConfCallCreated(const std::string& confId, std::string& err) override;
  WCW::WCWErrorCodes ConfCallEnded(const std::string& confId, std::string& err) override;
  WCW::WCWErrorCodes ConfCallOnHold(const std::string& confId, std::string& err) override;
  WCW::WCWErrorCodes ConfCallResumed(const std::string& confId, std::string& err) override;
  WCW::WCWErrorCodes OffHookResponse(int responseId, std::string& err) override;
  WCW::WCWErrorCodes EnableLogging(const std::string& logFileName, std::string& err) override;
  WCW::WCWErrorCodes DisableLogging(std::string& err) override;
  WCW::WCWErrorCodes ActiveDeviceChanged(int headsetStatus, const std::string& headsetPath,
                                         std::string& err) override;
  WCW::WCWErrorCodes RedialLastUserResponse(int responseId, const char* callerName, std::string& err) override;
  WCW::WCWErrorCodes DNDCallAccepted(const std::string& callId, bool accepted, std::string& err) override;
  WCW::WCWErrorCodes SetPresenceRequest(const std::string& softphoneId, const std::string& presence) override;
  WCW::WCWErrorCodes SetIMNotification() override;
  WCW::WCWErrorCodes SetPresentingStatus(bool presenting) override;
  WCW::WCWErrorCodes GetSystemInformation(std::string& productName, std::string& productVersion,
                                          std::string& fileVersion) override;
  WCW::WCWErrorCodes SetDNDStatus(bool doNotDisturb) override;

 private:
  using EventHandler = std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler>;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  EventHandler handler() const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  EventHandler m_eventHandler;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  softphone_hub::ISPAdapterListener& m_hubListener;
  std::shared_ptr<restadapter::CRestHandler> m_restHandler;
  std::shared_ptr<restadapter::CRESTCallControlListener> m_listener;
  std::atomic<bool> m_preferred{false};
  const std::string m_name;
  const websoftphonebridge::ProductInfoSource m_productInfo;
  std::string m_brand;
  std::string m_version;
  const websoftphonebridge::CWebSoftphoneReports m_reports;
  // Login and logout against the requests that read the event handler.
  mutable std::mutex m_mutex;
  std::string m_callControlName;  // under m_mutex
};

}  // namespace talv_sdk::restsfadapter
