#pragma once
// The one place where the call-control module writes and reads the SDK host's UI channel
// texts: the request envelope, the answers it reads (and the members it expects in each),
// the SDK's notifications and the call-control event codes the agent decodes. Pure
// functions of their arguments; safe from any thread.
//
// Members read from the answers ("data" of a response):
//   getAppVersion          "version" (text)
//   getAvailableSPDetails  "ConnSP": [ { "SPName", "SPVersion", "SPVendor" } ], or {}
//   getCCSettings          the SDK's call-control settings object, kept as it comes; of it
//                          "DefaultSP" (a softphone object with "SPName", or a name) and
//                          "AlwaysAudio" ("ON"/"OFF", or an object holding "AlwaysAudio")
//   getAppState            "AppState" ("APP_STATE_IN_CALL" / "APP_STATE_IDLE"), or {}
//   getNamesOfConnectedHS  "ConnHeadsets": [ { "HSName", "DeviceInstance", "DualSoftphoneSupport" } ]
//   getDefaultSPPresence   "DeviceInstanceID", "SFStatus"
//   getQuelbSettings       one object a busylight state ("Idle", "Ringing", ...) holding
//                          "Color" "#RRGGBB", "Pattern" and, for ringing, "Ringtone" and
//                          "Volume" (numbers), or {}
//   setCCSettings, setQuelbSettings  an "error" member, or "Status": "FAILED" (with its
//                          "Reason"), is a refusal; anything else is accepted
//   agentRegisterMsg       "status": "registered"
#include <optional>
#include <string>
#include <vector>

#include <cpprest/json.h>

namespace ulvor::ulvorlink::callctl {

// The protocol version the module speaks; an answer of another major version is an SDK
// the module does not understand.
inline constexpr int kProtocolMajor = 2;
inline constexpr const char* kProtocolVersion = "2.0";

// The agent's call-control event codes (ICallControlAdapter::getEventCode).
enum EventCode : int {
  kEventNone = 0,
  kEventHeadsetConnection = 1,
  kEventIconState = 2,
  kEventSoftphoneList = 3,
  kEventDefaultSoftphone = 4,
  kEventSoftphoneStatus = 5,
  kEventSoftphoneMessage = 6,
  kEventCallDetails = 7,
  kEventConnectionLost = 8,
  kEventVersionMismatch = 9,
  kEventConnected = 10,
  kEventSettingsChanged = 11,
};

// The event types the module hands the agent; the SDK's notifications keep their own
// names, the three connection events are the module's.
inline constexpr const char* kEventTypeConnected = "MSG_CC_WS_Connected";
inline constexpr const char* kEventTypeConnectionLost = "MSG_CC_SOCKET_DISCONNECTED";
inline constexpr const char* kEventTypeVersionMismatch = "MSG_CC_SOCKET_DISCONNECTED_SDK_VERSION_MISMATCH";
inline constexpr const char* kEventTypeSettingsChanged = "MSG_CC_SETTINGS_CHANGED";

// The code of an event type; kEventNone for a type the agent does not act on.
int eventCodeOf(const std::string& eventType);

// One request frame: {"cmd","data","timestamp","type":"request","version":"2.0"}.
std::string requestFrame(const std::string& command, const web::json::value& data);

// One frame from the host, as the module tells them apart.
struct Frame {
  enum class Kind { Response, Notification, Other } kind = Kind::Other;
  std::string command;    // a response's "cmd"
  int major = -1;         // the major number of its "version"; -1 when unreadable
  web::json::value data;  // its "data" object (a string holding JSON is parsed)
  bool refused = false;   // a response whose data carries "error" or "Status": "FAILED"
};
// Nothing for a text that is not a JSON object.
std::optional<Frame> parseFrame(const std::string& text);

// The SDK's own socket notification: MSG_CC_WS_Connected with its "ReturnCode".
bool isSocketAccepted(const Frame& frame);
bool isSocketNotification(const Frame& frame);

// --- answers ---
std::vector<std::string> softphoneNames(const web::json::value& data);
struct HeadsetEntry {
  std::string name;
  std::string deviceInstance;
};
std::vector<HeadsetEntry> connectedHeadsets(const web::json::value& data);
bool appInCall(const web::json::value& data);

// --- the call-control settings as feature records ---
inline constexpr const char* kFeatureDefaultSoftphone = "Default_Softphone_PLMX";
inline constexpr const char* kFeatureAlwaysAudio = "Always_Audio_PLMX";
inline constexpr const char* kFeatureFloatingMenu = "Floating_Menu_PLMX";
// A softphone feature "X_PLMX" is on with the value "X_Enabled_PLMX", off with "X_Disabled_PLMX".
std::string featureValue(const std::string& featureName, bool active);
bool isEnabledValue(const std::string& featureValue);

// The features the SDK's settings object holds, as {"FeatureName","FeatureValue"} objects.
std::vector<web::json::value> settingsFeatures(const web::json::value& settings);
// The setCCSettings data for the features among the records that the SDK keeps; null when
// none of them is one.
web::json::value setCCSettingsData(const std::vector<web::json::value>& features);
// The features as the agent's configuration records (DeviceConfiguration), every member
// present, since the agent's reader refuses a record that lacks one: a full record (one
// the agent wrote) is kept as it is, one read from the SDK is its name and value. Empty
// for no features.
std::string configurationText(const std::vector<web::json::value>& features);
// The records of an agent's write that ask for a value: the agent lists every feature of
// a record, with a value only where it wants one set; a record without a name or value
// asks for nothing.
std::vector<web::json::value> featuresToWrite(const web::json::value& records);
// Busylight accessory settings. The agent keeps one feature a state and member, named
// "<state>_<member>_Quelb" ("Idle_Color_Quelb" = "#00FF00", "Ringing_Volume_Quelb" = "2");
// the SDK keeps them as one object a state. Records of other names are left out; the
// setQuelbSettings data is null when none is left.
std::string busylightFeatureName(const std::string& state, const std::string& member);
std::vector<web::json::value> busylightFeatures(const web::json::value& settings);
web::json::value busylightSettingsData(const std::vector<web::json::value>& features);

// The agent's event for one SDK notification: its data object, whose "EventType" and
// members are those the agent reads.
std::string eventText(const web::json::value& data);
std::string moduleEvent(const char* eventType);

}  // namespace ulvor::ulvorlink::callctl
