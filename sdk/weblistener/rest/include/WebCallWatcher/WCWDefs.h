#pragma once
// Result codes, request numbers and call directions shared by the REST side, the
// websocket side and the web softphone adapter that implements their callbacks.
#include <cstdint>

namespace WCW {

// The result of every message handler and adapter hook. A REST softphone receives it as
// "ErrorID", a websocket softphone as the "ReturnCode" of an acknowledgement.
// 2, 7, 9 and 13 are reserved.
enum WCWErrorCodes : std::int32_t {
  WCW_SUCCESS = 0,
  WCW_FAILURE = 1,
  WCW_NOT_CONNECTED = 3,
  WCW_ALREADY_CONNECTED = 4,
  WCW_NOT_LOGGED_IN = 5,
  WCW_INVALID_CALL_ID = 6,
  WCW_CALL_EXISTS = 8,
  WCW_NO_JSON_DATA = 10,
  WCW_INVALID_MESSAGE = 11,
  WCW_HANDLER_NOT_SET = 12,
  WCW_OFFHOOK_NOT_SUPPORTED = 14,
  WCW_DND_NOT_AVAILABLE = 15,
  WCW_SYSINFO_UNAVAILABLE = 16,
  WCW_INVALID_PROTOCOL_VERSION = 17,
};

// The number of a softphone's request or event; REST nodes and websocket event names map
// onto the same numbers. 24 is used by neither channel.
enum WCWEvents {
  EV_SF_LOGIN = 0,
  EV_SF_LOGOUT = 1,
  EV_CALL_CREATION = 2,
  EV_CALL_UPDATION = 3,
  EV_CALL_DELETE = 4,
  EV_CONF_CALL_START = 5,
  EV_CONF_CALL_END = 6,
  EV_CONF_CALL_HOLD = 7,
  EV_CONF_CALL_RESUME = 8,
  EV_CALL_HOLD = 9,
  EV_CALL_RESUME = 10,
  EV_CALL_REJECTED = 11,
  EV_MUTE = 12,
  EV_CALL_FAILED = 13,
  EV_REDIAL = 14,
  EV_ESTABLISH_CONNECTION = 15,
  EV_TERMINATE_CONNECTION = 16,
  EV_SOFTPHONE_MUTE_STATUS = 17,
  EV_UNMUTE = 18,
  EV_OFFHOOK = 19,
  EV_ENABLE_LOGGING = 20,
  EV_DISABLE_LOGGING = 21,
  EV_DND_INCOMING_CALL_ACCEPT = 22,
  EV_ACTIVE_DEVICE_CHANGED = 23,
  EV_SYSTEM_INFORMATION = 25,
  EV_SET_PRESENCE = 26,
  EV_IM_NOTIFICATION = 27,
  EV_PRESENTING = 28,
  EV_DND_STATUS = 29,
};

enum CallDirection : std::int32_t {
  CALL_DIRECTION_NONE = 0,
  CALL_DIRECTION_INCOMING = 1,
  CALL_DIRECTION_OUTGOING = 2,
};

}  // namespace WCW
