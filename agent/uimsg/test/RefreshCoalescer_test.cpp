#include "RefreshCoalescer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ulvor::ulvorlink::uimsg {
namespace {

// Counts the refreshes and the thread they ran on; waits for a number of them.
class Refreshes {
 public:
  void run() {
    std::lock_guard lock(mutex_);
    ++count_;
    thread_ = std::this_thread::get_id();
    changed_.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::thread::id thread_;
};

TEST(RefreshCoalescer, OneRequestRefreshesOnceOnItsOwnThread) {
  Refreshes refreshes;
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(5));
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(1));
  EXPECT_NE(refreshes.thread(), std::this_thread::get_id());
  // A request after the refresh opens a window of its own.
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(2));
  EXPECT_EQ(refreshes.count(), 2);
}

// Requests from several threads within one window give one refresh. A later request is
// the marker: its refresh comes after any other, so the count then tells them all.
TEST(RefreshCoalescer, ABurstOfRequestsGivesOneRefresh) {
  Refreshes refreshes;
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(300));
  std::atomic<int> lateRequests{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (refreshes.count() > 0) ++lateRequests;
        coalescer.request();
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(refreshes.waitFor(1));
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(2));
  // A thread held up past the window (a loaded machine) may rightly open a second one.
  if (lateRequests.load() == 0) EXPECT_EQ(refreshes.count(), 2);
  else EXPECT_LE(refreshes.count(), 3);
}

// Requests that never pause move the refresh along only up to its longest hold: the list
// still goes out while they go on.
TEST(RefreshCoalescer, RequestsThatNeverPauseStillGetARefresh) {
  Refreshes refreshes;
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(20));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end && refreshes.count() == 0) {
    coalescer.request();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(refreshes.count(), 1);
}

TEST(RefreshCoalescer, CancelDropsThePendingRefreshAndALaterRequestStillRuns) {
  Refreshes refreshes;
  {
    RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::hours(1));
    coalescer.request();
    coalescer.cancel();
  }
  EXPECT_EQ(refreshes.count(), 0);
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(5));
  coalescer.request();
  coalescer.cancel();
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(1));
}

}  // namespace
}  // namespace ulvor::ulvorlink::uimsg
