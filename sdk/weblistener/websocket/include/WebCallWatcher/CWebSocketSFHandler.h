#pragma once
// One websocket softphone connection: what the listener knows of the softphone, the
// receiver of its frames and the channel for headset messages to it. Three kinds of
// thread meet here: the connection's server loop (frames are taken there and handed on at
// once), the SDK core's executor (construction, reset and the handling of every frame, one
// at a time and in order) and the web softphone adapter's threads (headset sends). What
// goes out to the softphone is bounded as for a UI (platform/wsclientbound): a softphone
// that leaves its answers unread is read no further and, past the bound, closed with 1008.
// The softphone's state is guarded by one lock, never held while a hook runs or a frame is
// sent. Made through the manager's factory when a connection opens; the connection
// registry holds it until the connection closes.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LogHub/ILogHub.h"
#include "WebCallWatcher/IWSHSHandler.h"
#include "WebCallWatcher/IWSSPHandler.h"
#include "WebCallWatcher/WebSFMessage.h"
#include "WebCallWatcher/WsTypes.h"

namespace ulvor::platform::wsclientbound {
template <typename Endpoint>
class ClientBound;
}

namespace talv_sdk::wsadapter {

template <class Config>
class CWebSocketSFHandler : public IWSHSHandler, public IWSSPHandler {
 public:
  using Server = WsServer<Config>;
  using ServerPtr = WsServerPtr<Config>;
  using MessagePtr = WsMessagePtr<Config>;
  using Bound = ulvor::platform::wsclientbound::ClientBound<Server>;

  // A connection's bound, with this transport's log lines: the manager makes it as the
  // connection opens, so that frames read before the handler exists count in it too, and the
  // handler made by that connection's open work takes the same one.
  static std::shared_ptr<Bound> MakeBound(const ServerPtr& server, std::weak_ptr<void> hdl,
                                          const std::shared_ptr<talv_sdk::loghub::ILogHub>& logHub);

  // Takes over the connection's frames and its bound: the one the connection's open work holds,
  // else one of its own. Throws the websocket library's error when the handle names no live
  // connection.
  CWebSocketSFHandler(ServerPtr server, std::weak_ptr<void> hdl, const std::string& id,
                      std::shared_ptr<talv_sdk::loghub::ILogHub> logHub);
  // A copy shares server and logger and does not receive the connection's frames.
  CWebSocketSFHandler(const CWebSocketSFHandler& other);
  CWebSocketSFHandler& operator=(const CWebSocketSFHandler& other);
  ~CWebSocketSFHandler() override;

  // The connection closed: the number it held among the transport's unnamed softphones is
  // free again.
  void ResetWebSocketHandler() const;
  // The shared pointer its maker holds: each frame is handled holding it, so that the
  // handler, and what derives from it, outlives the handling. Set once, before the
  // connection reads again.
  void KeepWhileHandling(const std::shared_ptr<CWebSocketSFHandler>& self);
  // On the connection's loop, from its close or fail handler: nothing more is sent to it.
  void ConnectionEnded();
  // Queues one text frame to the softphone through its bound; false when it is dropped.
  bool SendText(const std::string& text);
  // The id of the outstanding off-hook or redial request; the adapter advances it.
  std::atomic<int>& GetResponseID();
  void SetSoftphoneBrandName(const std::string_view& name);
  void SetSoftphoneVersion(const std::string_view& version);

  bool SendOffHookMessage(int responseId, const std::string& headsetPath) override;
  bool SendOnHookMessage() override;
  bool SendCallAcceptEvent(const std::string& callId) override;
  bool SendCallEvent(const std::string& callId, std::string eventName) override;
  bool SendCallEndEvent(const std::string& callId, bool rejected, bool conference) override;
  bool SendCallHoldEvent(const std::string& callId) override;
  bool SendCallResumeEvent(const std::string& callId) override;
  bool SendListenerClosingEvent() override;
  bool SendSocketConnectionNotification(bool connected) override;
  bool SendMuteEvent(bool mute) override;
  bool SendHeadsetConnectionMessage(const std::string& name, const std::string& type, const std::string& path,
                                    bool connected) override;
  bool SendHeadsetAvailableMessage(const std::string& name, const std::string& type, const std::string& path,
                                   bool available) override;
  bool SendRedialMessage(int responseId, const std::string& headsetPath) override;
  bool SendInCallAcceptOffHookMessage(const std::string& callId, const std::string& headsetPath) override;
  std::string GetProtocolVersion() const override;
  bool IsSoftphoneMuted() const override;
  bool IsSoftphoneLoggedIn() const override;
  bool IsMuteSupported() const override;
  bool IsRedialSupported() const override;
  std::string GetSoftphoneID() const override;
  std::string GetSoftphoneBrandName() const override;
  std::string GetSoftphoneVersion() const override;
  // The 3CX web client takes call ids as JSON numbers.
  virtual bool Is3CXWebClientSF();

 private:
  // The frames taken on the loop that wait for the executor, and who handles them.
  struct Inbox;
  // Executor: handles the first frame waiting, then queues itself again behind the other
  // work while more wait.
  static void _HandleNext(const std::shared_ptr<Inbox>& inbox);
  void _OnWSMessage(const MessagePtr& msg);
  WCW::WCWErrorCodes HandleMessage(WebSFMessage* message, std::string& errorText);
  bool IsProtocolVersionValid(const std::string& version) const;
  void _SendAcknowledgement(const MessagePtr& msg, const WebSFMessage& message, int code, bool withHeadset);
  void _InstallMessageHandler();
  // The smallest number no other connection of the transport holds, now this one's (the
  // one it held before is given up).
  int _TakeUnnamedNumber();

  WCW::WCWErrorCodes HandleEstablishConnection(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleTerminateConnection(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleSFLogin(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleSFLogout(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleSetPresenceRequest(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleSetIMNotificationReq(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleSetPresentingStatusReq(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleSetDNDStatusReq(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleSystemInformationEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleEnableLoggingEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleDisableLoggingEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleActiveDeviceChangedEvent(WebSFMessage* message, std::string& errorText);

  WCW::WCWErrorCodes HandleCallCreationEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleCallUpdationEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleCallDeleteEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleCallFailedEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleCallHoldEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleCallResumeEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes HandleCallRejectedEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleConferenceCallStartEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleConferenceCallEndEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleConferenceCallOnHoldEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleHeldConfCallResumedEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleMuteHSEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleUnmuteHSEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleOffHookEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleRedialEvent(WebSFMessage* message, std::string& errorText);
  WCW::WCWErrorCodes _HandleDNDIncomingCallAccept(WebSFMessage* message, std::string& errorText);

  WCW::WCWErrorCodes _HandleMuteEvent(bool mute, std::string& errorText);

  // A reason an event is refused: when it applies, the event's error text and code, the
  // text also logged when `logged`.
  struct Refusal {
    bool applies;
    const char* text;
    WCW::WCWErrorCodes code;
    bool logged = true;
  };
  // Every softphone event's skeleton, logged under `method`: "Start <what>", then the
  // first refusal that applies or, with none, the step (returning the event's code),
  // then "End <what>".
  template <class Step>
  WCW::WCWErrorCodes _RunEvent(const char* method, const std::string& what, std::initializer_list<Refusal> refusals,
                               std::string& errorText, Step step);
  // Shared steps of the hold, resume and rejected events, and of the conference events.
  WCW::WCWErrorCodes _HandleCallIdEvent(WebSFMessage* message, std::string& errorText, const char* method,
                                        const char* what, const char* missingText, bool removeFromList,
                                        WCW::WCWErrorCodes (IWSSPHandler::*hook)(const std::string&, std::string&));
  WCW::WCWErrorCodes _HandleConferenceEvent(WebSFMessage* message, std::string& errorText, const char* method,
                                            const char* what, const char* missingText,
                                            WCW::WCWErrorCodes (IWSSPHandler::*hook)(const std::string&,
                                                                                      std::string&));
  // Sends the object as one text frame; false (with the error line) when it did not go out.
  bool _SendObject(const char* method, const std::string& errorPrefix, const Poco::JSON::Object& object);
  // Every headset message's skeleton, logged under `method`: "Start <what>", the object
  // sent when `allowed` (and `sentLine` once it went out), then `lastLine`, by default
  // "End <what>". True when sent.
  bool _SendEvent(const char* method, const std::string& what, bool allowed, const Poco::JSON::Object& object,
                  const std::string& errorPrefix, const char* sentLine, const char* lastLine = nullptr);
  // A headset notification of `event` with the headset's name, type and path, sent only
  // while the softphone is logged in; logged under `method` as Start/Sent/End `what`.
  bool _SendHeadsetNotification(const char* method, const char* what, const char* event, const std::string& name,
                                const std::string& type, const std::string& path);
  // A call id as this softphone takes it: a number for the 3CX web client, else the text.
  void _SetCallIdMember(Poco::JSON::Object& object, const char* key, const std::string& callId);
  void _Log(talv_sdk::loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::string _strSoftphoneID;
  std::string _strSoftphoneBrandName;
  std::string _strSoftphoneVersion;
  std::string _strRedialTarget;
  bool _bRedialPending = false;
  std::atomic<int> _iResponseID{0};
  std::string _strSoftphoneIcon;
  std::string _strProtocolVersion = "1.0";
  bool _bRedialSupported = false;
  bool _bOffHookSupported = false;
  bool _bMuteSupported = false;
  bool _bDNDSupported = false;
  bool _bConnectionEstablished = false;
  bool _bLoggedIn = false;
  bool _bSoftphoneMuted = false;
  ServerPtr _pServer;
  std::shared_ptr<talv_sdk::loghub::ILogHub> _pLogHub;
  std::weak_ptr<void> _hdlConnection;
  // What waits to go out to the connection; a copy shares it.
  std::shared_ptr<Bound> _pBound;
  // This handler's own: a copy has one of its own that nothing fills.
  std::shared_ptr<Inbox> _pInbox;
  std::vector<std::string> _vecCallIDs;
  mutable std::mutex _mutex;
  // This connection's number among the transport's unnamed softphones, 0 when it holds
  // none; under _mutex. A copy holds none.
  mutable int _iUnnamedNumber = 0;

  // The numbers the transport's unnamed softphones hold: no two connections carry one
  // name, and only the connection holding a number frees it. Taken before _mutex.
  static std::mutex m_unnamedMutex;
  static std::set<int> m_unnamedNumbers;
};

extern template class CWebSocketSFHandler<PlainConfig>;
extern template class CWebSocketSFHandler<TlsConfig>;

}  // namespace talv_sdk::wsadapter
