#pragma once
// The time source of a task queue: the steady clock in the product, a manual clock in
// tests, so that delays and periods can be checked without sleeping.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dci/common/sync_token.h"

namespace ulvor::dci {

class TaskClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~TaskClock() = default;
    virtual time_point now() const = 0;
    // Waits on the token (whose mutex `lock` holds) until `ready` holds or, when given,
    // the deadline of this clock passes.
    virtual void wait_until(SyncToken& token, std::unique_lock<std::mutex>& lock,
                            std::optional<time_point> deadline, const std::function<bool()>& ready) const = 0;
    // Called once by each queue that uses the clock, so a clock that moves by itself
    // knows whom to wake.
    virtual void watch(const std::shared_ptr<SyncToken>& token) const = 0;

    // The process-wide steady clock.
    static std::shared_ptr<const TaskClock> steady();
};

// time + delay, saturating at the largest representable time; a negative delay is 0.
TaskClock::time_point saturating_add(TaskClock::time_point time, std::chrono::milliseconds delay);

// A clock that stands still until advanced; advancing wakes every watching queue.
// Thread-safe.
class ManualClock : public TaskClock {
public:
    time_point now() const override;
    void wait_until(SyncToken& token, std::unique_lock<std::mutex>& lock, std::optional<time_point> deadline,
                    const std::function<bool()>& ready) const override;
    void watch(const std::shared_ptr<SyncToken>& token) const override;

    void advance(std::chrono::nanoseconds step);

private:
    std::atomic<std::int64_t> now_ns_{0};
    mutable std::mutex watchers_mutex_;
    mutable std::vector<std::weak_ptr<SyncToken>> watchers_;
};

}  // namespace ulvor::dci
