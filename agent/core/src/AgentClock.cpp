#include <chrono>

#include "AgentCore/IAgentClock.h"

namespace ulvor::ulvorlink {

bool SteadyAgentClock::waitUntil(std::stop_token stop, time_point deadline) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

ManualAgentClock::time_point ManualAgentClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualAgentClock::waitUntil(std::stop_token stop, time_point deadline) {
  std::unique_lock lock(mutex_);
  ++waitsBegun_;
  cv_.notify_all();
  const bool reached = cv_.wait(lock, stop, [&] { return now_ >= deadline; });
  return reached && !stop.stop_requested();
}

void ManualAgentClock::advance(std::chrono::steady_clock::duration by) {
  std::lock_guard lock(mutex_);
  now_ += by;
  cv_.notify_all();
}

bool ManualAgentClock::waitForWaitCount(int n) {
  std::unique_lock lock(mutex_);
  // A safety limit only, so that a broken test fails instead of hanging.
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return waitsBegun_ >= n; });
}

int ManualAgentClock::waitCount() {
  std::lock_guard lock(mutex_);
  return waitsBegun_;
}

}  // namespace ulvor::ulvorlink
