/*
 * Checks TaskQueue, which hands out immediate and timed tasks, and WorkerThread, which runs one
 * function on a named thread. The first half drives a queue by hand on a manual clock, so due
 * times are exact and time moves when a test advances it. The second half uses real threads and
 * ends with both together: the worker is built on the queue's sync token, so a stop request to the
 * worker also wakes and ends the queue's loop. That shared flag stays set until the worker starts
 * again or the queue is reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "dci/common/task_queue.h"
#include "dci/common/worker_thread.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

// A queue on a manual clock; wait_next(0ms) polls without blocking.
class ManualQueue : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Initialised from the clock, which therefore has to be declared first.
    TaskQueue queue{clock};
    std::vector<std::string> ran;

    TaskQueue::task_t note(std::string name) {
        // The task writes into the fixture through this, so it must not run after the test has
        // ended.
        return [this, name] { ran.push_back(name); };
    }
    // Runs every task due now; returns how many ran.
    int run_due() {
        int n = 0;
        // An empty task means nothing is due. The manual clock stands still during the loop, so a
        // periodic task, re-armed for a later time, comes once and the loop ends.
        while (auto task = queue.wait_next(0ms)) {
            task();
            ++n;
        }
        return n;
    }
};

TEST_F(ManualQueue, ImmediateTasksRunInPostingOrderBeforeDueTimedTasks) {
    // Due at once and posted first, yet it has to come after both immediate tasks.
    queue.post_delayed(note("timed"), 0ms);
    queue.post(note("a"));
    queue.post(note("b"));
    run_due();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "timed"}));
}

TEST_F(ManualQueue, TimedTasksComeByDeadline) {
    queue.post_delayed(note("30"), 30ms);
    queue.post_delayed(note("10"), 10ms);
    queue.post_delayed(note("20"), 20ms);
    EXPECT_EQ(run_due(), 0);
    clock->advance(15ms);
    run_due();
    EXPECT_EQ(ran, (std::vector<std::string>{"10"}));
    clock->advance(15ms);
    run_due();
    EXPECT_EQ(ran, (std::vector<std::string>{"10", "20", "30"}));
}

TEST_F(ManualQueue, CancelledTaskNeverRunsAndCancelWinsOnce) {
    TaskHandle handle = queue.post_delayed(note("x"), 10ms);
    EXPECT_TRUE(handle.is_pending());
    EXPECT_TRUE(handle.cancel());
    // One cancel takes effect; a second reports that there was nothing left to cancel.
    EXPECT_FALSE(handle.cancel());
    EXPECT_FALSE(handle.is_pending());
    clock->advance(20ms);
    EXPECT_EQ(run_due(), 0);
    // A handle that belongs to no task answers both questions with false.
    EXPECT_FALSE(TaskHandle().is_pending());
    EXPECT_FALSE(TaskHandle().cancel());
}

TEST_F(ManualQueue, TakenSingleRunTaskCanNoLongerBeCancelled) {
    TaskHandle handle = queue.post_delayed(note("x"), 0ms);
    auto task = queue.wait_next(0ms);
    ASSERT_TRUE(task);
    // Taking the task out settles the race: the caller now holds it and will run it, so cancel
    // must not claim success although it has not run yet.
    EXPECT_FALSE(handle.cancel());
    EXPECT_FALSE(handle.is_pending());
}

TEST_F(ManualQueue, PeriodicTaskIsReArmedFromTheTimeItWasTaken) {
    TaskHandle handle = queue.schedule(note("p"), 500ms);
    EXPECT_EQ(run_due(), 1);  // first due at once
    // Taken at 530 ms, the task is next due at 1030 ms and not at 1000 ms. The clock then reaches
    // 1000 ms, where nothing runs, and 1030 ms, where it does.
    clock->advance(530ms);    // taken 30 ms late
    EXPECT_EQ(run_due(), 1);
    clock->advance(470ms);
    EXPECT_EQ(run_due(), 0);  // not due 470 ms after the late take
    clock->advance(30ms);
    EXPECT_EQ(run_due(), 1);
    EXPECT_TRUE(handle.is_pending());
    EXPECT_TRUE(handle.cancel());
    clock->advance(1000ms);
    EXPECT_EQ(run_due(), 0);
    EXPECT_FALSE(handle.is_pending());  // the dropped record freed its state
}

TEST_F(ManualQueue, ScheduleWithDelayStartsAfterTheDelay) {
    // With two durations the first is the delay and the second the period. Swapped, the task would
    // be taken at 100 ms and next be due at 200 ms, and the last check at 150 ms would fail.
    queue.schedule(note("p"), 100ms, 50ms);
    EXPECT_EQ(run_due(), 0);
    clock->advance(100ms);
    EXPECT_EQ(run_due(), 1);
    clock->advance(50ms);
    EXPECT_EQ(run_due(), 1);
}

TEST_F(ManualQueue, ReadyTestCountsATaskDueWithinAMillisecond) {
    queue.post_delayed(note("soon"), 1ms);
    clock->advance(500us);
    // Half a millisecond is left, which still counts as ready. The token's lock is held around the
    // question.
    auto lock = queue.sync_token()->lock();
    EXPECT_TRUE(queue.has_ready_task());
}

TEST_F(ManualQueue, RemoveIfDropsOnlySelectedTimedTasks) {
    queue.post(note("immediate"));
    TaskHandle keep = queue.post_delayed(note("keep"), 10ms);
    TaskHandle drop = queue.post_delayed(note("drop"), 20ms);
    // The manual clock starts at zero, so a delay of 20 ms gives a deadline of exactly 20 ms. The
    // result tells whether a task was dropped.
    EXPECT_TRUE(queue.remove_if([](const TaskQueue::timed_task_t& t) { return t.deadline.time_since_epoch() == 20ms; }));
    EXPECT_FALSE(drop.is_pending());
    EXPECT_FALSE(queue.remove_if([](const TaskQueue::timed_task_t&) { return false; }));
    clock->advance(30ms);
    run_due();
    EXPECT_EQ(ran, (std::vector<std::string>{"immediate", "keep"}));
}

TEST_F(ManualQueue, StopRequestEmptiesWaitEvenWithTasksUntilReset) {
    queue.post(note("a"));
    queue.sync_token()->request_stop();
    // A stop request outranks waiting tasks, so a loop ends without draining the queue.
    EXPECT_FALSE(queue.wait_next(0ms));
    queue.reset();
    EXPECT_FALSE(queue.wait_next(0ms));  // reset also dropped the task
    queue.post(note("b"));
    EXPECT_TRUE(queue.wait_next(0ms));
}

TEST_F(ManualQueue, TimeoutEndsABlockedWaitWhenTheClockPassesIt) {
    auto waiter = std::async(std::launch::async, [this] { return static_cast<bool>(queue.wait_next(100ms)); });
    // The waiter takes its deadline from the clock when it starts, which may be after an
    // advance; keep moving the clock until it gives up.
    while (waiter.wait_for(1ms) != std::future_status::ready) {
        clock->advance(100ms);
    }
    EXPECT_FALSE(waiter.get());
}

TEST_F(ManualQueue, BlockedWaitIsWokenByAPostAndByADueTimedTask) {
    auto first = std::async(std::launch::async, [this] { return queue.wait_next(); });
    queue.post(note("posted"));
    // The future yields the task and the second call runs it here, so the list is written by the
    // test's thread alone.
    first.get()();
    auto second = std::async(std::launch::async, [this] { return queue.wait_next(); });
    queue.post_delayed(note("timed"), 40ms);
    // The deadline was fixed at posting, so it is reached whether the waiter has begun to wait or
    // not.
    clock->advance(40ms);
    second.get()();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timed"}));
}

TEST(WorkerThread, StartTwiceReturnsFalseAndStopJoins) {
    WorkerThread worker("w");
    std::atomic<bool> started{false};
    ASSERT_TRUE(worker.start([&] {
        started = true;
        // wait_for returns true once a stop is requested, which makes it a sleep that can be
        // interrupted; the hour is never waited out.
        while (!worker.wait_for(1h)) {
        }
    }));
    EXPECT_FALSE(worker.start([] {}));
    EXPECT_TRUE(worker.is_active());
    worker.stop();
    EXPECT_TRUE(started);
    EXPECT_FALSE(worker.is_active());
    EXPECT_TRUE(worker.stop_requested());
}

TEST(WorkerThread, ThreadLogContextIsTheWorkersName) {
    WorkerThread worker("device-enum");
    std::promise<std::string> context;
    worker.start([&] { context.set_value(thread_log_context()); });
    EXPECT_EQ(context.get_future().get(), "device-enum");
    worker.join();
    // The context belongs to a thread, so naming the worker leaves this thread's context empty.
    EXPECT_EQ(thread_log_context(), "");
}

TEST(WorkerThread, StartWithANewNameRenamesTheWorker) {
    WorkerThread worker("first");
    std::promise<std::string> context;
    worker.start("fwu_Qtil_3", [&] { context.set_value(thread_log_context()); });
    EXPECT_EQ(context.get_future().get(), "fwu_Qtil_3");
    worker.join();
    EXPECT_EQ(worker.name(), "fwu_Qtil_3");
}

TEST(WorkerThread, StopFromItsOwnFunctionDetachesWithoutDeadlock) {
    WorkerThread worker("self");
    std::promise<void> done;
    worker.start([&] {
        // Joining here would make the thread wait for itself, so stop has to let go of the thread
        // instead.
        worker.stop();
        done.set_value();
    });
    done.get_future().get();
    worker.join();
    EXPECT_FALSE(worker.is_active());
}

TEST(WorkerThread, RequestStopOnIdleWorkerSetsNoFlag) {
    auto clock = std::make_shared<ManualClock>();
    TaskQueue queue(clock);
    WorkerThread worker("idle", queue.sync_token());
    worker.request_stop();
    // The token is shared with the queue; a flag left by an idle worker would keep the queue from
    // handing out tasks.
    EXPECT_FALSE(queue.sync_token()->stop_requested());
    EXPECT_TRUE(worker.wait_for(0ms));   // not running
}

TEST(WorkerThread, WaitForZeroReturnsFalseAtOnceWhileRunning) {
    WorkerThread worker("w");
    std::promise<bool> result;
    // False means no stop was requested while the worker runs; the idle worker above gets true
    // from the same call.
    worker.start([&] { result.set_value(worker.wait_for(0ms)); });
    EXPECT_FALSE(result.get_future().get());
}

TEST(WorkerThread, ExceptionEndsTheThreadWithACriticalLine) {
    test::ScopedRecordingLogger log;
    WorkerThread worker("thrower");
    worker.start([] { throw std::runtime_error("boom"); });
    worker.join();
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
    const auto lines = log->lines();
    ASSERT_FALSE(lines.empty());
    // The worker's name in the brackets shows that the line was written on the worker's own
    // thread.
    EXPECT_NE(lines.back().text.find("[thrower]: "), std::string::npos);
    EXPECT_NE(lines.back().text.find("boom"), std::string::npos);
}

// The owner's usual arrangement: a worker sharing the queue's token runs the queue.
TEST(TaskQueueWithWorker, TasksRunOnTheWorkerAndAThrowingTaskDoesNotEndTheLoop) {
    test::ScopedRecordingLogger log;
    TaskQueue queue;
    WorkerThread worker("ne_Qtil_0", queue.sync_token());
    worker.start([&] { queue.run(worker); });
    // The loop has to catch this for the single task. Otherwise the thread would end and the
    // promise of the next task would never be set.
    queue.post([] { throw std::runtime_error("bad task"); });
    std::promise<std::string> after;
    queue.post([&] { after.set_value(thread_log_context()); });
    EXPECT_EQ(after.get_future().get(), "ne_Qtil_0");
    worker.stop();
    // Reset clears the stop flag, so it comes after stop has joined the loop that watches it.
    queue.reset();
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
}

TEST(TaskQueueWithWorker, RestartClearsTheSharedStopFlagAndKeepsQueuedTasks) {
    TaskQueue queue;
    WorkerThread worker("w", queue.sync_token());
    worker.start([&] { queue.run(worker); });
    worker.stop();
    EXPECT_TRUE(queue.sync_token()->stop_requested());
    std::promise<void> ran;
    // Posted while no worker runs; a task waits through stop and start, and reset is what would
    // drop it.
    queue.post([&] { ran.set_value(); });
    worker.start([&] { queue.run(worker); });
    // Starting has to clear the old request, or the new loop would end at once and the task would
    // not run.
    EXPECT_FALSE(queue.sync_token()->stop_requested());
    ran.get_future().get();
}

TEST(TaskQueueWithWorker, DestroyingARunningWorkerStopsAndJoinsIt) {
    std::atomic<bool> finished{false};
    {
        WorkerThread worker("w");
        worker.start([&] {
            while (!worker.wait_for(1h)) {
            }
            finished = true;
        });
    }
    // The flag is set after the wait ends, so finding it true shows that the destructor both
    // requested the stop and waited for the function to return.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace ulvor::dci
