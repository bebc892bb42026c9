#pragma once
// A device's own thread: it runs the device's queued tasks and its family's nested-device
// loop. Other threads start, pause, resume, restart and terminate it; each control call
// returns once the thread has reached the requested state (a thread that ends releases a
// waiter for any other state). The loop asks get_next_action, on this thread only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "dci/common/task_queue.h"
#include "dci/common/worker_thread.h"

namespace ulvor::dci {

class CDevice;

class DeviceThreadInterface {
public:
    virtual ~DeviceThreadInterface() = default;
    virtual void start(std::shared_ptr<CDevice> device) = 0;
    virtual void terminate() = 0;
    virtual void terminate_thread() = 0;
};

class NestedEnumeratorInterface {
public:
    enum action_e : int { terminate_action = 0, run_action = 1, stay_paused_action = 2, pause_action = 3 };

    // A get_next_action timeout that waits for the next task or control call, however long.
    static constexpr std::chrono::milliseconds no_deadline = std::chrono::milliseconds::max();

    virtual ~NestedEnumeratorInterface() = default;
    virtual void run_for_device(std::shared_ptr<CDevice> device) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void restart() = 0;
    virtual void terminate_enumeration() = 0;
    virtual int get_next_action(std::chrono::milliseconds timeout) = 0;
    // For a loop that also waits on something of its own (its device's events): every
    // control call and the stop call `wake_up` (on the caller's thread), so that the loop
    // asks for its next action at once. Set, and cleared with an empty one, by the loop.
    virtual void set_wake_up(std::function<void()> wake_up) { (void)wake_up; }
};

class DeviceThreadWithNestedEnumerator : public DeviceThreadInterface, public NestedEnumeratorInterface {
public:
    enum state_e : int { not_started = 0, running = 1, paused = 2, pause_requested = 3, terminating = 4, terminated = 5 };

    explicit DeviceThreadWithNestedEnumerator(TaskQueue& queue);
    ~DeviceThreadWithNestedEnumerator() override;

    void start(std::shared_ptr<CDevice> device) override;
    void terminate() override;
    void terminate_thread() override { terminate(); }

    void run_for_device(std::shared_ptr<CDevice> device) override;
    void pause() override;
    void resume() override;
    void restart() override;
    void terminate_enumeration() override { terminate(); }
    int get_next_action(std::chrono::milliseconds timeout) override;
    void set_wake_up(std::function<void()> wake_up) override;

    int state() const;

private:
    // Under the state lock; releases it while waiting.
    void wait_for_state(std::unique_lock<std::mutex>& lock, int desired, bool delay);
    void set_state(int state);
    void keep_promise();
    // The paused loop's sleep: ends at the time, a stop request, or a control call's wake
    // (one made after the loop read `seen` under the state lock).
    void sleep_unless_woken(std::chrono::milliseconds duration, std::uint64_t seen);
    // Under the state lock, after a control call changed the state.
    void wake_sleeper();
    // Calls the loop's wake-up, if it set one (after a control call made its request).
    void wake_loop();

    WorkerThread worker_;
    std::mutex control_mutex_;
    mutable std::mutex state_mutex_;
    int state_ = not_started;
    int desired_ = 0;
    bool delay_ = false;
    std::promise<int> promise_;
    bool promise_kept_ = false;
    TaskQueue* queue_;
    std::weak_ptr<CDevice> device_;
    // The thread running the body, so a control call from inside it does not wait on itself.
    std::atomic<std::thread::id> thread_id_{};
    std::atomic<std::uint64_t> wakes_{0};
    std::mutex wake_up_mutex_;  // guards wake_up_ alone
    std::function<void()> wake_up_;
};

}  // namespace ulvor::dci
