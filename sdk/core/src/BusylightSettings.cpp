/*
 * Turns the stored busylight settings, a JSON text, into a color and light mode per call state
 * plus one ringtone and volume, and builds from them the state sent to the light. Parsing starts
 * from the defaults and overwrites just what is present and valid, so a bad entry costs only
 * itself.
 */
#include "SdkCallCore/BusylightSettings.h"

#include <nlohmann/json.hpp>

namespace talv::callcontrol::sdk {
namespace {

using nlohmann::json;

// Indexed by BusylightCallState, as are the looks: a new state needs its name at the same position
// here.
constexpr const char* kStateNames[] = {"Idle", "Ringing", "InCall", "OnHold", "Muted"};
// The busylight's light modes by the names the UI clients store them under, in mode order.
constexpr const char* kPatternNames[] = {"Off", "Steady", "Breathing", "FastFlash", "SlowFlash"};
constexpr std::int32_t kRingtoneMin = 1;
constexpr std::int32_t kRingtoneMax = 3;
constexpr std::int32_t kVolumeMin = 1;
constexpr std::int32_t kVolumeMax = 4;

// Gives -1 for a character that is no hex digit, which parseColor checks before combining the
// pair.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading # is optional. "#FF8000" gives 255, 128, 0, the middle one as 8 * 16 + 0. On a wrong
// length or digit, color keeps its value.
bool parseColor(const std::string& text, std::array<std::uint8_t, 3>& color) {
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (hex.size() != 6) return false;
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hexDigit(hex[2 * i]);
    const int lo = hexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  color = out;
  return true;
}

void readInt(const json& object, const char* key, std::int32_t low, std::int32_t high, std::int32_t& value) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return;
  // Read as 64 bits so that a large number fails the range check instead of wrapping into the
  // range.
  const auto v = it->get<std::int64_t>();
  if (v >= low && v <= high) value = static_cast<std::int32_t>(v);
}

void readPattern(const json& object, std::int32_t& pattern) {
  const auto it = object.find("Pattern");
  if (it == object.end() || !it->is_string()) return;
  const auto& name = it->get_ref<const std::string&>();
  // The position is the stored mode: "FastFlash" gives 3. An unknown name leaves the pattern as it
  // was.
  for (std::size_t i = 0; i < std::size(kPatternNames); ++i)
    if (name == kPatternNames[i]) pattern = static_cast<std::int32_t>(i);
}

}  // namespace

BusylightSettings DefaultBusylightSettings() {
  BusylightSettings s;
  s.looks[static_cast<int>(BusylightCallState::Idle)] = {{0x00, 0xFF, 0x00}, 1};
  s.looks[static_cast<int>(BusylightCallState::Ringing)] = {{0xFF, 0x00, 0x00}, 3};
  s.looks[static_cast<int>(BusylightCallState::InCall)] = {{0xFF, 0x00, 0x00}, 1};
  s.looks[static_cast<int>(BusylightCallState::OnHold)] = {{0xFF, 0xFF, 0x00}, 4};
  s.looks[static_cast<int>(BusylightCallState::Muted)] = {{0xFF, 0x00, 0x00}, 2};
  s.ringtone = 1;
  s.volume = 2;
  return s;
}

BusylightSettings ParseBusylightSettings(const std::string& text) {
  BusylightSettings s = DefaultBusylightSettings();
  // Parsing without exceptions: malformed text gives a discarded value, which is no object, so the
  // defaults are returned.
  const json root = json::parse(text, nullptr, false);
  if (!root.is_object()) return s;
  for (std::size_t i = 0; i < s.looks.size(); ++i) {
    const auto it = root.find(kStateNames[i]);
    if (it == root.end() || !it->is_object()) continue;
    if (const auto c = it->find("Color"); c != it->end() && c->is_string()) parseColor(c->get<std::string>(), s.looks[i].color);
    readPattern(*it, s.looks[i].pattern);
    if (i == static_cast<std::size_t>(BusylightCallState::Ringing)) {
      readInt(*it, "Ringtone", kRingtoneMin, kRingtoneMax, s.ringtone);
      readInt(*it, "Volume", kVolumeMin, kVolumeMax, s.volume);
    }
  }
  return s;
}

ulvor::dci::busylight_state_t BusylightStateFor(const BusylightSettings& settings, BusylightCallState state) {
  ulvor::dci::busylight_state_t out;
  const auto& look = settings.looks[static_cast<std::size_t>(state)];
  out.color = look.color;
  out.led_mode = look.pattern;
  out.ringtone = settings.ringtone;
  out.volume = settings.volume;
  out.ringtone_variant = 0;
  // Any state but Ringing stops the ringtone, though ringtone and volume are still filled in.
  out.stop_ringtone = state == BusylightCallState::Ringing ? 0 : 1;
  return out;
}

}  // namespace talv::callcontrol::sdk
