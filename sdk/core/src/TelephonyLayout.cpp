/*
 * Works out which bit of a headset's one-byte input and output values stands for each button and
 * light. LayoutFromDescriptor() reads the bits from the HID report descriptor through maskOf(),
 * while FamilyLayout() looks them up in a fixed table by device family. In a layout read from a
 * descriptor, a mask of 0 means that the headset doesn't offer that button or light in this byte.
 */
#include "SdkCallCore/TelephonyLayout.h"

#include <vector>

#include "platform/hid/report_descriptor.h"

namespace talv::callcontrol::sdk {
namespace {

namespace hid = ulvor::platform::hid;
using ulvor::dci::device_family_e;

// The mask of a one-bit variable field of the report that carries the usage on either
// page, when it lies within the value's byte; 0 otherwise.
std::uint8_t maskOf(const hid::report_descriptor_info_t& info, hid::report_kind kind, std::uint8_t reportId,
                    std::uint16_t page, std::uint16_t vendorPage, std::uint16_t usage, unsigned shift) {
  for (const auto& f : info.fields) {
    if (f.kind != kind || !f.is_variable || f.bit_size != 1) continue;
    // Without numbered reports the fields carry no meaningful id, so the caller's id is ignored.
    if (info.numbered_reports && f.report_id != reportId) continue;
    if (f.usage_page != page && f.usage_page != vendorPage) continue;
    if (usage < f.usage_min || usage > f.usage_max) continue;
    // One field can cover a range of usages, one bit for each. With bit_offset 0 and usage_min
    // 0x20, usage 0x22 is bit 2: mask 0x04, or 0x02 with a shift of 1.
    const std::uint32_t bit = f.bit_offset + (usage - f.usage_min) * f.bit_size;
    // The first test must come before the subtraction, which would wrap around in unsigned
    // arithmetic. A matching field outside the byte ends the search.
    if (bit < shift || bit - shift >= 8) return 0;
    return static_cast<std::uint8_t>(1u << (bit - shift));
  }
  return 0;
}

struct FamilyRow {
  device_family_e family;
  TelephonyLayout layout;
};

// hook, flash, redial, mute, reject; off-hook, ring, mute and hold lights.
constexpr TelephonyLayout kCommonLayout{0x01, 0x04, 0x08, 0x02, 0x10, 0x01, 0x04, 0x02, 0x08};
constexpr FamilyRow kFamilyLayouts[] = {
    {device_family_e::Qtil, kCommonLayout},
    {device_family_e::Cxnt, kCommonLayout},
    {device_family_e::Trennic, kCommonLayout},
    {device_family_e::Rtx, kCommonLayout},
};

}  // namespace

std::optional<TelephonyLayout> LayoutFromDescriptor(std::span<const std::uint8_t> descriptor, std::uint8_t inputId,
                                                    std::uint8_t outputId, bool shifted) {
  hid::report_descriptor_info_t info;
  // A true result from the parser means failure.
  if (descriptor.empty() || hid::parse_report_descriptor(descriptor, info)) return std::nullopt;
  const unsigned shift = shifted ? 1 : 0;
  const auto in = [&](std::uint16_t usage) {
    return maskOf(info, hid::report_kind::input, inputId, kTelephonyPage, kVendorTelephonyPage, usage, shift);
  };
  const auto out = [&](std::uint16_t usage) {
    // Only input bits are ever shifted; output masks use the descriptor's position as it is.
    return maskOf(info, hid::report_kind::output, outputId, kLedPage, kVendorLedPage, usage, 0);
  };
  TelephonyLayout layout;
  layout.hookSwitch = in(kUsageHookSwitch);
  layout.flash = in(kUsageFlash);
  layout.redial = in(kUsageRedial);
  layout.mute = in(kUsagePhoneMute);
  layout.reject = in(kUsageDrop);
  layout.offHookLed = out(kUsageLedOffHook);
  layout.ringLed = out(kUsageLedRing);
  layout.muteLed = out(kUsageLedMute);
  layout.holdLed = out(kUsageLedHold);
  // Either the hook button or the off-hook light is enough for a usable layout; other missing
  // entries just stay 0.
  if (layout.hookSwitch == 0 && layout.offHookLed == 0) return std::nullopt;
  return layout;
}

TelephonyLayout FamilyLayout(device_family_e family) {
  for (const auto& row : kFamilyLayouts) {
    if (row.family == family) return row.layout;
  }
  // A family without a row gets the common layout, so callers always receive one.
  return kCommonLayout;
}

}  // namespace talv::callcontrol::sdk
