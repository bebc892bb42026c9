/*
 * Tests the building blocks one at a time: requests, the remove lock, events, the timer, the work
 * queue, the pool and the name table. Threads are brought to a known point with events, joins or a
 * loop on the lock's state, and the cancel race is repeated for many rounds. The pool and the name
 * table are process-wide, so the pool test compares with a starting value and the names test
 * removes its device and link.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/wdm/names.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/pool_hog.h"
#include "platform/wdm/request.h"
#include "platform/wdm/sync.h"
#include "platform/wdm/timer.h"

using namespace ulvor::platform::wdm;
using namespace std::chrono_literals;

TEST(Request, CompletesOnceAndRunsRoutinesLastPushedFirst) {
  auto r = Request::create(Major::Read);
  std::vector<int> order;
  r->push_completion([&](Request&) { order.push_back(1); return CompletionResult::Continue; });
  r->push_completion([&](Request&) { order.push_back(2); return CompletionResult::Continue; });
  const auto before = Request::double_completions();
  EXPECT_TRUE(r->complete(STATUS_SUCCESS, 7));
  // Refused, so it changes neither status nor byte count and runs no routine; the checks below see
  // the first call's values.
  EXPECT_FALSE(r->complete(STATUS_CANCELLED, 0));
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(r->status(), STATUS_SUCCESS);
  EXPECT_EQ(r->information(), 7u);
  EXPECT_EQ(Request::double_completions(), before + 1);
}

TEST(Request, MoreProcessingRequiredHandsTheRequestBack) {
  auto r = Request::create(Major::Pnp, 0);
  int outer = 0;
  r->push_completion([&](Request&) { ++outer; return CompletionResult::Continue; });
  r->push_completion([&](Request&) { return CompletionResult::MoreProcessingRequired; });
  // True although the request stays open: the call was accepted, and the routine pushed last
  // stopped it before the outer one ran.
  EXPECT_TRUE(r->complete(STATUS_SUCCESS, 0));
  EXPECT_FALSE(r->completed());
  EXPECT_EQ(outer, 0);
  // Goes on with the one routine left on the stack, and its status replaces the earlier one.
  EXPECT_TRUE(r->complete(STATUS_UNSUCCESSFUL, 0));
  EXPECT_TRUE(r->completed());
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(r->status(), STATUS_UNSUCCESSFUL);
}

TEST(Request, CancelRunsTheRoutineOnceAndRefusesALateOne) {
  auto r = Request::create(Major::Read);
  int runs = 0;
  // The routine completes the request from inside cancel(), which works because cancel() has
  // released the mutex by then.
  ASSERT_TRUE(r->set_cancel_routine([&](Request& q) { ++runs; q.complete(STATUS_CANCELLED, 0); }));
  r->cancel();
  r->cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(r->status(), STATUS_CANCELLED);
  auto late = Request::create(Major::Read);
  late->cancel();
  // The mark was set with no routine installed, so a routine offered now is turned down.
  EXPECT_FALSE(late->set_cancel_routine([](Request&) {}));
}

TEST(Request, TakenCancelRoutineNeverRuns) {
  auto r = Request::create(Major::Read);
  bool ran = false;
  r->set_cancel_routine([&](Request&) { ran = true; });
  EXPECT_TRUE(r->take_cancel_routine());
  r->cancel();
  EXPECT_FALSE(ran);
  // The mark does not depend on a routine being there to run.
  EXPECT_TRUE(r->cancelled());
}

// Completion, cancel and a second completer race; the request ends exactly once.
TEST(Request, ExactlyOnceUnderConcurrentCancelAndCompletion) {
  for (int round = 0; round < 500; ++round) {
    auto r = Request::create(Major::Read);
    std::atomic<int> finishes{0};
    r->push_completion([&](Request&) { ++finishes; return CompletionResult::Continue; });
    r->set_cancel_routine([](Request& q) { q.complete(STATUS_CANCELLED, 0); });
    // Whoever gets the routine ends the request. If this thread takes it, cancel() finds none; if
    // cancel() was first, this thread does nothing.
    std::jthread a([&] {
      if (r->take_cancel_routine()) r->complete(STATUS_SUCCESS, 1);
    });
    std::jthread b([&] { r->cancel(); });
    a.join();
    b.join();
    // Either side may win a round, so only the number of finishes is checked, not the status.
    ASSERT_EQ(finishes.load(), 1);
    ASSERT_TRUE(r->completed());
  }
}

TEST(RemoveLock, WaitsForEveryAcquisitionThenRefuses) {
  RemoveLock lock;
  ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);  // the remover's own
  ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);  // a request in flight
  // The count is now 3: the lock's base count and two acquisitions. The remover takes off 2 and
  // waits for the last.
  std::atomic<bool> done{false};
  std::jthread remover([&] {
    lock.release_and_wait();
    done = true;
  });
  while (lock.acquire() == STATUS_SUCCESS) lock.release();
  // The loop ends only when acquire() is refused, so the removal has begun and is held up by the
  // request in flight.
  EXPECT_FALSE(done.load());
  lock.release();
  remover.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(lock.acquire(), STATUS_DELETE_PENDING);
}

TEST(Event, NotificationReleasesAllSynchronizationOne) {
  Event n(Event::Kind::Notification, false);
  // A limit of zero only samples the state.
  EXPECT_FALSE(n.wait_for(0ms));
  n.set();
  EXPECT_TRUE(n.wait_for(0ms));
  // The first wait did not use up the notification event, unlike the synchronization event below,
  // whose second wait fails.
  EXPECT_TRUE(n.wait_for(0ms));
  Event s(Event::Kind::Synchronization, true);
  EXPECT_TRUE(s.wait_for(0ms));
  EXPECT_FALSE(s.wait_for(0ms));
}

TEST(Timer, PeriodicDpcRunsOnItsThreadUntilCancelled) {
  // Each wait uses up a signal, so two waits prove at least two runs.
  Event fired(Event::Kind::Synchronization, false);
  std::atomic<int> runs{0};
  const auto test_thread = std::this_thread::get_id();
  std::atomic<bool> other_thread{true};
  // Declared after everything its DPC uses, so it is destroyed first and its thread has ended
  // before they go.
  Timer t([&] {
    if (std::this_thread::get_id() == test_thread) other_thread = false;
    ++runs;
    fired.set();
  });
  EXPECT_FALSE(t.set(1ms, 1ms));
  fired.wait();
  fired.wait();
  // A periodic timer stays armed between runs, hence true; the second cancel further down finds it
  // disarmed.
  EXPECT_TRUE(t.cancel_and_wait());
  const int after = runs.load();
  EXPECT_GE(after, 2);
  EXPECT_TRUE(other_thread.load());
  EXPECT_FALSE(t.armed());
  EXPECT_FALSE(t.cancel());
  // No run can follow cancel_and_wait(), so the count read after it must not move.
  EXPECT_EQ(runs.load(), after);
}

TEST(Timer, CancelAndWaitWaitsForARunningDpc) {
  Event entered(Event::Kind::Notification, false);
  Event leave(Event::Kind::Notification, false);
  std::atomic<bool> finished{false};
  Timer t([&] {
    entered.set();
    leave.wait();
    finished = true;
  });
  // Due at once and without a period, so it is disarmed before its single run. The wait below then
  // depends on the running flag, not on the armed one.
  t.set(0ms, 0ms);
  entered.wait();
  // Holds the DPC back for a moment, so that a cancel_and_wait() that did not wait would return
  // with finished still false.
  std::jthread releaser([&] {
    std::this_thread::sleep_for(5ms);
    leave.set();
  });
  t.cancel_and_wait();
  EXPECT_TRUE(finished.load());
}

TEST(WorkQueue, RunsItemsInOrderAndFlushWaits) {
  WorkQueue q;
  std::vector<int> seen;
  // The vector needs no lock: items run one at a time on the queue's thread, and flush() returns
  // only after the last has finished.
  for (int i = 0; i < 20; ++i) q.queue([&seen, i] { seen.push_back(i); });
  q.flush();
  ASSERT_EQ(seen.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Pool, AFullPoolFailsWhatDoesNotFitAndTheTagsAreAccounted) {
  constexpr auto tag = pool_tag("Tst1");
  // The first character lands in the lowest byte: H is 0x48 and d, the last, is 0x64.
  static_assert(pool_tag("HCId") == 0x64494348u);
  const auto before = pool::used();
  {
    PoolHog others(sizeof(int));
    auto first = pool_new<int>(tag, 5);
    auto second = pool_new<int>(tag, 6);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 5);
    // The first int used up the room the hog left, so this one comes back null, and the tag counts
    // one allocation, not two.
    EXPECT_FALSE(second);
    EXPECT_EQ(pool::live(tag), 1u);
    // What goes back is there for the next one.
    first.reset();
    auto third = pool_new<int>(tag, 7);
    ASSERT_TRUE(third);
    EXPECT_EQ(pool::live(tag), 1u);
    LookasideList<std::array<std::uint8_t, 1024>> list(tag);
    // The third int has filled the pool again, so a block of 1024 bytes is refused too.
    EXPECT_FALSE(list.allocate());
  }
  // Leaving the scope gave everything back, which is also why the new list below can allocate.
  EXPECT_EQ(pool::live(tag), 0u);
  EXPECT_EQ(pool::used(), before);
  LookasideList<std::array<std::uint8_t, 1024>> list(tag);
  EXPECT_TRUE(list.allocate());
  // More than the whole pool never fits.
  EXPECT_FALSE(pool::take(tag, pool::kNonPagedBytes + 1));
}

TEST(Names, DevicesLinksAndInterfaces) {
  EXPECT_EQ(names::create_device("\\Device\\CSR0", nullptr), STATUS_SUCCESS);
  EXPECT_EQ(names::create_device("\\Device\\CSR0", nullptr), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(names::create_link("\\DosDevices\\CSR0", "\\Device\\CSR0"), STATUS_SUCCESS);
  // The failed call must leave the first target in place, as the next line checks.
  EXPECT_EQ(names::create_link("\\DosDevices\\CSR0", "\\Device\\CSR1"), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(names::link_target("\\DosDevices\\CSR0"), "\\Device\\CSR0");
  EXPECT_EQ(names::delete_link("\\DosDevices\\CSR0"), STATUS_SUCCESS);
  EXPECT_EQ(names::delete_link("\\DosDevices\\CSR0"), STATUS_OBJECT_NAME_NOT_FOUND);
  std::string a, b;
  names::register_interface("USB#1", kDongleInterfaceGuid, a);
  names::register_interface("USB#1", kDongleInterfaceGuid, b);
  // The same device and interface give the same link, not a second entry.
  EXPECT_EQ(a, b);
  // Registered but not yet enabled, so not listed.
  EXPECT_TRUE(names::interfaces(kDongleInterfaceGuid).empty());
  names::set_interface_state(a, true);
  EXPECT_EQ(names::interfaces(kDongleInterfaceGuid), std::vector<std::string>{a});
  names::set_interface_state(a, false);
  EXPECT_TRUE(names::interfaces(kDongleInterfaceGuid).empty());
  names::delete_device("\\Device\\CSR0");
  EXPECT_FALSE(names::find_device("\\Device\\CSR0"));
}
