#pragma once
// One test's Equinox side: its own machine (proc folder, pipe folder), the core's
// executor with the SDK wrapper around it, and a sleep that records the receive
// thread's waits without spending them. The scripted client is made by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "EquinoxBridge/EquinoxSettings.h"
#include "EquinoxTestSupport/ScriptedEquinoxServer.h"
#include "FrameTestDoubles.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/namedpipe/named_pipe.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace equinox_test {

// Every wait is recorded; a short real sleep keeps the loop from spinning.
class RecordingSleep {
 public:
  void operator()(std::chrono::milliseconds duration) {
    {
      std::lock_guard lock(m_mutex);
      m_waits.push_back(duration.count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  long long count(long long duration) const {
    std::lock_guard lock(m_mutex);
    long long n = 0;
    for (auto w : m_waits) n += w == duration;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The adapter's waits keep their real values; only the sleeping is the test's.
inline void useRecordingSleep(const std::shared_ptr<RecordingSleep>& sleep) {
  talv_sdk::equinoxbridge::EquinoxSettings settings;
  settings.sleep = [sleep](std::chrono::milliseconds d) { (*sleep)(d); };
  talv_sdk::equinoxbridge::SetEquinoxSettings(settings);
}

class EquinoxTest : public ::testing::Test {
 protected:
  EquinoxTest()
      : m_savedSettings(talv_sdk::equinoxbridge::GetEquinoxSettings()),
        m_savedFolder(ulvor::platform::namedpipe::pipeFolder()) {
    std::filesystem::create_directories(env.root() / "run");
    ulvor::platform::namedpipe::setPipeFolder(env.root() / "run");
    useRecordingSleep(sleep);
    executor->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
  }
  ~EquinoxTest() override {
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    executor->Stop();
    talv_sdk::equinoxbridge::SetEquinoxSettings(m_savedSettings);
    ulvor::platform::namedpipe::setPipeFolder(m_savedFolder);
    talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::Object);
  }
  static std::vector<talv::callcontrol::sdk::SoftphoneEvent> coreEvents(const std::string& name) {
    auto session = talv::callcontrol::sdk::FindCallControlSession(name);
    return session ? session->Events() : std::vector<talv::callcontrol::sdk::SoftphoneEvent>{};
  }

  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<RecordingSleep> sleep = std::make_shared<RecordingSleep>();
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> executor =
      std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
  std::shared_ptr<adapter_frame_test::RecordingLogHub> logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
  std::shared_ptr<adapter_frame_test::RecordingFinder> finder = std::make_shared<adapter_frame_test::RecordingFinder>();

 private:
  talv_sdk::equinoxbridge::EquinoxSettings m_savedSettings;
  std::filesystem::path m_savedFolder;
};

}  // namespace equinox_test
