#pragma once
// A library thread with a name and a SyncToken. The thread's log context is its name.
// A stop request wakes every waiter on the token; joining happens outside the lock; a
// worker may stop itself from its own function without deadlock (the thread is then
// detached). start, stop, join and request_stop may be called from any thread. An
// exception escaping the function is logged at critical level and ends the thread as a
// normal return would.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dci/common/sync_token.h"

namespace ulvor::dci {

class WorkerThread {
public:
    explicit WorkerThread(std::string name);
    // Shares an existing token, typically a TaskQueue's, so that stopping the worker also
    // wakes the queue.
    WorkerThread(std::string name, std::shared_ptr<SyncToken> token);
    ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False, starting nothing, when already running. Clears the token's stop flag.
    bool start(std::function<void()> function);
    bool start(std::string name, std::function<void()> function);

    void request_stop();
    void stop();
    void join();

    // True whenever the worker is not running; the function's loop tests it.
    bool stop_requested() const;
    // True unless idle (no thread, or the last one was joined or detached).
    bool is_active() const;
    // Interruptible sleep of the function: true as soon as stop is requested or the
    // worker no longer runs, false when the time runs out first.
    bool wait_for(std::chrono::milliseconds duration) const;

    std::string name() const;
    std::shared_ptr<SyncToken> sync_token() const { return token_; }

private:
    enum state_e : int { idle = 0, running = 1, stopping = 2, joining = 3 };
    struct shared_t;

    void join_locked(std::unique_lock<std::mutex>& lock);

    std::string name_;
    std::thread thread_;
    std::shared_ptr<SyncToken> token_;
    // State and run generation, shared with the running thread so that a detached thread
    // finishing late never touches a destroyed or restarted worker.
    std::shared_ptr<shared_t> shared_;
};

}  // namespace ulvor::dci
