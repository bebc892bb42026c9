#pragma once
// One test's BroadSoft side: its own machine (proc folder), the core's executor with the
// SDK wrapper around it, a scripted BroadSoft client, a clock that records the adapter's
// pauses without spending them, and the adapter settings pointing at both.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftBridge/WaitClock.h"
#include "BroadSoftTestSupport/ScriptedBroadSoftClient.h"
#include "FrameTestDoubles.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace broadsoft_test {

// Every pause is recorded and returns at once (a requested stop still shows); a short
// real yield keeps a retrying loop from spinning.
class RecordingWaitClock : public talv_sdk::broadsoftbridge::IWaitClock {
 public:
  bool WaitFor(std::chrono::milliseconds duration, talv_sdk::broadsoftbridge::StopSignal& stop) override {
    {
      std::lock_guard lock(m_mutex);
      m_waits.push_back(duration.count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !stop.Requested();
  }
  std::vector<long long> waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }
  long long count(long long duration) const {
    long long n = 0;
    for (auto w : waits()) n += w == duration;
    return n;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<long long> m_waits;
};

// True once `condition` holds; false when it still doesn't after `limit` (a bound for a
// broken test, not a speed check).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class BroadSoftTest : public ::testing::Test {
 protected:
  BroadSoftTest() : m_savedSettings(talv_sdk::broadsoftbridge::GetBroadSoftSettings()) {
    executor->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
    useClient(client);
  }
  ~BroadSoftTest() override {
    talv_sdk::broadsoftbridge::SetBroadSoftSettings(m_savedSettings);
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    executor->Stop();
    talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::Object);
  }
  void useClient(const ScriptedBroadSoftClient& peer) { usePort(peer.port()); }
  void usePort(int port, int probePort = -1) {
    talv_sdk::broadsoftbridge::BroadSoftSettings settings;
    settings.port = port;
    settings.probePort = probePort < 0 ? port : probePort;
    settings.clock = clock;
    settings.httpTimeout = httpTimeout;
    talv_sdk::broadsoftbridge::SetBroadSoftSettings(settings);
  }
  // The events the core has recorded for that softphone.
  static std::vector<talv::callcontrol::sdk::SoftphoneEvent> coreEvents(const std::string& name) {
    auto session = talv::callcontrol::sdk::FindCallControlSession(name);
    return session ? session->Events() : std::vector<talv::callcontrol::sdk::SoftphoneEvent>{};
  }

  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> executor =
      std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
  std::shared_ptr<RecordingWaitClock> clock = std::make_shared<RecordingWaitClock>();
  std::chrono::milliseconds httpTimeout{5000};
  ScriptedBroadSoftClient client;
  std::shared_ptr<adapter_frame_test::RecordingLogHub> logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
  std::shared_ptr<adapter_frame_test::RecordingFinder> finder = std::make_shared<adapter_frame_test::RecordingFinder>();

 private:
  talv_sdk::broadsoftbridge::BroadSoftSettings m_savedSettings;
};

}  // namespace broadsoft_test
