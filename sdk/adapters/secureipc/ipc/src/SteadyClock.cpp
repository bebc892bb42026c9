#include "SecureIpc/SteadyClock.h"

#include <time.h>

namespace talv_sdk::internal::secure_ipc {

std::int64_t MonotonicClock::NowMs() const {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

ISteadyClock& SystemSteadyClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace talv_sdk::internal::secure_ipc
