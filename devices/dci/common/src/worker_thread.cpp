/*
 * Runs one function at a time on a named thread that can be stopped, joined and started again. The
 * state goes from idle to running, to stopping when a stop is requested or the function returns,
 * to joining while a caller waits for the thread, and back to idle. The token's mutex guards the
 * state, and its condition announces changes. A finished function still leaves a thread to be
 * joined, which stop(), join() or the next start() does.
 */
#include "dci/common/worker_thread.h"

#include <system_error>

#include <pthread.h>

#include "dci/common/logger.h"

namespace ulvor::dci {

// Owned jointly with the running thread, which may outlive the WorkerThread when it was detached.
struct WorkerThread::shared_t {
    int state = idle;
    // Counts the starts, so a detached thread that ends late cannot mark a newer run as stopping.
    std::uint64_t generation = 0;
};

WorkerThread::WorkerThread(std::string name) : WorkerThread(std::move(name), std::make_shared<SyncToken>()) {}

WorkerThread::WorkerThread(std::string name, std::shared_ptr<SyncToken> token)
    : name_(std::move(name)), token_(std::move(token)), shared_(std::make_shared<shared_t>()) {}

WorkerThread::~WorkerThread() {
    try {
        stop();
    } catch (const std::exception& e) {
        GlobalLogger::critical("WorkerThread::~WorkerThread: could not stop thread '{}': {} - fix in source code",
                               name_, e.what());
        // Destroying a joinable std::thread would terminate the program.
        if (thread_.joinable()) {
            thread_.detach();
        }
    }
}

bool WorkerThread::start(std::string name, std::function<void()> function) {
    {
        auto lock = token_->lock();
        if (shared_->state == running) {
            return false;
        }
        name_ = std::move(name);
    }
    // The lock is released by now, as the other overload takes the same mutex itself.
    return start(std::move(function));
}

bool WorkerThread::start(std::function<void()> function) {
    auto lock = token_->lock();
    for (;;) {
        if (shared_->state == running) {
            return false;
        }
        if (shared_->state == idle) {
            break;
        }
        // Clears away the previous thread. The mutex is given up meanwhile, so the state is
        // checked again in case another caller has started a thread.
        join_locked(lock);
        if (!lock.owns_lock()) {
            lock.lock();
        }
    }
    // Clears an earlier stop, which would otherwise end the new function's waits at once.
    token_->reset();
    const std::uint64_t generation = ++shared_->generation;
    thread_ = std::thread([name = name_, token = token_, shared = shared_, generation,
                           function = std::move(function)] {
        thread_log_context() = name;
        // The system keeps at most 15 bytes of a thread's name; it only helps debuggers.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        try {
            function();
        } catch (const std::exception& e) {
            GlobalLogger::critical("WorkerThread: function of thread '{}' ended with exception '{}' - fix in source code",
                                   name, e.what());
        } catch (...) {
            GlobalLogger::critical("WorkerThread: function of thread '{}' ended with an unknown exception - fix in source code",
                                   name);
        }
        {
            auto lock = token->lock();
            if (shared->generation == generation && shared->state == running) {
                shared->state = stopping;
            }
        }
        token->notify_all();
    });
    // Set after the thread is created, so a failed creation leaves the state idle. The new thread
    // cannot change the state sooner, because the lock is still held.
    shared_->state = running;
    return true;
}

void WorkerThread::request_stop() {
    auto lock = token_->lock();
    if (shared_->state != running) {
        return;
    }
    shared_->state = stopping;
    token_->request_stop();
    lock.unlock();
    token_->notify_all();
}

// Needs the token's lock held. It returns with the lock still held if the state is idle and
// released otherwise.
void WorkerThread::join_locked(std::unique_lock<std::mutex>& lock) {
    switch (shared_->state) {
    case idle:
        return;
    case joining:
        token_->condition().wait(lock, [this] { return shared_->state != joining; });
        lock.unlock();
        return;
    default:
        break;
    }
    // A thread cannot join itself, so a stop() or join() from the worker's own function detaches
    // it.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        shared_->state = idle;
        lock.unlock();
        token_->notify_all();
        return;
    }
    // Joined through a local and without the lock, because the ending thread needs that lock to
    // record its end; holding it here would deadlock.
    std::thread thread = std::move(thread_);
    shared_->state = joining;
    lock.unlock();
    thread.join();
    lock.lock();
    shared_->state = idle;
    lock.unlock();
    token_->notify_all();
}

void WorkerThread::stop() {
    request_stop();
    auto lock = token_->lock();
    // Still running here means another caller has started a new function since the request; that
    // one is left alone.
    if (shared_->state != running) {
        join_locked(lock);
    }
}

void WorkerThread::join() {
    auto lock = token_->lock();
    join_locked(lock);
}

bool WorkerThread::stop_requested() const {
    auto lock = token_->lock();
    return shared_->state != running;
}

bool WorkerThread::is_active() const {
    auto lock = token_->lock();
    return shared_->state != idle;
}

// Returns true if the worker is stopped or not running, false if the time ran out. A duration of
// zero or less only checks, and one too long for the clock waits without a limit.
bool WorkerThread::wait_for(std::chrono::milliseconds duration) const {
    const auto now = std::chrono::steady_clock::now();
    auto deadline = std::chrono::steady_clock::time_point::max();
    if (duration <= std::chrono::milliseconds::zero()) {
        deadline = now;
    } else if (duration < std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)) {
        deadline = now + duration;
    }
    auto lock = token_->lock();
    auto done = [this] { return token_->stop_requested() || shared_->state != running; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        token_->condition().wait(lock, done);
        return true;
    }
    return token_->condition().wait_until(lock, deadline, done);
}

std::string WorkerThread::name() const {
    auto lock = token_->lock();
    return name_;
}

}  // namespace ulvor::dci
