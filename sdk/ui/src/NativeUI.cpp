/*
 * Turns events from the core into JSON notification text for UI clients. An event method builds a
 * data object and passes it to notify, which wraps it in the common envelope, serialises it and
 * gives the text to the connection handler taken from the factory at construction. The connected
 * headsets, available softphones and application state take another path: they are stored as text
 * under one mutex and wait for their getters, with nothing sent. Without a connection handler,
 * notifications are dropped and starting the listener fails.
 */
#include "UiBridge/NativeUI.h"

#include <Poco/JSON/Array.h>

#include "JsonText.h"
#include "SdkCommon/CCommonUtilities.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "UiBridge/PresenceTable.h"
#include "UiLog.h"

namespace talv_sdk::uibridge {
namespace {

using common_utils::CCommonUtilities;

constexpr const char* kClass = "NativeUI";

// Indexed by the event's numeric value, so position decides the name: 0 gives MSG_CC_State_Changed
// and 8 gives MSG_CC_CALL_DETAILS. Inserting a name before the end renames the events after it.
constexpr const char* kEventTypeNames[] = {
    "MSG_CC_State_Changed",    "MSG_CC_HS_Connection_Change", "MSG_CC_APP_Terminated",
    "MSG_CC_Default_SP_Changed", "MSG_CC_SF_List_Changed",    "MSG_CC_SFStatus_Changed",
    "MSG_CC_SF_NEW_MESSAGE",   "MSG_CC_SETTINGS_CHANGED",     "MSG_CC_CALL_DETAILS",
};

// Indexed by the icon state's value in the same way: 0 is HSNotConnected, 5 is NoLoggedSP, and 6
// or -1 falls back to HSIconStateNone.
constexpr const char* kIconStateNames[] = {
    "HSNotConnected", "HSIdle", "HSInUse", "HSCallOnHold", "HSMuted", "NoLoggedSP",
};

// The softphone list is the one notification written indented.
constexpr unsigned kSoftphoneListIndent = 2;

template <std::size_t N>
std::string nameOf(const char* const (&names)[N], int value, const char* other) {
  return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : other;
}

}  // namespace

std::string GetEventTypeName(int eventType) { return nameOf(kEventTypeNames, eventType, "MSG_CC_None"); }

std::string GetIconStateName(int iconState) { return nameOf(kIconStateNames, iconState, "HSIconStateNone"); }

// The factory must exist by now for notifications to go out. The handler is looked up once, here,
// and no method below looks it up again.
NativeUI::NativeUI(std::shared_ptr<loghub::ILogHub> logger) : m_logger(std::move(logger)) {
  if (const auto factory = CUiBridgeFactory::GetInstance())
    m_connectionHandler = factory->GetUIConnectionHandlerInstance();
}

NativeUI::~NativeUI() = default;

void NativeUI::log(int line, const char* method, const std::string& text) const {
  detail::writeLog(m_logger, loghub::LOG_INFO, kClass, method, line, text);
}

// Without a handler the result is false and errorText stays as the caller passed it.
bool NativeUI::StartUIListener(std::string& errorText) {
  return m_connectionHandler && m_connectionHandler->StartUIServices(errorText);
}

void NativeUI::StopUIListener() {
  if (m_connectionHandler) m_connectionHandler->StopUIServices();
}

// Changes the caller's data object too, by adding EventType to it.
void NativeUI::GetCommonFormatJson(Poco::JSON::Object& out, const std::string& eventType,
                                   Poco::JSON::Object& data) const {
  out.set("cmd", std::string("SDKEvent"));
  out.set("type", std::string("notification"));
  out.set("version", std::string("2.0"));
  out.set("timestamp", CCommonUtilities::getCurrentTimeInEpochFormat());
  // EventType goes in before data is put into the envelope, because the envelope stores a copy of
  // the object and would not see a later change.
  data.set("EventType", eventType);
  out.set("data", data);
}

std::string NativeUI::GetBusylightState(const std::string& presence) const {
  const std::string state = LookupPresenceState(presence);
  log(__LINE__, "GetBusylightState", "Mapping to the UL state from the busylight state : " + state);
  return state;
}

// The caller passes its own method name and line so that the log entry points to the event method
// and not to this one. A null loggingMethod sends without logging the text.
void NativeUI::notify(UIEventType event, Poco::JSON::Object& data, const char* loggingMethod, int line) const {
  Poco::JSON::Object out;
  GetCommonFormatJson(out, GetEventTypeName(event), data);
  const std::string text = detail::compactText(out, event == MSG_CC_SF_List_Changed ? kSoftphoneListIndent : 0);
  if (loggingMethod) log(line, loggingMethod, text);
  if (m_connectionHandler) m_connectionHandler->SendULNotifications(text);
}

void NativeUI::HSIconStateChanged(UiSupport::HSIconState state) {
  Poco::JSON::Object data;
  data.set("IconState", GetIconStateName(state));
  notify(MSG_CC_State_Changed, data, "HSIconStateChanged", __LINE__);
}

void NativeUI::CCSettingsChanged(const std::string& settings) {
  Poco::JSON::Object data;
  // Parsed first so that clients receive the settings as a nested object and not as a quoted
  // string.
  data.set("SettingsChanged", detail::parseObject(settings));
  notify(MSG_CC_SETTINGS_CHANGED, data, nullptr, __LINE__);
}

// Uses the same event type as CCSettingsChanged; a client tells the two apart by the key,
// SetQuelbSettings here and SettingsChanged there.
void NativeUI::QuelbSettingsChanged(const std::string& settings) {
  Poco::JSON::Object data;
  data.set("SetQuelbSettings", detail::parseObject(settings));
  notify(MSG_CC_SETTINGS_CHANGED, data, nullptr, __LINE__);
}

// An empty vector still sends a notification, with an empty ConnSP array.
void NativeUI::SoftphoneConnChanged(std::vector<UiSupport::UISoftphonepDetails> softphones) {
  Poco::JSON::Array::Ptr list = new Poco::JSON::Array();
  for (const auto& softphone : softphones) {
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
    softphone.GetJson(*object);
    list->add(object);
  }
  Poco::JSON::Object data;
  data.set("ConnSP", list);
  notify(MSG_CC_SF_List_Changed, data, nullptr, __LINE__);
}

void NativeUI::HeadsetConnChanged(bool connected, const talv_sdk::HeadsetInfo& headset) {
  const UiSupport::UIHeadsetDetails details(headset);
  Poco::JSON::Object::Ptr headsetObject = new Poco::JSON::Object();
  // When the details cannot be written as JSON, no notification goes out, whether the headset was
  // connected or disconnected.
  if (!details.GetJson(*headsetObject)) return;
  Poco::JSON::Object data;
  data.set("HSConnected", std::string(connected ? "YES" : "NO"));
  data.set("HSDetails", headsetObject);
  notify(MSG_CC_HS_Connection_Change, data, nullptr, __LINE__);
}

void NativeUI::CallControlTerminated() {
  Poco::JSON::Object data;
  // The object is empty here, but notify adds EventType, so clients still receive a data member.
  notify(MSG_CC_APP_Terminated, data, nullptr, __LINE__);
}

void NativeUI::DefaultSoftphoneChanged(const std::string& softphoneName) {
  Poco::JSON::Object data;
  data.set("SPName", softphoneName);
  notify(MSG_CC_Default_SP_Changed, data, nullptr, __LINE__);
}

void NativeUI::SendConnectedHSListToUI(const std::vector<talv_sdk::HeadsetInfo>& headsets) {
  std::vector<UiSupport::UIHeadsetDetails> details(headsets.begin(), headsets.end());
  std::string text;
  // The text is built before the lock is taken, so readers wait only for the move.
  UiSupport::UIHeadsetDetails::GetCombinedJsonText(details, text);
  std::lock_guard lock(m_keptMutex);
  m_connectedHeadsets = std::move(text);
}

void NativeUI::SendAvailableSPListToUI(std::vector<UiSupport::UISoftphonepDetails> softphones) {
  std::string text;
  UiSupport::UISoftphonepDetails::GetCombinedJsonText(softphones, text);
  std::lock_guard lock(m_keptMutex);
  m_availableSoftphones = std::move(text);
}

void NativeUI::SendApplicationStateToUI(int state) {
  std::lock_guard lock(m_keptMutex);
  // A state other than 0 counts as in a call, so 1 and 2 give the same text.
  m_applicationState = state != 0 ? "APP_STATE_IN_CALL" : "APP_STATE_IDLE";
}

std::string NativeUI::ConnectedHeadsetsText() const {
  std::lock_guard lock(m_keptMutex);
  // The copy is made while the lock is held, so the caller's text is unaffected by a later update.
  return m_connectedHeadsets;
}

std::string NativeUI::AvailableSoftphonesText() const {
  std::lock_guard lock(m_keptMutex);
  return m_availableSoftphones;
}

std::string NativeUI::ApplicationStateText() const {
  std::lock_guard lock(m_keptMutex);
  return m_applicationState;
}

void NativeUI::SendSPPresenceStateToUI(const std::string& deviceInstanceId, const std::string& presence) {
  Poco::JSON::Object data;
  data.set("DeviceInstanceID", deviceInstanceId);
  // Clients get the table's state and not the presence name: "Be right back" goes out as
  // SOFTPHONE_AWAY.
  data.set("SFStatus", GetBusylightState(presence));
  notify(MSG_CC_SFStatus_Changed, data, "SendSPPresenceStateToUI", __LINE__);
}

void NativeUI::SendSFNewMessageDetailsToUI(const std::string& deviceInstanceId) {
  Poco::JSON::Object data;
  data.set("DeviceInstanceID", deviceInstanceId);
  notify(MSG_CC_SF_NEW_MESSAGE, data, "SendSFNewMessageDetailsToUI", __LINE__);
}

void NativeUI::SendCallDetailsToUI(const std::string& softphoneName, const std::string& deviceName,
                                   const std::string& deviceInstanceId, const std::string& callDirection,
                                   const std::string& startTime, const std::string& endTime) {
  Poco::JSON::Object::Ptr details = new Poco::JSON::Object();
  details->set("SPName", softphoneName);
  details->set("DeviceName", deviceName);
  details->set("DeviceInstanceID", deviceInstanceId);
  details->set("CallDirection", callDirection);
  details->set("StartTime", startTime);
  details->set("EndTime", endTime);
  Poco::JSON::Object data;
  data.set("CallDetails", details);
  notify(MSG_CC_CALL_DETAILS, data, "SendCallDetailsToUI", __LINE__);
}

}  // namespace talv_sdk::uibridge
