#include "EquinoxBridge/EquinoxSettings.h"

#include <mutex>

namespace talv_sdk::equinoxbridge {
namespace {

std::mutex g_mutex;
EquinoxSettings g_settings;

}  // namespace

EquinoxSettings GetEquinoxSettings() {
  std::lock_guard lock(g_mutex);
  return g_settings;
}

void SetEquinoxSettings(const EquinoxSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_settings = settings;
}

}  // namespace talv_sdk::equinoxbridge
