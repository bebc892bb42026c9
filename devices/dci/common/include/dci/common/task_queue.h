#pragma once
// A passive queue of immediate and timed tasks that its owner's worker takes and runs.
// Immediate tasks come first, in posting order; timed tasks by deadline. Cancelled tasks
// are dropped lazily when they reach the front; a periodic task is re-armed from the time
// it was taken. All operations are thread-safe; the queue never runs a task itself
// except through run().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dci/common/sync_token.h"
#include "dci/common/task_clock.h"

namespace ulvor::dci {

class WorkerThread;

// Watches one timed task; an empty handle is expired.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<std::atomic<bool>> state) : state_(std::move(state)) {}

    // True only when this call cancelled a task that was still pending.
    bool cancel();
    bool is_pending() const;

private:
    std::weak_ptr<std::atomic<bool>> state_;
};

class TaskQueue {
public:
    using task_t = std::function<void()>;
    using time_point = TaskClock::time_point;

    struct timed_task_t {
        task_t task;
        time_point deadline;
        std::chrono::milliseconds period{0};
        bool periodic = false;
        // False while pending; true once taken for its single run or cancelled.
        std::shared_ptr<std::atomic<bool>> state;
    };

    explicit TaskQueue(std::shared_ptr<const TaskClock> clock = TaskClock::steady());
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void post(task_t task);
    TaskHandle post_delayed(task_t task, std::chrono::milliseconds delay);
    // Periodic, first due now (or after `delay`), re-armed `period` after each take.
    TaskHandle schedule(task_t task, std::chrono::milliseconds period);
    TaskHandle schedule(task_t task, std::chrono::milliseconds delay, std::chrono::milliseconds period);

    // Blocks until a task is due and returns it without running it; an empty function
    // when stop is requested on the token or the timeout runs out.
    task_t wait_next(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Whether an immediate task waits or the front timed task is due within the next
    // millisecond. The caller holds the token's lock.
    bool has_ready_task();
    // Whether no task waits, immediate or timed (a cancelled timed task counts until its
    // deadline drops it). The caller holds the token's lock.
    bool empty() const { return immediate_.empty() && timed_.empty(); }
    // Removes every timed task the predicate selects; true when any was removed.
    bool remove_if(const std::function<bool(const timed_task_t&)>& predicate);
    // Drops every task. The caller holds the token's lock.
    void clear();
    // Under the lock: clear, then clear the token's stop flag.
    void reset();

    std::shared_ptr<SyncToken> sync_token() const { return token_; }
    const TaskClock& clock() const { return *clock_; }

    // The owner's loop, run as the function of a worker built with this queue's token:
    // takes and runs tasks until the worker is asked to stop. A task that throws is logged
    // at critical level and the loop goes on.
    void run(const WorkerThread& worker);

private:
    TaskHandle add_timed(task_t task, std::chrono::milliseconds delay, std::chrono::milliseconds period,
                         bool periodic);

    std::deque<task_t> immediate_;
    std::vector<timed_task_t> timed_;
    std::shared_ptr<SyncToken> token_;
    std::shared_ptr<const TaskClock> clock_;
    // Changes with every timed task added or removed, so a waiter notices an earlier one.
    std::uint64_t timed_generation_ = 0;
};

}  // namespace ulvor::dci
