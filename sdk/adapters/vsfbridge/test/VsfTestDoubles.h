/*
 * Lets a test thread look at state that adapter threads are changing. The hub and the clock each
 * guard their data with a mutex and return copies, so a result stays unchanged while work goes on
 * elsewhere. Conditions that other threads bring about are polled with WaitUntil, which runs on
 * real time and not on the manual clock.
 */
#pragma once
// The VSF adapter's neighbours in tests: a hub that records what the factory and its
// adapters tell it, a clock that never sleeps, and the executor the handlers run on.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "VsfBridge/VsfClock.h"
#include "platform/talvsdk/TaskExecutor.h"
#include "VsfPeer/ScriptedVsfSoftphone.h"
#include "platform/tcp/LoopbackTcp.h"

namespace vsf_test {

using talv_sdk::softphone_hub::ISPAdapterInterface;

// Implements both hub interfaces, so a single object can be passed for both hub arguments of the
// factory.
class RecordingHub : public talv_sdk::softphone_hub::ISPAdapterListener,
                     public talv_sdk::softphone_hub::ISPFactoryInterface {
 public:
  void NotifyTcpPortChanged(int port) override {
    std::lock_guard lock(m_mutex);
    m_ports.push_back(port);
  }
  void UpdateSPLoginStatus(const std::string& name, const std::string&, const std::string&, bool loggedIn) override {
    std::lock_guard lock(m_mutex);
    // Keeps the name and direction only, as in "Phone A in"; the two unnamed texts are ignored.
    m_logins.push_back(name + (loggedIn ? " in" : " out"));
  }
  void AddAdapter(std::shared_ptr<ISPAdapterInterface> adapter) override {
    std::lock_guard lock(m_mutex);
    m_adapters.push_back(adapter);
    // The raw pointer is for comparing identity and order after removal. It keeps no adapter
    // alive, so it must not be dereferenced.
    m_added.push_back(adapter.get());
  }
  void RemoveAdapter(std::shared_ptr<ISPAdapterInterface> adapter) override {
    std::lock_guard lock(m_mutex);
    // Recorded even when the adapter is no longer listed, so a second removal shows up in
    // removed().
    m_removed.push_back(adapter.get());
    std::erase(m_adapters, adapter);
  }
  void UpdatePreferredSP(std::string_view) override {}

  std::vector<int> ports() const { return locked(m_ports); }
  std::vector<std::string> logins() const { return locked(m_logins); }
  std::vector<std::shared_ptr<ISPAdapterInterface>> adapters() const { return locked(m_adapters); }
  std::vector<const ISPAdapterInterface*> added() const { return locked(m_added); }
  std::vector<const ISPAdapterInterface*> removed() const { return locked(m_removed); }

 private:
  // Takes a reference and copies only once the lock is held; the copy is complete before the lock
  // is released.
  template <typename T>
  T locked(const T& value) const {
    std::lock_guard lock(m_mutex);
    return value;
  }
  mutable std::mutex m_mutex;
  std::vector<int> m_ports;
  std::vector<std::string> m_logins;
  std::vector<std::shared_ptr<ISPAdapterInterface>> m_adapters;
  std::vector<const ISPAdapterInterface*> m_added;
  std::vector<const ISPAdapterInterface*> m_removed;
};

// Time stands still unless a test moves it; pauses are recorded, not slept.
class ManualClock : public talv_sdk::vsfbridge::IVsfClock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  // Does not move the time: only Advance does.
  void Pause(std::chrono::milliseconds pause) override {
    std::lock_guard lock(m_mutex);
    m_pauses.push_back(pause);
  }
  void Advance(std::chrono::milliseconds by) {
    std::lock_guard lock(m_mutex);
    m_now += by;
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(m_mutex);
    return m_pauses;
  }

 private:
  mutable std::mutex m_mutex;
  // A fixed start makes elapsed time depend on Advance alone.
  std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
  std::vector<std::chrono::milliseconds> m_pauses;
};

// The SDK task executor for the whole test program (the first one given stays).
inline void EnsureExecutor() {
  // The static runs the setup once per program, however many tests call this, and the executor is
  // started before it is installed.
  static const auto executor = [] {
    auto e = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
    e->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(e);
    return e;
  }();
  (void)executor;
}

// Checks at least once, then every 5 ms until the limit. The condition runs on the calling thread,
// so it must do its own locking for data other threads write.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vsf_test
