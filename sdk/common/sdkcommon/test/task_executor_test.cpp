/*
 * Checks how the static task front and the notification behave around their edge moments. The
 * fixture's TearDown destroys the shared instance after each of its tests, so no executor stays
 * installed for the next one. In the executor test, work goes in through AddTask and the counter
 * is read after Drain, because tasks run on another thread. The notification tests need no
 * fixture, since each owns its object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "SdkCommon/Notification.h"

namespace {

using talv::callcontrol::sdk::CTaskExecutor;
using talv_sdk::common_utils::CTALVTaskExecutor;
using talv_sdk::common_utils::Notification;

class ExecutorSingleton : public ::testing::Test {
 protected:
  void TearDown() override { CTALVTaskExecutor::DestroyExecutorInstance(); }
};

TEST_F(ExecutorSingleton, TasksReachOnlyTheFirstExecutorWhileTheInstanceExists) {
  auto first = std::make_shared<CTaskExecutor>();
  auto second = std::make_shared<CTaskExecutor>();
  first->Start();
  second->Start();
  std::atomic<int> runs{0};

  // With no instance installed this task is dropped: the later count is 1, not 2.
  CTALVTaskExecutor::AddTask([&] { ++runs; });
  EXPECT_FALSE(CTALVTaskExecutor::CreateExecutorInstance(nullptr));
  auto a = CTALVTaskExecutor::CreateExecutorInstance(first);
  auto b = CTALVTaskExecutor::CreateExecutorInstance(second);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);

  // A plain variable is enough, as it is read only after the drains.
  std::thread::id ranOn;
  CTALVTaskExecutor::AddTask([&] {
    ranOn = std::this_thread::get_id();
    ++runs;
  });
  first->Drain();
  second->Drain();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  CTALVTaskExecutor::DestroyExecutorInstance();
  CTALVTaskExecutor::AddTask([&] { ++runs; });
  first->Drain();
  EXPECT_EQ(runs.load(), 1);

  auto c = CTALVTaskExecutor::CreateExecutorInstance(second);
  EXPECT_NE(c, a);
  CTALVTaskExecutor::AddTask([&] { ++runs; });
  second->Drain();
  EXPECT_EQ(runs.load(), 2);
}

TEST(NotificationTest, NonPositiveWaitsReturnAtOnce) {
  Notification n;
  EXPECT_FALSE(n.WaitForNotification(-1));
  EXPECT_FALSE(n.WaitForNotification(0));
}

TEST(NotificationTest, ANotifyWithoutWaiterIsLost) {
  Notification n;
  n.Notify();
  EXPECT_FALSE(n.WaitForNotification(5));
}

TEST(NotificationTest, NotifyWakesAWaiter) {
  Notification n;
  std::atomic<bool> done{false};
  // Needs no atomic: it is written before done is set and read after the join.
  bool woken = false;
  std::thread waiter([&] {
    woken = n.WaitForNotification(60000);
    done = true;
  });
  // A notify before the wait begins is lost, so keep notifying until the waiter is back.
  while (!done) {
    n.Notify();
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_TRUE(woken);
}

}  // namespace
