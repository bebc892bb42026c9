#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dci/common/logger.h"
#include "dci/device/cdevice.h"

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
    void enumerate_nested_devices() override {
        for (;;) {
            const int action = get_nested_enumerator()->get_next_action(tick_);
            actions[action].fetch_add(1);
            if (action == NestedEnumeratorInterface::terminate_action) {
                return;
            }
        }
    }
    std::atomic<int> actions[4]{};

private:
    std::chrono::milliseconds tick_;
};

TEST(DeviceThread, TerminateOnANeverStartedThreadDropsPendingTasks) {
    auto d = std::make_shared<LoopDevice>(hardware_id_t{});
    bool ran = false;
    d->task_queue().post([&ran] { ran = true; });
    d->get_device_thread()->terminate();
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
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::pause_action].load(), 1);
    thread->resume();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->terminate();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::terminated);
    EXPECT_EQ(d->actions[NestedEnumeratorInterface::terminate_action].load(), 1);
    thread->terminate();
    thread->restart();
    EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    thread->terminate();
}

// A firmware update pauses the loop as it enters maintenance; the loop waiting out a tick
// longer than a control call waits still takes the request.
TEST(DeviceThread, PauseReachesALoopWaitingOutALongTick) {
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
    auto d = std::make_shared<IdleLoopDevice>();
    auto* thread = d->get_device_thread();
    thread->start(d);
    ASSERT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    std::promise<std::thread::id> ran;
    d->task_queue().post([&ran] { ran.set_value(std::this_thread::get_id()); });
    auto immediate = ran.get_future();
    ASSERT_EQ(immediate.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(immediate.get(), std::this_thread::get_id());
    std::promise<void> timed;
    d->task_queue().post_delayed([&timed] { timed.set_value(); }, std::chrono::milliseconds(20));
    EXPECT_EQ(timed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (int round = 0; round < 3; ++round) {
        thread->pause();
        EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::paused);
        thread->resume();
        EXPECT_EQ(thread->state(), DeviceThreadWithNestedEnumerator::running);
    }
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
    EXPECT_EQ(f.get(), "ne_Rtx_" + std::to_string(d->get_device_number()));
    d->get_device_thread()->terminate();
}

}  // namespace
}  // namespace ulvor::dci::test
