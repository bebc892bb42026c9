#include "WebCallWatcher/WebSFMessage.h"

#include <iostream>
#include <sstream>

#include "SecondJsonParser.h"

namespace talv_sdk::wsadapter {

const std::map<std::string, int> s_mapWSEvents = {
    {"SPLoggedIn", 0},
    {"SPLoggedOut", 1},
    {"IncomingCall", 2},
    {"OutgoingCall", 2},
    {"InCallAccepted", 3},
    {"OutCallAccepted", 3},
    {"CallEnded", 4},
    {"StartConfCall", 5},
    {"EndConfCall", 6},
    {"ConfCallOnHold", 7},
    {"HeldConfCallResumed", 8},
    {"CallHold", 9},
    {"CallHeld", 9},
    {"HeldCallResumed", 10},
    {"InCallRejected", 11},
    {"OutCallRejected", 11},
    {"MuteHeadset", 12},
    {"CallFailed", 13},
    {"RedialLastUser", 14},
    {"EstablishConnection", 15},
    {"TerminateConnection", 16},
    {"UnmuteHeadset", 18},
    {"OffHook", 19},
    {"EnableLogging", 20},
    {"DisableLogging", 21},
    {"DNDIncomingCallAccepted", 22},
    {"ActiveDeviceChanged", 23},
    {"SystemInformation", 25},
    {"SetPresence", 26},
    {"IMNotification", 27},
    {"Presenting", 28},
    {"DNDStatus", 29},
};

const std::vector<std::string> s_vecSupportedProtocolVersions = {"1.0", "2.0"};

namespace {

// Reads keys of a first-parser object: text with its conversion to text, numbers with
// its conversion to int.
struct PocoReader {
  const Poco::JSON::Object& object;
  bool Has(const char* key) const { return object.has(key); }
  std::string Text(const char* key) const { return object.get(key).convert<std::string>(); }
  int Number(const char* key) const { return object.get(key).convert<int>(); }
};

// The same over a second-parser value, with the conversions every copy out of it uses.
struct SecondReader {
  const nlohmann::json& value;
  bool Has(const char* key) const { return value.is_object() && value.contains(key); }
  std::string Text(const char* key) const { return WebCallWatcher::detail::TextForm(value.at(key)); }
  int Number(const char* key) const {
    return WebCallWatcher::detail::IntegerForm(value.at(key)).convert<int>();
  }
};

int EventIdOf(const std::string& event) {
  const auto found = s_mapWSEvents.find(event);
  return found == s_mapWSEvents.end() ? -1 : found->second;
}

}  // namespace

template <class Reader>
void WebSFMessage::Read(Reader& reader, bool secondOrder) {
  if (!reader.Has("Event")) return;
  try {
    auto text = [&](const char* key, std::string& field) {
      if (reader.Has(key)) field = reader.Text(key);
    };
    auto number = [&](const char* key, int& field) {
      if (reader.Has(key)) field = reader.Number(key);
    };
    text("Event", _strEvent);
    if (!_strEvent.empty()) _iEventID = EventIdOf(_strEvent);
    text("EventType", _strEventType);
    text("SPName", _strSPName);
    if (_strSPName.empty()) _strSPName = kUnnamedSoftphone;
    text("SPBrandName", _strSPBrandName);
    text("SPVersion", _strSPVersion);
    text("SPIconImage", _strSPIconImage);
    text("RedialSupport", _strRedialSupport);
    text("OffHookSupport", _strOffHookSupport);
    text("MuteSupport", _strMuteSupport);
    text("ProtocolVersion", _strProtocolVersion);
    text("DNDOption", _strDNDOption);
    if (!secondOrder) {
      text("CallID", _strCallID);
      text("CallPlacedTo", _strCallPlacedTo);
      number("IDForResponse", _iIDForResponse);
      number("ReturnCode", _iReturnCode);
      text("ConfID", _strConfID);
      text("LogFileName", _strLogFileName);
      text("HeadsetPath", _strHeadsetPath);
      number("HSSTATUS", _iHSStatus);
    } else {
      text("CallPlacedTo", _strCallPlacedTo);
      text("CallID", _strCallID);
      number("IDForResponse", _iIDForResponse);
      number("ReturnCode", _iReturnCode);
      text("LogFileName", _strLogFileName);
      text("HeadsetPath", _strHeadsetPath);
      number("HSSTATUS", _iHSStatus);
      text("ConfID", _strConfID);
    }
    text("State", _strPresenceState);
    text("PresentingStatus", _strPresentingStatus);
    std::string dnd;
    text("DNDStatus", dnd);
    _bDNDStatus = dnd == "true";
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  }
}

WebSFMessage::WebSFMessage(const Poco::JSON::Object::Ptr& json) {
  if (json.isNull()) return;
  PocoReader reader{*json};
  Read(reader, false);
}

WebSFMessage::WebSFMessage(const nlohmann::json& json) {
  SecondReader reader{json};
  Read(reader, true);
}

void WebSFAcknowledgement::SetEvent(const std::string& event) {
  if (event.empty()) return;
  _strEvent = event == "DNDIncomingCallAccepted" ? "InCallAccepted" : event;
}
void WebSFAcknowledgement::SetCallID(const std::string& id) {
  if (!id.empty()) _strCallID = id;
}
void WebSFAcknowledgement::SetConfID(const std::string& id) {
  if (!id.empty()) _strConfID = id;
}
void WebSFAcknowledgement::SetHeadsetPath(const std::string& path) {
  if (!path.empty()) _strHeadsetPath = path;
}
void WebSFAcknowledgement::SetProductVersion(const std::string& version) {
  if (!version.empty()) _strProductVersion = version;
}
void WebSFAcknowledgement::SetProductName(const std::string& name) {
  if (!name.empty()) _strProductName = name;
}
void WebSFAcknowledgement::SetHSStatus(int status) {
  if (status == -1) return;
  _iHSStatus = _strEvent == "InCallAccepted" ? -1 : status;
}

std::string WebSFAcknowledgement::ToJSON() const {
  Poco::JSON::Object object;
  if (!_strEvent.empty()) object.set("Event", _strEvent);
  object.set("EventType", _strEventType);
  if (!_strHeadsetPath.empty()) object.set("HeadsetPath", _strHeadsetPath);
  if (!_strCallID.empty()) object.set("CallID", _strCallID);
  object.set("ReturnCode", _iReturnCode);
  if (!_strConfID.empty()) object.set("ConfID", _strConfID);
  if (_iHSStatus != -1) object.set("HSSTATUS", _iHSStatus);
  if (!_strProductVersion.empty()) object.set("ProductVersion", _strProductVersion);
  if (!_strProductName.empty()) object.set("ProductName", _strProductName);
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

}  // namespace talv_sdk::wsadapter
