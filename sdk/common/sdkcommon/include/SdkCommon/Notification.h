#pragma once
// A waitable event: Notify() wakes whoever waits at that moment and is lost otherwise.
// A waiter may also wake without a Notify(), so callers re-check their own condition.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace talv_sdk::common_utils {

class Notification {
 public:
  Notification() = default;
  virtual ~Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();
  // True when woken, false on time-out; a negative or zero time returns false at once.
  bool WaitForNotification(std::int32_t milliseconds);

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
};

}  // namespace talv_sdk::common_utils
