/*
 * Runs handlers one after another on a worker thread fed from a queue. Posting and sending both
 * append under mutex_ and wake the worker; a sender also attaches a promise and blocks on its
 * future. The stop flag is guarded by the same mutex, so a message is either refused or already
 * queued when the worker empties the queue, and no sender is left waiting.
 */
#include "platform/eventloop/event_loop.h"

#include <pthread.h>

#include <cstdio>

namespace ulvor::platform::eventloop {

EventLoop::EventLoop(handler_table_t handlers) : handlers_(std::move(handlers)) {
    char text[64];
    std::snprintf(text, sizeof text, "event_loop_%p", static_cast<const void*>(this));
    // Set before the thread starts, because the new thread reads it without a lock.
    name_ = text;
    std::promise<void> started;
    auto running = started.get_future();
    thread_ = std::thread([this, &started] {
        // Thread names are at most 15 characters.
        pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
        started.set_value();
        run();
    });
    running.wait();
}

EventLoop::~EventLoop() { stop(); }

bool EventLoop::running() const {
    std::lock_guard lock(mutex_);
    return !stopping_;
}

bool EventLoop::post(std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    queue_.push_back({message, wparam, lparam, nullptr});
    wake_.notify_one();
    return true;
}

std::optional<std::int64_t> EventLoop::send(std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam) {
    auto reply = std::make_shared<std::promise<std::optional<std::int64_t>>>();
    auto answer = reply->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return std::nullopt;
        }
        queue_.push_back({message, wparam, lparam, reply});
        wake_.notify_one();
    }
    // Waits with the mutex released, since the loop needs it to take the message.
    return answer.get();
}

void EventLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // A repeated stop finds nothing to join, and a handler that calls stop skips the join because
    // a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::int64_t EventLoop::dispatch(const message_t& message) {
    const auto it = handlers_.find(message.number);
    // An empty function in the table counts as no handler; calling it would throw.
    if (it == handlers_.end() || !it->second) {
        return default_result;
    }
    return it->second(message.wparam, message.lparam).value_or(default_result);
}

void EventLoop::run() {
    for (;;) {
        message_t message;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tested before the queue is served, so posted messages still waiting at a stop are
            // dropped.
            if (stopping_) {
                // Waiters of messages that will not run get no answer.
                for (auto& pending : queue_) {
                    if (pending.reply) {
                        pending.reply->set_value(std::nullopt);
                    }
                }
                queue_.clear();
                return;
            }
            // Moved out so that the handler runs without the lock and other threads can go on
            // queueing.
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        std::optional<std::int64_t> result;
        try {
            // dispatch turns a missing value into 0, so a sender gets an empty result from a
            // running loop only when the handler threw.
            result = dispatch(message);
        } catch (...) {
            // A failing handler answers nothing; the loop goes on with the next message.
            result = std::nullopt;
        }
        if (message.reply) {
            message.reply->set_value(result);
        }
    }
}

}  // namespace ulvor::platform::eventloop
