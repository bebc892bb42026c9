#pragma once
// The adapter's pauses (first channel connect, registration steps, port probes): each
// waits on a StopSignal so that shutting down ends it at once. The clock is injected so
// that tests see the pauses without spending them.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace talv_sdk::broadsoftbridge {

// A request to stop, visible to every waiter; Reset() arms it again. Any thread.
class StopSignal {
 public:
  void Request() {
    {
      std::lock_guard lock(m_mutex);
      m_requested = true;
    }
    m_wake.notify_all();
  }
  void Reset() {
    std::lock_guard lock(m_mutex);
    m_requested = false;
  }
  bool Requested() const {
    std::lock_guard lock(m_mutex);
    return m_requested;
  }

 private:
  friend class SteadyWaitClock;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_requested = false;
};

class IWaitClock {
 public:
  virtual ~IWaitClock() = default;
  // Waits `duration`, or less when `stop` is requested; true when the full time passed.
  virtual bool WaitFor(std::chrono::milliseconds duration, StopSignal& stop) = 0;
};

class SteadyWaitClock final : public IWaitClock {
 public:
  bool WaitFor(std::chrono::milliseconds duration, StopSignal& stop) override {
    std::unique_lock lock(stop.m_mutex);
    return !stop.m_wake.wait_for(lock, duration, [&] { return stop.m_requested; });
  }
};

}  // namespace talv_sdk::broadsoftbridge
