#pragma once
// The mutex, condition variable and stop flag that a worker thread's function and everyone
// who waits on it share. A stop request wakes every waiter at once. Held through a
// std::shared_ptr by the worker, its task queue and their owner.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ulvor::dci {

class SyncToken {
public:
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
    void notify_all() { condition_.notify_all(); }
    void notify_one() { condition_.notify_one(); }
    void request_stop() {
        stop_.exchange(true);
        condition_.notify_all();
    }
    void reset() { stop_.exchange(false); }
    bool stop_requested() const { return stop_.load(); }

    std::mutex& mutex() { return mutex_; }
    std::condition_variable& condition() { return condition_; }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::atomic<bool> stop_{false};
};

}  // namespace ulvor::dci
