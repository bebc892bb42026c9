/*
 * Converts call-control messages between JSON text and the agent's own shapes. Incoming text
 * passes through parseFrame, and the other readers then inspect the frame or its data; outgoing
 * commands are wrapped by requestFrame. Settings travel as FeatureName/FeatureValue pairs:
 * settingsFeatures and busylightFeatures flatten SDK settings into pairs, while setCCSettingsData
 * and busylightSettingsData build settings from pairs. Nothing here keeps state between calls, and
 * textOf reads a missing or null field as empty text.
 */
#include "CallCtlModule/SdkUiMessages.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "AgentRecords/FeatureConfig.h"

namespace ulvor::ulvorlink::callctl {
namespace {

using web::json::value;

// Pairs an exact, case-sensitive event name with the code eventCodeOf returns for it.
struct EventRow {
  const char* eventType;
  int code;
};

// The SDK's notification names and the module's own connection events, with the agent's codes.
constexpr EventRow kEventTable[] = {
    {"MSG_CC_HS_Connection_Change", kEventHeadsetConnection},
    {"MSG_CC_State_Changed", kEventIconState},
    {"MSG_CC_SF_List_Changed", kEventSoftphoneList},
    {"MSG_CC_Default_SP_Changed", kEventDefaultSoftphone},
    {"MSG_CC_SFStatus_Changed", kEventSoftphoneStatus},
    {"MSG_CC_SF_NEW_MESSAGE", kEventSoftphoneMessage},
    {"MSG_CC_CALL_DETAILS", kEventCallDetails},
    {kEventTypeConnectionLost, kEventConnectionLost},
    {kEventTypeVersionMismatch, kEventVersionMismatch},
    {kEventTypeConnected, kEventConnected},
    {kEventTypeSettingsChanged, kEventSettingsChanged},
};

constexpr const char* kEnabledSuffix = "_Enabled_PLMX";
constexpr const char* kDisabledSuffix = "_Disabled_PLMX";
// The enabled and disabled suffixes end in this one too. featureValue therefore needs a feature
// name, not a value: "X_Enabled_PLMX" passed in would come out as "X_Enabled_Enabled_PLMX".
constexpr const char* kFeatureSuffix = "_PLMX";
constexpr const char* kBusylightFeatureSuffix = "_Quelb";
constexpr const char* kBusylightRingtone = "Ringtone";
constexpr const char* kBusylightVolume = "Volume";
constexpr const char* kStatusFailed = "FAILED";

// Strings come back without quotes; other values come back as their JSON text, so 5 gives "5" and
// true gives "true". A missing field, a null and an empty string can't be told apart by the
// result.
std::string textOf(const value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key)) return {};
  const auto& v = object.at(key);
  if (v.is_string()) return v.as_string();
  if (v.is_null()) return {};
  return v.serialize();
}

value feature(const std::string& name, const std::string& featureValue) {
  auto f = value::object();
  f["FeatureName"] = value::string(name);
  f["FeatureValue"] = value::string(featureValue);
  return f;
}

// The lambda takes unsigned char because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

int eventCodeOf(const std::string& eventType) {
  for (const auto& row : kEventTable)
    if (eventType == row.eventType) return row.code;
  return kEventNone;
}

// Null data goes out as an empty object, so the frame carries a "data" member either way. The
// timestamp is whole seconds since the epoch, sent as a string rather than a number.
std::string requestFrame(const std::string& command, const value& data) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto frame = value::object();
  frame["cmd"] = value::string(command);
  frame["data"] = data.is_null() ? value::object() : data;
  frame["timestamp"] = value::string(std::to_string(now.count()));
  frame["type"] = value::string("request");
  frame["version"] = value::string(kProtocolVersion);
  return frame.serialize();
}

// Gives nullopt when the text is not JSON or not an object. Other oddities still yield a frame: an
// unknown type becomes Kind::Other, and an unusable version leaves major at its default.
std::optional<Frame> parseFrame(const std::string& text) {
  value parsed;
  try {
    parsed = value::parse(text);
  } catch (const web::json::json_exception&) {
    return std::nullopt;
  }
  if (!parsed.is_object()) return std::nullopt;
  Frame frame;
  const auto type = textOf(parsed, "type");
  frame.kind = type == "response"       ? Frame::Kind::Response
               : type == "notification" ? Frame::Kind::Notification
                                        : Frame::Kind::Other;
  frame.command = textOf(parsed, "cmd");
  const auto version = textOf(parsed, "version");
  const auto dot = version.find('.');
  // Without a dot, find returns npos and the whole text counts as the major part: "2.10" and "2"
  // both give 2. Allowing at most five digits keeps stoi from throwing out_of_range.
  const auto majorText = version.substr(0, dot);
  if (!majorText.empty() && majorText.size() < 6 &&
      std::all_of(majorText.begin(), majorText.end(), [](unsigned char c) { return std::isdigit(c); })) {
    frame.major = std::stoi(majorText);
  }
  // Set to an object up front, so has_field can be called on it even when the message brought no
  // usable data.
  frame.data = value::object();
  if (parsed.has_field("data")) {
    const auto& data = parsed.at("data");
    if (data.is_object()) {
      frame.data = data;
    } else if (data.is_string() && !data.as_string().empty()) {
      // Data may also arrive as JSON text inside a string. It is unwrapped one level; text that
      // does not parse, or parses to something other than an object, leaves the empty object and
      // the frame is still returned.
      try {
        auto inner = value::parse(data.as_string());
        if (inner.is_object()) frame.data = inner;
      } catch (const web::json::json_exception&) {
      }
    }
  }
  // Worked out after the unwrapping, so an error or failed status inside string data counts as
  // well. Notifications are not marked refused, whatever their data holds.
  frame.refused = frame.kind == Frame::Kind::Response &&
                  (frame.data.has_field("error") || textOf(frame.data, "Status") == kStatusFailed);
  return frame;
}

bool isSocketNotification(const Frame& frame) {
  return frame.kind == Frame::Kind::Notification && textOf(frame.data, "EventType") == kEventTypeConnected;
}

// ReturnCode must be a JSON number; the string "0" is not taken as acceptance.
bool isSocketAccepted(const Frame& frame) {
  return isSocketNotification(frame) && frame.data.has_field("ReturnCode") && frame.data.at("ReturnCode").is_number() &&
         frame.data.at("ReturnCode").as_integer() == 0;
}

std::vector<std::string> softphoneNames(const value& data) {
  std::vector<std::string> names;
  if (!data.is_object() || !data.has_field("ConnSP") || !data.at("ConnSP").is_array()) return names;
  for (const auto& entry : data.at("ConnSP").as_array()) {
    const auto name = textOf(entry, "SPName");
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<HeadsetEntry> connectedHeadsets(const value& data) {
  std::vector<HeadsetEntry> headsets;
  if (!data.is_object() || !data.has_field("ConnHeadsets") || !data.at("ConnHeadsets").is_array()) return headsets;
  for (const auto& entry : data.at("ConnHeadsets").as_array()) {
    // An entry without a name is kept, but one without a device instance is dropped.
    HeadsetEntry h{textOf(entry, "HSName"), textOf(entry, "DeviceInstance")};
    if (!h.deviceInstance.empty()) headsets.push_back(std::move(h));
  }
  return headsets;
}

bool appInCall(const value& data) { return textOf(data, "AppState") == "APP_STATE_IN_CALL"; }

// Swaps the name's suffix for the state's: "X_PLMX" with active true gives "X_Enabled_PLMX". A
// name without the suffix is kept whole and extended.
std::string featureValue(const std::string& featureName, bool active) {
  auto stem = featureName;
  const std::string suffix(kFeatureSuffix);
  if (stem.size() >= suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  return stem + (active ? kEnabledSuffix : kDisabledSuffix);
}

bool isEnabledValue(const std::string& featureValue) {
  const std::string suffix(kEnabledSuffix);
  return featureValue.size() >= suffix.size() &&
         featureValue.compare(featureValue.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Each setting may be an object or a plain value, and both forms give the same feature. A setting
// that is absent adds no feature.
std::vector<value> settingsFeatures(const value& settings) {
  std::vector<value> features;
  if (!settings.is_object()) return features;
  if (settings.has_field("DefaultSP")) {
    const auto& sp = settings.at("DefaultSP");
    const auto name = sp.is_object() ? textOf(sp, "SPName") : textOf(settings, "DefaultSP");
    // An empty softphone name is shown as "None"; setCCSettingsData turns "None" back into an
    // empty name, so the two must change together.
    features.push_back(feature(kFeatureDefaultSoftphone, name.empty() ? "None" : name));
  }
  if (settings.has_field("AlwaysAudio")) {
    const auto& audio = settings.at("AlwaysAudio");
    const auto mode = upper(audio.is_object() ? textOf(audio, "AlwaysAudio") : textOf(settings, "AlwaysAudio"));
    // Case is ignored, but any other mode yields no feature instead of being taken as off.
    if (mode == "ON" || mode == "OFF")
      features.push_back(feature(kFeatureAlwaysAudio, featureValue(kFeatureAlwaysAudio, mode == "ON")));
  }
  return features;
}

// Features with other names are skipped, and of two with the same name the later wins. Null means
// that nothing here applied, which differs from an empty object.
value setCCSettingsData(const std::vector<value>& features) {
  auto data = value::object();
  bool any = false;
  for (const auto& f : features) {
    const auto name = textOf(f, "FeatureName");
    const auto v = textOf(f, "FeatureValue");
    if (name == kFeatureDefaultSoftphone) {
      auto sp = value::object();
      sp["SPName"] = value::string(v == "None" ? "" : v);
      sp["SPVendor"] = value::string("");
      sp["SPVersion"] = value::string("");
      data["DefaultSP"] = sp;
      any = true;
    } else if (name == kFeatureAlwaysAudio) {
      auto audio = value::object();
      // Any value without the enabled suffix is written as "OFF", including an empty one.
      audio["AlwaysAudio"] = value::string(isEnabledValue(v) ? "ON" : "OFF");
      data["AlwaysAudio"] = audio;
      any = true;
    }
  }
  return any ? data : value::null();
}

std::string configurationText(const std::vector<value>& features) {
  if (features.empty()) return {};
  std::vector<DeviceConfiguration> records;
  for (const auto& f : features) {
    // Records carrying a LockState go through the full converter, which may return nothing; then,
    // as for records without one, the name and value alone are copied below.
    if (f.is_object() && f.has_field("LockState")) {
      auto parsed = DeviceConfiguration::ConvertJsonInConfiguration(value::array({f}));
      if (!parsed.empty()) {
        records.push_back(std::move(parsed.front()));
        continue;
      }
    }
    DeviceConfiguration record;
    record.FeatureName = textOf(f, "FeatureName");
    record.FeatureValue = textOf(f, "FeatureValue");
    records.push_back(std::move(record));
  }
  return DeviceConfiguration::ConvertConfigVectorToJsonString(records);
}

// Keeps each record whole, with its further fields, but drops those lacking a name or a value.
// Input that is not an array gives an empty list.
std::vector<value> featuresToWrite(const value& records) {
  std::vector<value> features;
  if (!records.is_array()) return features;
  for (const auto& f : records.as_array()) {
    if (!textOf(f, "FeatureName").empty() && !textOf(f, "FeatureValue").empty()) features.push_back(f);
  }
  return features;
}

std::vector<value> busylightFeatures(const value& settings) {
  std::vector<value> features;
  if (!settings.is_object()) return features;
  for (const auto& [state, members] : settings.as_object()) {
    if (!members.is_object()) continue;
    // Strings and integers become features; members of other types are left out.
    for (const auto& [member, v] : members.as_object()) {
      if (v.is_string()) {
        features.push_back(feature(busylightFeatureName(state, member), v.as_string()));
      } else if (v.is_integer()) {
        features.push_back(feature(busylightFeatureName(state, member), std::to_string(v.as_integer())));
      }
    }
  }
  return features;
}

value busylightSettingsData(const std::vector<value>& features) {
  auto data = value::object();
  bool any = false;
  for (const auto& f : features) {
    const auto name = textOf(f, "FeatureName");
    const std::string suffix(kBusylightFeatureSuffix);
    // The "<=" also rejects a name that is nothing but the suffix, which would leave an empty
    // stem.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const auto stem = name.substr(0, name.size() - suffix.size());
    // Splits at the first underscore, so "Busy_Ringtone_Quelb" gives state "Busy" and member
    // "Ringtone". Later underscores stay in the member; a state name must hold none, and neither
    // half may be empty.
    const auto split = stem.find('_');
    if (split == std::string::npos || split == 0 || split + 1 == stem.size()) continue;
    const auto state = stem.substr(0, split);
    const auto member = stem.substr(split + 1);
    const auto text = textOf(f, "FeatureValue");
    // Created once per state, so that further members join the earlier ones instead of replacing
    // them.
    if (!data.has_field(state)) data[state] = value::object();
    // Ringtone and volume are numbers to the SDK; a text that is no number goes as it is,
    // and the SDK refuses it with its reason.
    const bool number = (member == kBusylightRingtone || member == kBusylightVolume) && !text.empty() &&
                        text.size() < 6 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
                          return std::isdigit(c);
                        });
    // With at most five digits stoi can't overflow: "12" becomes the number 12, while "100000"
    // stays text.
    data[state][member] = number ? value::number(std::stoi(text)) : value::string(text);
    any = true;
  }
  return any ? data : value::null();
}

std::string busylightFeatureName(const std::string& state, const std::string& member) {
  return state + "_" + member + kBusylightFeatureSuffix;
}

std::string eventText(const value& data) { return data.serialize(); }

// Uses the same EventType key as the SDK's notifications, so eventCodeOf can map both.
std::string moduleEvent(const char* eventType) {
  auto event = value::object();
  event["EventType"] = value::string(eventType);
  return event.serialize();
}

}  // namespace ulvor::ulvorlink::callctl
