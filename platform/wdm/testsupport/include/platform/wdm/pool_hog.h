#pragma once
// Holds all of the non-paged pool but `leave` bytes, under a tag of its own, as the other
// drivers of a loaded system may: while it lives, the allocations that do not fit in
// what is left fail as they would on that system. For tests and benchmarks.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/wdm/pool.h"

namespace ulvor::platform::wdm {

class PoolHog {
 public:
  explicit PoolHog(std::size_t leave = 0) {
    const std::size_t free = pool::kNonPagedBytes - pool::used();
    m_bytes = free - std::min(free, leave);
    if (!pool::take(kTag, m_bytes)) m_bytes = 0;
  }
  ~PoolHog() {
    if (m_bytes > 0) pool::give_back(kTag, m_bytes);
  }
  PoolHog(const PoolHog&) = delete;
  PoolHog& operator=(const PoolHog&) = delete;

 private:
  static constexpr std::uint32_t kTag = pool_tag("Hog ");
  std::size_t m_bytes = 0;
};

}  // namespace ulvor::platform::wdm
