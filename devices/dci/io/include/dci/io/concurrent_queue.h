#pragma once
// A blocking FIFO between a producer (the broker's receive thread) and one consumer (a
// subscriber). push() never blocks on the consumer; pop() waits up to a time limit;
// close() wakes every waiter, and items pushed before closing are still delivered.
// Safe from any thread; always held by shared_ptr.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace ulvor::dci {

template <typename T>
class ConcurrentQueue {
public:
    void push(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        condition_.notify_one();
    }

    // Waits until an item is there, the queue is closed or the time runs out; a timeout
    // of 0 only looks.
    std::optional<T> pop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        condition_.wait_for(lock, timeout, [this] { return !items_.empty() || closed_; });
        if (items_.empty()) {
            return std::nullopt;
        }
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        condition_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace ulvor::dci
