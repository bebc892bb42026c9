#pragma once
// The finder thread's clock: it sleeps from one scan to the next. The steady
// form waits on the real clock and wakes at once when interrupted; a test gives a
// ticker it advances by hand.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace talv_sdk::softphone_hub {

class IScanTicker {
 public:
  virtual ~IScanTicker() = default;
  // Waits the time; returns early once Interrupt() has been called.
  virtual void Sleep(std::chrono::milliseconds tick) = 0;
  // Ends the current and every later Sleep at once.
  virtual void Interrupt() = 0;
};

class SteadyScanTicker final : public IScanTicker {
 public:
  void Sleep(std::chrono::milliseconds tick) override {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, tick, [this] { return m_interrupted; });
  }
  void Interrupt() override {
    {
      std::lock_guard lock(m_mutex);
      m_interrupted = true;
    }
    m_wake.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_interrupted = false;
};

}  // namespace talv_sdk::softphone_hub
