#pragma once
// A clock for the RTX family's tests that moves only when slept on or waited with: a wait
// on a queue takes what arrives within a short real wait and otherwise counts as the whole
// wait, so the family's pauses, polls and deadlines cost a test nothing.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <numeric>
#include <vector>

#include "dci/rtx/rtx_timing.h"

namespace ulvor::dci::testing {

class SteppedRtxTiming : public RtxTiming {
public:
    // `real_wait` is how long a queue wait really waits for an item already on its way.
    explicit SteppedRtxTiming(std::chrono::milliseconds real_wait = std::chrono::milliseconds(2000))
        : real_wait_(real_wait) {}

    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(std::chrono::milliseconds d) const override {
        std::lock_guard lock(mutex_);
        now_ += d;
        durations_.push_back(d);
    }
    std::optional<broker_item_t> pop(broker_queue_t& queue, std::chrono::milliseconds timeout) const override {
        auto item = queue.pop(std::min(timeout, real_wait_));
        if (!item) {
            std::lock_guard lock(mutex_);
            now_ += timeout;
        }
        return item;
    }
    std::chrono::milliseconds slept() const {
        std::lock_guard lock(mutex_);
        return std::accumulate(durations_.begin(), durations_.end(), std::chrono::milliseconds(0));
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(durations_.size());
    }
    // How many of the sleeps lasted `d`.
    long sleeps_of(std::chrono::milliseconds d) const {
        std::lock_guard lock(mutex_);
        return std::count(durations_.begin(), durations_.end(), d);
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }

private:
    const std::chrono::milliseconds real_wait_;
    mutable std::mutex mutex_;
    mutable time_point now_{};
    mutable std::vector<std::chrono::milliseconds> durations_;
};

}  // namespace ulvor::dci::testing
