#pragma once
// An event that stays signalled once set, until reset: the service's stop event. Any
// thread may set, test or wait on it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ulvor::platform::service {

class ManualResetEvent {
 public:
  // Notifies under the lock: a waiter may destroy the event as soon as it wakes.
  void set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  bool isSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
  }
  // Returns once the event is set, however long that takes.
  void wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
  }
  // True when the event is (or becomes) set within the time.
  bool waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return signalled_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace ulvor::platform::service
