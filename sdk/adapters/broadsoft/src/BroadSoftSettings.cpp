/*
 * Holds one settings value for the whole process behind a mutex; readers get a copy, which later
 * calls to the setter don't change.
 */
#include "BroadSoftBridge/BroadSoftSettings.h"

#include <mutex>

namespace talv_sdk::broadsoftbridge {
namespace {

std::mutex g_mutex;
BroadSoftSettings g_settings;

}  // namespace

BroadSoftSettings GetBroadSoftSettings() {
  std::lock_guard lock(g_mutex);
  return g_settings;
}

void SetBroadSoftSettings(const BroadSoftSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_settings = settings;
}

}  // namespace talv_sdk::broadsoftbridge
