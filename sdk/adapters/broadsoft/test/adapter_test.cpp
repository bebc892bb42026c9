/*
 * Tests the adapter object with no channel open: the scripted client answers registration with a
 * 201 and no session. The shared frame suite runs first against a global client, then
 * BroadSoftAdapterTest calls the adapter directly or through the core's listener. Results are read
 * from three places: the events the core recorded, the logger's lines and the requests that
 * reached the client's /api path.
 */
#include <gtest/gtest.h>

#include "BroadSoftBridge/CBroadSoftImpl.h"
#include "BroadSoftFixture.h"
#include "DirectAdapterFrameSuite.h"

namespace {

using namespace broadsoft_test;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::broadsoftbridge::CBroadSoftImpl;

constexpr int kRetryMs = 1000;

// The frame suite needs a client to register with; this one lets the adapter in without
// a session, so that nothing else happens.
class FrameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_client = std::make_unique<ScriptedBroadSoftClient>();
    m_client->scriptRegistration({{201, "", ""}});
    talv_sdk::broadsoftbridge::BroadSoftSettings settings;
    // These settings are process-wide. BroadSoftTest saves them and puts them back after each
    // test, so the frame tests find this port in whatever order the tests run.
    settings.port = settings.probePort = m_client->port();
    talv_sdk::broadsoftbridge::SetBroadSoftSettings(settings);
  }
  void TearDown() override { m_client.reset(); }

 private:
  std::unique_ptr<ScriptedBroadSoftClient> m_client;
};

// Registered during static initialisation, so SetUp() runs before the first test. GoogleTest owns
// the object and deletes it.
[[maybe_unused]] const auto* const g_frameEnvironment = ::testing::AddGlobalTestEnvironment(new FrameEnvironment);

// The suite sees the adapter through its general interface; the second lambda casts it back,
// because Destroy() is called on CBroadSoftImpl.
const adapter_frame_test::DirectAdapterFrameCase kBroadSoftFrame{
    "BroadSoft",
    [](auto logger, const std::string& name, const std::string& version, const std::string& brand, auto finder) {
      return std::static_pointer_cast<talv_sdk::softphone_hub::ISPAdapterInterface>(
          CBroadSoftImpl::CreateInstance(logger, name, version, brand, finder, kRetryMs));
    },
    [](const auto& adapter) { std::dynamic_pointer_cast<CBroadSoftImpl>(adapter)->Destroy(); },
    true};

}  // namespace

namespace adapter_frame_test {
// Instantiated in the namespace where the suite is defined, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(BroadSoft, DirectAdapterFrameTest, ::testing::Values(kBroadSoftFrame),
                         [](const auto& info) { return info.param.label; });
}  // namespace adapter_frame_test

namespace {

// The adapter object alone: the client lets it in without a session.
class BroadSoftAdapterTest : public BroadSoftTest {
 protected:
  // Scripted before make(), because creating the adapter starts the registration.
  BroadSoftAdapterTest() { client.scriptRegistration({{201, "", ""}}); }
  ~BroadSoftAdapterTest() override {
    // Runs before the base class's destructor, so the adapter ends while the executor, the client
    // and the settings are still in place. It is null when a test ends before make().
    if (adapter) adapter->Destroy();
  }
  void make() { adapter = CBroadSoftImpl::CreateInstance(logger, kName, "22.1", "Cisco", finder, kRetryMs); }

  static constexpr const char* kName = "BroadSoft UC-One";
  std::shared_ptr<CBroadSoftImpl> adapter;
};

TEST_F(BroadSoftAdapterTest, SoftphoneEventsReachTheCore) {
  make();
  adapter->RequestLogin(true);
  adapter->ProcessIncomingCall("1");
  adapter->ProcessActiveCall("1");
  adapter->ProcessHoldCall("1");
  adapter->ProcessResumeCall("1");
  adapter->ProcessMuteCall(true);
  adapter->ProcessEndCall("1");
  adapter->ProcessOutgoingCall("2");
  adapter->RequestLogin(false);
  // A resumed call has no event of its own: the core gets a second CallActive for the same id.
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""},
                                                            {"IncomingCall", "1"},
                                                            {"CallActive", "1"},
                                                            {"CallHeld", "1"},
                                                            {"CallActive", "1"},
                                                            {"MuteStatusChanged", "true"},
                                                            {"CallEnded", "1"},
                                                            {"OutgoingCall", "2"},
                                                            {"SoftphoneLoggedOut", ""}}));
  // The log shows the mute flag as 1, while the event carries the text "true".
  EXPECT_TRUE(logger->has("Mute Status Updated 1"));
  EXPECT_TRUE(logger->has("BroadSoft Held Call with Id 1 Resumed"));
}

TEST_F(BroadSoftAdapterTest, WithoutEventHandlerOnlyTheLoginRequestIsLogged) {
  // Must come before make(), which creates the core session. The fixture's destructor switches
  // back to normal creation.
  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoEventHandler);
  make();
  // Lines written while the adapter was being created are left out of the comparison.
  const auto before = logger->lines().size();
  adapter->RequestLogin(true);
  adapter->ProcessIncomingCall("1");
  adapter->ProcessMuteCall(false);
  // The adapter's connection thread may log meanwhile; of the adapter object itself only
  // the login request is logged.
  const auto all = logger->lines();
  std::vector<std::string> lines;
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].find("::CBroadSoftImpl::") != std::string::npos) lines.push_back(all[i]);
  }
  EXPECT_EQ(lines, std::vector<std::string>{
                       "LOG_INFO:talv_sdk::broadsoftbridge::CBroadSoftImpl::RequestLogin:BroadSoft adpater requesting "
                       "login event"});
  EXPECT_TRUE(coreEvents(kName).empty());
}

TEST_F(BroadSoftAdapterTest, ListenerHandsOnCallCommandsOnlyWithACallId) {
  make();
  auto listener = talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  listener->AcceptCall("");
  listener->HoldCall("");
  EXPECT_TRUE(logger->has("Start AcceptBroadSoftCall"));
  EXPECT_TRUE(logger->has("End AcceptBroadSoftCall"));
  EXPECT_FALSE(logger->has("Sending AcceptBroadSoftCall Event"));
  // The logger compares whole texts: "Start AcceptBroadSoftCall" was logged just before, yet
  // "Start Accept" must be missing. That shorter line would mean the command had gone on despite
  // its empty id.
  EXPECT_FALSE(logger->has("Start Accept"));
  EXPECT_FALSE(logger->has("Start Hold"));
  listener->OffHook("");
  listener->HeadsetAvailable({"USB\\1", "Evolve", "Evolve 75", "S", 1, 2, 3});
  listener->ResponseSystemInformation("Talv Direct", "5.1");
  // The text ends after the colon because the device name passed to OffHook is empty.
  EXPECT_TRUE(logger->has("Offhook initiated from device : "));
  EXPECT_TRUE(logger->has("Headset USB\\1added"));
  EXPECT_TRUE(logger->has("System Information : Product Name - Talv Direct Version - 5.1"));
  EXPECT_TRUE(coreEvents(kName).empty());
  EXPECT_TRUE(client.requests("/api").empty());
}

TEST_F(BroadSoftAdapterTest, RedialOnlyWhenPreferred) {
  make();
  auto listener = talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  listener->Redial("whoever");
  EXPECT_EQ(logger->withText("Softphone not set as Preferred SP."),
            std::vector<std::string>{
                "LOG_ERROR:talv_sdk::broadsoftbridge::CBroadSoftImpl::RedialLastUser:Softphone not set as Preferred SP."});
  // The refused redial must leave no request behind, so that the one counted below belongs to the
  // second call.
  EXPECT_TRUE(client.requests("/api").empty());
  adapter->SetPreferredSPStatus(true);
  listener->Redial("whoever");
  // Checked without waiting, so Redial() must have sent its request by the time it returns.
  ASSERT_EQ(client.requests("/api").size(), 1u);
  // With no earlier call and no session the contact, address and session are empty. The name given
  // to Redial() doesn't appear in the request.
  EXPECT_EQ(client.requests("/api")[0].query, "contact_id=&addr=&type=VoIPCall&session_id=&cmd=StartCommunication");
  EXPECT_TRUE(logger->has("End Redial"));
}

}  // namespace
