#include "TelepoBridge/TelepoSettings.h"

#include <mutex>

namespace talv_sdk::telepobridge {
namespace {

std::mutex g_mutex;
TelepoEngineSettings g_settings;

}  // namespace

TelepoEngineSettings GetTelepoEngineSettings() {
  std::lock_guard lock(g_mutex);
  return g_settings;
}

void SetTelepoEngineSettings(const TelepoEngineSettings& settings) {
  std::lock_guard lock(g_mutex);
  g_settings = settings;
}

}  // namespace talv_sdk::telepobridge
