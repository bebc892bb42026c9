#pragma once
// One REST softphone: the root of its route tree, the handler its API nodes hand requests
// to, and the headset side that queues events for its polls. Requests run on the SDK
// core's executor, polls on HTTP connection threads, headset sends on the adapter's
// threads: the softphone's state is guarded by one lock, never held while the adapter is
// called. Made by the web softphone adapter; `sfHandler` must outlive it.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "WebCallWatcher/CCallEvents.h"
#include "WebCallWatcher/CRestAPI.h"
#include "WebCallWatcher/IRESTHSHandler.h"
#include "WebCallWatcher/IRESTSFHandler.h"
#include "WebCallWatcher/RestMessageHandler.h"

namespace talv_sdk::restadapter {

class CRestHandler : public IRESTHSHandler, public RestMessageHandler, public CRestAPI {
 public:
  CRestHandler(std::string name, std::string id, IRESTSFHandler& sfHandler,
               std::shared_ptr<talv_sdk::loghub::ILogHub> logHub);
  ~CRestHandler() override;

  // Read by the adapter while it reports the login.
  std::string& GetSoftphoneID();
  std::string& GetSoftphoneBrandName();
  std::string& GetSoftphoneVersion();

  WCW::WCWErrorCodes HandleMessage(WCW::WCWEvents event, Poco::SharedPtr<Poco::JSON::Object> json,
                                   std::string& errorText) override;

  bool SendOffHookMessage(int unused, const std::string& headsetPath) override;
  bool SendOnHookMessage() override;
  bool SendCallAcceptEvent(const std::string& callId) override;
  bool SendCallEndEvent(const std::string& callId, bool rejected, bool conference) override;
  bool SendCallHoldEvent(const std::string& callId) override;
  bool SendCallResumeEvent(const std::string& callId) override;
  bool SendListenerClosingEvent() override;
  bool SendMuteEvent(bool mute) override;
  bool SendHeadsetConnectionMessage(const std::string& headsetName, const std::string& headsetType,
                                    const std::string& headsetPath, bool connected) override;
  bool SendAvailableHeadsetMessage(const std::string& headsetName, const std::string& headsetPath,
                                   const std::string& instanceId, const std::string& serialNumber,
                                   const std::string& productId, const std::string& vendorId,
                                   bool available) override;
  bool SendRedialMessage(int unused, const std::string& headsetPath) override;
  bool SendInCallAcceptOffHookMessage(const std::string& callId, const std::string& headsetPath) override;
  bool IsSoftphoneMuted() override;
  bool IsSoftphoneLoggedIn() const override;
  bool IsMuteSupported() const override;
  bool IsRedialSupported() const override;

  void SetMuteStatus(bool muted);
  // Queues the listener-closed event; the softphone's resource is going away.
  void ShutdownHandler() const;

  // "CallPlacedTo" of the last redial answer.
  std::string GetRedialTarget() const;

 private:
  using Json = Poco::SharedPtr<Poco::JSON::Object>;

  WCW::WCWErrorCodes _HandleSFLogin(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleSFLogout(std::string& err);
  WCW::WCWErrorCodes _HandleCallCreationEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleCallUpdationEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleCallDeleteEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleConferenceCallStartEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleConferenceCallEndEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleConferenceCallHoldEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleConferenceCallResumeEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleCallHoldEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleCallResumeEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleCallRejectedEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleMuteEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleCallFailedEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleRedialEvent(Json json, std::string& err);
  void _RESTSFTerminateProc();
  WCW::WCWErrorCodes _HandleSoftPhoneMuteStatus(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleOffhookAcknowledgement(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleEnableLoggingEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleDisableLoggingEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleDNDIncomingCallAccept(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleActiveDeviceChangedEvent(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleSystemInformationRequest(Json json, std::string& err);
  WCW::WCWErrorCodes _HandleSetPresenceRequest(Json json, std::string& err);
  WCW::WCWErrorCodes HandleSetIMNotificationReq(Json json, std::string& err);
  WCW::WCWErrorCodes HandleSetPresentingStatusReq(Json json, std::string& err);
  WCW::WCWErrorCodes HandleSetDNDStatusReq(Json json, std::string& err);

  // Hold, resume, rejected and failed share their checks; so do the conference requests.
  WCW::WCWErrorCodes _HandleCallIdRequest(Json json, std::string& err, const char* function, const char* noBodyText,
                                          WCW::WCWErrorCodes (IRESTSFHandler::*call)(const std::string&,
                                                                                       std::string&));
  WCW::WCWErrorCodes _HandleConferenceRequest(Json json, std::string& err, const char* function,
                                              const char* noBodyText,
                                              WCW::WCWErrorCodes (IRESTSFHandler::*call)(const std::string&,
                                                                                           std::string&));
  void _Log(const char* function, int line, const std::string& text) const;
  bool _Queue(const char* function, int line, const std::string& logText, const Poco::JSON::Object& event) const;
  bool _LoggedIn() const;
  // A refused request: `err` becomes `text`, logged under `function`; gives `code`.
  WCW::WCWErrorCodes _Refuse(const char* function, int line, const std::string& text, WCW::WCWErrorCodes code,
                             std::string& err) const;
  // A notification request: refused before the login and without a body; `call` gives
  // the softphone side's code, whose "no data" is logged with `wrongValue`.
  template <class Call>
  WCW::WCWErrorCodes _HandleNotificationRequest(const char* function, Json json, const char* missingField,
                                                const char* wrongValue, std::string& err, Call call);

  std::shared_ptr<talv_sdk::loghub::ILogHub> _pLogHub;
  IRESTSFHandler& _rSFHandler;
  std::string _strRedialTarget;
  std::string _strSoftphoneID;
  std::string _strSoftphoneBrandName;
  std::string _strSoftphoneVersion;
  std::string _strSoftphoneIcon;
  std::shared_ptr<ICallEvents> _pCallEvents;
  bool _bRedialSupported = false;
  bool _bLoggedIn = false;
  bool _bOffHookSupported = false;
  bool _bMuteSupported = false;
  bool _bSoftphoneMuted = false;
  bool _bDNDSupported = false;
  mutable std::mutex _mutex;
};

}  // namespace talv_sdk::restadapter
