#include "TeamsBridge/TeamsLogPatterns.h"

#include <re2/re2.h>

#include <memory>
#include <vector>

namespace talv_sdk::teams_bridge {

const std::array<std::string_view, kTeamsPatternCount> kEcmaPatterns = {
    R"(SignalAudioOutputDeviceChanged: Headset Earphone \(([^)]+)\))",
    R"(Window:\s*\(hwnd=0x[0-9a-f]+;\s*name=([a-f0-9\-]+);\s*tags=([^\)]+)\)\s*Applying show command\s*(\w+))",
    R"(HfpVoipCallCoordinatorImpl: reportIncomingCall for callId: ([a-f0-9\\-]+))",
    R"(HfpVoipCallCoordinatorImpl: RequestNewOutgoingCall(?:WithOptions associating device)? for callId: ([a-f0-9\\-]+))",
    R"(HfpVoipCallCoordinatorImpl: (?:(reportCallAccepted|AnswerRequested) callId: ([a-f0-9\-]+)))",
    R"(HfpVoipCallCoordinatorImpl: ReportOutgoingCallConnected for callId: ([a-f0-9\-]+))",
    R"(HfpVoipCallCoordinatorImpl: reportCallEnded for callId: ([a-f0-9\-]+)(?:causeId: [a-f0-9\-]+)?(?:eventId: [a-f0-9\-]+)?)",
    R"([a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12})",
    R"(Received Action: UserPresenceAction:.*availability:\s*(\w+))",
};

std::string ToRe2Syntax(std::string_view ecma) {
  // Only "\s" and "." outside a bracket expression differ in meaning between the two
  // dialects for these expressions; an escaped character is copied as it stands.
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < ecma.size(); ++i) {
    const char c = ecma[i];
    if (c == '\\' && i + 1 < ecma.size()) {
      const char next = ecma[++i];
      if (next == 's') out += inClass ? "\\t\\n\\v\\f\\r " : "[\\t\\n\\v\\f\\r ]";
      else {
        out += c;
        out += next;
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      out += c;
    } else if (c == '[') {
      inClass = true;
      out += c;
    } else if (c == '.') {
      out += "[^\\n\\r]";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

struct CompiledPatterns {
  std::vector<std::unique_ptr<re2::RE2>> patterns;
  CompiledPatterns() {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    for (const auto ecma : kEcmaPatterns) {
      const std::string translated = ToRe2Syntax(ecma);
      patterns.push_back(std::make_unique<re2::RE2>(translated, options));
    }
  }
};

const CompiledPatterns& compiled() {
  static const CompiledPatterns instance;
  return instance;
}

}  // namespace

const re2::RE2& Pattern(TeamsPattern pattern) { return *compiled().patterns[static_cast<std::size_t>(pattern)]; }

bool FindGroups(TeamsPattern pattern, std::string_view text, std::string* groups, int groupCount) {
  const re2::RE2& re = Pattern(pattern);
  std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(groupCount) + 1);
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, pieces.data(),
                groupCount + 1)) {
    return false;
  }
  for (int i = 0; i < groupCount; ++i) {
    const re2::StringPiece& piece = pieces[static_cast<std::size_t>(i) + 1];
    groups[i] = piece.data() ? std::string(piece.data(), piece.size()) : std::string();
  }
  return true;
}

bool IsCallId(std::string_view id) {
  return re2::RE2::FullMatch(re2::StringPiece(id.data(), id.size()), Pattern(TeamsPattern::CallIdFormat));
}

}  // namespace talv_sdk::teams_bridge
