/*
 * Checks each way a wait can end, using pipes: ready data, expired time, a cancel from another
 * thread and a source closed for good.
 */
#include "platform/fdio/cancellable_wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ulvor::platform::fdio::CancelSource;

// Owns both ends of a pipe; with nothing written, the read end stays idle.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
};

TEST(CancellableWait, ReadyDescriptorReturnsAtOnce) {
  Pipe p;
  ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
  CancelSource c;
  // False means an empty error code, that is, the descriptor was ready.
  EXPECT_FALSE(c.wait(p.fd[0], POLLIN, std::nullopt));
}

TEST(CancellableWait, IdleDescriptorTimesOut) {
  Pipe p;
  CancelSource c;
  EXPECT_EQ(c.wait(p.fd[0], POLLIN, 1ms), std::errc::timed_out);
  // A zero limit still polls once, then reports the time as up.
  EXPECT_EQ(c.wait(p.fd[0], POLLIN, 0ms), std::errc::timed_out);
}

TEST(CancellableWait, CancelWakesPendingWaitOnly) {
  Pipe p;
  CancelSource c;
  std::error_code got;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    got = c.wait(p.fd[0], POLLIN, std::nullopt);
    done = true;
  });
  // Cancel until the waiter has been woken: it may not have registered yet.
  while (!done) {
    c.cancel();
    std::this_thread::sleep_for(1ms);
  }
  // got is a plain variable, so it is read only after the join.
  waiter.join();
  EXPECT_EQ(got, std::errc::operation_canceled);
  // A plain cancel does not touch waits that start afterwards.
  EXPECT_EQ(c.wait(p.fd[0], POLLIN, 0ms), std::errc::timed_out);
}

TEST(CancellableWait, CancelForeverFailsLaterWaits) {
  Pipe p;
  CancelSource c;
  c.cancel_forever();
  EXPECT_TRUE(c.cancelled_forever());
  // Without a limit on an idle pipe, this returns only because the closed source refuses the wait.
  EXPECT_EQ(c.wait(p.fd[0], POLLIN, std::nullopt), std::errc::operation_canceled);
}

}  // namespace
