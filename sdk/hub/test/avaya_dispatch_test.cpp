// The hub with the real Avaya adapter: made when an Avaya one-X client is installed,
// attached to the client's headset object while the client runs, ended with the hub.
#include "AvayaBridge/AvayaSettings.h"
#include "AvayaTestSupport/ScriptedAvayaHeadset.h"
#include "HubTestFixture.h"
#include "SoftphoneHub/CSPAdapterFactory.h"
#include "platform/sim/private_dbus.h"
#include "platform/talvsdk/CallControlSessions.h"

#include <chrono>
#include <thread>

namespace {

using namespace hub_test;

class AvayaDispatchTest : public SdkSideTest {
 protected:
  // The poll's sleep is shortened before the hub makes the adapter.
  AvayaDispatchTest() { talv_sdk::avayabridge::SetAvayaPollInterval(std::chrono::milliseconds(5)); }
  ~AvayaDispatchTest() override {
    // On a passing run the test body has already done this teardown; the repeat covers a test that
    // left early at a failed ASSERT. The finder goes before the factory, because its scan thread
    // hands adapters to the factory. The null check is needed because the body resets the factory.
    InstalledSPFinder::ReleaseInstance();
    if (factory) factory->DestroyFactory();
    headset.reset();
    // The interval is set for the whole process, so the default goes back for later tests.
    talv_sdk::avayabridge::SetAvayaPollInterval(talv_sdk::avayabridge::kAvayaPollInterval);
  }

  // Declared before the headset, so the bus exists when the headset is made and is still up when
  // it is destroyed.
  ulvor::platform::sim::PrivateDbus bus{ulvor::platform::sim::bus_kind_e::session};
  std::unique_ptr<avaya_test::ScriptedAvayaHeadset> headset = std::make_unique<avaya_test::ScriptedAvayaHeadset>();
  NullAdapterListener adapterListener;
  RecordingListener listener;
  std::shared_ptr<CSPAdapterFactory> factory;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
};

TEST_F(AvayaDispatchTest, TheHubMakesTheRealAdapterAndEndsItWithItself) {
  // Process and uninstall entry are both in place before the finder exists, so its first scan
  // finds them and no Tick is needed.
  env.startProcess(700, "onexcui.exe");
  install(reg::View::Bits64, "avaya", "Avaya one-X Agent", "6.3");
  factory = std::make_shared<CSPAdapterFactory>(logger, 0, adapterListener, 0);
  const SoftphoneTable table = {{5, {{"Avaya one-X Agent", "Avaya"}}}};
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, false, table, logger, ticker);
  ticker->WaitForFirstScan();
  const auto session = talv::callcontrol::sdk::FindCallControlSession("Avaya one-X Agent");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Info().version, "6.3");
  // The client attaches and the core hears the login.
  ASSERT_TRUE(headset->waitForCalls(1));
  EXPECT_EQ(headset->calls(), std::vector<std::string>{"Attach"});
  // The login may arrive after the attach, so it is polled for. The deadline turns a missing login
  // into a failed comparison below instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (session->Events().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(session->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));

  InstalledSPFinder::ReleaseInstance();
  finder.reset();
  factory->DestroyFactory();
  factory.reset();
  // The test still holds the session here, so the lookup must come back empty even though the
  // object itself is alive.
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Avaya one-X Agent"));
  EXPECT_EQ(headset->subscribers(), 0u);
  // Reading stops the log, so it comes after the teardown whose lines are counted.
  const auto messages = logMessages();
  EXPECT_EQ(containing(messages, "talv_sdk::avayabridge::CAvayaImpl::CAvayaImpl:line N:Creating Avaya Adapter").size(), 1u);
  EXPECT_EQ(containing(messages, "talv_sdk::avayabridge::CAvayaImpl::Destroy:line N:Destroy Called").size(), 1u);
  EXPECT_EQ(containing(messages, "Destroying Avaya Connection").size(), 1u);
}

}  // namespace
