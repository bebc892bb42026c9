#pragma once
// The Skype for Business adapter's one fixed wait: 1000 ms before it reads the
// client's state to save it, so that the client has settled. Process-wide; tests
// shorten it before they create an adapter.
#include <chrono>

namespace talv_sdk::sfbbridge {

struct SfbTimings {
  std::chrono::milliseconds stateReadPause{1000};
};

SfbTimings GetSfbTimings();
void SetSfbTimings(const SfbTimings& timings);

}  // namespace talv_sdk::sfbbridge
