#pragma once
// Call states as the core and the adapters number them, and the setting values they share.
#include <cstdint>

namespace talv_sdk::appdefs {

enum class CallState : std::int32_t {
  CALL_RINGING_STATE = 0,
  CALL_ACTIVE_STATE = 1,
  CALL_HOLD_STATE = 2,
  CALL_FAILED_STATE = 3,
  CALL_REJECTED_STATE = 4,
  CALL_ENDED_STATE = 5,
  CALL_UNKNOWN_STATE = 6,
};

// The default-softphone setting's value when the user chose none.
inline constexpr const char* kNoDefaultSoftphone = "None";

}  // namespace talv_sdk::appdefs
