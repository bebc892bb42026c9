#include "WebCallWatcher/CRestHandler.h"

#include <Poco/Exception.h>

#include "WebCallWatcher/RestAPINodes.h"

namespace talv_sdk::restadapter {
namespace {

using talv_sdk::loghub::LOG_INFO;

#define WCW_CONTEXT(name) "talv_sdk::restadapter::CRestHandler::" name

constexpr const char* kNotLoggedIn = "softphone is not logged In";
constexpr const char* kNotLoggedInCapital = "Softphone is not Logged In.";
constexpr const char* kNoCallIdField = "Invalid Json Message. Json Message doesn't contain call id field.";
constexpr const char* kNoConnection = "Either connection is not established or softphone is not logged in.";
constexpr const char* kCallBodyText = "need to pass pass date about softphone name icon supportin features";
constexpr const char* kDndStateText = "Invalid Json Message. Json Message dosen't contain the right DND State value.";

int DirectionOf(const std::string& text) {
  if (text == "Incoming") return WCW::CALL_DIRECTION_INCOMING;
  if (text == "Outgoing") return WCW::CALL_DIRECTION_OUTGOING;
  return WCW::CALL_DIRECTION_NONE;
}

std::string TextOf(const Poco::JSON::Object& json, const std::string& key) { return json.getValue<std::string>(key); }

// The body a handler dereferences unchecked; its absence leaves the request as an error.
const Poco::JSON::Object& Required(const Poco::SharedPtr<Poco::JSON::Object>& json) {
  if (json.isNull()) throw Poco::NullPointerException("the request carries no JSON object");
  return *json;
}

}  // namespace

CRestHandler::CRestHandler(std::string name, std::string id, IRESTSFHandler& sfHandler,
                           std::shared_ptr<talv_sdk::loghub::ILogHub> logHub)
    : CRestAPI(name), _pLogHub(std::move(logHub)), _rSFHandler(sfHandler), _strSoftphoneID(std::move(id)) {
  _Log(WCW_CONTEXT("CRestHandler"), __LINE__, "Construct CRestHandler");
  auto events = std::make_shared<CCallEvents>();
  _pCallEvents = events;
  RestMessageHandler* self = this;
  AddChildAPI(std::make_shared<SFLoginLogOutAPI>(self));
  AddChildAPI(events);
  AddChildAPI(std::make_shared<CallAPI>(self));
  AddChildAPI(std::make_shared<ConferenceCallAPI>(self));
  AddChildAPI(std::make_shared<ConferenceCallHoldAPI>(self));
  AddChildAPI(std::make_shared<ConferenceCallResumeAPI>(self));
  AddChildAPI(std::make_shared<HoldCallAPI>(self));
  AddChildAPI(std::make_shared<ResumeCallAPI>(self));
  AddChildAPI(std::make_shared<MuteAPI>(self));
  AddChildAPI(std::make_shared<CallRejectedAPI>(self));
  AddChildAPI(std::make_shared<CallFailedAPI>(self));
  AddChildAPI(std::make_shared<RedialAPI>(self));
  AddChildAPI(std::make_shared<MuteStatusAPI>(self));
  AddChildAPI(std::make_shared<DeviceChangeAPI>(self));
  AddChildAPI(std::make_shared<EnableDisableLoggingAPI>(self));
  AddChildAPI(std::make_shared<CDNDStatusAPI>(self));
  AddChildAPI(std::make_shared<DNDIncomingCallAcceptAPI>(self));
  AddChildAPI(std::make_shared<SystemInformationAPI>(self));
  AddChildAPI(std::make_shared<OffhookAPI>(self));
  AddChildAPI(std::make_shared<SetPresenceAPI>(self));
  AddChildAPI(std::make_shared<CPresentingAPI>(self));
  AddChildAPI(std::make_shared<CIMNotificationAPI>(self));
}

CRestHandler::~CRestHandler() = default;

std::string& CRestHandler::GetSoftphoneID() { return _strSoftphoneID; }
std::string& CRestHandler::GetSoftphoneBrandName() { return _strSoftphoneBrandName; }
std::string& CRestHandler::GetSoftphoneVersion() { return _strSoftphoneVersion; }

void CRestHandler::_Log(const char* function, int line, const std::string& text) const {
  _pLogHub->writeLog(LOG_INFO, function, line, text);
}

WCW::WCWErrorCodes CRestHandler::_Refuse(const char* function, int line, const std::string& text,
                                         WCW::WCWErrorCodes code, std::string& err) const {
  err = text;
  _Log(function, line, err);
  return code;
}

bool CRestHandler::_LoggedIn() const {
  std::lock_guard lock(_mutex);
  return _bLoggedIn;
}

WCW::WCWErrorCodes CRestHandler::HandleMessage(WCW::WCWEvents event, Poco::SharedPtr<Poco::JSON::Object> json,
                                               std::string& err) {
  switch (event) {
    case WCW::EV_SF_LOGIN: return _HandleSFLogin(json, err);
    case WCW::EV_SF_LOGOUT: return _HandleSFLogout(err);
    case WCW::EV_CALL_CREATION: return _HandleCallCreationEvent(json, err);
    case WCW::EV_CALL_UPDATION: return _HandleCallUpdationEvent(json, err);
    case WCW::EV_CALL_DELETE: return _HandleCallDeleteEvent(json, err);
    case WCW::EV_CONF_CALL_START: return _HandleConferenceCallStartEvent(json, err);
    case WCW::EV_CONF_CALL_END: return _HandleConferenceCallEndEvent(json, err);
    case WCW::EV_CONF_CALL_HOLD: return _HandleConferenceCallHoldEvent(json, err);
    case WCW::EV_CONF_CALL_RESUME: return _HandleConferenceCallResumeEvent(json, err);
    case WCW::EV_CALL_HOLD: return _HandleCallHoldEvent(json, err);
    case WCW::EV_CALL_RESUME: return _HandleCallResumeEvent(json, err);
    case WCW::EV_CALL_REJECTED: return _HandleCallRejectedEvent(json, err);
    case WCW::EV_MUTE: return _HandleMuteEvent(json, err);
    case WCW::EV_CALL_FAILED: return _HandleCallFailedEvent(json, err);
    case WCW::EV_REDIAL: return _HandleRedialEvent(json, err);
    case WCW::EV_TERMINATE_CONNECTION: _RESTSFTerminateProc(); return WCW::WCW_SUCCESS;
    case WCW::EV_SOFTPHONE_MUTE_STATUS: return _HandleSoftPhoneMuteStatus(json, err);
    case WCW::EV_OFFHOOK: return _HandleOffhookAcknowledgement(json, err);
    case WCW::EV_ENABLE_LOGGING: return _HandleEnableLoggingEvent(json, err);
    case WCW::EV_DISABLE_LOGGING: return _HandleDisableLoggingEvent(json, err);
    case WCW::EV_DND_INCOMING_CALL_ACCEPT: return _HandleDNDIncomingCallAccept(json, err);
    case WCW::EV_ACTIVE_DEVICE_CHANGED: return _HandleActiveDeviceChangedEvent(json, err);
    case WCW::EV_SYSTEM_INFORMATION: return _HandleSystemInformationRequest(json, err);
    case WCW::EV_SET_PRESENCE: return _HandleSetPresenceRequest(json, err);
    case WCW::EV_IM_NOTIFICATION: return HandleSetIMNotificationReq(json, err);
    case WCW::EV_PRESENTING: return HandleSetPresentingStatusReq(json, err);
    case WCW::EV_DND_STATUS: return HandleSetDNDStatusReq(json, err);
    default: return WCW::WCW_SUCCESS;
  }
}

void CRestHandler::_RESTSFTerminateProc() {
  std::string err;
  _rSFHandler.RESTSoftPhoneTerminated(false, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleSFLogin(Json json, std::string& err) {
  std::string id, icon;
  bool redial = false, offHook = false, mute = false;
  {
    std::lock_guard lock(_mutex);
    if (_bLoggedIn) return WCW::WCW_SUCCESS;
    if (json.isNull()) {
      err = "need to pass data about softphone name, icon and supporting features";
      return WCW::WCW_NO_JSON_DATA;
    }
    if (json->has("SPName")) {
      static const std::string kPrefix = "Softphone::";
      const std::string name = TextOf(*json, "SPName");
      _strSoftphoneID = name.find(kPrefix) != std::string::npos ? name.substr(kPrefix.size()) : name;
    }
    if (json->has("SPBrandName")) _strSoftphoneBrandName = TextOf(*json, "SPBrandName");
    if (json->has("SPVersion")) _strSoftphoneVersion = TextOf(*json, "SPVersion");
    if (json->has("SPIconImage")) _strSoftphoneIcon = TextOf(*json, "SPIconImage");
    if (json->has("RedialSupport")) _bRedialSupported = TextOf(*json, "RedialSupport") == "Yes";
    if (json->has("OffHookSupport")) _bOffHookSupported = TextOf(*json, "OffHookSupport") == "Yes";
    if (json->has("MuteSupport")) _bMuteSupported = TextOf(*json, "MuteSupport") == "Yes";
    if (json->has("DNDOption")) _bDNDSupported = TextOf(*json, "DNDOption") == "Yes";
    id = _strSoftphoneID;
    icon = _strSoftphoneIcon;
    redial = _bRedialSupported;
    offHook = _bOffHookSupported;
    mute = _bMuteSupported;
  }
  const auto code = _rSFHandler.RESTSoftPhoneLogin(id, icon, redial, offHook, mute, err);
  if (code != WCW::WCW_SUCCESS) return code;
  {
    std::lock_guard lock(_mutex);
    _bLoggedIn = true;
  }
  return _rSFHandler.RESTSoftPhoneConnectionChanged(true, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleSFLogout(std::string& err) {
  {
    std::lock_guard lock(_mutex);
    if (!_bLoggedIn) {
      err = "softphone is already logged out";
      return WCW::WCW_NOT_LOGGED_IN;
    }
  }
  const auto code = _rSFHandler.RESTSoftPhoneConnectionChanged(false, err);
  std::lock_guard lock(_mutex);
  _bLoggedIn = false;
  return code;
}

WCW::WCWErrorCodes CRestHandler::_HandleCallCreationEvent(Json json, std::string& err) {
  if (!_LoggedIn()) {
    _Log(WCW_CONTEXT("_HandleCallCreationEvent"), __LINE__, "Softphone is not logged In");
    err = kNotLoggedIn;
    return WCW::WCW_NOT_LOGGED_IN;
  }
  if (json.isNull())
    return _Refuse(WCW_CONTEXT("_HandleCallCreationEvent"), __LINE__, kCallBodyText, WCW::WCW_NO_JSON_DATA, err);
  if (!json->has("CallID")) return WCW::WCW_SUCCESS;
  if (!json->has("CallDirection")) {
    // Without a direction the call cannot be reported; the adapter is not asked.
    err = "Call already exisiting with given ID";
    _Log(WCW_CONTEXT("_HandleCallCreationEvent"), __LINE__, err);
    return WCW::WCW_CALL_EXISTS;
  }
  const std::string id = TextOf(*json, "CallID");
  const std::string direction = TextOf(*json, "CallDirection");
  _Log(WCW_CONTEXT("_HandleCallCreationEvent"), __LINE__, "Call Created : " + direction + " " + id);
  return _rSFHandler.CallCreated(DirectionOf(direction), id, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallUpdationEvent(Json json, std::string& err) {
  if (json.isNull())
    return _Refuse(WCW_CONTEXT("_HandleCallUpdationEvent"), __LINE__, kCallBodyText, WCW::WCW_NO_JSON_DATA, err);
  if (!json->has("CallID") || !json->has("CallDirection")) return WCW::WCW_SUCCESS;
  return _rSFHandler.CallAccepted(TextOf(*json, "CallID"), DirectionOf(TextOf(*json, "CallDirection")), err);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallDeleteEvent(Json json, std::string& err) {
  if (json.isNull())
    return _Refuse(WCW_CONTEXT("_HandleCallDeleteEvent"), __LINE__, kCallBodyText, WCW::WCW_NO_JSON_DATA, err);
  if (!json->has("CallID")) return WCW::WCW_SUCCESS;
  return _rSFHandler.CallEnded(TextOf(*json, "CallID"), err);
}

WCW::WCWErrorCodes CRestHandler::_HandleConferenceRequest(
    Json json, std::string& err, const char* function, const char* noBodyText,
    WCW::WCWErrorCodes (IRESTSFHandler::*call)(const std::string&, std::string&)) {
  if (json.isNull()) {
    err = noBodyText;
    _Log(function, __LINE__, err);
    return WCW::WCW_NO_JSON_DATA;
  }
  if (!json->has("ConfID")) return WCW::WCW_SUCCESS;
  return (_rSFHandler.*call)(TextOf(*json, "ConfID"), err);
}

WCW::WCWErrorCodes CRestHandler::_HandleConferenceCallStartEvent(Json json, std::string& err) {
  return _HandleConferenceRequest(json, err, WCW_CONTEXT("_HandleConferenceCallStartEvent"),
                                  "need to pass pass conference call information to create conference call",
                                  &IRESTSFHandler::ConfCallCreated);
}

WCW::WCWErrorCodes CRestHandler::_HandleConferenceCallEndEvent(Json json, std::string& err) {
  return _HandleConferenceRequest(json, err, WCW_CONTEXT("_HandleConferenceCallEndEvent"),
                                  "need to pass conference call iD to end the call", &IRESTSFHandler::ConfCallEnded);
}

WCW::WCWErrorCodes CRestHandler::_HandleConferenceCallHoldEvent(Json json, std::string& err) {
  return _HandleConferenceRequest(json, err, WCW_CONTEXT("_HandleConferenceCallHoldEvent"),
                                  "need to pass conference id to put the conference call on hold",
                                  &IRESTSFHandler::ConfCallOnHold);
}

WCW::WCWErrorCodes CRestHandler::_HandleConferenceCallResumeEvent(Json json, std::string& err) {
  return _HandleConferenceRequest(json, err, WCW_CONTEXT("_HandleConferenceCallResumeEvent"),
                                  "need to pass conference id to resume held conference call",
                                  &IRESTSFHandler::ConfCallResumed);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallIdRequest(
    Json json, std::string& err, const char* function, const char* noBodyText,
    WCW::WCWErrorCodes (IRESTSFHandler::*call)(const std::string&, std::string&)) {
  if (json.isNull()) {
    err = noBodyText;
    _Log(function, __LINE__, err);
    return WCW::WCW_NO_JSON_DATA;
  }
  if (!json->has("CallID")) {
    err = kNoCallIdField;
    _Log(function, __LINE__, err);
    return WCW::WCW_INVALID_MESSAGE;
  }
  return (_rSFHandler.*call)(TextOf(*json, "CallID"), err);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallHoldEvent(Json json, std::string& err) {
  return _HandleCallIdRequest(json, err, WCW_CONTEXT("_HandleCallHoldEvent"),
                              "need to pass proper json message which contains all the required fields for CallHold API",
                              &IRESTSFHandler::CallHeld);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallResumeEvent(Json json, std::string& err) {
  return _HandleCallIdRequest(
      json, err, WCW_CONTEXT("_HandleCallResumeEvent"),
      "need to pass proper json message which contains all the required fields for CallResume API",
      &IRESTSFHandler::CallResumed);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallRejectedEvent(Json json, std::string& err) {
  return _HandleCallIdRequest(
      json, err, WCW_CONTEXT("_HandleCallRejectedEvent"),
      "need to pass proper json message which contains all the required fields for CallRejected API",
      &IRESTSFHandler::CallRejected);
}

WCW::WCWErrorCodes CRestHandler::_HandleCallFailedEvent(Json json, std::string& err) {
  return _HandleCallIdRequest(
      json, err, WCW_CONTEXT("_HandleCallFailedEvent"),
      "need to pass proper json message which contains all the required fields for CallFailed API",
      &IRESTSFHandler::CallFailed);
}

WCW::WCWErrorCodes CRestHandler::_HandleMuteEvent(Json json, std::string& err) {
  if (json.isNull())
    return _Refuse(WCW_CONTEXT("_HandleMuteEvent"), __LINE__,
                   "need to pass proper json message which contains all the required fields for Mute API",
                   WCW::WCW_NO_JSON_DATA, err);
  if (!json->has("Event"))
    return _Refuse(WCW_CONTEXT("_HandleMuteEvent"), __LINE__,
                   "Invalid Json Message. Json Message doesn't contain 'Event' field.", WCW::WCW_INVALID_MESSAGE, err);
  const std::string event = TextOf(*json, "Event");
  if (event != "MuteHeadset" && event != "UnmuteHeadset") return WCW::WCW_SUCCESS;
  const bool mute = event == "MuteHeadset";
  {
    std::lock_guard lock(_mutex);
    _bSoftphoneMuted = mute;
  }
  return _rSFHandler.CallMuted(mute, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleSoftPhoneMuteStatus(Json json, std::string& err) {
  if (json.isNull() || !json->has("Mute"))
    return _Refuse(WCW_CONTEXT("_HandleSoftPhoneMuteStatus"), __LINE__,
                   "need to pass proper json message which contain mute status of the softphone",
                   json.isNull() ? WCW::WCW_NO_JSON_DATA : WCW::WCW_INVALID_MESSAGE, err);
  const bool muted = TextOf(*json, "Mute") == "Yes";
  std::lock_guard lock(_mutex);
  _bSoftphoneMuted = muted;
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRestHandler::_HandleRedialEvent(Json json, std::string& err) {
  if (!json.isNull() && json->has("CallPlacedTo")) {
    const std::string target = TextOf(*json, "CallPlacedTo");
    {
      std::lock_guard lock(_mutex);
      _strRedialTarget = target;
    }
    return _rSFHandler.RedialLastUserResponse(-1, target.c_str(), err);
  }
  err = json.isNull() ? "need to pass proper json message which contains all the required fields for Redial API"
                      : "Invalid Json Message. Json Message doesn't contain 'CallPlacedTo' field.";
  _Log(WCW_CONTEXT("_HandleRedialEvent"), __LINE__, err);
  // A redial the softphone could not place is a failed call.
  return _rSFHandler.CallFailed("", err);
}

WCW::WCWErrorCodes CRestHandler::_HandleOffhookAcknowledgement(Json json, std::string& err) {
  bool loggedIn = false, offHook = false;
  {
    std::lock_guard lock(_mutex);
    loggedIn = _bLoggedIn;
    offHook = _bOffHookSupported;
  }
  if (!loggedIn)
    return _Refuse(WCW_CONTEXT("_HandleOffhookAcknowledgement"), __LINE__, kNotLoggedIn, WCW::WCW_NOT_LOGGED_IN, err);
  if (!offHook)
    return _Refuse(WCW_CONTEXT("_HandleOffhookAcknowledgement"), __LINE__, "softphone doesn't support offhook",
                   WCW::WCW_OFFHOOK_NOT_SUPPORTED, err);
  if (json.isNull())
    return _Refuse(WCW_CONTEXT("_HandleOffhookAcknowledgement"), __LINE__,
                   "need to pass proper json message which contains all the required fields for OffHook API",
                   WCW::WCW_NO_JSON_DATA, err);
  if (!json->has("ReturnCode"))
    return _Refuse(WCW_CONTEXT("_HandleOffhookAcknowledgement"), __LINE__,
                   "Invalid Json Message. Json Message doesn't contain Return code field or response id field.",
                   WCW::WCW_INVALID_MESSAGE, err);
  // Read for its form only: an answer whose code is no integer is refused by the conversion.
  static_cast<void>(json->getValue<int>("ReturnCode"));
  return _rSFHandler.OffHookResponse(-1, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleEnableLoggingEvent(Json json, std::string& err) {
  if (!_LoggedIn())
    return _Refuse(WCW_CONTEXT("_HandleEnableLoggingEvent"), __LINE__, kNoConnection, WCW::WCW_NO_JSON_DATA, err);
  const std::string file = (!json.isNull() && json->has("LogFileName")) ? TextOf(*json, "LogFileName") : "";
  if (file.empty())
    return _Refuse(WCW_CONTEXT("_HandleEnableLoggingEvent"), __LINE__,
                   "Invalid EnableLogging message. The LogFileName is empty or there is no LogFileName in the message.",
                   WCW::WCW_NO_JSON_DATA, err);
  return _rSFHandler.EnableLogging(file, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleDisableLoggingEvent(Json, std::string& err) {
  if (!_LoggedIn())
    return _Refuse(WCW_CONTEXT("_HandleDisableLoggingEvent"), __LINE__, kNoConnection, WCW::WCW_NO_JSON_DATA, err);
  return _rSFHandler.DisableLogging(err);
}

WCW::WCWErrorCodes CRestHandler::_HandleDNDIncomingCallAccept(Json json, std::string& err) {
  bool available = false;
  {
    std::lock_guard lock(_mutex);
    available = _bLoggedIn && _bDNDSupported;
  }
  if (!available)
    return _Refuse(WCW_CONTEXT("_HandleDNDIncomingCallAccept"), __LINE__,
                   "softphone is not logged In or DND feature is not supported.", WCW::WCW_DND_NOT_AVAILABLE, err);
  if (json.isNull())
    return _Refuse(WCW_CONTEXT("_HandleDNDIncomingCallAccept"), __LINE__, "send valid DNDIncomingCallAccept message.",
                   WCW::WCW_INVALID_MESSAGE, err);
  if (!json->has("CallID"))
    return _Refuse(WCW_CONTEXT("_HandleDNDIncomingCallAccept"), __LINE__,
                   "send call id in DNDIncomingCallAccept message.", WCW::WCW_NO_JSON_DATA, err);
  return _rSFHandler.DNDCallAccepted(TextOf(*json, "CallID"), true, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleActiveDeviceChangedEvent(Json json, std::string& err) {
  if (!_LoggedIn())
    return _Refuse(WCW_CONTEXT("_HandleActiveDeviceChangedEvent"), __LINE__, kNoConnection, WCW::WCW_NO_JSON_DATA, err);
  const auto& body = Required(json);
  const int status = body.getValue<int>("HSSTATUS");
  const std::string path = body.getValue<std::string>("HeadsetPath");
  return _rSFHandler.ActiveDeviceChanged(status, path, err);
}

WCW::WCWErrorCodes CRestHandler::_HandleSystemInformationRequest(Json, std::string& err) {
  std::string name, version, fileVersion;
  if (_rSFHandler.GetSystemInformation(name, version, fileVersion) != WCW::WCW_SUCCESS)
    return _Refuse(WCW_CONTEXT("_HandleSystemInformationRequest"), __LINE__, "Unable to receive system information",
                   WCW::WCW_FAILURE, err);
  err = "ProductName : " + name + " ProductVersion : " + version + " FileVersion : " + fileVersion;
  return WCW::WCW_SUCCESS;
}

WCW::WCWErrorCodes CRestHandler::_HandleSetPresenceRequest(Json json, std::string& err) {
  std::string id;
  {
    std::lock_guard lock(_mutex);
    if (!_bLoggedIn) {
      err = kNotLoggedIn;
      return WCW::WCW_NOT_LOGGED_IN;
    }
    id = _strSoftphoneID;
  }
  if (json.isNull() || !json->has("State"))
    return _Refuse(WCW_CONTEXT("_HandleSetPresenceRequest"), __LINE__,
                   "Invalid Json Message. Json Message dosen't contain 'State' field.",
                   json.isNull() ? WCW::WCW_INVALID_MESSAGE : WCW::WCW_NO_JSON_DATA, err);
  const auto code = _rSFHandler.SetPresenceRequest(id, TextOf(*json, "State"));
  if (code == WCW::WCW_NO_JSON_DATA) {
    err = "Invalid Json Message. Json Message dosen't contain the right Presence State value.";
    _Log(WCW_CONTEXT("_HandleSetPresenceRequest"), __LINE__, err);
  }
  return code;
}

template <class Call>
WCW::WCWErrorCodes CRestHandler::_HandleNotificationRequest(const char* function, Json json, const char* missingField,
                                                            const char* wrongValue, std::string& err, Call call) {
  if (!_LoggedIn()) {
    err = kNotLoggedInCapital;
    _Log(function, __LINE__, err);
    return WCW::WCW_NOT_LOGGED_IN;
  }
  if (json.isNull()) {
    err = missingField;
    return WCW::WCW_INVALID_MESSAGE;
  }
  const auto code = call();
  if (code == WCW::WCW_NO_JSON_DATA) {
    err = wrongValue;
    _Log(function, __LINE__, err);
  }
  return code;
}

WCW::WCWErrorCodes CRestHandler::HandleSetIMNotificationReq(Json json, std::string& err) {
  return _HandleNotificationRequest(
      WCW_CONTEXT("HandleSetIMNotificationReq"), json,
      "Invalid Json Message. Json Message dosen't contain 'IMNotification' field.",
      "Invalid Json Message. Json Message dosen't contain the right IMNotification value.", err,
      [&] { return _rSFHandler.SetIMNotification(); });
}

WCW::WCWErrorCodes CRestHandler::HandleSetPresentingStatusReq(Json json, std::string& err) {
  return _HandleNotificationRequest(
      WCW_CONTEXT("HandleSetPresentingStatusReq"), json,
      "Invalid Json Message. Json Message dosen't contain 'Presenting Status' field.",
      "Invalid Json Message. Json Message dosen't contain the right Presenting Status value.", err,
      [&] { return _rSFHandler.SetPresentingStatus(json->getValue<bool>("PresentingStatus")); });
}

WCW::WCWErrorCodes CRestHandler::HandleSetDNDStatusReq(Json json, std::string& err) {
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!_LoggedIn()) {
    err = kNotLoggedIn;
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (json.isNull() || !json->has("DNDStatus")) {
    err = kDndStateText;
    _Log(WCW_CONTEXT("HandleSetDNDStatusReq"), __LINE__, err);
    result = json.isNull() ? WCW::WCW_INVALID_MESSAGE : WCW::WCW_NO_JSON_DATA;
  } else {
    result = _rSFHandler.SetDNDStatus(json->getValue<bool>("DNDStatus"));
    if (result == WCW::WCW_NO_JSON_DATA) {
      err = kDndStateText;
      _Log(WCW_CONTEXT("HandleSetDNDStatusReq"), __LINE__, err);
    }
  }
  _Log(WCW_CONTEXT("HandleSetDNDStatusReq"), __LINE__, "End DND Status");
  return result;
}

// Headset side.

bool CRestHandler::_Queue(const char* function, int line, const std::string& logText,
                          const Poco::JSON::Object& event) const {
  if (!_pCallEvents) return false;
  _Log(function, line, logText);
  _pCallEvents->AddEvent(event);
  return true;
}

bool CRestHandler::SendOffHookMessage(int, const std::string& headsetPath) {
  {
    std::lock_guard lock(_mutex);
    if (!_bLoggedIn || !_bOffHookSupported) return false;
  }
  Poco::JSON::Object event;
  event.set("Event", "OffHook");
  if (!headsetPath.empty()) event.set("HeadsetPath", headsetPath);
  return _Queue(WCW_CONTEXT("SendOffHookMessage"), __LINE__, "Send OffHook Message", event);
}

bool CRestHandler::SendOnHookMessage() {
  Poco::JSON::Object event;
  event.set("Event", "OnHook");
  return _Queue(WCW_CONTEXT("SendOnHookMessage"), __LINE__, "Send OnHook Message", event);
}

bool CRestHandler::SendCallAcceptEvent(const std::string& callId) {
  Poco::JSON::Object event;
  event.set("Event", "InCallAccepted");
  event.set("CallID", callId);
  return _Queue(WCW_CONTEXT("SendCallAcceptEvent"), __LINE__, "Send Call Accept :" + callId, event);
}

namespace {
// An event about one call of the "Normal" call type, the call named under `idKey`.
Poco::JSON::Object NormalCallEvent(const char* name, const char* idKey, const std::string& callId) {
  Poco::JSON::Object event;
  event.set("Event", name);
  event.set("CallType", "Normal");
  event.set(idKey, callId);
  return event;
}
}  // namespace

bool CRestHandler::SendCallEndEvent(const std::string& callId, bool rejected, bool conference) {
  return _Queue(WCW_CONTEXT("SendCallEndEvent"), __LINE__, "Send Call End :" + callId,
                NormalCallEvent(rejected ? "InCallRejected" : "CallEnded", conference ? "ConfID" : "CallID", callId));
}

bool CRestHandler::SendCallHoldEvent(const std::string& callId) {
  return _Queue(WCW_CONTEXT("SendCallHoldEvent"), __LINE__, "Send Call Hold :" + callId,
                NormalCallEvent("CallHold", "CallID", callId));
}

bool CRestHandler::SendCallResumeEvent(const std::string& callId) {
  return _Queue(WCW_CONTEXT("SendCallResumeEvent"), __LINE__, "Send Call Resume :" + callId,
                NormalCallEvent("HeldCallResumed", "CallID", callId));
}

namespace {
Poco::JSON::Object ListenerClosed() {
  Poco::JSON::Object event;
  event.set("Event", "ListenerClosed");
  event.set("Reason", "REASON FOR SHUTDOWN");
  return event;
}
}  // namespace

bool CRestHandler::SendListenerClosingEvent() {
  return _Queue(WCW_CONTEXT("SendListenerClosingEvent"), __LINE__, "Send Listener Closing", ListenerClosed());
}

void CRestHandler::ShutdownHandler() const {
  _Queue(WCW_CONTEXT("ShutdownHandler"), __LINE__, "Shutdown Handler", ListenerClosed());
}

bool CRestHandler::SendMuteEvent(bool mute) {
  {
    std::lock_guard lock(_mutex);
    _bSoftphoneMuted = mute;
  }
  Poco::JSON::Object event;
  event.set("Event", mute ? "MuteSoftphone" : "UnmuteSoftphone");
  return _Queue(WCW_CONTEXT("SendMuteEvent"), __LINE__, "Send Mute", event);
}

bool CRestHandler::SendHeadsetConnectionMessage(const std::string& headsetName, const std::string& headsetType,
                                                const std::string& headsetPath, bool connected) {
  Poco::JSON::Object event;
  event.set("Event", connected ? "HeadsetConnected" : "HeadsetDisconnected");
  event.set("HeadsetName", headsetName);
  event.set("HeadsetType", headsetType);
  event.set("HeadsetPath", headsetPath);
  if (!_pCallEvents) return false;
  const char* context = WCW_CONTEXT("SendHeadsetConnectionMessage");
  _Log(context, __LINE__, "Send HeadsetConnection details");
  _Log(context, __LINE__, "Headset Name:" + headsetName);
  _Log(context, __LINE__, "Headset Type :" + headsetType);
  _Log(context, __LINE__, "Headset path :" + headsetPath);
  _pCallEvents->AddEvent(event);
  return true;
}

bool CRestHandler::SendAvailableHeadsetMessage(const std::string& headsetName, const std::string& headsetPath,
                                               const std::string& instanceId, const std::string& serialNumber,
                                               const std::string& productId, const std::string& vendorId,
                                               bool available) {
  Poco::JSON::Object event;
  event.set("Event", available ? "HeadsetAvailable" : "HeadsetRemoved");
  event.set("HeadsetName", headsetName);
  event.set("HeadsetPath", headsetPath);
  event.set("HeadsetInstanceId", instanceId);
  event.set("SerialNumber", serialNumber);
  event.set("ProductId", productId);
  event.set("VendorId", vendorId);
  return _Queue(WCW_CONTEXT("SendAvailableHeadsetMessage"), __LINE__, "Send AvailableHeadset details", event);
}

bool CRestHandler::SendRedialMessage(int, const std::string& headsetPath) {
  {
    std::lock_guard lock(_mutex);
    if (!_bLoggedIn || !_bRedialSupported) return false;
    _strRedialTarget.clear();
  }
  Poco::JSON::Object event;
  event.set("Event", "RedialLastUser");
  if (!headsetPath.empty()) event.set("HeadsetPath", headsetPath);
  return _Queue(WCW_CONTEXT("SendRedialMessage"), __LINE__, "Send Redial", event);
}

bool CRestHandler::SendInCallAcceptOffHookMessage(const std::string& callId, const std::string& headsetPath) {
  Poco::JSON::Object event;
  event.set("Event", "InCallAcceptedOnOffhook");
  event.set("CallID", callId);
  event.set("HeadsetPath", headsetPath);
  return _Queue(WCW_CONTEXT("SendInCallAcceptOffHookMessage"), __LINE__, "Send InCallAccept OffHook", event);
}

bool CRestHandler::IsSoftphoneMuted() {
  std::lock_guard lock(_mutex);
  return _bLoggedIn && _bMuteSupported && _bSoftphoneMuted;
}

bool CRestHandler::IsSoftphoneLoggedIn() const { return _LoggedIn(); }

bool CRestHandler::IsMuteSupported() const {
  std::lock_guard lock(_mutex);
  return _bMuteSupported;
}

bool CRestHandler::IsRedialSupported() const {
  std::lock_guard lock(_mutex);
  return _bRedialSupported;
}

void CRestHandler::SetMuteStatus(bool muted) {
  std::lock_guard lock(_mutex);
  _bSoftphoneMuted = _bMuteSupported && muted;
}

std::string CRestHandler::GetRedialTarget() const {
  std::lock_guard lock(_mutex);
  return _strRedialTarget;
}

}  // namespace talv_sdk::restadapter
