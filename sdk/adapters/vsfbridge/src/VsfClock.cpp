/*
 * Supplies the real clock, which reads steady time and blocks the calling thread to pause, and
 * copies the version constants into the caller's strings.
 */
#include "VsfBridge/VsfClock.h"

#include <thread>

#include "VsfBridge/VsfVersionInfo.h"

namespace talv_sdk::vsfbridge {
namespace {

class SteadyClock final : public IVsfClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
  void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

std::shared_ptr<IVsfClock> SteadyVsfClock() {
  // Created once on first use, even with several threads calling, and then shared by all callers.
  static const auto steady = std::make_shared<SteadyClock>();
  return steady;
}

bool ReadAdapterVersionInfo(std::string& productName, std::string& productVersion, std::string& fileVersion) {
  productName = kVsfProductName;
  productVersion = kVsfProductVersion;
  fileVersion = kVsfFileVersion;
  return true;
}

}  // namespace talv_sdk::vsfbridge
