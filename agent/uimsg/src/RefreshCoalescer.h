#pragma once
// Gathers the device-list refreshes asked for within one window into one: the first
// request opens the window, those that follow within it join it, and the refresh runs once
// at its end on the coalescer's own thread, so a burst of device events sends the list
// once. Between windows the thread sleeps without a deadline (it starts with the first
// request). Any thread may request or cancel; the refresh is never run on the caller's.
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
  std::jthread thread_;
};

}  // namespace ulvor::ulvorlink::uimsg
