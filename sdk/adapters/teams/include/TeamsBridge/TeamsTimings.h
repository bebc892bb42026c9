#pragma once
// The Teams adapter's fixed waits: one poll of Teams' log a second, and 100 ms between
// two attempts to open a log file. Process-wide; tests shorten them before they create
// an adapter.
#include <chrono>

namespace talv_sdk::teams_bridge {

struct TeamsTimings {
  std::chrono::milliseconds pollInterval{1000};
  std::chrono::milliseconds openRetryPause{100};
};

TeamsTimings GetTeamsTimings();
void SetTeamsTimings(const TeamsTimings& timings);

}  // namespace talv_sdk::teams_bridge
