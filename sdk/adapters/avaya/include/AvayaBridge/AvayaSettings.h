#pragma once
// The sleep between two polls of the Avaya client's processes: a process-wide setting,
// read by each connection when it is made; tests shorten it before the adapter is
// created. Any thread.
#include <chrono>

namespace talv_sdk::avayabridge {

inline constexpr std::chrono::milliseconds kAvayaPollInterval{150000};

std::chrono::milliseconds GetAvayaPollInterval();
void SetAvayaPollInterval(std::chrono::milliseconds interval);

}  // namespace talv_sdk::avayabridge
