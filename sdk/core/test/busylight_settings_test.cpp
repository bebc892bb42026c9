/*
 * Checks that busylight settings parsed from JSON change only what the text validly sets, and that
 * the state built from them for each call state starts or stops the ringtone. Expected values
 * start from DefaultBusylightSettings(), so the tests hold whatever the defaults are.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SdkCallCore/BusylightSettings.h"

namespace {

using namespace talv::callcontrol::sdk;

TEST(BusylightSettings, WhatTheClientSetsOverlaysTheDefaults) {
  const auto s = ParseBusylightSettings(
      R"({"Ringing":{"Color":"#0000ff","Pattern":"SlowFlash","Ringtone":3,"Volume":4},"InCall":{"Color":"102030"},)"
      R"("Muted":{"Pattern":"Off"}})");
  auto expected = DefaultBusylightSettings();
  expected.looks[1] = {{0x00, 0x00, 0xFF}, 4};
  // Only the colour is replaced, so the look keeps its default pattern. The text gives this colour
  // without the leading #, which is accepted too.
  expected.looks[2].color = {0x10, 0x20, 0x30};
  expected.ringtone = 3;
  expected.volume = 4;
  expected.looks[4].pattern = 0;
  EXPECT_EQ(s, expected);
}

TEST(BusylightSettings, WrongValuesKeepTheDefaults) {
  // Covers text that isn't a JSON object as well as objects whose members have a wrong type,
  // length, name or range, such as five colour digits or a volume given as a string.
  const std::vector<std::string> texts = {
      "",
      "not json",
      "[1,2]",
      R"({"Ringing":{"Color":"#12345","Pattern":"Blink","Ringtone":0,"Volume":"2"}})",
      R"({"Idle":"green"})",
      R"({"InCall":{"Color":"#GG0000","Pattern":1}})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseBusylightSettings(text), DefaultBusylightSettings());
  }
}

TEST(BusylightSettings, TheRingtonePlaysOnlyWhileRinging) {
  const auto s = DefaultBusylightSettings();
  const auto ringing = BusylightStateFor(s, BusylightCallState::Ringing);
  EXPECT_EQ(ringing.stop_ringtone, 0);
  EXPECT_EQ(ringing.led_mode, s.looks[1].pattern);
  EXPECT_EQ(ringing.color, s.looks[1].color);
  for (const auto state : {BusylightCallState::Idle, BusylightCallState::InCall, BusylightCallState::OnHold,
                           BusylightCallState::Muted}) {
    const auto out = BusylightStateFor(s, state);
    EXPECT_EQ(out.stop_ringtone, 1);
    // The ringtone and volume stay filled in outside ringing; stop_ringtone alone silences the
    // light.
    EXPECT_EQ(out.ringtone, s.ringtone);
    EXPECT_EQ(out.volume, s.volume);
  }
}

}  // namespace
