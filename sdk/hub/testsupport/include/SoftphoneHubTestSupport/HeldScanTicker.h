#pragma once
// The finder's clock for a test or benchmark that wants one scan only: the finder's thread
// is held in its first sleep after the first scan until the ticker is interrupted (when
// the finder stops). WaitForFirstScan() may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "SoftphoneHub/ScanTicker.h"

namespace hub_test {

class HeldScanTicker : public talv_sdk::softphone_hub::IScanTicker {
 public:
  void Sleep(std::chrono::milliseconds) override {
    std::unique_lock lock(m_mutex);
    m_sleeping = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_interrupted; });
  }
  void Interrupt() override {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
    m_changed.notify_all();
  }
  // Returns once the first scan has ended (or the finder has stopped).
  void WaitForFirstScan() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_sleeping || m_interrupted; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_sleeping = false;
  bool m_interrupted = false;
};

}  // namespace hub_test
