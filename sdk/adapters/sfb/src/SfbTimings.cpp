#include "SfbBridge/SfbTimings.h"

#include <mutex>

namespace talv_sdk::sfbbridge {
namespace {

std::mutex g_mutex;
SfbTimings g_timings;

}  // namespace

SfbTimings GetSfbTimings() {
  std::lock_guard lock(g_mutex);
  return g_timings;
}

void SetSfbTimings(const SfbTimings& timings) {
  std::lock_guard lock(g_mutex);
  g_timings = timings;
}

}  // namespace talv_sdk::sfbbridge
