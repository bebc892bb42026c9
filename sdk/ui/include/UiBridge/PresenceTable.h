#pragma once
// Softphone presence names and the UI states they are shown as. Safe from any thread.
#include <string>

namespace talv_sdk::uibridge {

// The UI state of a presence name (exact match); a name not in the table gives
// "Available".
std::string LookupPresenceState(const std::string& presence);

}  // namespace talv_sdk::uibridge
