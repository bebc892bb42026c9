#include "RefreshCoalescer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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

// The first request goes at once, however long the window: only the requests that
// follow it within the window wait for its end.
TEST(RefreshCoalescer, AFirstRequestRefreshesAtOnceOnItsOwnThread) {
  Refreshes refreshes;
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::hours(1));
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(1));
  EXPECT_NE(refreshes.thread(), std::this_thread::get_id());
}

TEST(RefreshCoalescer, ARequestAfterTheWindowOpensARefreshOfItsOwn) {
  Refreshes refreshes;
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(5));
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(1));
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(2));
  EXPECT_EQ(refreshes.count(), 2);
}

// Requests from several threads within one window give at most the refresh at its start
// and one at its end. A later request is the marker: its refresh comes after any other, so
// the refreshes that began before it tell them all.
TEST(RefreshCoalescer, ABurstOfRequestsGivesAtMostTheFirstRefreshAndOneAtTheWindowsEnd) {
  Refreshes before, after;
  std::atomic<bool> markerAsked{false};
  RefreshCoalescer coalescer([&] { (markerAsked ? after : before).run(); }, std::chrono::milliseconds(300));
  std::atomic<int> lateRequests{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (before.count() > 1) ++lateRequests;
        coalescer.request();
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(before.waitFor(1));
  markerAsked = true;
  coalescer.request();
  ASSERT_TRUE(after.waitFor(1));
  // A thread held up past the window (a loaded machine) may rightly open another one.
  if (lateRequests.load() == 0) EXPECT_LE(before.count(), 2);
  else EXPECT_LE(before.count(), 3);
}

// Requests that never pause still get a refresh once per window while they go on.
TEST(RefreshCoalescer, RequestsThatNeverPauseStillGetRefreshes) {
  Refreshes refreshes;
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(20));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && refreshes.count() < 3) {
    coalescer.request();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(refreshes.count(), 3);
}

// A change that comes while the list is being sent must reach the UI: the refresh that runs
// may already have read the devices. The first refresh blocks until the test has asked
// again, so the request lands while it runs.
TEST(RefreshCoalescer, ARequestWhileARefreshRunsGivesAnotherRefresh) {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, askedAgain = false;
  Refreshes refreshes;
  RefreshCoalescer coalescer(
      [&] {
        {
          std::unique_lock lock(mutex);
          if (!running) {
            running = true;
            changed.notify_all();
            changed.wait(lock, [&] { return askedAgain; });
          }
        }
        refreshes.run();
      },
      std::chrono::milliseconds(5));
  coalescer.request();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running; }));
  }
  coalescer.request();
  {
    std::lock_guard lock(mutex);
    askedAgain = true;
    changed.notify_all();
  }
  EXPECT_TRUE(refreshes.waitFor(2));
}

TEST(RefreshCoalescer, CancelDropsThePendingRefreshAndALaterRequestStillRuns) {
  Refreshes refreshes;
  {
    RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::hours(1));
    coalescer.request();
    ASSERT_TRUE(refreshes.waitFor(1));
    coalescer.request();  // due at the end of the hour
    coalescer.cancel();
  }
  EXPECT_EQ(refreshes.count(), 1);
  RefreshCoalescer coalescer([&] { refreshes.run(); }, std::chrono::milliseconds(5));
  coalescer.request();
  coalescer.cancel();
  coalescer.request();
  ASSERT_TRUE(refreshes.waitFor(2));
}

// What ran, in order, and on which threads.
class Ran {
 public:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool waitFor(const std::string& what) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return find(what) < entries_.size(); });
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::thread::id threadOf(const std::string& what) {
    std::lock_guard lock(mutex_);
    return find(what) < threads_.size() ? threads_[find(what)] : std::thread::id();
  }

 private:
  std::size_t find(const std::string& what) const {
    std::size_t i = 0;
    while (i < entries_.size() && entries_[i] != what) ++i;
    return i;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
  std::vector<std::thread::id> threads_;
};

// A send with no refresh outstanding goes at once on its caller's thread; one made after a
// request goes only after a refresh that began after that request, and the sends keep the
// order they were made in. Each refresh logs the request it saw last.
TEST(RefreshCoalescer, ASendFollowsTheRefreshAskedForBeforeItAndSendsKeepTheirOrder) {
  Ran ran;
  std::atomic<int> asked{0};
  RefreshCoalescer coalescer([&] { ran.add("refresh " + std::to_string(asked.load())); }, std::chrono::milliseconds(5));
  coalescer.inOrder([&] { ran.add("first"); });
  ASSERT_EQ(ran.entries(), std::vector<std::string>{"first"});
  EXPECT_EQ(ran.threadOf("first"), std::this_thread::get_id());

  asked = 1;
  coalescer.request();
  asked = 2;
  coalescer.request();
  coalescer.inOrder([&] { ran.add("second"); });
  asked = 3;
  coalescer.request();
  coalescer.inOrder([&] { ran.add("third"); });
  ASSERT_TRUE(ran.waitFor("third"));
  const auto entries = ran.entries();
  // The first refresh that saw a request at least `n`.
  const auto refreshSeen = [&](int n) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].starts_with("refresh ") && std::stoi(entries[i].substr(8)) >= n) return i;
    return entries.size();
  };
  const auto at = [&](const char* what) { return std::find(entries.begin(), entries.end(), what) - entries.begin(); };
  EXPECT_LT(refreshSeen(2), at("second"));
  EXPECT_LT(refreshSeen(3), at("third"));
  EXPECT_LT(at("second"), at("third"));
}

// At the end the list that waits for its window is dropped, but not the frames behind it:
// they go on the caller's thread, in order, and later sends go at once.
TEST(RefreshCoalescer, CancelSendsWhatWaitedForTheDroppedRefresh) {
  Ran ran;
  RefreshCoalescer coalescer([&] { ran.add("refresh"); }, std::chrono::hours(1));
  coalescer.request();
  ASSERT_TRUE(ran.waitFor("refresh"));
  coalescer.request();  // due at the end of the hour
  coalescer.inOrder([&] { ran.add("a"); });
  coalescer.inOrder([&] { ran.add("b"); });
  EXPECT_EQ(ran.entries(), std::vector<std::string>{"refresh"});
  coalescer.cancel();
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"refresh", "a", "b"}));
  EXPECT_EQ(ran.threadOf("b"), std::this_thread::get_id());
  coalescer.inOrder([&] { ran.add("c"); });
  EXPECT_EQ(ran.entries().back(), "c");
}

}  // namespace
}  // namespace ulvor::ulvorlink::uimsg
