// The hub with the real Equinox adapter: made when an Avaya Workplace is installed,
// registered with the client's pipe, ended with the hub.
#include "EquinoxBridge/EquinoxSettings.h"
#include "EquinoxTestSupport/ScriptedEquinoxServer.h"
#include "HubTestFixture.h"
#include "SoftphoneHub/CSPAdapterFactory.h"
#include "platform/namedpipe/named_pipe.h"
#include "platform/talvsdk/CallControlSessions.h"

#include <chrono>
#include <thread>

namespace {

using namespace hub_test;

class EquinoxDispatchTest : public SdkSideTest {
 protected:
  // The order matters: the folder is created, then made the pipe folder, and the server starts
  // only after that. The settings are in place before any test body lets the finder make an
  // adapter.
  EquinoxDispatchTest() {
    std::filesystem::create_directories(env.root() / "run");
    ulvor::platform::namedpipe::setPipeFolder(env.root() / "run");
    // The waits keep their values; the test does not spend them.
    talv_sdk::equinoxbridge::EquinoxSettings settings;
    // The requested duration is ignored: a wait of 5 seconds and one of 50 ms both take about 2
    // ms.
    settings.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    talv_sdk::equinoxbridge::SetEquinoxSettings(settings);
    server = std::make_unique<equinox_test::ScriptedEquinoxServer>();
  }
  // The server outlives the adapter, so the adapter's end still has a peer. The process-wide
  // settings and pipe folder are put back last, once nothing here uses them.
  ~EquinoxDispatchTest() override {
    InstalledSPFinder::ReleaseInstance();
    if (factory) factory->DestroyFactory();
    server.reset();
    talv_sdk::equinoxbridge::SetEquinoxSettings({});
    ulvor::platform::namedpipe::setPipeFolder({});
  }

  NullAdapterListener adapterListener;
  RecordingListener listener;
  std::shared_ptr<CSPAdapterFactory> factory;
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
  // Left empty here and filled in the constructor body, since a default initializer would run
  // before the pipe folder is set.
  std::unique_ptr<equinox_test::ScriptedEquinoxServer> server;
};

TEST_F(EquinoxDispatchTest, TheHubMakesTheRealAdapterAndEndsItWithItself) {
  // No client process is started: the uninstall entry alone is enough for this adapter to be made.
  install(reg::View::Bits64, "equinox", "Avaya Workplace", "3.8.1");
  factory = std::make_shared<CSPAdapterFactory>(logger, 0, adapterListener, 0);
  const SoftphoneTable table = {{7, {{"Avaya Workplace", "Avaya"}}}};
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, false, table, logger, ticker);
  ticker->WaitForFirstScan();
  const auto session = talv::callcontrol::sdk::FindCallControlSession("Avaya Workplace");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Info().version, "3.8.1");
  EXPECT_TRUE(server->waitForRequests("vnd.avaya.clientresources.RegisterRequest.v1", 1));
  // The client's registration response reaches the core as the softphone's login.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends at the first event or after 20 seconds, so a lost response fails the comparison below
  // rather than blocking the run.
  while (session->Events().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(session->Events(), (std::vector<talv::callcontrol::sdk::SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));

  InstalledSPFinder::ReleaseInstance();
  finder.reset();
  factory->DestroyFactory();
  factory.reset();
  // The session pointer held by this test does not keep the softphone findable; ending the adapter
  // must take it out of the lookup.
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Avaya Workplace"));
  const auto messages = logMessages();
  EXPECT_EQ(containing(messages, "talv_sdk::equinoxbridge::CEquinoxImpl::CEquinoxImpl:line N:Creating AvayaEquinox Adapter").size(), 1u);
  EXPECT_EQ(containing(messages, "talv_sdk::equinoxbridge::CEquinoxImpl::Destroy:line N:Destroy Called").size(), 1u);
  EXPECT_EQ(containing(messages, "AvayaReceiveThreadProc - end").size(), 1u);
}

// Here the finder and the factory stay alive, so the adapter's end can come only from the scan
// that misses the uninstall entry, not from the hub's teardown.
TEST_F(EquinoxDispatchTest, UninstallingTheClientEndsTheAdapter) {
  install(reg::View::Bits64, "equinox", "Avaya Workplace", "3.8.1");
  factory = std::make_shared<CSPAdapterFactory>(logger, 0, adapterListener, 0);
  const SoftphoneTable table = {{7, {{"Avaya Workplace", "Avaya"}}}};
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, false, table, logger, ticker);
  ticker->WaitForFirstScan();
  // Waiting for the registration makes sure that the uninstall meets an adapter already talking to
  // the client, not one still starting.
  ASSERT_TRUE(server->waitForRequests("vnd.avaya.clientresources.RegisterRequest.v1", 1));
  uninstall(reg::View::Bits64, "equinox");
  // Tick returns once the next scan has ended; draining the executor then lets work queued by that
  // scan finish before the lists are checked.
  ticker->Tick();
  executor->Drain();
  EXPECT_TRUE(factory->GetAdapterList().empty());
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Avaya Workplace"));
  // The log is closed before the fixture's destructor runs, so the single Destroy and thread-end
  // lines below come from the uninstall.
  const auto messages = logMessages();
  EXPECT_EQ(containing(messages, "talv_sdk::equinoxbridge::CEquinoxImpl::Destroy:line N:Destroy Called").size(), 1u);
  EXPECT_EQ(containing(messages, "AvayaReceiveThreadProc - end").size(), 1u);
}

}  // namespace
