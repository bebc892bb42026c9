#pragma once
// Gathers the device-list refreshes asked for close together: a request when no refresh
// went out within the last window runs at once; requests that follow within the window are
// gathered into one refresh at its end (a throttle: a burst of device events sends the
// list when it starts and once per window while it goes on, never later than a window
// after its last event). The refreshes run on the coalescer's own thread, which sleeps
// without a deadline between bursts (it starts with the first request). Any thread may
// request or cancel; the refresh never runs on the caller's. A request that comes while a
// refresh runs is not lost: it is gathered into the next one.
//
// The sends that go through `inOrder` keep their place behind the refreshes: one made while
// a refresh asked for before it has not been made yet waits for that refresh and runs right
// after it, on the coalescer's thread, in the order such sends were made; otherwise it runs
// at once on the caller's thread. A thread that asks for the list and then sends another
// frame so has the list reach the UI first.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace ulvor::ulvorlink::uimsg {

class RefreshCoalescer {
 public:
  RefreshCoalescer(std::function<void()> refresh, std::chrono::milliseconds window);
  ~RefreshCoalescer();
  RefreshCoalescer(const RefreshCoalescer&) = delete;
  RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

  void request();
  // Runs `send` once every refresh asked for before this call has been made (see above).
  void inOrder(std::function<void()> send);
  // Drops a pending refresh and ends the thread (waiting for a refresh that runs); the sends
  // that waited for it then run on the caller's thread. A later request starts it again.
  void cancel();

 private:
  struct Waiting {
    std::uint64_t after;  // the requests that must have been refreshed first
    std::function<void()> send;
  };

  void run(std::stop_token stop);
  // Runs, with the lock given up, the waiting sends whose refreshes have been made.
  void sendReady(std::unique_lock<std::mutex>& lock);
  // Ends the thread; the sends still waiting are handed back.
  std::deque<Waiting> stop();

  const std::function<void()> refresh_;
  const std::chrono::milliseconds window_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool pending_ = false;
  std::chrono::steady_clock::time_point due_{};
  // When the last refresh began; none yet lets the first request go at once.
  std::optional<std::chrono::steady_clock::time_point> lastStart_;
  // The requests made so far, and those the last finished refresh began after.
  std::uint64_t asked_ = 0;
  std::uint64_t refreshed_ = 0;
  std::deque<Waiting> waiting_;
  // The coalescer's thread is running waiting sends: a new send queues behind them.
  bool sending_ = false;
  std::jthread thread_;
};

}  // namespace ulvor::ulvorlink::uimsg
