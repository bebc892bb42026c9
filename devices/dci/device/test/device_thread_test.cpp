/*
 * Runs a device's nested loop on its own thread and checks that control calls, termination and
 * queued tasks reach it. The test devices differ in where the loop waits: on the nested enumerator
 * with a tick, on a queue of its own events, or in the base class's loop. The test thread makes
 * the control calls and reads the thread's state straight afterwards with no polling, so the
 * checks count on a call returning only once its state is reached. Atomic members carry what a
 * loop saw back to the test.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dci/common/logger.h"
#include "dci/device/cdevice.h"
#include "dci/io/concurrent_queue.h"

namespace ulvor::dci::test {
namespace {

// A device whose nested loop counts its actions and asks with a tick, short unless told.
class LoopDevice : public CDevice {
public:
    explicit LoopDevice(const hardware_id_t& id, std::chrono::milliseconds tick = std::chrono::milliseconds(5))
        : CDevice({}, internal_device_details_t(id), device_family_e::Rtx, 1, device_connection_e::USB), tick_(tick) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
    // Runs until the enumerator hands out terminate_action, which is the loop's one way out. The
    // action is counted before it is checked, so the terminating one is counted too and a test can
    // expect exactly 1 for it.
    void enumerate_nested_devices() override {
        for (;;) {
            const int action = get_nested_enumerator()->get_next_action(tick_);
            actions[action].fetch_add(1);
            if (action == NestedEnumeratorInterface::terminate_action) {
                return;
            }
        }
    }
    // Indexed directly by the action's value, so the actions handed out have to lie in 0 to 3.
    // Atomic because the loop's thread adds while the test's thread reads.
    std::atomic<int> actions[4]{};

private:
    std::chrono::milliseconds tick_;
};

TEST(DeviceThread, TerminateOnANeverStartedThreadDropsPendingTasks) {
    auto d = std::make_shared<LoopDevice>(hardware_id_t{});
    bool ran = false;
    d->task_queue().post([&ran] { ran = true; });
    d->get_device_thread()->terminate();
    // A zero wait only asks what is ready now. False means the posted task is gone from the queue,
    // while the flag below shows that it was dropped and not run on the way.
    EXPECT_FALSE(d->task_queue().wait_next(std::chrono::milliseconds(0)));
    EXPECT_FALSE(ran);
}

TEST(DeviceThread, PauseResumeAndTerminateReachTheirStates) {
    auto d = std::make_shared<LoopDevice>(hardware_id_t{});
    auto* thread = d->get_device_thread();
    thread->start(d);
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->pause();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::paused);
    // The loop adds to this count only after get_next_action has returned the action, so the check
    // also needs pause() to return no earlier than that. Exactly 1 means the pause was handed over
    // once and not repeated while the loop stayed paused.
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::pause_action].load(), 1);
    thread->resume();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->terminate();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::terminated);
    // This has to be read before the restart below: the counters are not reset, so the second
    // run's termination would bring it to 2.
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::terminate_action].load(), 1);
    // Terminating a thread that is already terminated has to be harmless and must still leave it
    // restartable.
    thread->terminate();
    thread->restart();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->terminate();
}

// A firmware update pauses the loop as it enters maintenance; the loop waiting out a tick
// longer than a control call waits still takes the request.
TEST(DeviceThread, PauseReachesALoopWaitingOutALongTick) {
    // The tick becomes 120000 ms, so the pause cannot be explained by a tick that happened to run
    // out, as it could with the default of 5 ms.
    auto d = std::make_shared<LoopDevice>(hardware_id_t{}, std::chrono::minutes(2));
    auto* thread = d->get_device_thread();
    thread->start(d);
    ASSERT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->pause();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::paused);
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::pause_action].load(), 1);
    thread->terminate();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::terminated);
}

// A device whose loop waits on its own events between its questions, for minutes when
// nothing comes, as a family's loop waits on its device's events.
class EventLoopDevice : public CDevice {
public:
    EventLoopDevice()
        : CDevice({}, internal_device_details_t(hardware_id_t{}), device_family_e::Qtil, 1, device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
    void enumerate_nested_devices() override {
        // The queue is shared with the wake-up callback, which holds its own reference, so a push
        // stays valid even if the callback outlives this function's local.
        auto events = std::make_shared<ConcurrentQueue<int>>();
        get_nested_enumerator()->set_wake_up([events] { events->push(0); });
        // Set only after the wake-up is installed. A test that waits for this flag knows that its
        // control calls have a callback to reach the loop with.
        listening = true;
        bool reading = true;
        for (;;) {
            // Paused, it leaves its events and waits for the next action alone.
            auto wait = std::chrono::milliseconds(std::chrono::minutes(2));
            // While running, the long wait is spent on the events and the enumerator is then asked
            // without blocking; otherwise one turn could wait twice. The result of pop is ignored,
            // since an event and a timeout both lead to the same question.
            if (reading) {
                events->pop(wait);
                wait = std::chrono::milliseconds(0);
            }
            const int action = get_nested_enumerator()->get_next_action(wait);
            actions[action].fetch_add(1);
            if (action == NestedEnumeratorInterface::terminate_action) {
                // Withdraws the callback before leaving, so that the enumerator does not go on
                // pushing into a queue that no loop pops.
                get_nested_enumerator()->set_wake_up({});
                return;
            }
            // Only run_action turns the events on again. After pause_action the next turn skips
            // pop and spends its two minutes in get_next_action; events pushed meanwhile stay
            // queued and end the first pop after resuming.
            reading = action == NestedEnumeratorInterface::run_action;
        }
    }
    std::atomic<int> actions[4]{};
    std::atomic<bool> listening{false};
};

// Its wake-up brings every control call and the stop to it at once, however long its own
// wait: the calls return with the loop in the state they asked for.
TEST(DeviceThread, ALoopWaitingOnItsOwnEventsIsWokenByControlCallsAndTheStop) {
    auto d = std::make_shared<EventLoopDevice>();
    auto* thread = d->get_device_thread();
    thread->start(d);
    ASSERT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    // Polls for at least 10 seconds, 10000 sleeps of 1 ms, because a running state alone does not
    // show that the loop has installed its wake-up yet.
    for (int tick = 0; !d->listening && tick < 10000; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(d->listening);
    // The call runs on a thread of its own so that its duration can be bounded. The limit of 10
    // seconds is far below the loop's wait of two minutes, so returning in time shows that the
    // loop was woken. The explicit launch policy matters: a deferred call would not start, and
    // wait_for would report deferred instead of ready.
    auto paused = std::async(std::launch::async, [thread] { thread->pause(); });
    ASSERT_EQ(paused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::paused);
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::pause_action].load(), 1);
    auto resumed = std::async(std::launch::async, [thread] { thread->resume(); });
    ASSERT_EQ(resumed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    auto terminated = std::async(std::launch::async, [thread] { thread->terminate(); });
    ASSERT_EQ(terminated.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::terminated);
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::terminate_action].load(), 1);
}

// A device on the base loop, which asks for its next action without a deadline.
class IdleLoopDevice : public CDevice {
public:
    IdleLoopDevice() : CDevice({}, internal_device_details_t(hardware_id_t{}), device_family_e::Quelb, 1,
                               device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
};

// The idle loop has no wake-up of its own: every control call, the device's tasks (timed
// ones at their time) and the stop still reach it.
TEST(DeviceThread, TheIdleLoopWakesForTasksControlCallsAndTheStop) {
    // This device does not override enumerate_nested_devices, so the loop under test is the one
    // CDevice provides.
    auto d = std::make_shared<IdleLoopDevice>();
    auto* thread = d->get_device_thread();
    thread->start(d);
    ASSERT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    std::promise<std::thread::id> ran;
    d->task_queue().post([&ran] { ran.set_value(std::this_thread::get_id()); });
    // Taking the future after posting is fine: the promise keeps the value whether the task has
    // already run or not.
    auto immediate = ran.get_future();
    ASSERT_EQ(immediate.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(immediate.get(), std::this_thread::get_id());
    std::promise<void> timed;
    // Checks that a delayed task arrives at all while the loop is idle. The 10 second limit is
    // only a ceiling, and the 20 ms delay itself is not measured.
    d->task_queue().post_delayed([&timed] { timed.set_value(); }, std::chrono::milliseconds(20));
    EXPECT_EQ(timed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (int round = 0; round < 3; ++round) {
        thread->pause();
        EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::paused);
        thread->resume();
        EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    }
    // Terminates from the paused state this time, then restarts, to show that an earlier pause
    // does not carry over into the new run.
    thread->pause();
    thread->terminate();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::terminated);
    thread->restart();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->terminate();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::terminated);
}

TEST(DeviceThread, QueuedTasksRunOnTheDeviceThread) {
    auto d = std::make_shared<LoopDevice>(hardware_id_t{});
    std::promise<std::string> context;
    d->get_device_thread()->start(d);
    d->task_queue().post([&context] { context.set_value(thread_log_context()); });
    auto f = context.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The log context is read inside the task, so it names the thread that ran it. With the family
    // Rtx, a device numbered 7 would give ne_Rtx_7.
    EXPECT_EQ(f.get(), "ne_Rtx_" + std::to_string(d->get_device_number()));
    d->get_device_thread()->terminate();
}

}  // namespace
}  // namespace ulvor::dci::test
