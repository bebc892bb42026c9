#include "SdkCallCore/BusylightSettings.h"

#include <nlohmann/json.hpp>

namespace talv::callcontrol::sdk {
namespace {

using nlohmann::json;

constexpr const char* kStateNames[] = {"Idle", "Ringing", "InCall", "OnHold"};
constexpr std::int32_t kPatternMin = 0;
constexpr std::int32_t kPatternMax = 4;
constexpr std::int32_t kRingtoneMin = 1;
constexpr std::int32_t kRingtoneMax = 3;
constexpr std::int32_t kVolumeMin = 1;
constexpr std::int32_t kVolumeMax = 4;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  const auto v = it->get<std::int64_t>();
  if (v >= low && v <= high) value = static_cast<std::int32_t>(v);
}

}  // namespace

BusylightSettings DefaultBusylightSettings() {
  BusylightSettings s;
  s.looks[static_cast<int>(BusylightCallState::Idle)] = {{0x00, 0xFF, 0x00}, 1};
  s.looks[static_cast<int>(BusylightCallState::Ringing)] = {{0xFF, 0x00, 0x00}, 3};
  s.looks[static_cast<int>(BusylightCallState::InCall)] = {{0xFF, 0x00, 0x00}, 1};
  s.looks[static_cast<int>(BusylightCallState::OnHold)] = {{0xFF, 0xFF, 0x00}, 4};
  s.ringtone = 1;
  s.volume = 2;
  return s;
}

BusylightSettings ParseBusylightSettings(const std::string& text) {
  BusylightSettings s = DefaultBusylightSettings();
  const json root = json::parse(text, nullptr, false);
  if (!root.is_object()) return s;
  if (const auto it = root.find("Enabled"); it != root.end() && it->is_boolean()) s.enabled = it->get<bool>();
  for (std::size_t i = 0; i < s.looks.size(); ++i) {
    const auto it = root.find(kStateNames[i]);
    if (it == root.end() || !it->is_object()) continue;
    if (const auto c = it->find("Color"); c != it->end() && c->is_string()) parseColor(c->get<std::string>(), s.looks[i].color);
    readInt(*it, "Pattern", kPatternMin, kPatternMax, s.looks[i].pattern);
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
  out.color = settings.enabled ? look.color : std::array<std::uint8_t, 3>{};
  out.led_mode = settings.enabled ? look.pattern : 0;
  out.ringtone = settings.ringtone;
  out.volume = settings.volume;
  out.ringtone_variant = 0;
  out.stop_ringtone = settings.enabled && state == BusylightCallState::Ringing ? 0 : 1;
  return out;
}

}  // namespace talv::callcontrol::sdk
