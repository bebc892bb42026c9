/*
 * Gives TaskQueue its time and its waiting, either from the steady clock or from a counter that
 * advance() moves. Both clocks wait on a SyncToken's condition with a ready predicate and an
 * optional deadline. The manual clock has no timer, so tokens are registered through watch() and
 * advance() notifies them to look at the new time.
 */
#include "dci/common/task_clock.h"

#include <algorithm>

namespace ulvor::dci {

namespace {

class SteadyTaskClock : public TaskClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    void wait_until(SyncToken& token, std::unique_lock<std::mutex>& lock, std::optional<time_point> deadline,
                    const std::function<bool()>& ready) const override {
        // saturating_add returns time_point::max() for a delay that does not fit, so that value
        // waits without a limit, as no deadline does.
        if (deadline && *deadline != time_point::max()) {
            token.condition().wait_until(lock, *deadline, ready);
        } else {
            token.condition().wait(lock, ready);
        }
    }

    void watch(const std::shared_ptr<SyncToken>&) const override {}
};

}  // namespace

std::shared_ptr<const TaskClock> TaskClock::steady() {
    static const auto clock = std::make_shared<const SteadyTaskClock>();
    return clock;
}

TaskClock::time_point saturating_add(TaskClock::time_point time, std::chrono::milliseconds delay) {
    if (delay <= std::chrono::milliseconds::zero()) {
        return time;
    }
    using ns = std::chrono::nanoseconds;
    const auto room = TaskClock::time_point::max() - time;
    // Compared in milliseconds, since a huge delay could overflow as nanoseconds. With 2.7 ms of
    // room, cut to 2, a delay of 2 ms gives max() while 1 ms is added.
    if (delay >= std::chrono::duration_cast<std::chrono::milliseconds>(room)) {
        return TaskClock::time_point::max();
    }
    return time + std::chrono::duration_cast<ns>(delay);
}

TaskClock::time_point ManualClock::now() const {
    return time_point(std::chrono::nanoseconds(now_ns_.load()));
}

void ManualClock::wait_until(SyncToken& token, std::unique_lock<std::mutex>& lock,
                             std::optional<time_point> deadline, const std::function<bool()>& ready) const {
    // The condition gets no timeout; the deadline is checked again when a notification, such as
    // the one from advance(), runs the predicate.
    token.condition().wait(lock, [&] { return ready() || (deadline && now() >= *deadline); });
}

void ManualClock::watch(const std::shared_ptr<SyncToken>& token) const {
    std::lock_guard lock(watchers_mutex_);
    watchers_.push_back(token);
}

void ManualClock::advance(std::chrono::nanoseconds step) {
    now_ns_.fetch_add(step.count());
    // Strong references are collected first so that watchers_mutex_ is released before a token's
    // lock is taken.
    std::vector<std::shared_ptr<SyncToken>> tokens;
    {
        std::lock_guard lock(watchers_mutex_);
        std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
        for (const auto& w : watchers_) {
            if (auto t = w.lock()) {
                tokens.push_back(std::move(t));
            }
        }
    }
    for (const auto& token : tokens) {
        // Taking the lock once orders the new time after any waiter's last look at it.
        { auto lock = token->lock(); }
        token->notify_all();
    }
}

}  // namespace ulvor::dci
