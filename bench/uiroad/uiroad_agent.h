#pragma once
// The agent side of the UI-road benchmark, in plain standard types so the C++17 benchmark
// can drive the C++20 agent core.
#include <chrono>
#include <filesystem>

namespace ulvor::bench {

inline constexpr const char* kUiRoadHeadsetId = "bench-hs";

// Loads the agent under root (its data root) with its UI server on 127.0.0.1:port and one
// headset connected through the scripted device hub; returns once the UI can see it.
void startUiRoadAgent(const std::filesystem::path& root, unsigned short port);

// The window within which the agent gathers device-list refreshes: a change that comes
// after it has passed since the last list is sent at once.
std::chrono::milliseconds uiRoadRefreshWindow();

// After the UI asked the agent to exit: waits for its shutdown, then stops the server and
// drops the containers.
void waitForUiRoadAgentExit();

}  // namespace ulvor::bench
