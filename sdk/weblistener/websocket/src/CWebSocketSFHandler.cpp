#include "WebCallWatcher/CWebSocketSFHandler.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include "OpenWait.h"
#include "SecondJsonParser.h"

namespace talv_sdk::wsadapter {

using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;

template <class Config>
std::atomic<int> CWebSocketSFHandler<Config>::m_iSPCount{0};

namespace {

constexpr const char* kNotConnected = "softphone connection is not established.";
constexpr const char* kNoLoginOrConnection = "Either connection is not established or softphone is not logged in.";
constexpr const char* kWsNotLoggedIn = "WS SF is not logged in.";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Base-10 digits after optional blanks and a sign; 0 without digits; clamped to int.
int StringToInt(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::string Compact(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

}  // namespace

#define WCW_WS_LOG(type, method, text) _Log(type, method, __LINE__, text)

template <class Config>
void CWebSocketSFHandler<Config>::_Log(talv_sdk::loghub::LogTypes type, const char* method, int line,
                                       const std::string& text) const {
  if (!_pLogHub) return;
  _pLogHub->writeLog(type,
                     std::string("talv_sdk::wsadapter::CWebSocketSFHandler<") + ConfigName<Config>::value +
                         ">::" + method,
                     line, text);
}

template <class Config>
CWebSocketSFHandler<Config>::CWebSocketSFHandler(ServerPtr server, std::weak_ptr<void> hdl, const std::string& id,
                                                 std::shared_ptr<talv_sdk::loghub::ILogHub> logHub)
    : _strSoftphoneID(id), _pServer(std::move(server)), _pLogHub(std::move(logHub)), _hdlConnection(std::move(hdl)) {
  WCW_WS_LOG(LOG_INFO, "CWebSocketSFHandler", "Construct CWebSocketSFHandler");
  _InstallMessageHandler();
}

template <class Config>
void CWebSocketSFHandler<Config>::_InstallMessageHandler() {
  if (!_pServer) return;
  auto connection = _pServer->get_con_from_hdl(_hdlConnection);
  std::weak_ptr<Server> weakServer = _pServer;
  auto install = [this, connection, weakServer] {
    connection->set_message_handler([this, weakServer](websocketpp::connection_hdl hdl, MessagePtr msg) {
      if (auto server = weakServer.lock()) _OnWSMessage(server, hdl, msg);
    });
  };
  // While the server thread still waits in the open callback it reads nothing, so the
  // callback may be set from here; otherwise it is set on the connection's own loop.
  if (WebCallWatcher::detail::OpenWait::RunWhileOpening(_hdlConnection, install)) return;
  asio::post(_pServer->get_io_service(), install);
}

template <class Config>
CWebSocketSFHandler<Config>::CWebSocketSFHandler(const CWebSocketSFHandler& other)
    : IWSHSHandler(other), IWSSPHandler(other) {
  *this = other;
}

template <class Config>
CWebSocketSFHandler<Config>& CWebSocketSFHandler<Config>::operator=(const CWebSocketSFHandler& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(_mutex, other._mutex);
  _strSoftphoneID = other._strSoftphoneID;
  _strSoftphoneBrandName = other._strSoftphoneBrandName;
  _strSoftphoneVersion = other._strSoftphoneVersion;
  _strRedialTarget = other._strRedialTarget;
  _bRedialPending = other._bRedialPending;
  _iResponseID = other._iResponseID.load();
  _strSoftphoneIcon = other._strSoftphoneIcon;
  _strProtocolVersion = other._strProtocolVersion;
  _bRedialSupported = other._bRedialSupported;
  _bOffHookSupported = other._bOffHookSupported;
  _bMuteSupported = other._bMuteSupported;
  _bDNDSupported = other._bDNDSupported;
  _bConnectionEstablished = other._bConnectionEstablished;
  _bLoggedIn = other._bLoggedIn;
  _bSoftphoneMuted = other._bSoftphoneMuted;
  _pServer = other._pServer;
  _pLogHub = other._pLogHub;
  _hdlConnection = other._hdlConnection;
  _vecCallIDs = other._vecCallIDs;
  return *this;
}

template <class Config>
CWebSocketSFHandler<Config>::~CWebSocketSFHandler() = default;

template <class Config>
void CWebSocketSFHandler<Config>::ResetWebSocketHandler() const {
  WCW_WS_LOG(LOG_INFO, "ResetWebSocketHandler", "Reset CWebSocketSFHandler");
  std::lock_guard lock(_mutex);
  if (Contains(_strSoftphoneID, kUnnamedSoftphone)) --m_iSPCount;
}

template <class Config>
std::atomic<int>& CWebSocketSFHandler<Config>::GetResponseID() {
  return _iResponseID;
}

template <class Config>
void CWebSocketSFHandler<Config>::SetSoftphoneBrandName(const std::string_view& name) {
  std::lock_guard lock(_mutex);
  _strSoftphoneBrandName = name;
}

template <class Config>
void CWebSocketSFHandler<Config>::SetSoftphoneVersion(const std::string_view& version) {
  std::lock_guard lock(_mutex);
  _strSoftphoneVersion = version;
}

template <class Config>
int CWebSocketSFHandler<Config>::UnnamedSoftphoneCount() {
  return m_iSPCount.load();
}

#define WCW_WS_GETTER(Type, Name, Field)                  \
  template <class Config>                                 \
  Type CWebSocketSFHandler<Config>::Name() const {        \
    std::lock_guard lock(_mutex);                         \
    return Field;                                         \
  }
WCW_WS_GETTER(std::string, GetProtocolVersion, _strProtocolVersion)
WCW_WS_GETTER(bool, IsSoftphoneMuted, _bSoftphoneMuted)
WCW_WS_GETTER(bool, IsSoftphoneLoggedIn, _bLoggedIn)
WCW_WS_GETTER(bool, IsMuteSupported, _bMuteSupported)
WCW_WS_GETTER(bool, IsRedialSupported, _bRedialSupported)
WCW_WS_GETTER(std::string, GetSoftphoneID, _strSoftphoneID)
WCW_WS_GETTER(std::string, GetSoftphoneBrandName, _strSoftphoneBrandName)
WCW_WS_GETTER(std::string, GetSoftphoneVersion, _strSoftphoneVersion)
#undef WCW_WS_GETTER

template <class Config>
bool CWebSocketSFHandler<Config>::Is3CXWebClientSF() {
  std::string id = GetSoftphoneID();
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return id == "3cx webclient" || Contains(id, "3cx");
}

// Receiving.

template <class Config>
bool CWebSocketSFHandler<Config>::IsProtocolVersionValid(const std::string& version) const {
  for (const auto& supported : s_vecSupportedProtocolVersions) {
    if (supported == version) return true;
  }
  return false;
}

template <class Config>
void CWebSocketSFHandler<Config>::_SendAcknowledgement(ServerPtr& server, websocketpp::connection_hdl& hdl,
                                                       const MessagePtr& msg, const WebSFMessage& message, int code,
                                                       bool withHeadset) {
  WebSFAcknowledgement ack;
  ack.SetReturnCode(code);
  ack.SetEvent(message.GetEvent());
  ack.SetCallID(message.GetCallID());
  ack.SetConfID(message.GetConfID());
  if (withHeadset) {
    ack.SetHSStatus(message.GetHSStatus());
    ack.SetHeadsetPath(message.GetHeadsetPath());
  }
  ack.SetProductVersion(message.GetProductVersion());
  ack.SetProductName(message.GetProductName());
  server->send(hdl, ack.ToJSON(), msg->get_opcode());
  WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sent Acknowledgement");
}

template <class Config>
void CWebSocketSFHandler<Config>::_OnWSMessage(ServerPtr server, websocketpp::connection_hdl hdl, MessagePtr msg) {
  WCW_WS_LOG(LOG_INFO, "_OnWSMessage", "Received WebSocket Message");
  const std::string& payload = msg->get_payload();
  // A frame's event reaches the handler operations at most once: the second parser only
  // takes over when the first could not build the message.
  bool dispatched = false;
  std::string firstError;
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var parsed = parser.parse(payload);
    if (parsed.isEmpty()) return;
    const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
    WebSFMessage message(object);
    std::string errorText;
    dispatched = true;
    const int code = HandleMessage(&message, errorText);
    if (message.GetEventType() == "Request") _SendAcknowledgement(server, hdl, msg, message, code, true);
    return;
  } catch (const websocketpp::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sending message failed because: " + e.code().message());
    return;
  } catch (const Poco::Exception& e) {
    firstError = e.displayText();
  } catch (const std::exception& e) {
    // Not the softphone's fault and not the first parser's: nothing to parse again.
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", std::string("Exception during _OnWSMessage: ") + e.what());
    return;
  }

  try {
    const nlohmann::json parsed = WebCallWatcher::detail::ParseSecond(payload);
    WebSFMessage message(parsed);
    int code = WCW::WCW_FAILURE;
    if (!dispatched) {
      std::string errorText;
      code = HandleMessage(&message, errorText);
    } else {
      WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", firstError);
    }
    if (message.GetEventType() == "Request") _SendAcknowledgement(server, hdl, msg, message, code, false);
  } catch (const nlohmann::json::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", e.what());
  } catch (const websocketpp::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sending message failed because: " + e.code().message());
  } catch (const std::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", std::string("Exception during _OnWSMessage: ") + e.what());
  }
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleMessage(WebSFMessage* message, std::string& errorText) {
  switch (message->GetEventID()) {
    case WCW::EV_SF_LOGIN: return HandleSFLogin(message, errorText);
    case WCW::EV_SF_LOGOUT: return HandleSFLogout(message, errorText);
    case WCW::EV_CALL_CREATION: return HandleCallCreationEvent(message, errorText);
    case WCW::EV_CALL_UPDATION: return _HandleCallUpdationEvent(message, errorText);
    case WCW::EV_CALL_DELETE: return _HandleCallDeleteEvent(message, errorText);
    case WCW::EV_CONF_CALL_START: return _HandleConferenceCallStartEvent(message, errorText);
    case WCW::EV_CONF_CALL_END: return _HandleConferenceCallEndEvent(message, errorText);
    case WCW::EV_CONF_CALL_HOLD: return _HandleConferenceCallOnHoldEvent(message, errorText);
    case WCW::EV_CONF_CALL_RESUME: return _HandleHeldConfCallResumedEvent(message, errorText);
    case WCW::EV_CALL_HOLD: return HandleCallHoldEvent(message, errorText);
    case WCW::EV_CALL_RESUME: return HandleCallResumeEvent(message, errorText);
    case WCW::EV_CALL_REJECTED: return HandleCallRejectedEvent(message, errorText);
    case WCW::EV_MUTE: return _HandleMuteHSEvent(message, errorText);
    case WCW::EV_CALL_FAILED: return _HandleCallFailedEvent(message, errorText);
    case WCW::EV_REDIAL: return _HandleRedialEvent(message, errorText);
    case WCW::EV_ESTABLISH_CONNECTION: return HandleEstablishConnection(message, errorText);
    case WCW::EV_TERMINATE_CONNECTION: return HandleTerminateConnection(message, errorText);
    case WCW::EV_UNMUTE: return _HandleUnmuteHSEvent(message, errorText);
    case WCW::EV_OFFHOOK: return _HandleOffHookEvent(message, errorText);
    case WCW::EV_ENABLE_LOGGING: return _HandleEnableLoggingEvent(message, errorText);
    case WCW::EV_DISABLE_LOGGING: return _HandleDisableLoggingEvent(message, errorText);
    case WCW::EV_DND_INCOMING_CALL_ACCEPT: return _HandleDNDIncomingCallAccept(message, errorText);
    case WCW::EV_ACTIVE_DEVICE_CHANGED: return _HandleActiveDeviceChangedEvent(message, errorText);
    case WCW::EV_SYSTEM_INFORMATION: return _HandleSystemInformationEvent(message, errorText);
    case WCW::EV_SET_PRESENCE: return _HandleSetPresenceRequest(message, errorText);
    case WCW::EV_IM_NOTIFICATION: return HandleSetIMNotificationReq(message, errorText);
    case WCW::EV_PRESENTING: return HandleSetPresentingStatusReq(message, errorText);
    case WCW::EV_DND_STATUS: return HandleSetDNDStatusReq(message, errorText);
    default: return WCW::WCW_INVALID_MESSAGE;
  }
}

// Connection, login and status requests.

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleEstablishConnection(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "HandleEstablishConnection";
  WCW_WS_LOG(LOG_INFO, m, "Establish Connection");
  std::string id, icon;
  bool redial = false, offHook = false, mute = false;
  {
    std::lock_guard lock(_mutex);
    if (_bConnectionEstablished) {
      WCW_WS_LOG(LOG_INFO, m, "Softphone already connected.");
      errorText = "softphone connection is already established.";
      return WCW::WCW_ALREADY_CONNECTED;
    }
  }
  if (message == nullptr) {
    errorText = "Invalid message for Establish Connection event.";
    return WCW::WCW_INVALID_MESSAGE;
  }
  const std::string version = message->GetProtocolVersion();
  if (!IsProtocolVersionValid(version)) {
    WCW_WS_LOG(LOG_INFO, m, "Invalid Protocol Version : " + version);
    errorText = "The Protocol Version entered is invalid";
    return WCW::WCW_INVALID_PROTOCOL_VERSION;
  }
  WCW_WS_LOG(LOG_INFO, m, "WebSocket Protocol Version : " + version);
  static const std::string kPrefix = "Softphone::";
  const std::string& name = message->GetSPName();
  id = Contains(name, "Softphone::") ? name.substr(kPrefix.size()) : name;
  if (id == kUnnamedSoftphone) id += " " + std::to_string(++m_iSPCount);
  {
    std::lock_guard lock(_mutex);
    _strProtocolVersion = version;
    _strSoftphoneID = id;
    _strSoftphoneIcon = message->GetSPIconImage();
    _strSoftphoneBrandName = message->GetSPBrandName();
    _strSoftphoneVersion = message->GetSPVersion();
    _bRedialSupported = message->GetRedialSupport() == "Yes";
    _bOffHookSupported = message->GetOffHookSupport() == "Yes";
    _bMuteSupported = message->GetMuteSupport() == "Yes";
    _bDNDSupported = message->GetDNDOption() == "Yes";
    icon = _strSoftphoneIcon;
    redial = _bRedialSupported;
    offHook = _bOffHookSupported;
    mute = _bMuteSupported;
  }
  WCW_WS_LOG(LOG_INFO, m, "WebSocket Softphone Registering");
  const auto result = WSSoftPhoneRegister(id, icon, redial, offHook, mute, errorText);
  if (result == WCW::WCW_SUCCESS) {
    WCW_WS_LOG(LOG_INFO, m, "WebSocket Softphone Registration is successful");
    std::lock_guard lock(_mutex);
    _bConnectionEstablished = true;
  }
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleTerminateConnection(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "HandleTerminateConnection";
  WCW_WS_LOG(LOG_INFO, m, "Start Terminate Connection");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool established = false;
  {
    std::lock_guard lock(_mutex);
    established = _bConnectionEstablished;
  }
  if (!established) {
    errorText = kNotConnected;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_CONNECTED;
  } else if (message == nullptr) {
    errorText = "Invalid message for Terminate Connection event.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    WSSoftPhoneConnectionChanged(false, errorText);
    result = WSSoftPhoneUnRegister(errorText);
    {
      std::lock_guard lock(_mutex);
      _bConnectionEstablished = false;
      _bLoggedIn = false;
    }
    WCW_WS_LOG(LOG_INFO, m, "Successfully terminated connection");
  }
  WCW_WS_LOG(LOG_INFO, m, "End Terminate Connection");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSFLogin(WebSFMessage* message, std::string& errorText) {
  const char* m = "HandleSFLogin";
  WCW_WS_LOG(LOG_INFO, m, "Start Login");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool established = false, loggedIn = false;
  {
    std::lock_guard lock(_mutex);
    established = _bConnectionEstablished;
    loggedIn = _bLoggedIn;
  }
  if (!established) {
    errorText = kNotConnected;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_CONNECTED;
  } else if (loggedIn) {
    errorText = "softphone is already logged in";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_ALREADY_CONNECTED;
  } else if (message == nullptr) {
    errorText = "Invalid message for SPLoggedin event";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    WCW_WS_LOG(LOG_INFO, m, "Softphone login successful");
    {
      std::lock_guard lock(_mutex);
      _bLoggedIn = true;
    }
    result = WSSoftPhoneConnectionChanged(true, errorText);
  }
  WCW_WS_LOG(LOG_INFO, m, "End Login");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSFLogout(WebSFMessage* message, std::string& errorText) {
  const char* m = "HandleSFLogout";
  WCW_WS_LOG(LOG_INFO, m, "Start Logout");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool established = false, loggedIn = false;
  {
    std::lock_guard lock(_mutex);
    established = _bConnectionEstablished;
    loggedIn = _bLoggedIn;
  }
  if (!established) {
    errorText = kNotConnected;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_CONNECTED;
  } else if (!loggedIn) {
    errorText = "softphone is already logged out or softphone has not logged in ever";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message == nullptr) {
    errorText = "Invalid message for SPLoggedOut event";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    {
      std::lock_guard lock(_mutex);
      _vecCallIDs.clear();
    }
    result = WSSoftPhoneConnectionChanged(false, errorText);
    {
      std::lock_guard lock(_mutex);
      _bLoggedIn = false;
    }
    WCW_WS_LOG(LOG_INFO, m, "Logout successful");
  }
  WCW_WS_LOG(LOG_INFO, m, "End Logout");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleSetPresenceRequest(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "_HandleSetPresenceRequest";
  WCW_WS_LOG(LOG_INFO, m, "Start Presence Request");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = "softphone is not logged In";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message == nullptr) {
    errorText = "Invalid Json Message. Json Message dosen't contain 'State' field.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    std::string id = GetSoftphoneID();
    std::string state = message->GetPresenceState();
    result = SetPresenceRequest(id, state);
    if (result == WCW::WCW_NO_JSON_DATA) {
      errorText = "Invalid Json Message. Json Message dosen't contain the right Presence State value.";
      WCW_WS_LOG(LOG_INFO, m, errorText);
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End Presence Request");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSetIMNotificationReq(WebSFMessage* message,
                                                                           std::string& errorText) {
  const char* m = "HandleSetIMNotificationReq";
  WCW_WS_LOG(LOG_INFO, m, "Start IMNotification Request");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = "Softphone is not Logged In.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message == nullptr) {
    errorText = "Invalid Json Message. Json Message dosen't contain 'IMNotification' field.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    result = SetIMNotification();
    WCW_WS_LOG(LOG_INFO, m, "Setting IMNotification");
    if (result == WCW::WCW_NO_JSON_DATA) {
      errorText = "Invalid Json Message. Json Message dosen't contain the right IMNotification value.";
      WCW_WS_LOG(LOG_INFO, m, errorText);
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End IMNotification Request");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSetPresentingStatusReq(WebSFMessage* message,
                                                                             std::string& errorText) {
  const char* m = "HandleSetPresentingStatusReq";
  WCW_WS_LOG(LOG_INFO, m, "Start Presenting Status");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = "Softphone is not Logged In.";
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message == nullptr) {
    errorText = "Invalid Json Message. Json Message dosen't contain 'Presenting Status' field.";
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    result = SetPresentingStatus(message->IsPresenting());
    if (result == WCW::WCW_NO_JSON_DATA) {
      WCW_WS_LOG(LOG_INFO, m, "Invalid Presenting data");
      errorText = "Invalid Json Message. Json Message dosen't contain the right Presenting Status value.";
    } else {
      WCW_WS_LOG(LOG_INFO, m, "Set Presenting status");
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End Presenting Status");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSetDNDStatusReq(WebSFMessage* message,
                                                                      std::string& errorText) {
  const char* m = "HandleSetDNDStatusReq";
  WCW_WS_LOG(LOG_INFO, m, "Start DND Status");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = "Softphone is not Logged In.";
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message == nullptr) {
    errorText = "Invalid Json Message. Json Message dosen't contain the right DND State value.";
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    result = SetDNDStatus(message->GetDNDStatus());
    if (result == WCW::WCW_NO_JSON_DATA) {
      errorText = "Invalid Json Message. Json Message dosen't contain the right DND State value.";
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End DND Status");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleSystemInformationEvent(WebSFMessage* message,
                                                                              std::string& errorText) {
  const char* m = "_HandleSystemInformationEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start System Information");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (message == nullptr) {
    errorText = "InvalidMessage";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NO_JSON_DATA;
  } else {
    std::string name, version, third;
    if (GetSystemInformation(name, version, third, errorText) != WCW::WCW_SUCCESS) {
      errorText = "Unable to receive system information";
      WCW_WS_LOG(LOG_INFO, m, errorText);
      result = WCW::WCW_FAILURE;
    } else {
      message->SetProductName(name);
      message->SetProductVersion(version);
      WCW_WS_LOG(LOG_INFO, m, "Received System Information");
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End System Information");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleEnableLoggingEvent(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "_HandleEnableLoggingEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Enable Logging");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = kNoLoginOrConnection;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message == nullptr || message->GetLogFileName().empty()) {
    errorText = "Invalid EnableLogging message. The LogFileName is empty or there is no LogFileName in the message.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    result = EnableLogging(message->GetLogFileName(), errorText);
    WCW_WS_LOG(LOG_INFO, m, "Eabled Logging");
  }
  WCW_WS_LOG(LOG_INFO, m, "End Enable Logging");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleDisableLoggingEvent(WebSFMessage*, std::string& errorText) {
  const char* m = "_HandleDisableLoggingEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Disable Logging");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = kNoLoginOrConnection;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else {
    result = DisableLogging(errorText);
    WCW_WS_LOG(LOG_INFO, m, "Disable Logging");
  }
  WCW_WS_LOG(LOG_INFO, m, "End Disable Logging");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleActiveDeviceChangedEvent(WebSFMessage* message,
                                                                                std::string& errorText) {
  const char* m = "_HandleActiveDeviceChangedEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Active Device Change");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  if (!IsSoftphoneLoggedIn()) {
    errorText = kNoLoginOrConnection;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else {
    result = ActiveDeviceChanged(message->GetHSStatus(), message->GetHeadsetPath(), errorText);
  }
  WCW_WS_LOG(LOG_INFO, m, "End Active Device Change");
  return result;
}

// Call events.

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallCreationEvent(WebSFMessage* message,
                                                                        std::string& errorText) {
  const char* m = "HandleCallCreationEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call Create");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  const std::string id = message->GetCallID();
  bool loggedIn = false, listed = false;
  {
    std::lock_guard lock(_mutex);
    loggedIn = _bLoggedIn;
    if (loggedIn && !id.empty()) {
      for (const auto& known : _vecCallIDs) listed = listed || known == id;
      if (!listed) _vecCallIDs.push_back(id);
    }
  }
  if (!loggedIn) {
    errorText = kNoLoginOrConnection;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (id.empty()) {
    errorText = "Invalid Call creation message. The CallID is invalid or there is no CallID in the message.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else if (listed) {
    WCW_WS_LOG(LOG_INFO, m, "Ignore DuplicateCallID");
    return WCW::WCW_CALL_EXISTS;
  } else {
    const auto direction =
        message->GetEvent() == "IncomingCall" ? WCW::CALL_DIRECTION_INCOMING : WCW::CALL_DIRECTION_OUTGOING;
    result = CallCreated(direction, id, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Call Created");
  }
  WCW_WS_LOG(LOG_INFO, m, "End Call Create");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallUpdationEvent(WebSFMessage* message,
                                                                         std::string& errorText) {
  const char* m = "_HandleCallUpdationEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call Update");
  const auto direction =
      message->GetEvent() == "OutCallAccepted" ? WCW::CALL_DIRECTION_OUTGOING : WCW::CALL_DIRECTION_INCOMING;
  const auto result = CallAccepted(message->GetCallID(), direction, errorText);
  WCW_WS_LOG(LOG_INFO, m, "Call Accepted");
  WCW_WS_LOG(LOG_INFO, m, "End Call Update");
  return result;
}

namespace {
void RemoveId(std::vector<std::string>& ids, const std::string& id) {
  for (auto it = ids.begin(); it != ids.end(); ++it) {
    if (*it == id) {
      ids.erase(it);
      return;
    }
  }
}
}  // namespace

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallDeleteEvent(WebSFMessage* message,
                                                                       std::string& errorText) {
  const char* m = "_HandleCallDeleteEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call Delete");
  const std::string id = message->GetCallID();
  {
    std::lock_guard lock(_mutex);
    RemoveId(_vecCallIDs, id);
  }
  const auto result = CallEnded(id, errorText);
  WCW_WS_LOG(LOG_INFO, m, "Call Ended");
  WCW_WS_LOG(LOG_INFO, m, "End Call Delete");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallFailedEvent(WebSFMessage* message,
                                                                       std::string& errorText) {
  const char* m = "_HandleCallFailedEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call Failed");
  const std::string id = message->GetCallID();
  {
    std::lock_guard lock(_mutex);
    RemoveId(_vecCallIDs, id);
  }
  const auto result = CallFailed(id, errorText);
  WCW_WS_LOG(LOG_INFO, m, "Call failed");
  WCW_WS_LOG(LOG_INFO, m, "End Call Failed");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallIdEvent(
    WebSFMessage* message, std::string& errorText, const char* m, const char* startLine, const char* endLine,
    const char* missingText, bool removeFromList,
    WCW::WCWErrorCodes (IWSSPHandler::*hook)(const std::string&, std::string&)) {
  WCW_WS_LOG(LOG_INFO, m, startLine);
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  const std::string id = message->GetCallID();
  if (!IsSoftphoneLoggedIn()) {
    errorText = kNoLoginOrConnection;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (id.empty()) {
    errorText = missingText;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    if (removeFromList) {
      std::lock_guard lock(_mutex);
      RemoveId(_vecCallIDs, id);
    }
    result = (this->*hook)(id, errorText);
  }
  WCW_WS_LOG(LOG_INFO, m, endLine);
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallHoldEvent(WebSFMessage* message, std::string& errorText) {
  return _HandleCallIdEvent(message, errorText, "HandleCallHoldEvent", "Start Call Hold", "End Call Hold",
                            "Invalid Call Held message. The CallID is invalid or there is no CallID in the message.",
                            false, &IWSSPHandler::CallHeld);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallResumeEvent(WebSFMessage* message,
                                                                      std::string& errorText) {
  return _HandleCallIdEvent(
      message, errorText, "HandleCallResumeEvent", "Start Call Resume", "End Call Resume",
      "Invalid Call Resumed message. The CallID is invalid or there is no CallID in the message.", false,
      &IWSSPHandler::CallResumed);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallRejectedEvent(WebSFMessage* message,
                                                                        std::string& errorText) {
  return _HandleCallIdEvent(
      message, errorText, "HandleCallRejectedEvent", "Start Call Rejected", "End Call Rejected",
      "Invalid Call Rejected message. The CallID is invalid or there is no CallID in the message.", true,
      &IWSSPHandler::CallRejected);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceEvent(
    WebSFMessage* message, std::string& errorText, const char* m, const char* startLine, const char* endLine,
    const char* missingText, WCW::WCWErrorCodes (IWSSPHandler::*hook)(const std::string&, std::string&)) {
  WCW_WS_LOG(LOG_INFO, m, startLine);
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  const std::string id = message->GetConfID();
  if (!IsSoftphoneLoggedIn()) {
    errorText = kNoLoginOrConnection;
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (id.empty()) {
    errorText = missingText;
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    result = (this->*hook)(id, errorText);
  }
  WCW_WS_LOG(LOG_INFO, m, endLine);
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceCallStartEvent(WebSFMessage* message,
                                                                                std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleConferenceCallStartEvent", "Start Conference Call Start",
      "End Conference Call Start",
      "Invalid Conference Call creation message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallCreated);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceCallEndEvent(WebSFMessage* message,
                                                                              std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleConferenceCallEndEvent", "Start Conf Call Ended", "End Conf Call Ended",
      "Invalid Conference Call End message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallEnded);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceCallOnHoldEvent(WebSFMessage* message,
                                                                                 std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleConferenceCallOnHoldEvent", "Start Conf Call on Hold", "End Conf Call on Hold",
      "Invalid Conference Call hold message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallOnHold);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleHeldConfCallResumedEvent(WebSFMessage* message,
                                                                                std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleHeldConfCallResumedEvent", "Start Resume Held Conf Call",
      "End Resume Held Conf Call",
      "Invalid Held Conference Call Resumed message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallResumed);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleMuteHSEvent(WebSFMessage*, std::string& errorText) {
  const char* m = "_HandleMuteHSEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Mute");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bMuteSupported;
    if (allowed) _bSoftphoneMuted = true;
  }
  if (allowed) {
    result = CallMuted(true, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Call muted ");
  } else {
    errorText = kWsNotLoggedIn;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  }
  WCW_WS_LOG(LOG_INFO, m, "End Mute");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleUnmuteHSEvent(WebSFMessage*, std::string& errorText) {
  const char* m = "_HandleUnmuteHSEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Unmute");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bMuteSupported;
    if (allowed) _bSoftphoneMuted = false;
  }
  if (allowed) {
    result = CallMuted(false, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Call unmuted");
  } else {
    errorText = kWsNotLoggedIn;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  }
  WCW_WS_LOG(LOG_INFO, m, "End Unmute");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleOffHookEvent(WebSFMessage* message, std::string& errorText) {
  const char* m = "_HandleOffHookEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start OffHook");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bOffHookSupported;
  }
  const int responseId = _iResponseID.load();
  if (!allowed) {
    errorText = kWsNotLoggedIn;
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_NOT_LOGGED_IN;
  } else if (message->GetIDForResponse() != responseId) {
    errorText = "OffHook Failed.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    result = OffHookResponse(responseId, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Offhook Reponse");
  }
  WCW_WS_LOG(LOG_INFO, m, "End OffHook");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleRedialEvent(WebSFMessage* message, std::string& errorText) {
  const char* m = "_HandleRedialEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Redial");
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  bool allowed = false, answered = false, stillPending = false;
  std::string target;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bRedialPending;
    if (allowed && message->GetReturnCode() == 0) {
      _strRedialTarget = message->GetCallPlacedTo();
      _bRedialPending = false;
      target = _strRedialTarget;
      answered = true;
    }
  }
  if (answered) {
    result = RedialLastUserResponse(_iResponseID.load(), target.c_str(), errorText);
    WCW_WS_LOG(LOG_INFO, m, "Redial Last User " + target);
  } else if (allowed) {
    errorText = "Invalid Message. CallPlacedTo field is empty which shouldn't be.";
    result = WCW::WCW_INVALID_MESSAGE;
  } else {
    errorText = kWsNotLoggedIn;
    result = WCW::WCW_NOT_LOGGED_IN;
  }
  {
    std::lock_guard lock(_mutex);
    stillPending = _bRedialPending;
  }
  // A redial the softphone could not place is reported as a failed call.
  if (stillPending) result = CallFailed("", errorText);
  WCW_WS_LOG(LOG_INFO, m, "End Redial");
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleDNDIncomingCallAccept(WebSFMessage* message,
                                                                             std::string& errorText) {
  const char* m = "_HandleDNDIncomingCallAccept";
  WCW_WS_LOG(LOG_INFO, m, "Start DNDIncomingCallAccept");
  WCW::WCWErrorCodes result = WCW::WCW_DND_NOT_AVAILABLE;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bDNDSupported;
  }
  if (allowed) {
    result = DNDCallAccepted(message->GetCallID(), WCW::CALL_DIRECTION_INCOMING, errorText);
    WCW_WS_LOG(LOG_INFO, m, "DND Call Accepted");
  } else {
    errorText = "Softphone is not logged in or DND feature is not supported.";
    WCW_WS_LOG(LOG_INFO, m, errorText);
  }
  WCW_WS_LOG(LOG_INFO, m, "End DNDIncomingCallAccept");
  return result;
}

// Headset messages.

template <class Config>
bool CWebSocketSFHandler<Config>::_SendObject(const char* m, const std::string& errorPrefix,
                                              const Poco::JSON::Object& object) {
  try {
    if (!_pServer) throw websocketpp::exception("no server");
    _pServer->send(_hdlConnection, Compact(object), websocketpp::frame::opcode::text);
    return true;
  } catch (const std::exception& e) {
    if (_pLogHub) WCW_WS_LOG(LOG_ERROR, m, errorPrefix + e.what());
    return false;
  }
}

template <class Config>
void CWebSocketSFHandler<Config>::_SetCallIdMember(Poco::JSON::Object& object, const char* key,
                                                   const std::string& callId) {
  if (Is3CXWebClientSF()) object.set(key, StringToInt(callId));
  else object.set(key, callId);
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendOffHookMessage(int responseId, const std::string& headsetPath) {
  const char* m = "SendOffHookMessage";
  WCW_WS_LOG(LOG_INFO, m, "Start OffHook");
  bool result = false;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bOffHookSupported;
  }
  if (allowed) {
    _iResponseID = responseId;
    Poco::JSON::Object object;
    object.set("Event", "OffHook");
    object.set("EventType", "Request");
    object.set("HeadsetPath", headsetPath);
    object.set("IDForResponse", responseId);
    if (_SendObject(m, "Exception during SendOffHookMessage: ", object)) {
      WCW_WS_LOG(LOG_INFO, m, "Sent off hook message");
      result = true;
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End OffHook");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendOnHookMessage() {
  const char* m = "SendOnHookMessage";
  WCW_WS_LOG(LOG_INFO, m, "Start Onhook message");
  bool result = false;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bOffHookSupported;
  }
  if (allowed) {
    Poco::JSON::Object object;
    object.set("Event", "OnHook");
    object.set("EventType", "Notification");
    object.set("Reason", "Headset event failed");
    if (_SendObject(m, "Exception during SendOnHookMessage: ", object)) {
      WCW_WS_LOG(LOG_INFO, m, "Sent on hook message");
      result = true;
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End Onhook message");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallAcceptEvent(const std::string& callId) {
  const char* m = "SendCallAcceptEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call Accept");
  bool result = false;
  Poco::JSON::Object object;
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", "InCallAccepted");
  object.set("EventType", "Notification");
  if (_SendObject(m, "Exception during SendCallAcceptEvent: ", object)) {
    WCW_WS_LOG(LOG_INFO, m, "Send call accept event");
    result = true;
  }
  WCW_WS_LOG(LOG_INFO, m, "End Call Accept");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallEvent(const std::string& callId, std::string eventName) {
  const char* m = "SendCallEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call");
  bool result = false;
  Poco::JSON::Object object;
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", eventName);
  object.set("EventType", "Notification");
  if (_SendObject(m, "Exception during SendCallEvent: ", object)) {
    WCW_WS_LOG(LOG_INFO, m, "Sent Call Event");
    result = true;
  }
  WCW_WS_LOG(LOG_INFO, m, "End Call");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallEndEvent(const std::string& callId, bool rejected, bool conference) {
  const char* m = "SendCallEndEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Call End");
  bool result = false;
  Poco::JSON::Object object;
  _SetCallIdMember(object, conference ? "ConfID" : "CallID", callId);
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", rejected ? "InCallRejected" : "CallEnded");
  object.set("EventType", "Notification");
  if (_SendObject(m, "Exception during SendCallEndEvent: ", object)) {
    WCW_WS_LOG(LOG_INFO, m, "Sent Call End Event");
    result = true;
  }
  WCW_WS_LOG(LOG_INFO, m, "End");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallHoldEvent(const std::string& callId) {
  return SendCallEvent(callId, "CallHold");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallResumeEvent(const std::string& callId) {
  return SendCallEvent(callId, "HeldCallResumed");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendMuteEvent(bool mute) {
  const char* m = "SendMuteEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Mute");
  bool result = false;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bMuteSupported;
  }
  if (allowed) {
    Poco::JSON::Object object;
    object.set("Event", mute ? "MuteSoftphone" : "UnmuteSoftphone");
    object.set("EventType", "Notification");
    if (_SendObject(m, "Exception during SendMuteEvent: ", object)) {
      {
        std::lock_guard lock(_mutex);
        _bSoftphoneMuted = mute;
      }
      WCW_WS_LOG(LOG_INFO, m, "Send Mute Status");
      result = true;
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End Mute");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::_SendHeadsetNotification(const char* m, const char* what, const char* event,
                                                           const std::string& name, const std::string& type,
                                                           const std::string& path) {
  WCW_WS_LOG(LOG_INFO, m, std::string("Start ") + what);
  bool result = false;
  if (IsSoftphoneLoggedIn()) {
    Poco::JSON::Object object;
    object.set("Event", event);
    object.set("EventType", "Notification");
    object.set("HeadsetName", name);
    object.set("HeadsetType", type);
    object.set("HeadsetPath", path);
    if (_SendObject(m, std::string("Exception during ") + m + ": ", object)) {
      WCW_WS_LOG(LOG_INFO, m, std::string("Sent ") + what);
      result = true;
    }
  }
  WCW_WS_LOG(LOG_INFO, m, std::string("End ") + what);
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendHeadsetConnectionMessage(const std::string& name, const std::string& type,
                                                               const std::string& path, bool connected) {
  return _SendHeadsetNotification("SendHeadsetConnectionMessage", "Headset Connection Message",
                                  connected ? "HeadsetConnected" : "HeadsetDisconnected", name, type, path);
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendHeadsetAvailableMessage(const std::string& name, const std::string& type,
                                                              const std::string& path, bool available) {
  return _SendHeadsetNotification("SendHeadsetAvailableMessage", "Headset Available Message",
                                  available ? "HeadsetAvailable" : "HeadsetRemoved", name, type, path);
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendRedialMessage(int responseId, const std::string& headsetPath) {
  const char* m = "SendRedialMessage";
  WCW_WS_LOG(LOG_INFO, m, "Start Redial");
  bool result = false;
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bRedialSupported;
    if (allowed) {
      _iResponseID = responseId;
      _bRedialPending = true;
      _strRedialTarget.clear();
    }
  }
  if (allowed) {
    Poco::JSON::Object object;
    object.set("Event", "RedialLastUser");
    object.set("EventType", "Request");
    object.set("HeadsetPath", headsetPath);
    object.set("IDForResponse", responseId);
    if (_SendObject(m, "Exception during SendRedialMessage: ", object)) {
      WCW_WS_LOG(LOG_INFO, m, "Sent redial message");
      result = true;
    }
  }
  WCW_WS_LOG(LOG_INFO, m, "End Redial");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendInCallAcceptOffHookMessage(const std::string& callId,
                                                                 const std::string& headsetPath) {
  const char* m = "SendInCallAcceptOffHookMessage";
  WCW_WS_LOG(LOG_INFO, m, "Start Call Accept on Offhook");
  bool result = false;
  Poco::JSON::Object object;
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", "InCallAcceptedOnOffhook");
  object.set("EventType", "Notification");
  object.set("HeadsetPath", headsetPath);
  if (_SendObject(m, "", object)) {
    WCW_WS_LOG(LOG_INFO, m, "Sent Call Accept");
    result = true;
  }
  WCW_WS_LOG(LOG_INFO, m, "End Call Accept on Offhook");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendSocketConnectionNotification(bool connected) {
  const char* m = "SendSocketConnectionNotification";
  WCW_WS_LOG(LOG_INFO, m, "Start Socket Connection Notification");
  bool result = false;
  try {
    Poco::JSON::Object object;
    object.set("Event", "SocketConnected");
    object.set("EventType", "Notification");
    object.set("ReturnCode", connected ? 0 : 1);
    if (_pServer) {
      websocketpp::lib::error_code ignored;
      _pServer->send(_hdlConnection, Compact(object), websocketpp::frame::opcode::text, ignored);
    }
    WCW_WS_LOG(LOG_INFO, m, "Send Socket Connection");
    result = true;
  } catch (const Poco::Exception& e) {
    if (_pLogHub) WCW_WS_LOG(LOG_ERROR, m, "Exception during SendSocketConnectionNotification: " + e.displayText());
  }
  WCW_WS_LOG(LOG_INFO, m, "End Socket Connection Notification");
  return result;
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendListenerClosingEvent() {
  const char* m = "SendListenerClosingEvent";
  WCW_WS_LOG(LOG_INFO, m, "Start Listener Closed");
  bool result = false;
  Poco::JSON::Object object;
  object.set("Event", "ListenerClosed");
  object.set("EventType", "Notification");
  object.set("Reason", "Shutting down core");
  if (_SendObject(m, "Exception during SendListenerClosingEvent: ", object)) {
    WCW_WS_LOG(LOG_INFO, m, "Send listener closing event");
    result = true;
  }
  WCW_WS_LOG(LOG_INFO, m, "End Listener Closed");
  return result;
}

template class CWebSocketSFHandler<PlainConfig>;
template class CWebSocketSFHandler<TlsConfig>;

}  // namespace talv_sdk::wsadapter
