/*
 * Runs a device's nested enumeration on a worker thread and lets other threads start, pause,
 * resume and terminate it. A control call sets desired_ and waits on a promise; the worker keeps
 * that promise when it reaches the state, mostly from get_next_action, which the enumeration loop
 * calls to learn what to do next. state_mutex_ guards the state and the pending request, while
 * control_mutex_ lets one control call in at a time, so there is one request to track. Sleeping
 * and waking go through the task queue's sync token, which the worker shares.
 */
#include "dci/device/device_thread.h"

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

namespace {

// How long a control call waits for the thread. A device whose loop stops asking for its
// next action must not hold the caller (shutdown among them) for ever.
constexpr std::chrono::milliseconds control_wait_limit{30000};

}  // namespace

// The queue is kept as a plain pointer and the destructor still uses it through terminate, so it
// must outlive this object.
DeviceThreadWithNestedEnumerator::DeviceThreadWithNestedEnumerator(TaskQueue& queue)
    : worker_("nested", queue.sync_token()), queue_(&queue) {}

DeviceThreadWithNestedEnumerator::~DeviceThreadWithNestedEnumerator() { terminate(); }

int DeviceThreadWithNestedEnumerator::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

// Needs state_mutex_ held. The flag matters because a second set_value on the same promise throws.
// A desired_ of 0 means that nobody is waiting, so 0 can't be used as a state to wait for.
void DeviceThreadWithNestedEnumerator::keep_promise() {
    if (!promise_kept_) {
        promise_kept_ = true;
        promise_.set_value(state_);
    }
    desired_ = 0;
}

// Needs state_mutex_ held. Reaching the desired state normally releases the waiter at once. With
// delay_ set, the state is stored but the promise stays open until get_next_action is called again
// and clears the flag.
void DeviceThreadWithNestedEnumerator::set_state(int state) {
    if (desired_ != 0 && state == desired_) {
        if (delay_) {
            GlobalLogger::trace(
                "DeviceThreadWithNestedEnumerator::set_state: Reached desired state {} (from state {}), delaying promise",
                desired_, state_);
        } else {
            GlobalLogger::trace(
                "DeviceThreadWithNestedEnumerator::set_state: Reached desired state {} (from state {}), promise kept",
                desired_, state_);
            state_ = state;
            keep_promise();
            return;
        }
    }
    state_ = state;
}

// Takes the caller's lock on state_mutex_ and returns with it released. The request is complete
// before the unlock, so the worker can't reach the state unnoticed in between. A timeout is logged
// and not reported to the caller.
void DeviceThreadWithNestedEnumerator::wait_for_state(std::unique_lock<std::mutex>& lock, int desired, bool delay) {
    desired_ = desired;
    promise_ = std::promise<int>();
    promise_kept_ = false;
    delay_ = delay;
    auto future = promise_.get_future();
    GlobalLogger::trace("DeviceThreadWithNestedEnumerator::wait_for_state: waiting for nested enumeration state {}",
                        desired);
    lock.unlock();
    // The request is there for the loop to see: a loop waiting on something of its own
    // comes to ask for it.
    wake_loop();
    if (future.wait_for(control_wait_limit) != std::future_status::ready) {
        GlobalLogger::critical(
            "DeviceThreadWithNestedEnumerator::wait_for_state: gave up waiting for nested enumeration state {} "
            "after {} ms",
            desired, control_wait_limit.count());
        std::lock_guard relock(state_mutex_);
        // The worker may have met the request just after the wait ran out, which sets desired_ to
        // 0. If the request still stands it is withdrawn, so that later state changes don't count
        // as an answer to it.
        if (desired_ == desired) {
            desired_ = 0;
            delay_ = false;
        }
    }
}

void DeviceThreadWithNestedEnumerator::start(std::shared_ptr<CDevice> device) {
    GlobalLogger::trace("DeviceThreadWithNestedEnumerator::start entered");
    std::lock_guard control(control_mutex_);
    std::unique_lock lock(state_mutex_);
    device_ = device;
    if (state_ != not_started && state_ != terminated) {
        GlobalLogger::critical(
            "DeviceThreadWithNestedEnumerator::start: Unexpected state when starting enumeration [{}]", state_);
    }
    const std::string name = fmt::format("ne_{}_{}", device->get_device_family(), device->get_device_number());
    std::weak_ptr<CDevice> weak = device;
    // The new thread holds only a weak reference until it runs, then a strong one for the length
    // of run_for_device. state_mutex_ is still held here, so the thread can't report running
    // before wait_for_state has set up the promise.
    const bool started = worker_.start(name, [this, weak] {
        if (auto d = weak.lock()) {
            run_for_device(std::move(d));
        }
    });
    if (started) {
        wait_for_state(lock, running, false);
        GlobalLogger::debug("DeviceThreadWithNestedEnumerator::start: Enumeration thread started");
    } else {
        GlobalLogger::critical("DeviceThreadWithNestedEnumerator::start: Device thread is already running [{}]",
                               state_);
    }
}

void DeviceThreadWithNestedEnumerator::run_for_device(std::shared_ptr<CDevice> device) {
    // Stored before the state becomes running, so terminate can tell a call made on this thread
    // from one made elsewhere.
    thread_id_.store(std::this_thread::get_id());
    {
        std::lock_guard lock(state_mutex_);
        set_state(running);
    }
    const std::string product = device->get_product_name();
    try {
        // Works off the tasks already queued before the enumeration starts; a zero wait ends the
        // loop as soon as no task is handed over.
        while (auto task = queue_->wait_next(std::chrono::milliseconds(0))) {
            task();
        }
        device->enumerate_nested_devices();
    } catch (const dci_exception& e) {
        switch (e.code()) {
        case result_e::DeviceRemoved:
            GlobalLogger::info(
                "nested_thread_function: device [{}] removed, stop nested enumeration and remove nested device: {}",
                product, e.what());
            break;
        case result_e::DeviceIsInaccessible:
            GlobalLogger::info("nested_thread_function: device [{}] is inaccessible, stop nested enumeration: {}",
                               product, e.what());
            break;
        case result_e::DeviceIsInRecovery:
            GlobalLogger::info("nested_thread_function: device [{}] is in recovery, stop nested enumeration: {}",
                               product, e.what());
            break;
        case result_e::DeviceIsInChargingOnly:
            GlobalLogger::info(
                "nested_thread_function: device [{}] is in charging only mode, stop nested enumeration: {}", product,
                e.what());
            break;
        default:
            GlobalLogger::critical(
                "nested_thread_function: nested enumeration terminated for device [{}] due to unhandled DCI "
                "exception: error {}, message: {}",
                product, e.code(), e.what());
        }
    } catch (const std::exception& e) {
        GlobalLogger::critical(
            "nested_thread_function: nested enumeration terminated for device [{}] due to unhandled C++ exception: {}",
            product, e.what());
    }
    std::lock_guard lock(state_mutex_);
    // The thread is ending, so a wait for running or paused could no longer be met. Keeping the
    // promise now frees that caller instead of leaving it to the time limit. A wait for terminated
    // is left for set_state below.
    if (desired_ != 0 && desired_ != terminated) {
        GlobalLogger::error(
            "nested_thread_function: Thread terminating for device [{}] but somebody is waiting for another state "
            "({}), cancelling wait",
            product, desired_);
        keep_promise();
    }
    delay_ = false;
    set_state(terminated);
}

// The counter changes under the token's lock, so a sleeper can't test it, miss the change and then
// miss the notification as well.
void DeviceThreadWithNestedEnumerator::wake_sleeper() {
    auto token_lock = queue_->sync_token()->lock();
    ++wakes_;
    queue_->sync_token()->notify_all();
}

void DeviceThreadWithNestedEnumerator::set_wake_up(std::function<void()> wake_up) {
    std::lock_guard lock(wake_up_mutex_);
    wake_up_ = std::move(wake_up);
}

// The callback runs with wake_up_mutex_ held, so once set_wake_up has returned, the previous
// callback is no longer running. The callback must not call set_wake_up itself.
void DeviceThreadWithNestedEnumerator::wake_loop() {
    std::lock_guard lock(wake_up_mutex_);
    if (wake_up_) {
        wake_up_();
    }
}

void DeviceThreadWithNestedEnumerator::sleep_unless_woken(std::chrono::milliseconds duration, std::uint64_t seen) {
    const auto token = queue_->sync_token();
    auto token_lock = token->lock();
    auto woken = [&] { return token->stop_requested() || wakes_.load() != seen; };
    if (duration == no_deadline) {
        token->condition().wait(token_lock, woken);
    } else {
        token->condition().wait_for(token_lock, duration, woken);
    }
}

// While the state is running, this carries out queued tasks until a stop, a control request or the
// end of the timeout. In other states it sleeps once at most. It then turns the state into an
// action and, where needed, moves the state on. The lock is released around tasks and sleeps, so
// control calls can get in.
int DeviceThreadWithNestedEnumerator::get_next_action(std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    // A timeout beyond the clock's range (no_deadline among them) waits for an event alone.
    const auto deadline = timeout < std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::time_point::max() - start)
                              ? start + timeout
                              : std::chrono::steady_clock::time_point::max();
    bool stop = worker_.stop_requested();
    std::unique_lock lock(state_mutex_);
    bool last_pass = false;
    for (;;) {
        // Being called again shows that the loop has finished acting on the previous action. A
        // delayed promise, such as the one pause waits for, is kept at this point.
        if (delay_ && state_ == desired_) {
            delay_ = false;
            set_state(state_);
        }
        if (stop || desired_ != 0 || last_pass) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // Worked out anew on each pass, so tasks use up the timeout: with 500 ms and a task that
        // ends after 200 ms, the next wait gets 300 ms. Past the deadline it is 0, never negative.
        const auto left = deadline == std::chrono::steady_clock::time_point::max() ? no_deadline
                          : now < deadline ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                                           : std::chrono::milliseconds(0);
        const int current = state_;
        // Read before the lock is released. A resume that slips in before the sleep changes the
        // counter, and sleep_unless_woken then returns at once.
        const std::uint64_t wakes = wakes_.load();
        lock.unlock();
        if (current == running) {
            if (auto task = queue_->wait_next(left)) {
                try {
                    task();
                } catch (const std::exception& e) {
                    GlobalLogger::critical("get_next_action: Task failed due to unhandled C++ exception: {}",
                                           e.what());
                }
            } else {
                // Ends the wait, but through the top of the loop, so a delayed promise is still
                // kept before the method returns.
                last_pass = true;
            }
        } else {
            sleep_unless_woken(left, wakes);
            last_pass = true;
        }
        stop = worker_.stop_requested();
        lock.lock();
    }
    int action = run_action;
    // A next of -1 means no transition. A stop wins over a requested pause: pause_requested then
    // goes to terminating and not to paused.
    int next = -1;
    switch (state_) {
    case running:
        action = stop ? terminate_action : run_action;
        next = stop ? terminating : -1;
        break;
    case paused:
        action = stop ? terminate_action : stay_paused_action;
        next = stop ? terminating : -1;
        break;
    case pause_requested:
        action = stop ? terminate_action : pause_action;
        next = stop ? terminating : paused;
        break;
    case terminating:
        GlobalLogger::warning(
            " DeviceThreadWithNestedEnumerator::get_next_action: Device thread thread still running, returning "
            "another Terminate action");
        return terminate_action;
    default:
        GlobalLogger::critical("DeviceThreadWithNestedEnumerator::get_next_action: invalid state: {}", state_);
        return terminate_action;
    }
    if (next >= 0) {
        GlobalLogger::trace(
            "DeviceThreadWithNestedEnumerator::get_next_action: Performing state transition from {} to {}, action is "
            "{}",
            state_, next, action);
        set_state(next);
    } else if (state_ == desired_) {
        GlobalLogger::trace(
            "DeviceThreadWithNestedEnumerator::get_next_action: Current state {} is desired state, action is {}", state_,
            action);
        set_state(state_);
    }
    return action;
}

void DeviceThreadWithNestedEnumerator::pause() {
    GlobalLogger::trace("DeviceThreadWithNestedEnumerator::pause entered");
    std::lock_guard control(control_mutex_);
    std::unique_lock lock(state_mutex_);
    switch (state_) {
    case not_started:
    case terminated:
        GlobalLogger::debug("DeviceThreadWithNestedEnumerator::pause: Enumeration thread not running");
        break;
    case running:
        state_ = pause_requested;
        // The loop may be waiting for its next task without a deadline: a task of
        // nothing wakes it to take the request now.
        queue_->post([] {});
        // The delay makes pause return only once the loop has received pause_action and come back
        // for another action. Returning on the state change alone would let the caller go on while
        // the loop is still winding down its work.
        wait_for_state(lock, paused, true);
        GlobalLogger::debug("DeviceThreadWithNestedEnumerator::pause: Enumeration paused");
        break;
    case paused:
        GlobalLogger::debug("DeviceThreadWithNestedEnumerator::pause: Enumeration already paused");
        break;
    default:
        GlobalLogger::critical("DeviceThreadWithNestedEnumerator::pause: Unexpected state when pausing enumeration [{}]",
                               state_);
    }
}

void DeviceThreadWithNestedEnumerator::resume() {
    GlobalLogger::trace("DeviceThreadWithNestedEnumerator::resume entered");
    std::lock_guard control(control_mutex_);
    std::unique_lock lock(state_mutex_);
    if (state_ == paused) {
        state_ = running;
        // state_mutex_ stays held until wait_for_state has recorded the request, so the woken loop
        // finds both the new state and the waiter.
        wake_sleeper();
        wait_for_state(lock, running, false);
        GlobalLogger::debug("DeviceThreadWithNestedEnumerator::resume: Enumeration resumed");
    } else {
        GlobalLogger::critical(
            "DeviceThreadWithNestedEnumerator::resume: Unexpected state when resuming enumeration [{}]", state_);
    }
}

void DeviceThreadWithNestedEnumerator::restart() {
    if (auto device = device_.lock()) {
        start(std::move(device));
    } else {
        GlobalLogger::critical(
            "DeviceThreadWithNestedEnumerator::restart: Cannot restart nested enumeration, device object is gone");
    }
}

void DeviceThreadWithNestedEnumerator::terminate() {
    GlobalLogger::trace("DeviceThreadWithNestedEnumerator::terminate entered");
    std::unique_lock control(control_mutex_);
    std::unique_lock lock(state_mutex_);
    if (state_ == not_started) {
        GlobalLogger::trace(
            "DeviceThreadWithNestedEnumerator::terminate: Enumeration thread not started, simply returning");
        lock.unlock();
    } else {
        if (state_ == terminated) {
            GlobalLogger::trace(
                "DeviceThreadWithNestedEnumerator::terminate: Enumeration thread already in terminated state, "
                "ensuring that the thread has stopped");
            lock.unlock();
        } else {
            GlobalLogger::trace(
                "DeviceThreadWithNestedEnumerator::terminate: Requesting enumeration thread to stop and waiting for "
                "it to reach terminated state");
            worker_.request_stop();
            // Only this thread can bring the state to terminated, so waiting for that here would
            // block until the time limit.
            if (thread_id_.load() == std::this_thread::get_id()) {
                lock.unlock();
            } else {
                wait_for_state(lock, terminated, false);
            }
        }
        // By now state_mutex_ has been released on each path, which the worker needs to record its
        // end. control_mutex_ is released too, so other control calls aren't held up while the
        // worker stops.
        control.unlock();
        worker_.stop();
        GlobalLogger::debug("DeviceThreadWithNestedEnumerator::terminate: Enumeration thread terminated");
    }
    // Tasks still queued are dropped, also when the thread was never started.
    auto token_lock = queue_->sync_token()->lock();
    queue_->clear();
}

}  // namespace ulvor::dci
