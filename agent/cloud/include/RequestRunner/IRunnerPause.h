#pragma once
// The request thread's waits (the retry pauses after a network failure and the exit
// request's second). The runner interrupts them when it stops, so a stopping runner
// leaves a pause at once. Tests register their own to make the waits short.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ulvor::ulvorlink {

class IRunnerPause {
 public:
  virtual ~IRunnerPause() = default;
  // Waits for the duration or until interrupt(); true when interrupted.
  virtual bool wait(std::chrono::milliseconds duration) = 0;
  // Ends the current and every later wait at once.
  virtual void interrupt() = 0;
};

class StoppablePause : public IRunnerPause {
 public:
  bool wait(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, duration, [this] { return interrupted_; });
  }
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

}  // namespace ulvor::ulvorlink
