/*
 * Holds tasks to run at once in a FIFO and timed tasks in a heap, and hands them out one at a time
 * through wait_next(), which run() calls in a loop on a worker. The token's mutex guards both
 * containers, and its condition wakes the waiter on a post or a stop. Each timed task shares an
 * atomic flag with its TaskHandle, true once the task is cancelled or, for a one-shot task, taken.
 * timed_generation_ changes with the timed tasks, so a waiter knows to work out its deadline
 * again.
 */
#include "dci/common/task_queue.h"

#include <algorithm>

#include "dci/common/logger.h"
#include "dci/common/worker_thread.h"

namespace ulvor::dci {

namespace {

// Orders the vector as a heap with the earliest deadline at the front.
bool later(const TaskQueue::timed_task_t& a, const TaskQueue::timed_task_t& b) {
    return a.deadline > b.deadline;
}

}  // namespace

bool TaskHandle::cancel() {
    // The record in the queue owns the flag. Once the record is gone the lock fails, and both
    // cancel() and is_pending() return false.
    if (auto state = state_.lock()) {
        bool expected = false;
        // The exchange lets one side win: either this call cancels the task, or wait_next() has
        // already taken it and false is returned.
        return state->compare_exchange_strong(expected, true);
    }
    return false;
}

bool TaskHandle::is_pending() const {
    auto state = state_.lock();
    return state && !state->load();
}

TaskQueue::TaskQueue(std::shared_ptr<const TaskClock> clock)
    : token_(std::make_shared<SyncToken>()), clock_(clock ? std::move(clock) : TaskClock::steady()) {
    // A manual clock can wake this queue's waiter only if it knows the token.
    clock_->watch(token_);
}

void TaskQueue::post(task_t task) {
    {
        auto lock = token_->lock();
        immediate_.push_back(std::move(task));
    }
    token_->notify_one();
}

TaskHandle TaskQueue::post_delayed(task_t task, std::chrono::milliseconds delay) {
    return add_timed(std::move(task), delay, std::chrono::milliseconds(0), false);
}

TaskHandle TaskQueue::schedule(task_t task, std::chrono::milliseconds period) {
    return add_timed(std::move(task), std::chrono::milliseconds(0), period, true);
}

TaskHandle TaskQueue::schedule(task_t task, std::chrono::milliseconds delay, std::chrono::milliseconds period) {
    return add_timed(std::move(task), delay, period, true);
}

TaskHandle TaskQueue::add_timed(task_t task, std::chrono::milliseconds delay, std::chrono::milliseconds period,
                                bool periodic) {
    auto state = std::make_shared<std::atomic<bool>>(false);
    TaskHandle handle(state);
    {
        auto lock = token_->lock();
        timed_.push_back({std::move(task), saturating_add(clock_->now(), delay), period, periodic, std::move(state)});
        std::push_heap(timed_.begin(), timed_.end(), later);
        ++timed_generation_;
    }
    // The new task may be due before the deadline a waiter is sleeping towards, so the waiter has
    // to recompute it.
    token_->notify_all();
    return handle;
}

// Returns an empty task on a stop or when the timeout has passed. Immediate tasks go before timed
// ones, even overdue ones. A timeout of zero still makes one full pass, so a task already due is
// returned.
TaskQueue::task_t TaskQueue::wait_next(std::optional<std::chrono::milliseconds> timeout) {
    std::optional<time_point> overall;
    if (timeout) {
        overall = saturating_add(clock_->now(), *timeout);
    }
    auto lock = token_->lock();
    while (!token_->stop_requested()) {
        if (!immediate_.empty()) {
            task_t task = std::move(immediate_.front());
            immediate_.pop_front();
            return task;
        }
        std::optional<time_point> wake_up;
        while (!timed_.empty()) {
            const time_point now = clock_->now();
            if (timed_.front().deadline > now) {
                // The front may be a cancelled task. The wait then ends at its deadline and the
                // next pass drops it.
                wake_up = timed_.front().deadline;
                break;
            }
            std::pop_heap(timed_.begin(), timed_.end(), later);
            timed_task_t record = std::move(timed_.back());
            timed_.pop_back();
            ++timed_generation_;
            if (!record.periodic) {
                bool expected = false;
                // Claims the task against a concurrent cancel(); if the flag is already set, the
                // record is dropped and the next one is tried.
                if (record.state->compare_exchange_strong(expected, true)) {
                    return std::move(record.task);
                }
                continue;
            }
            if (record.state->load()) {
                continue;
            }
            // Copied, not moved, because the record goes back into the heap for its next round.
            task_t task = record.task;
            // Counted from now, not from the old deadline, so missed rounds are not made up. With
            // a period of 100 ms, a task due at 1000 and taken at 1030 is next due at 1130.
            record.deadline = saturating_add(now, record.period);
            timed_.push_back(std::move(record));
            std::push_heap(timed_.begin(), timed_.end(), later);
            return task;
        }
        if (overall && clock_->now() >= *overall) {
            break;
        }
        std::optional<time_point> deadline = wake_up;
        if (overall && (!deadline || *overall < *deadline)) {
            deadline = overall;
        }
        const std::uint64_t generation = timed_generation_;
        // Woken by a stop, an immediate task or a change of the timed tasks; a known
        // deadline ends the wait by itself, so a task due soon is waited for, not polled.
        clock_->wait_until(*token_, lock, deadline, [&] {
            return token_->stop_requested() || !immediate_.empty() || timed_generation_ != generation;
        });
    }
    return {};
}

// Takes no lock, so the caller has to hold the token's lock. Cancelled tasks are removed from the
// front first, so they do not count as ready.
bool TaskQueue::has_ready_task() {
    if (!immediate_.empty()) {
        return true;
    }
    while (!timed_.empty() && timed_.front().state->load()) {
        std::pop_heap(timed_.begin(), timed_.end(), later);
        timed_.pop_back();
        ++timed_generation_;
    }
    if (timed_.empty()) {
        return false;
    }
    // The cast cuts towards zero, so a task due in 0.4 ms already counts as ready.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(timed_.front().deadline - clock_->now());
    return left.count() <= 0;
}

// Looks at timed tasks only, earliest deadline first. The predicate runs under the token's lock
// and must not call back into methods that take it, such as post().
bool TaskQueue::remove_if(const std::function<bool(const timed_task_t&)>& predicate) {
    auto lock = token_->lock();
    std::vector<timed_task_t> kept;
    kept.reserve(timed_.size());
    bool removed = false;
    while (!timed_.empty()) {
        std::pop_heap(timed_.begin(), timed_.end(), later);
        timed_task_t record = std::move(timed_.back());
        timed_.pop_back();
        if (predicate(record)) {
            removed = true;
        } else {
            kept.push_back(std::move(record));
            std::push_heap(kept.begin(), kept.end(), later);
        }
    }
    timed_ = std::move(kept);
    if (removed) {
        ++timed_generation_;
    }
    return removed;
}

// Takes no lock itself; reset() calls it with the token's lock held.
void TaskQueue::clear() {
    immediate_.clear();
    timed_.clear();
    ++timed_generation_;
}

void TaskQueue::reset() {
    auto lock = token_->lock();
    clear();
    token_->reset();
}

// The wait inside wait_next() is ended by a stop on the queue's token, so the worker has to share
// that token for its request_stop() to interrupt it.
void TaskQueue::run(const WorkerThread& worker) {
    while (!worker.stop_requested()) {
        task_t task = wait_next();
        if (!task) {
            // A posted empty function also arrives here as an empty task; only a stop may end the
            // loop.
            if (token_->stop_requested()) {
                break;
            }
            continue;
        }
        try {
            task();
        } catch (const std::exception& e) {
            GlobalLogger::critical("TaskQueue::run: task threw '{}' - fix in source code", e.what());
        } catch (...) {
            GlobalLogger::critical("TaskQueue::run: task threw an unknown exception - fix in source code");
        }
    }
}

}  // namespace ulvor::dci
