#pragma once
// The Zoom adapter's one fixed wait: 50 s between two attempts to reach Zoom.
// Process-wide; tests change it before they create an adapter.
#include <chrono>

namespace talv_sdk::zoombridge {

struct ZoomTimings {
  std::chrono::milliseconds retryInterval{50000};
};

ZoomTimings GetZoomTimings();
void SetZoomTimings(const ZoomTimings& timings);

}  // namespace talv_sdk::zoombridge
