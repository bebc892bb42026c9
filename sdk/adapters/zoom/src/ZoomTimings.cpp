#include "ZoomBridge/ZoomTimings.h"

#include <mutex>

namespace talv_sdk::zoombridge {
namespace {

std::mutex g_mutex;
ZoomTimings g_timings;

}  // namespace

ZoomTimings GetZoomTimings() {
  std::lock_guard lock(g_mutex);
  return g_timings;
}

void SetZoomTimings(const ZoomTimings& timings) {
  std::lock_guard lock(g_mutex);
  g_timings = timings;
}

}  // namespace talv_sdk::zoombridge
