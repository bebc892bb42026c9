#pragma once
// Waiting for a file descriptor with a time limit and a cancel that wakes the waiter:
// the Linux stand-in for an overlapped request with its own event. Each wait gets its
// own eventfd, so a cancel wakes every wait in progress (a reader and a writer alike)
// and never a wait that starts later, unless the source was closed for good.
// All operations are safe from any thread; a CancelSource outlives the waits on it.
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace ulvor::platform::fdio {

using timeout_t = std::optional<std::chrono::milliseconds>;

class CancelSource {
 public:
  CancelSource() = default;
  CancelSource(const CancelSource&) = delete;
  CancelSource& operator=(const CancelSource&) = delete;

  // Wakes every wait in progress with operation_canceled.
  void cancel();
  // As cancel(), and every later wait fails at once with operation_canceled.
  void cancel_forever();
  bool cancelled_forever() const;

  // Waits until `fd` reports one of `events` (poll flags; a hang-up or error counts as
  // ready so the caller's read or write sees it), the time runs out (timed_out) or a
  // cancel arrives (operation_canceled). No timeout waits without limit.
  std::error_code wait(int fd, short events, timeout_t timeout);

 private:
  mutable std::mutex mutex_;
  std::set<int> waiters_;
  bool closed_ = false;
};

// Milliseconds left until `deadline`, never negative; empty for no deadline.
timeout_t remaining(std::optional<std::chrono::steady_clock::time_point> deadline);
std::optional<std::chrono::steady_clock::time_point> deadline_after(timeout_t timeout);

// errno as a std::error_code in the system category.
inline std::error_code errno_code(int e) { return {e, std::system_category()}; }

}  // namespace ulvor::platform::fdio
