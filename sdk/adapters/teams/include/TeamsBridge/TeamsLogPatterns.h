#pragma once
// The entries of Teams' log that the adapter recognises. The expressions are written
// as ECMAScript reads them (kEcmaPatterns) and run on RE2, compiled once in Latin-1
// mode, with "\s" spelled [\t\n\v\f\r ] and "." spelled [^\n\r] as ECMAScript means
// them: libstdc++'s std::regex recurses per character and overflows its stack on the
// 10000-byte blocks of the backward scan. None of them needs a back-reference or a
// look-around. Safe from any thread.
#include <array>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace talv_sdk::teams_bridge {

enum class TeamsPattern {
  AudioOutputDeviceChanged,  // group 1: device name
  NotificationWindow,        // groups 1-3: window name, tags, show command
  IncomingCall,              // group 1: call id
  OutgoingCall,              // group 1: call id
  IncomingCallAccepted,      // group 2: call id
  OutgoingCallConnected,     // group 1: call id
  CallEnded,                 // group 1: call id
  CallIdFormat,              // matched against a whole id
  Presence,                  // group 1: presence token
};
inline constexpr std::size_t kTeamsPatternCount = 9;

// The expressions in ECMAScript syntax, in the order of TeamsPattern.
extern const std::array<std::string_view, kTeamsPatternCount> kEcmaPatterns;

// The expression as RE2 reads it with ECMAScript's meaning of "\s" and ".".
std::string ToRe2Syntax(std::string_view ecma);

// The compiled expression.
const re2::RE2& Pattern(TeamsPattern pattern);

// The leftmost match of the pattern anywhere in `text`: its groups 1..n (an unmatched
// group is empty), or false.
bool FindGroups(TeamsPattern pattern, std::string_view text, std::string* groups, int groupCount);

// Whether the whole text is a call id.
bool IsCallId(std::string_view id);

}  // namespace talv_sdk::teams_bridge
