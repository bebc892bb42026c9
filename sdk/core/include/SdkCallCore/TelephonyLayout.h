#pragma once
// Which bit of a headset's one-byte call-control value means what: the buttons in the
// value it sends, the hook, ring, mute and hold lights in the value it is sent. Read from
// the device's report descriptor; a per-family table serves a device whose descriptor
// cannot be read. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <span>

#include "dci/common/device_enums.h"

namespace talv::callcontrol::sdk {

struct TelephonyLayout {
  // Masks in the value the headset sends; 0 when it has no such button.
  std::uint8_t hookSwitch = 0;
  std::uint8_t flash = 0;
  std::uint8_t redial = 0;
  std::uint8_t mute = 0;
  std::uint8_t reject = 0;
  // Masks in the value the headset is sent.
  std::uint8_t offHookLed = 0;
  std::uint8_t ringLed = 0;
  std::uint8_t muteLed = 0;
  std::uint8_t holdLed = 0;
  bool operator==(const TelephonyLayout&) const = default;
};

// The usages looked for: the telephony page's buttons and the LED page's lights, and the
// vendor pages that mirror them usage for usage.
inline constexpr std::uint16_t kTelephonyPage = 0x0B;
inline constexpr std::uint16_t kLedPage = 0x08;
inline constexpr std::uint16_t kVendorTelephonyPage = 0xFF13;
inline constexpr std::uint16_t kVendorLedPage = 0xFF95;
inline constexpr std::uint16_t kUsageHookSwitch = 0x20;
inline constexpr std::uint16_t kUsageFlash = 0x21;
inline constexpr std::uint16_t kUsageRedial = 0x24;
inline constexpr std::uint16_t kUsageDrop = 0x26;  // the reject button
inline constexpr std::uint16_t kUsagePhoneMute = 0x2F;
inline constexpr std::uint16_t kUsageLedMute = 0x09;
inline constexpr std::uint16_t kUsageLedOffHook = 0x17;
inline constexpr std::uint16_t kUsageLedRing = 0x18;
inline constexpr std::uint16_t kUsageLedHold = 0x20;

// The layout of the value carried in input report `inputId` and output report `outputId`
// (the value being the first data byte; `shifted`: the received value is that byte
// shifted down by one). Empty when the descriptor does not parse or names neither a hook
// switch nor an off-hook light within the value.
std::optional<TelephonyLayout> LayoutFromDescriptor(std::span<const std::uint8_t> descriptor, std::uint8_t inputId,
                                                    std::uint8_t outputId, bool shifted);

// The layout a family's headsets use, for one whose descriptor cannot be read.
TelephonyLayout FamilyLayout(ulvor::dci::device_family_e family);

}  // namespace talv::callcontrol::sdk
