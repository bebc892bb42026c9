/*
 * Supplies do-nothing virtual hooks that the softphone connection class inherits alongside its
 * headset interface, so the handler calls them on itself and a class derived from it receives them
 * by overriding. Results travel back through the returned code and, in hooks that take one, a
 * trailing string reference for the error text. The class keeps no state, so a hook left alone
 * writes nothing to its arguments.
 */
#pragma once
// The softphone side of a websocket softphone: hooks its handler calls for what the
// softphone reported. Every default does nothing and answers success; the web softphone
// adapter overrides them. Called on the connection's server thread, never under the
// handler's lock.
#include <string>

#include "WebCallWatcher/WCWDefs.h"

namespace talv_sdk::wsadapter {

class IWSSPHandler {
 public:
  virtual ~IWSSPHandler() = default;
  // The three adjacent flags share one type, so the compiler accepts them in a swapped order;
  // marking an override as such catches a changed parameter list, which would otherwise leave this
  // default answering.
  virtual WCW::WCWErrorCodes WSSoftPhoneRegister(const std::string&, const std::string&, bool, bool, bool,
                                                 std::string&) {
    return WCW::WCW_SUCCESS;
  }
  virtual WCW::WCWErrorCodes WSSoftPhoneUnRegister(std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes WSSoftPhoneConnectionChanged(bool, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes CallCreated(WCW::CallDirection, const std::string&, std::string&) {
    return WCW::WCW_SUCCESS;
  }
  // The handler's shared call-id step takes its hook as a member pointer of exactly this shape;
  // calling through such a pointer still reaches the override.
  virtual WCW::WCWErrorCodes CallRejected(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes CallHeld(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes CallResumed(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes CallAccepted(const std::string&, WCW::CallDirection, std::string&) {
    return WCW::WCW_SUCCESS;
  }
  virtual WCW::WCWErrorCodes CallEnded(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes CallMuted(bool, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes CallFailed(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes ConfCallCreated(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes ConfCallEnded(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes ConfCallOnHold(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes ConfCallResumed(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes OffHookResponse(int, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes EnableLogging(const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes DisableLogging(std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes ActiveDeviceChanged(int, const std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  // The text is a bare pointer, so an override that needs it after returning must copy it.
  virtual WCW::WCWErrorCodes RedialLastUserResponse(int, const char*, std::string&) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes DNDCallAccepted(const std::string&, WCW::CallDirection, std::string&) {
    return WCW::WCW_SUCCESS;
  }
  virtual WCW::WCWErrorCodes SetPresenceRequest(std::string&, std::string&) { return WCW::WCW_SUCCESS; }
  // With no error string here or in the next two hooks, a failure can be told only by the code.
  virtual WCW::WCWErrorCodes SetIMNotification() { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes SetPresentingStatus(bool) { return WCW::WCW_SUCCESS; }
  virtual WCW::WCWErrorCodes SetDNDStatus(bool) { return WCW::WCW_SUCCESS; }
  // Success does not prove the four strings were filled: the default leaves the caller's values as
  // they were.
  virtual WCW::WCWErrorCodes GetSystemInformation(std::string&, std::string&, std::string&, std::string&) {
    return WCW::WCW_SUCCESS;
  }
};

}  // namespace talv_sdk::wsadapter
