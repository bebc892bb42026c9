#pragma once
// The whole listener on its real ports, under the machine-wide locks of those ports, with
// a private program-data folder holding a fresh certificate, a stand-in executor and the
// recording factory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>

#include "ListenerSupport.h"
#include "RecordingFactory.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SdkTestSupport/TestCertificate.h"
#include "TestExecutor.h"
#include "WebCallWatcher/CWCWManager.h"
#include "WsTestClient.h"

namespace weblistener_test {

using sdk_test::writeTestCertificate;

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
    env.unsetVariable("allusersprofile");
    env.setVariable("ALLUSERSPROFILE", env.programData());
    writeTestCertificate(certificateFolder() / talv_sdk::common_utils::localCertificateFileName(),
                         certificateFolder() / talv_sdk::common_utils::localPrivateKeyFileName());
  }
  void TearDown() override {
    executor.ReleaseHeld();
    if (manager) manager->StopServices();
    manager.reset();
    executor.Drain();
    if (HasFailure()) log->dump();
  }
  std::filesystem::path certificateFolder() const {
    return env.programData() / talv_sdk::common_utils::CCommonUtilities::getBrandName() /
           talv_sdk::common_utils::kLocalCertificateFolder;
  }
  void start() {
    manager = std::make_unique<WebCallWatcher::CWCWManager>(log, &factory, 41083, 41084, 41081, 41082);
    ASSERT_TRUE(manager->StartServices());
  }
  // A softphone whose connection the listener has registered.
  // Runs the executor's queue until the condition holds (false when it never does).
  bool waitFor(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      executor.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  template <bool Secure>
  std::unique_ptr<WsTestClient<Secure>> connect(std::uint16_t port) {
    auto client = std::make_unique<WsTestClient<Secure>>(port);
    EXPECT_TRUE(client->waitState(WsTestClient<Secure>::State::open));
    EXPECT_EQ(client->message(0), kSocketConnected);
    return client;
  }

  ListenerPortLocks locks;
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  TestExecutor executor;
  RecordingFactory factory{log};
  std::unique_ptr<WebCallWatcher::CWCWManager> manager;
};

}  // namespace weblistener_test
