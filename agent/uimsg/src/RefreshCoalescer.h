#pragma once
// Gathers the device-list refreshes asked for close together into one: the refresh runs
// on the coalescer's own thread once a window has passed without another request (each
// request within the window starts it again), so a burst of device events sends the list
// once; a refresh is never held longer than kMostWindowsHeld windows from the request that
// opened it, so a device that keeps changing cannot hold the list back. Between bursts the
// thread sleeps without a deadline (it starts with the first request). Any thread may
// request or cancel; the refresh never runs on the caller's.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ulvor::ulvorlink::uimsg {

class RefreshCoalescer {
 public:
  RefreshCoalescer(std::function<void()> refresh, std::chrono::milliseconds window);
  ~RefreshCoalescer();
  RefreshCoalescer(const RefreshCoalescer&) = delete;
  RefreshCoalescer& operator=(const RefreshCoalescer&) = delete;

  static constexpr int kMostWindowsHeld = 10;

  void request();
  // Drops a pending refresh and ends the thread (waiting for a refresh that runs); a later
  // request starts it again.
  void cancel();

 private:
  void run(std::stop_token stop);

  const std::function<void()> refresh_;
  const std::chrono::milliseconds window_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool pending_ = false;
  std::chrono::steady_clock::time_point due_{};
  std::chrono::steady_clock::time_point latest_{};
  std::jthread thread_;
};

}  // namespace ulvor::ulvorlink::uimsg
