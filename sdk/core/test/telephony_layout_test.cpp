/*
 * Builds small HID report descriptors byte by byte and checks the bit masks that
 * LayoutFromDescriptor reads out of them. The first test compares whole layouts, the second
 * expects an empty result, and the third checks the one-byte limit on button masks. The last test
 * needs no descriptor: it looks up fixed layouts by device family.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SdkCallCore/TelephonyLayout.h"

namespace {

using namespace talv::callcontrol::sdk;
using Bytes = std::vector<std::uint8_t>;

// A headset's telephony collection: input report `in` with one-bit buttons in the given
// usage order (then padding to a byte), output report `out` with one-bit lights likewise.
Bytes telephonyDescriptor(std::uint16_t buttonPage, const Bytes& buttons, std::uint16_t ledPage, const Bytes& leds,
                          std::uint8_t in = 2, std::uint8_t out = 2, bool range = false) {
  Bytes d{0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01};  // Telephony: Headset, application collection
  const auto page = [&](std::uint16_t p) {
    if (p > 0xFF) {
      // A page above 0xFF needs the two-byte item, low byte first: 0xFF13 becomes 06 13 FF.
      d.insert(d.end(), {0x06, static_cast<std::uint8_t>(p & 0xFF), static_cast<std::uint8_t>(p >> 8)});
    } else {
      d.insert(d.end(), {0x05, static_cast<std::uint8_t>(p)});
    }
  };
  const auto field = [&](std::uint8_t id, std::uint16_t p, const Bytes& usages, std::uint8_t main) {
    d.insert(d.end(), {0x85, id});
    page(p);
    if (range) {
      // Only the ends of the range are written while the report count is still usages.size(), so
      // the usages must be non-empty, consecutive and ascending.
      d.insert(d.end(), {0x19, usages.front(), 0x29, usages.back()});
    } else {
      for (auto u : usages) d.insert(d.end(), {0x09, u});
    }
    d.insert(d.end(), {0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, static_cast<std::uint8_t>(usages.size()), main, 0x02});
    // Five usages give 8 - 5 = 3 constant padding bits; a multiple of eight gives 8, which means
    // no padding item.
    const auto pad = static_cast<std::uint8_t>(8 - usages.size() % 8);
    if (pad != 8) d.insert(d.end(), {0x75, 0x01, 0x95, pad, static_cast<std::uint8_t>(main | 0x01), 0x01});
  };
  field(in, buttonPage, buttons, 0x81);
  field(out, ledPage, leds, 0x91);
  d.push_back(0xC0);
  return d;
}

// The masks in expected run hook, flash, redial, mute, drop, then the lights off-hook, ring, mute,
// hold; 0 marks a control that the descriptor lacks. A mask follows the position in the report:
// mute as second button is 0x02. With shifted set, hook at bit 1 moves down to 0x01.
struct LayoutCase {
  std::string name;
  Bytes descriptor;
  std::uint8_t in, out;
  bool shifted;
  TelephonyLayout expected;
};

TEST(TelephonyLayout, ButtonsAndLightsComeFromTheDescriptor) {
  const Bytes buttons{0x20, 0x2F, 0x21, 0x24, 0x26};  // hook, mute, flash, redial, drop
  const Bytes leds{0x17, 0x09, 0x18, 0x20};           // off-hook, mute, ring, hold
  const std::vector<LayoutCase> cases = {
      {"standard pages", telephonyDescriptor(0x0B, buttons, 0x08, leds), 2, 2, false,
       {0x01, 0x04, 0x08, 0x02, 0x10, 0x01, 0x04, 0x02, 0x08}},
      {"vendor mirror pages", telephonyDescriptor(0xFF13, buttons, 0xFF95, leds), 2, 2, false,
       {0x01, 0x04, 0x08, 0x02, 0x10, 0x01, 0x04, 0x02, 0x08}},
      {"another order", telephonyDescriptor(0x0B, {0x2F, 0x20}, 0x08, {0x18, 0x17}), 2, 2, false,
       {0x02, 0, 0, 0x01, 0, 0x02, 0x01, 0, 0}},
      {"a usage range", telephonyDescriptor(0x0B, {0x20, 0x21}, 0x08, {0x17, 0x18}, 3, 4, true), 3, 4, false,
       {0x01, 0x02, 0, 0, 0, 0x01, 0x02, 0, 0}},
      {"shifted input drops the lowest bit", telephonyDescriptor(0x0B, {0x07, 0x20, 0x2F}, 0x08, {0x17}), 2, 2, true,
       {0x01, 0, 0, 0x02, 0, 0x01, 0, 0, 0}},
      {"the reports are picked by id", telephonyDescriptor(0x0B, buttons, 0x08, leds, 5, 6), 5, 6, false,
       {0x01, 0x04, 0x08, 0x02, 0x10, 0x01, 0x04, 0x02, 0x08}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = LayoutFromDescriptor(c.descriptor, c.in, c.out, c.shifted);
    // Guards the dereference below; a failure ends the whole test, so later cases do not run.
    ASSERT_TRUE(layout);
    EXPECT_EQ(*layout, c.expected);
  }
}

TEST(TelephonyLayout, NoLayoutWhereTheDescriptorNamesNoHookOrIsBroken) {
  // The last two cases are well formed: one has no telephony usages in report 2, the other has
  // them only in reports 7 and 8.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"truncated item", {0x05, 0x0B, 0x09}},
      {"unbalanced collection", {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01}},
      {"keyboard only", telephonyDescriptor(0x07, {0x04, 0x05}, 0x07, {0x04})},
      {"telephony in another report", telephonyDescriptor(0x0B, {0x20}, 0x08, {0x17}, 7, 8)},
  };
  for (const auto& [name, d] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LayoutFromDescriptor(d, 2, 2, false));
  }
}

TEST(TelephonyLayout, AButtonBeyondTheValuesByteIsNotUsed) {
  // Nine buttons: the ninth (mute) lies in the second byte, which the value does not carry.
  const auto d = telephonyDescriptor(0x0B, {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x20, 0x2F}, 0x08, {0x17});
  const auto layout = LayoutFromDescriptor(d, 2, 2, false);
  ASSERT_TRUE(layout);
  // Hook is the eighth button, so its mask is 1 << 7 = 0x80, the highest the byte can hold. Losing
  // mute leaves the rest of the layout usable.
  EXPECT_EQ(layout->hookSwitch, 0x80);
  EXPECT_EQ(layout->mute, 0);
}

TEST(TelephonyLayout, EveryCallControlFamilyHasARow) {
  using ulvor::dci::device_family_e;
  // A family added to call control must be listed here by hand to be checked. Only these three
  // masks are required; the others may be 0.
  for (const auto family : {device_family_e::Qtil, device_family_e::Cxnt, device_family_e::Trennic, device_family_e::Rtx}) {
    const auto layout = FamilyLayout(family);
    EXPECT_NE(layout.hookSwitch, 0);
    EXPECT_NE(layout.offHookLed, 0);
    EXPECT_NE(layout.ringLed, 0);
  }
}

}  // namespace
