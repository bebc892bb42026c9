#pragma once
// What the adapter knows of the Teams softphone: its log-in state (-1 not yet known,
// 1 logged in, 0 logged out) and the presence last reported to the core. Shared by the
// log reader, which owns it, and the adapter, which changes it under its state mutex.
#include <cstdint>
#include <string>

namespace talv_sdk::teams_bridge {

struct SPStateInfo {
  std::int32_t loginState = -1;
  std::string presence;
};

// The one softphone the reader keeps a state record for.
inline constexpr const char* kTeamsSoftphoneName = "Microsoft Teams";

}  // namespace talv_sdk::teams_bridge
