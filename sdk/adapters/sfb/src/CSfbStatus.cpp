// The client's status reports: call events, presence, the presenting state and the
// active headset; and the presence override while a headset is busy or out of range.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "SfbBridge/CSfbBridge.h"

namespace talv_sdk::sfbbridge {
namespace {

namespace cc = talv::callcontrol::sdk;

struct StatePresence {
  std::string_view state;     // as the client reports it
  std::string_view presence;  // as the core is told
};

constexpr std::array<StatePresence, 15> kStates = {{
    {"Incoming call", "IncomingCall"},
    {"Outgoing call", "OutgoingCall"},
    {"In a call", "InaCall"},
    {"In a conference call", "Busy"},
    {"Call Ended", "Available"},
    {"Default", "Offline"},
    {"Do not disturb", "DoNotDisturb"},
    {"Busy", "Busy"},
    {"NEW_MESSAGE", "IMNotification"},
    {"Presenting", "Presenting"},
    {"Away", "Away"},
    {"Off work", "Away"},
    {"Be right back", "Away"},
    {"Inactive", "Away"},
    {"Available", "Available"},
}};

// States that the user or a call set on purpose: a headset's override is not put back
// over them.
constexpr std::array<std::string_view, 11> kKeepOverride = {
    "In a call", "In a conference call", "Do not disturb", "Call Ended", "Incoming call", "Outgoing call",
    "Presenting", "Busy", "Be right back", "Away", "Off work"};

constexpr std::string_view kDefault = "Default";
constexpr std::string_view kNewMessage = "NEW_MESSAGE";
constexpr std::string_view kPresenting = "Presenting";

bool anySet(const std::map<std::string, bool>& map) {
  return std::any_of(map.begin(), map.end(), [](const auto& entry) { return entry.second; });
}

}  // namespace

void CSfbBridge::SFBStatusChanged(const std::string& state, const std::string& device) {
  {
    std::lock_guard lock(m_mutex);
    m_currentState = state;
  }
  log(loghub::LOG_INFO, "SFBStatusChanged", __LINE__, "SFB state: " + state);
  ProcessInitialCallStates(device);

  std::string presence;
  const auto known = std::find_if(kStates.begin(), kStates.end(), [&](const StatePresence& s) { return s.state == state; });
  if (known != kStates.end()) presence = known->presence;
  else log(loghub::LOG_ERROR, "SFBStatusChanged", __LINE__, "Presence state unknown");

  const auto eventHandler = handler();
  if (state == kDefault) {
    {
      std::lock_guard lock(m_mutex);
      m_running = false;
      m_initialized = false;
      m_override = false;
    }
    if (eventHandler) eventHandler->PresenceChanged(presence);
    return;
  }
  if (state == kNewMessage) {
    if (eventHandler) eventHandler->NewIMNotification();
    return;
  }
  bool echo;
  {
    std::lock_guard lock(m_mutex);
    m_initialized = true;
    // The first report after an override is the client's echo of the published state.
    echo = std::exchange(m_override, false);
  }
  if (!echo) {
    if (eventHandler) eventHandler->PresenceChanged(presence);
    if (std::find(kKeepOverride.begin(), kKeepOverride.end(), state) == kKeepOverride.end()) ApplyHeadsetPresence();
  }
  const bool presenting = state == kPresenting;
  bool presentingEnded = false;
  {
    std::lock_guard lock(m_mutex);
    presentingEnded = m_presenting && !presenting;
    m_presenting = presenting;
  }
  if (!eventHandler) return;
  if (presentingEnded) eventHandler->PresentingStatusChanged(false);
  if (presenting) eventHandler->PresentingStatusChanged(true);
}

void CSfbBridge::ProcessInitialCallStates(const std::string& device) {
  log(loghub::LOG_INFO, "ProcessInitialCallStates", __LINE__, "HeadsetName:= " + device);
  std::string state;
  std::int32_t calls = 0;
  bool ended = false;
  std::shared_ptr<cc::ISoftphoneEventHandler> eventHandler;
  {
    std::lock_guard lock(m_mutex);
    state = m_currentState;
    eventHandler = m_eventHandler;
    if (state == "Incoming call" || state == "Outgoing call") {
      ++m_activeCalls;
    } else if (state == "Call Ended" && m_activeCalls > 0) {
      ended = true;
      --m_activeCalls;
      calls = m_activeCalls + 1;
    }
    if (!ended) calls = m_activeCalls;
  }
  const std::string callId = std::to_string(calls);
  if (state == "Incoming call") {
    if (eventHandler) eventHandler->IncomingCall(callId);
  } else if (state == "Outgoing call") {
    if (eventHandler) eventHandler->OutgoingCall(callId);
  } else if (state == "In a call") {
    // A call the adapter never saw start is not reported.
    if (calls == 0 || !eventHandler) return;
    if (!device.empty()) {
      const std::string name = ExtractHeadsetName(device);
      log(loghub::LOG_EXP, "ProcessInitialCallStates", __LINE__, "Current Headset Name = " + name);
      SetSFBMatchingDevice();
    }
    eventHandler->CallActive(callId);
  } else if (ended && eventHandler) {
    eventHandler->CallEnded(callId);
  }
}

void CSfbBridge::NotifyDeviceState(const std::string& device, const std::string& state) {
  bool apply;
  {
    std::lock_guard lock(m_mutex);
    if (state == "Busy Start") m_busyMap[device] = true;
    else if (state == "Busy End") m_busyMap[device] = false;
    else if (state == "HSOutOfRange") m_outOfRangeMap[device] = true;
    else if (state == "HSInRange") m_outOfRangeMap[device] = false;
    apply = m_running && m_initialized;
  }
  if (apply) ApplyHeadsetPresence();
}

void CSfbBridge::ApplyHeadsetPresence() {
  bool busy, away;
  {
    std::lock_guard lock(m_mutex);
    busy = anySet(m_busyMap);
    away = !busy && anySet(m_outOfRangeMap);
  }
  if (busy || away) {
    const std::string saved = GetSFBState();
    {
      std::lock_guard lock(m_mutex);
      m_savedPresence = saved;
      // Set before publishing, so that an echo arriving meanwhile is taken as one.
      m_override = true;
    }
    PublishSFBState(busy ? "Busy" : "Away");
    return;
  }
  std::string saved;
  {
    std::lock_guard lock(m_mutex);
    // Restored once: a later report must not put the old state back over the user's.
    saved = std::exchange(m_savedPresence, std::string());
    m_override = false;
  }
  PublishSFBState(saved);
}

}  // namespace talv_sdk::sfbbridge
