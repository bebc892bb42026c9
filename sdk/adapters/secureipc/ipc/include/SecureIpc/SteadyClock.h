#pragma once
// The channel's time base: milliseconds of CLOCK_MONOTONIC, the clock every process on
// the machine shares. Injected so tests can place stamps at exact distances.
#include <cstdint>

namespace talv_sdk::internal::secure_ipc {

class ISteadyClock {
 public:
  virtual ~ISteadyClock() = default;
  virtual std::int64_t NowMs() const = 0;
};

class MonotonicClock final : public ISteadyClock {
 public:
  std::int64_t NowMs() const override;
};

// The process's one monotonic clock.
ISteadyClock& SystemSteadyClock();

}  // namespace talv_sdk::internal::secure_ipc
