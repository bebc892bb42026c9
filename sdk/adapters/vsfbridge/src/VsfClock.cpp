#include "VsfBridge/VsfClock.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "VsfBridge/VsfVersionInfo.h"

namespace talv_sdk::vsfbridge {
namespace {

class SteadyClock final : public IVsfClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
  void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

std::mutex g_clockMutex;
std::shared_ptr<IVsfClock> g_clock;
std::atomic<bool> g_versionUnavailable{false};

}  // namespace

IVsfClock& VsfClock() {
  static SteadyClock steady;
  std::lock_guard lock(g_clockMutex);
  return g_clock ? *g_clock : steady;
}

void SetVsfClock(std::shared_ptr<IVsfClock> clock) {
  std::lock_guard lock(g_clockMutex);
  g_clock = std::move(clock);
}

bool ReadAdapterVersionInfo(std::string& productName, std::string& productVersion, std::string& fileVersion) {
  if (g_versionUnavailable.load()) return false;
  productName = kVsfProductName;
  productVersion = kVsfProductVersion;
  fileVersion = kVsfFileVersion;
  return true;
}

void SetVersionInfoUnavailable(bool unavailable) { g_versionUnavailable.store(unavailable); }

}  // namespace talv_sdk::vsfbridge
