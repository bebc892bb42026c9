// The hub with the real Swyx adapter: made when SwyxIt! is installed, connected to the
// running SwyxIt!'s line manager and logged in, ended with the hub (the line manager's
// message target unregistered, the plug-in told, the window gone).
#include "HubTestFixture.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SoftphoneHub/CSPAdapterFactory.h"
#include "SwyxBridge/CSwyxConnection.h"
#include "SwyxTestSupport/ScriptedSwyxLineManager.h"
#include "SwyxTestSupport/ScriptedSwyxPlugin.h"
#include "platform/sim/private_dbus.h"
#include "platform/talvsdk/CallControlSessions.h"

#include <chrono>
#include <thread>

namespace {

using namespace hub_test;

// The finder, the factory and the Swyx adapter are the real ones. What they talk to is scripted,
// and a scan runs on the manual ticker, so the test can wait for it instead of sleeping.
class SwyxDispatchTest : public SdkSideTest {
 protected:
  // Also runs when an ASSERT has left the test body early, so it repeats the body's shutdown:
  // finder first, then the factory if the body has not already reset it. The scripted plug-in and
  // line manager go last, so they are still there to answer while the adapter shuts down.
  ~SwyxDispatchTest() override {
    InstalledSPFinder::ReleaseInstance();
    if (factory) factory->DestroyFactory();
    plugin.reset();
    lines.reset();
  }

  // Declared ahead of the scripted peers, so it is constructed before them and destroyed after
  // them.
  ulvor::platform::sim::PrivateDbus bus{ulvor::platform::sim::bus_kind_e::session};
  std::unique_ptr<swyx_test::ScriptedSwyxLineManager> lines = std::make_unique<swyx_test::ScriptedSwyxLineManager>(2);
  std::unique_ptr<swyx_test::ScriptedSwyxPlugin> plugin = std::make_unique<swyx_test::ScriptedSwyxPlugin>(
      std::filesystem::path(talv_sdk::common_utils::CCommonUtilities::getConfigurablesFolder()) /
      talv_sdk::swyxbridge::kHeadsetDetailsFileName);
  NullAdapterListener adapterListener;
  RecordingListener listener;
  std::shared_ptr<CSPAdapterFactory> factory;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
};

TEST_F(SwyxDispatchTest, TheHubMakesTheRealAdapterAndEndsItWithItself) {
  env.startProcess(710, "SwyxIt!.exe");
  lines->setUser("alice");
  install(reg::View::Bits64, "swyx", "SwyxIt!", "13.0");
  factory = std::make_shared<CSPAdapterFactory>(logger, 0, adapterListener, 0);
  const SoftphoneTable table = {{4, {{"SwyxIt!", "Enreach"}}}};
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, false, table, logger, ticker);
  ticker->WaitForFirstScan();
  const auto session = talv::callcontrol::sdk::FindCallControlSession("SwyxIt!");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Kind(), talv::callcontrol::sdk::SessionKind::SequenceHeadsetEvents);
  EXPECT_EQ(session->Info().version, "13.0");
  // The registration is awaited before draining, so that work queued on the executor by then has
  // run when the events are compared.
  ASSERT_TRUE(lines->waitForCall("RegisterMessageTarget"));
  executor->Drain();
  // Compares the whole list, so a second log-in event would fail as well as a missing one.
  EXPECT_EQ(session->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  // A headset command reaches SwyxIt!'s line.
  session->Listener()->AcceptCall("1");
  EXPECT_TRUE(lines->waitForCall("HookOff 1"));

  InstalledSPFinder::ReleaseInstance();
  finder.reset();
  // Resetting the pointer afterwards makes the fixture's destructor skip its own DestroyFactory.
  factory->DestroyFactory();
  factory.reset();
  // The local session pointer is still held here, so this checks that the lookup no longer finds
  // the session, not that the object is gone.
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("SwyxIt!"));
  EXPECT_TRUE(lines->waitForCall("UnRegisterMessageTarget"));
  EXPECT_EQ(talv_sdk::swyxbridge::CSwyxConnection::WindowHandle(), ulvor::platform::winmsg::kNoWindow);
  // Waits for both notices, since front and back would be the same message if only the first had
  // arrived.
  ASSERT_TRUE(plugin->waitForMessages(2));
  EXPECT_EQ(plugin->messages().front(), "InformSwyxHeadsetConnected_G 1 0");
  EXPECT_EQ(plugin->messages().back(), "InformSwyxHeadsetConnected_G 0 0");
  const auto messages = logMessages();
  EXPECT_EQ(containing(messages, "talv_sdk::swyxbridge::CSwyxConnection::DestroySwyxItSPResources:line N:Destroy Called")
                .size(),
            1u);
  EXPECT_EQ(containing(messages, "Inform to AM SwyxIt! logged in ").size(), 2u);  // the connection's and the adapter's
}

}  // namespace
