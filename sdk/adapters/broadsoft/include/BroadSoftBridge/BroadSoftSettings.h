#pragma once
// Where the BroadSoft client listens and how long the adapter waits for it. Read by each
// connection when it is created; tests point it at their own client and clock. Any thread.
#include <chrono>
#include <memory>
#include <string>

#include "BroadSoftBridge/WaitClock.h"

namespace talv_sdk::broadsoftbridge {

// The client's local add-in interface.
inline constexpr const char* kClientHost = "127.0.0.1";
inline constexpr int kClientPort = 5505;
// Connect, send and receive time-out of every HTTP exchange with the client, so that a
// silent client holds the registration thread, and the adapter's Destroy, no longer.
inline constexpr std::chrono::milliseconds kHttpTimeout{5000};

struct BroadSoftSettings {
  int port = kClientPort;       // registration, commands and channel
  int probePort = kClientPort;  // the port probed after the client process starts
  std::chrono::milliseconds httpTimeout = kHttpTimeout;
  std::shared_ptr<IWaitClock> clock;  // the waits' clock; the steady clock when empty
};

BroadSoftSettings GetBroadSoftSettings();
void SetBroadSoftSettings(const BroadSoftSettings& settings);

}  // namespace talv_sdk::broadsoftbridge
