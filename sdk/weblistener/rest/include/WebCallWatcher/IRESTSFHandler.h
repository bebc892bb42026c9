/*
 * Declares the calls through which a REST softphone's requests reach the adapter, with no state or
 * code of its own. A request walks the route tree to CRestHandler, whose HandleMessage turns the
 * JSON body into one of these calls and takes the returned code back as the request's result.
 * Events for the softphone go the other way, through IRESTHSHandler.
 */
#pragma once
// The softphone side of a REST softphone: what its handler calls for each request. The
// web softphone adapter implements it; calls come on the SDK core's executor. Every
// operation returns a result code and may set the request's error text.
#include <string>

#include "WebCallWatcher/WCWDefs.h"

namespace talv_sdk::restadapter {

// CRestHandler keeps a plain reference to the implementer and does not own it, so the implementer
// must outlive every handler made with it. The handler calls in without holding its lock, so an
// implementation may call back into the handler.
class IRESTSFHandler {
 public:
  virtual ~IRESTSFHandler() = default;
  // The softphone's ID, brand name and version are not passed: the adapter reads them from the
  // handler's getters during this call.
  virtual WCW::WCWErrorCodes RESTSoftPhoneLogin(const std::string& name, const std::string& icon, bool redialSupported,
                                                bool offHookSupported, bool muteSupported, std::string& err) = 0;
  virtual WCW::WCWErrorCodes RESTSoftPhoneTerminated(bool terminated, std::string& err) = 0;
  virtual WCW::WCWErrorCodes RESTSoftPhoneConnectionChanged(bool loggedIn, std::string& err) = 0;
  // direction: 1 incoming, 2 outgoing, 0 any other.
  virtual WCW::WCWErrorCodes CallCreated(int direction, const std::string& callId, std::string& err) = 0;
  // The handler's shared call and conference helpers take these operations as member pointers of
  // the form (id, err), so a changed signature no longer fits them.
  virtual WCW::WCWErrorCodes CallRejected(const std::string& callId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes CallHeld(const std::string& callId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes CallResumed(const std::string& callId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes CallAccepted(const std::string& callId, int direction, std::string& err) = 0;
  virtual WCW::WCWErrorCodes CallEnded(const std::string& callId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes CallMuted(bool muted, std::string& err) = 0;
  virtual WCW::WCWErrorCodes CallFailed(const std::string& callId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes ConfCallCreated(const std::string& confId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes ConfCallEnded(const std::string& confId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes ConfCallOnHold(const std::string& confId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes ConfCallResumed(const std::string& confId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes OffHookResponse(int responseId, std::string& err) = 0;
  virtual WCW::WCWErrorCodes EnableLogging(const std::string& logFileName, std::string& err) = 0;
  virtual WCW::WCWErrorCodes DisableLogging(std::string& err) = 0;
  virtual WCW::WCWErrorCodes ActiveDeviceChanged(int headsetStatus, const std::string& headsetPath,
                                                 std::string& err) = 0;
  // `called` is a borrowed pointer, so an implementation that needs the text after returning must
  // copy it.
  virtual WCW::WCWErrorCodes RedialLastUserResponse(int responseId, const char* called, std::string& err) = 0;
  virtual WCW::WCWErrorCodes DNDCallAccepted(const std::string& callId, bool accepted, std::string& err) = 0;
  // From here on no operation has an error text parameter; the code alone tells the handler how it
  // went.
  virtual WCW::WCWErrorCodes SetPresenceRequest(const std::string& softphoneId, const std::string& state) = 0;
  virtual WCW::WCWErrorCodes SetIMNotification() = 0;
  virtual WCW::WCWErrorCodes SetPresentingStatus(bool presenting) = 0;
  // The three strings are outputs for the implementation to fill.
  virtual WCW::WCWErrorCodes GetSystemInformation(std::string& productName, std::string& productVersion,
                                                  std::string& fileVersion) = 0;
  virtual WCW::WCWErrorCodes SetDNDStatus(bool doNotDisturb) = 0;
};

}  // namespace talv_sdk::restadapter
