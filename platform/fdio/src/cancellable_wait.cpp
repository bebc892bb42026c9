/*
 * Waits by polling two descriptors at once: the caller's and an eventfd made for that one wait.
 * waiters_ holds the eventfds of the waits in progress, and a cancel writes to each of them.
 * Registering, signalling and removing all happen under mutex_, while the poll itself runs without
 * it.
 */
#include "platform/fdio/cancellable_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ulvor::platform::fdio {

namespace {

void signal_eventfd(int efd) {
  const uint64_t one = 1;
  // A full counter still reads as ready, so a failed write loses nothing.
  [[maybe_unused]] auto n = ::write(efd, &one, sizeof one);
}

}  // namespace

void CancelSource::cancel() {
  std::lock_guard lock(mutex_);
  for (int efd : waiters_) signal_eventfd(efd);
}

void CancelSource::cancel_forever() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (int efd : waiters_) signal_eventfd(efd);
}

bool CancelSource::cancelled_forever() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::error_code CancelSource::wait(int fd, short events, timeout_t timeout) {
  // Non-blocking, so signalling a full counter fails instead of stalling a cancel that holds the
  // mutex.
  const int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (efd < 0) return errno_code(errno);
  {
    // Check and insert share one lock: cancel_forever is either seen here or finds this eventfd in
    // the set.
    std::lock_guard lock(mutex_);
    if (closed_) {
      ::close(efd);
      return std::make_error_code(std::errc::operation_canceled);
    }
    waiters_.insert(efd);
  }
  // Fixed once, so interrupted polls do not lengthen the limit.
  const auto deadline = deadline_after(timeout);
  std::error_code result;
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {efd, POLLIN, 0}};
    const auto left = remaining(deadline);
    // poll takes an int, so longer waits are cut to INT32_MAX and continued by the loop; -1 means
    // no limit.
    const int ms = left ? static_cast<int>(std::min<int64_t>(left->count(), INT32_MAX)) : -1;
    const int n = ::poll(fds, 2, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = errno_code(errno);
      break;
    }
    // Looked at first, so a cancel wins over a descriptor that is ready too.
    if (fds[1].revents != 0) {
      result = std::make_error_code(std::errc::operation_canceled);
      break;
    }
    if (fds[0].revents != 0) break;
    if (n == 0 && remaining(deadline).value_or(std::chrono::milliseconds(1)).count() == 0) {
      result = std::make_error_code(std::errc::timed_out);
      break;
    }
  }
  {
    // Removed before it is closed, otherwise a cancel could write to a number already reused for
    // another file.
    std::lock_guard lock(mutex_);
    waiters_.erase(efd);
  }
  ::close(efd);
  return result;
}

std::optional<std::chrono::steady_clock::time_point> deadline_after(timeout_t timeout) {
  if (!timeout) return std::nullopt;
  return std::chrono::steady_clock::now() + *timeout;
}

timeout_t remaining(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return std::nullopt;
  // Rounded up: 0.3 ms left counts as 1, so the wait neither ends early nor spins on zero
  // timeouts.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace ulvor::platform::fdio
