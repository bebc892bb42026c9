#pragma once
// Gathers the device-list refreshes asked for close together: a request when no refresh
// went out within the last window runs at once; requests that follow within the window are
// gathered into one refresh at its end (a throttle: a burst of device events sends the
// list when it starts and once per window while it goes on, never later than a window
// after its last event). The refreshes run on the coalescer's own thread, which sleeps
// without a deadline between bursts (it starts with the first request). Any thread may
// request or cancel; the refresh never runs on the caller's. A request that comes while a
// refresh runs is not lost: it is gathered into the next one.
#include <chrono>
#include <condition_variable>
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
  // When the last refresh began; none yet lets the first request go at once.
  std::optional<std::chrono::steady_clock::time_point> lastStart_;
  std::jthread thread_;
};

}  // namespace ulvor::ulvorlink::uimsg
