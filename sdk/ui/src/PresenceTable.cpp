#include "UiBridge/PresenceTable.h"

#include <map>

namespace talv_sdk::uibridge {
namespace {

struct PresenceEntry {
  const char* presence;
  const char* uiState;
};

constexpr PresenceEntry kPresenceStates[] = {
    {"Available", "SOFTPHONE_AVAILABLE"},
    {"Busy", "SOFTPHONE_BUSY"},
    {"Away", "SOFTPHONE_AWAY"},
    {"DoNotDisturb", "SOFTPHONE_DND"},
    {"Presenting", "SOFTPHONE_PRESENTING"},
    {"Be right back", "SOFTPHONE_AWAY"},
    {"In a meeting", "SOFTPHONE_MEETING"},
    {"Offline", "SOFTPHONE_RELEASE"},
};

// Built when the library loads, read-only afterwards.
const std::map<std::string, std::string> g_presenceTable = [] {
  std::map<std::string, std::string> table;
  for (const auto& entry : kPresenceStates) table.emplace(entry.presence, entry.uiState);
  return table;
}();

// What a name outside the table is shown as: the table's key, as the UI expects it.
constexpr const char* kUnknownPresenceState = "Available";

}  // namespace

std::string LookupPresenceState(const std::string& presence) {
  const auto it = g_presenceTable.find(presence);
  return it == g_presenceTable.end() ? kUnknownPresenceState : it->second;
}

}  // namespace talv_sdk::uibridge
