// The patterns of Teams' log entries: RE2 reads them as ECMAScript does, and each
// pattern picks out what the handlers need.
#include <gtest/gtest.h>

#include <regex>

#include "TeamsBridge/TeamsLogPatterns.h"

namespace {

using talv_sdk::teams_bridge::FindGroups;
using talv_sdk::teams_bridge::IsCallId;
using talv_sdk::teams_bridge::kEcmaPatterns;
using talv_sdk::teams_bridge::TeamsPattern;
using talv_sdk::teams_bridge::ToRe2Syntax;

constexpr const char* kId = "1a2b3c4d-0000-4abc-8def-0123456789ab";

TEST(TeamsPatterns, SpellWhitespaceAndAnyCharacterAsEcmaScriptMeansThem) {
  EXPECT_EQ(ToRe2Syntax(R"(a\s*b)"), R"(a[\t\n\v\f\r ]*b)");
  EXPECT_EQ(ToRe2Syntax("a.*b"), R"(a[^\n\r]*b)");
  EXPECT_EQ(ToRe2Syntax(R"([.\s])"), R"([.\t\n\v\f\r ])");
  EXPECT_EQ(ToRe2Syntax(R"(\(x\)\.)"), R"(\(x\)\.)");
}

struct AgreementCase {
  TeamsPattern pattern;
  std::string line;
};

// Every pattern over lines that match and lines that nearly match: RE2 finds what
// std::regex finds, with the same groups.
TEST(TeamsPatterns, Re2AndStdRegexAgreeOnMatchesAndGroups) {
  const std::string id = kId;
  const std::vector<AgreementCase> cases = {
      {TeamsPattern::AudioOutputDeviceChanged, "x SignalAudioOutputDeviceChanged: Headset Earphone (Kovra 75 (USB)) y"},
      {TeamsPattern::AudioOutputDeviceChanged, "SignalAudioOutputDeviceChanged: Speakers (Realtek)"},
      {TeamsPattern::NotificationWindow,
       "Window: (hwnd=0x1f2e; name=ab-12; tags=Notifications) Applying show command SW_SHOWNOACTIVATE"},
      {TeamsPattern::NotificationWindow, "Window:(hwnd=0x1;name=ab;tags=Main)Applying show command\tSW_SHOW extra"},
      {TeamsPattern::NotificationWindow, "Window: (hwnd=0xZZ; name=ab; tags=x) Applying show command SW_SHOW"},
      {TeamsPattern::IncomingCall, "HfpVoipCallCoordinatorImpl: reportIncomingCall for callId: " + id},
      {TeamsPattern::IncomingCall, "HfpVoipCallCoordinatorImpl: reportIncomingCall for callId: ab\\cd-ef"},
      {TeamsPattern::OutgoingCall, "HfpVoipCallCoordinatorImpl: RequestNewOutgoingCall for callId: " + id},
      {TeamsPattern::OutgoingCall,
       "HfpVoipCallCoordinatorImpl: RequestNewOutgoingCallWithOptions associating device for callId: " + id},
      {TeamsPattern::IncomingCallAccepted, "HfpVoipCallCoordinatorImpl: reportCallAccepted callId: " + id},
      {TeamsPattern::IncomingCallAccepted, "HfpVoipCallCoordinatorImpl: AnswerRequested callId: " + id},
      {TeamsPattern::IncomingCallAccepted, "HfpVoipCallCoordinatorImpl: answerRequested callId: " + id},
      {TeamsPattern::OutgoingCallConnected, "HfpVoipCallCoordinatorImpl: ReportOutgoingCallConnected for callId: " + id},
      {TeamsPattern::CallEnded, "HfpVoipCallCoordinatorImpl: reportCallEnded for callId: " + id + "causeId: 12"},
      {TeamsPattern::CallEnded, "HfpVoipCallCoordinatorImpl: reportCallEnded for callId: " + id + " eventId: 3"},
      {TeamsPattern::Presence,
       "Received Action: UserPresenceAction: {availability: Busy} then availability:   DoNotDisturb}"},
      {TeamsPattern::Presence, "Received Action: UserPresenceAction: state unchanged"},
      {TeamsPattern::Presence, "Received Action: UserPresenceAction: x\navailability: Away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::regex ecma{std::string{kEcmaPatterns[static_cast<std::size_t>(c.pattern)]}, std::regex::ECMAScript};
    std::smatch expected;
    const bool stdFound = std::regex_search(c.line, expected, ecma);
    const int groupCount = static_cast<int>(ecma.mark_count());
    std::vector<std::string> groups(static_cast<std::size_t>(groupCount));
    const bool re2Found = FindGroups(c.pattern, c.line, groups.data(), groupCount);
    ASSERT_EQ(re2Found, stdFound);
    if (!stdFound) continue;
    for (int g = 0; g < groupCount; ++g) EXPECT_EQ(groups[static_cast<std::size_t>(g)], expected[g + 1].str()) << g;
  }
}

TEST(TeamsPatterns, ACallIdIsAWholeLowerCaseGuid) {
  EXPECT_TRUE(IsCallId(kId));
  EXPECT_FALSE(IsCallId("1A2B3C4D-0000-4ABC-8DEF-0123456789AB"));
  EXPECT_FALSE(IsCallId(std::string(kId) + "0"));
  EXPECT_FALSE(IsCallId("ab\\cd-ef"));
  EXPECT_FALSE(IsCallId(""));
}

TEST(TeamsPatterns, ALongBlockWithoutPresenceIsSearchedWithoutRecursion) {
  // 10000 characters on one line: the size of the backward scan's blocks.
  std::string block(10000, 'a');
  std::string token;
  EXPECT_FALSE(FindGroups(TeamsPattern::Presence, "Received Action: UserPresenceAction:" + block, &token, 1));
  block += "Received Action: UserPresenceAction: availability: Away";
  EXPECT_TRUE(FindGroups(TeamsPattern::Presence, block, &token, 1));
  EXPECT_EQ(token, "Away");
}

}  // namespace
