#include "TeamsBridge/TeamsTimings.h"

#include <mutex>

namespace talv_sdk::teams_bridge {
namespace {

std::mutex g_mutex;
TeamsTimings g_timings;

}  // namespace

TeamsTimings GetTeamsTimings() {
  std::lock_guard lock(g_mutex);
  return g_timings;
}

void SetTeamsTimings(const TeamsTimings& timings) {
  std::lock_guard lock(g_mutex);
  g_timings = timings;
}

}  // namespace talv_sdk::teams_bridge
