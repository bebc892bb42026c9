#include <gtest/gtest.h>

#include "DirectAdapterFrameSuite.h"
#include "EquinoxBridge/CEquinoxImpl.h"
#include "EquinoxFixture.h"

namespace {

using namespace equinox_test;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::equinoxbridge::CEquinoxImpl;

// The frame suite runs without a client: the adapter's pipe thread keeps failing to
// connect, with its waits recorded instead of spent.
class FrameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() / ("ulvor-equinox-frame-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    ulvor::platform::namedpipe::setPipeFolder(m_folder);
    useRecordingSleep(m_sleep);
  }
  void TearDown() override {
    talv_sdk::equinoxbridge::SetEquinoxSettings({});
    ulvor::platform::namedpipe::setPipeFolder({});
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

 private:
  std::filesystem::path m_folder;
  std::shared_ptr<RecordingSleep> m_sleep = std::make_shared<RecordingSleep>();
};

[[maybe_unused]] const auto* const g_frameEnvironment = ::testing::AddGlobalTestEnvironment(new FrameEnvironment);

const adapter_frame_test::DirectAdapterFrameCase kEquinoxFrame{
    "Equinox",
    [](auto logger, const std::string& name, const std::string& version, const std::string& brand, auto finder) {
      return std::static_pointer_cast<talv_sdk::softphone_hub::ISPAdapterInterface>(
          CEquinoxImpl::CreateInstance(logger, name, version, brand, finder));
    },
    [](const auto& adapter) { std::dynamic_pointer_cast<CEquinoxImpl>(adapter)->Destroy(); },
    true};

}  // namespace

namespace adapter_frame_test {
INSTANTIATE_TEST_SUITE_P(Equinox, DirectAdapterFrameTest, ::testing::Values(kEquinoxFrame),
                         [](const auto& info) { return info.param.label; });
}  // namespace adapter_frame_test

namespace {

constexpr const char* kName = "Avaya Workplace";

// The adapter object alone, with no client on the pipe.
class EquinoxAdapterTest : public EquinoxTest {
 protected:
  ~EquinoxAdapterTest() override {
    if (adapter) adapter->Destroy();
  }
  void make() { adapter = CEquinoxImpl::CreateInstance(logger, kName, "3.8", "Avaya", finder); }
  std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener() {
    return talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  }
  // The adapter object's own lines (its pipe thread logs meanwhile).
  std::vector<std::string> objectLines(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto all = logger->lines();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].find("::CEquinoxImpl::") != std::string::npos ||
          all[i].find("::CEquinoxCallControlListener::") != std::string::npos)
        out.push_back(all[i]);
    }
    return out;
  }

  std::shared_ptr<CEquinoxImpl> adapter;
};

TEST_F(EquinoxAdapterTest, SoftphoneEventsReachTheCore) {
  make();
  EXPECT_EQ(CEquinoxImpl::GetInstance().get(), static_cast<talv_sdk::equinoxbridge::IEquinoxSPEvents*>(adapter.get()));
  adapter->RequestLogin(true);
  adapter->ProcessIncomingCall("1");
  adapter->ProcessActiveCall("1");
  adapter->ProcessHoldCall("1");
  adapter->ProcessResumeCall("1");
  adapter->ProcessMuteCall(true);
  adapter->ProcessEndCall("1", true);
  adapter->ProcessOutgoingCall("2");
  adapter->ProcessEndCall("2", false);
  adapter->RequestLogin(false);
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""},
                                                            {"IncomingCall", "1"},
                                                            {"CallActive", "1"},
                                                            {"CallHeld", "1"},
                                                            {"CallActive", "1"},
                                                            {"MuteStatusChanged", "true"},
                                                            {"MuteStatusChanged", "false"},
                                                            {"CallEnded", "1"},
                                                            {"OutgoingCall", "2"},
                                                            {"CallEnded", "2"},
                                                            {"SoftphoneLoggedOut", ""}}));
  for (const char* line : {"Creating Avaya Incoming Call 1", "Incoming/Outgoing Avaya Call 1 Accepted",
                           "Avaya Active Call with Id 1 held", "Avaya Held Call with Id 1 Resumed",
                           "Mute Status Updated 1", "Avaya Active Call with Id 1 Ended", "Creating Avaya Outgoing Call 2",
                           "Sending login event", "Sending logout event"})
    EXPECT_TRUE(logger->has(line)) << line;
}

TEST_F(EquinoxAdapterTest, WithoutEventHandlerOnlyTheLoginRequestIsLogged) {
  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoEventHandler);
  make();
  const auto before = logger->lines().size();
  adapter->RequestLogin(true);
  adapter->ProcessIncomingCall("1");
  adapter->ProcessEndCall("1", true);
  adapter->ProcessMuteCall(false);
  EXPECT_EQ(objectLines(before), std::vector<std::string>{"LOG_INFO:talv_sdk::equinoxbridge::CEquinoxImpl::RequestLogin:"
                                                          "Avaya adpater requesting login event"});
  EXPECT_TRUE(coreEvents(kName).empty());
}

TEST_F(EquinoxAdapterTest, TheListenerLogsAndHandsOnAsTheCoreCalls) {
  make();
  const auto before = logger->lines().size();
  auto slots = listener();
  slots->AcceptCall("");
  slots->RejectCall("");
  slots->OffHook("");
  slots->RequestMuteStatus();
  slots->HeadsetAvailable({"USB\\1", "Evolve", "Evolve 75", "S", 1, 2, 3});
  slots->HeadsetDisconnected({"USB\\1", "Evolve", "Evolve 75", "S", 1, 2, 3});
  slots->ResponseSystemInformation("Talv Direct", "5.1");
  const std::string listenerClass = "LOG_INFO:talv_sdk::equinoxbridge::CEquinoxCallControlListener::";
  EXPECT_EQ(objectLines(before), (std::vector<std::string>{
                                     listenerClass + "AcceptCall:Start",
                                     listenerClass + "AcceptCall:End",
                                     listenerClass + "RejectCall:Start - Reject",
                                     listenerClass + "RejectCall:End - Reject",
                                     listenerClass + "OffHook:Start - OffHook",
                                     "LOG_INFO:talv_sdk::equinoxbridge::CEquinoxImpl::Offhook:Offhook initiated from device : ",
                                     listenerClass + "OffHook:End - OffHook",
                                     listenerClass + "HeadsetAvailable:Headset USB\\1added",
                                     listenerClass + "HeadsetDisconnected:Headset USB\\1is made inactive",
                                     listenerClass + "ResponseSystemInformation:System Information : Product Name - "
                                                     "Talv Direct Version - 5.1",
                                 }));
  EXPECT_FALSE(logger->has("Send data to softphone"));
  EXPECT_TRUE(coreEvents(kName).empty());
}

TEST_F(EquinoxAdapterTest, RedialIsRefusedUntilTheAdapterIsPreferred) {
  make();
  listener()->Redial("ignored");
  EXPECT_EQ(logger->withText("Softphone not set as Preferred SP."),
            std::vector<std::string>{
                "LOG_ERROR:talv_sdk::equinoxbridge::CEquinoxImpl::Redial:Softphone not set as Preferred SP."});
  EXPECT_FALSE(logger->has("End Redial"));
  EXPECT_FALSE(logger->has("Send data to softphone"));
  adapter->SetPreferredSPStatus(true);
  listener()->Redial("ignored");
  EXPECT_TRUE(logger->has("End Redial"));
  // No pipe: the request is tried and lost.
  EXPECT_EQ(logger->withText("Data send status : 0").size(), 1u);
}

TEST_F(EquinoxAdapterTest, ARequestWithoutAPipeIsLostAfterTwoLines) {
  make();
  const auto before = logger->lines().size();
  listener()->AcceptCall("7");
  std::vector<std::string> sends;
  const auto all = logger->lines();
  for (std::size_t i = before; i < all.size(); ++i)
    if (all[i].find("::SendData:") != std::string::npos) sends.push_back(all[i]);
  EXPECT_EQ(sends, (std::vector<std::string>{
                       "LOG_INFO:talv_sdk::equinoxbridge::CEquinoxConnection::SendData:Send data to softphone",
                       "LOG_INFO:talv_sdk::equinoxbridge::CEquinoxConnection::SendData:Data send status : 0"}));
}

TEST_F(EquinoxAdapterTest, ConstructionStepsAndTheListenersTexts) {
  make();
  EXPECT_TRUE(logger->has("Creating AvayaEquinox Adapter"));
  EXPECT_TRUE(logger->has("Creating Avaya Equinox Adapter"));
  const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Info().brand, "Avaya");
  EXPECT_EQ(session->Info().version, "3.8");
  listener()->LoginStatusChanged(talv::callcontrol::sdk::LoggedInStandalone);
  EXPECT_EQ(finder->reports(), std::vector<std::string>{"Avaya Workplace:Avaya:3.8:1"});
}

}  // namespace
