#pragma once
// What a busylight shows in each call state, as the UI client set it (setQuelbSettings)
// and the host's settings store keeps it: a JSON object with one object per state,
// "Idle", "Ringing", "InCall", "OnHold", "Muted" (in a call the active softphone muted),
// each with "Color" ("#RRGGBB") and "Pattern" (the busylight's light modes by name:
// "Off", "Steady", "Breathing", "FastFlash", "SlowFlash"); "Ringing" also has "Ringtone"
// (1-3) and "Volume" (1-4). Members missing or out of range keep the defaults.
// Pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>

#include "dci/common/device_interfaces.h"

namespace talv::callcontrol::sdk {

enum class BusylightCallState { Idle = 0, Ringing = 1, InCall = 2, OnHold = 3, Muted = 4 };

struct BusylightLook {
  std::array<std::uint8_t, 3> color{};
  std::int32_t pattern = 1;
  bool operator==(const BusylightLook&) const = default;
};

struct BusylightSettings {
  std::array<BusylightLook, 5> looks{};  // by BusylightCallState
  std::int32_t ringtone = 1;
  std::int32_t volume = 2;
  bool operator==(const BusylightSettings&) const = default;
};

BusylightSettings DefaultBusylightSettings();

// The defaults overlaid with what `json` sets; the defaults when it is not a JSON object.
BusylightSettings ParseBusylightSettings(const std::string& json);

// The device state for a call state: the look, and the ringtone playing while ringing and
// stopped otherwise.
ulvor::dci::busylight_state_t BusylightStateFor(const BusylightSettings& settings, BusylightCallState state);

}  // namespace talv::callcontrol::sdk
