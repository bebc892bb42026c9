#pragma once
// How long the Equinox pipe's receive thread sleeps after each step, and how it sleeps.
// Read by each connection when it is created; tests shorten the waits (and may watch
// them) before an adapter is made. Any thread.
#include <chrono>
#include <functional>

namespace talv_sdk::equinoxbridge {

// Between polls of an open pipe, and after a successful connect.
inline constexpr std::chrono::milliseconds kPollWait{20};
// After a failed connect while the client process runs: it is starting its pipe.
inline constexpr std::chrono::milliseconds kClientStartingWait{30000};
// After a failed connect without the client, and after closing the pipe.
inline constexpr std::chrono::milliseconds kClientAbsentWait{180000};
// The client whose process tells that a pipe will come.
inline constexpr const char* kClientProcess = "Avaya IX Workplace.exe";

struct EquinoxSettings {
  std::chrono::milliseconds pollWait = kPollWait;
  std::chrono::milliseconds clientStartingWait = kClientStartingWait;
  std::chrono::milliseconds clientAbsentWait = kClientAbsentWait;
  // The sleep itself, not interrupted by a stop; this thread's sleep_for when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
};

EquinoxSettings GetEquinoxSettings();
void SetEquinoxSettings(const EquinoxSettings& settings);

}  // namespace talv_sdk::equinoxbridge
