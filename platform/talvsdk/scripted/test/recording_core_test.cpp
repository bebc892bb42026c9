#include <gtest/gtest.h>

#include <vector>

#include "platform/talvsdk/CallControl.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace talv::callcontrol::sdk;

class Listener : public ICallControlListener {
 public:
  void LoginStatusChanged(LoginStatus status) override { statuses.push_back(status); }
  void HeadsetAvailable(const HeadsetInfoSt& headset) override { headsets.push_back(headset); }
  void HeadsetRemoved(const HeadsetInfoSt&) override {}
  void HeadsetConnected(const HeadsetInfoSt&) override {}
  void HeadsetDisconnected(const HeadsetInfoSt&) override {}
  void AcceptCall(const std::string& callId) override { accepted.push_back(callId); }
  void HoldCall(const std::string&) override {}
  void ResumeCall(const std::string&) override {}
  void EndCall(const std::string&) override {}
  void RejectCall(const std::string&) override {}
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool) override {}
  void OffHook(const std::string&) override {}
  void Redial(const std::string&) override {}
  void ResponseSystemInformation(const std::string&, const std::string&) override {}
  std::vector<std::string> accepted;
  std::vector<LoginStatus> statuses;
  std::vector<HeadsetInfoSt> headsets;
};

class Logger : public ILogger {
 public:
  void WriteLog(int level, const std::string& text) override { lines.push_back(std::to_string(level) + text); }
  std::vector<std::string> lines;
};

TEST(CallControlCore, RecordsEventsOfALiveSessionAndDrivesItsListener) {
  auto listener = std::make_shared<Listener>();
  auto logger = std::make_shared<Logger>();
  auto cc = CreateTelephonyPageCallControlInterface({"Microsoft Teams", "Microsoft", "24004"}, listener, logger, false);
  ASSERT_TRUE(cc);
  auto handler = cc->GetSoftphoneEventHandler();
  ASSERT_TRUE(handler);
  handler->SoftphoneLoggedIn();
  handler->IncomingCall("7");
  handler->ActiveDeviceChanged(true, "Headset A");

  auto session = FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Kind(), SessionKind::TelephonyPage);
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""},
                                                            {"IncomingCall", "7"},
                                                            {"ActiveDeviceChanged", "true Headset A"}}));
  session->Listener()->AcceptCall("7");
  EXPECT_EQ(listener->accepted, std::vector<std::string>{"7"});
  const HeadsetInfoSt headset{"USB\\VID_0B0E", "Evolve", "Evolve 75", "S1", static_cast<std::int32_t>(DeviceRole::Headset),
                              0x24, 0x0B0E};
  session->Listener()->HeadsetAvailable(headset);
  session->Listener()->LoginStatusChanged(LoggedInWithSdk);
  EXPECT_EQ(listener->headsets, std::vector<HeadsetInfoSt>{headset});
  EXPECT_EQ(listener->statuses, std::vector<LoginStatus>{LoggedInWithSdk});
  EXPECT_EQ(logger->lines, std::vector<std::string>{"1Call control created for Microsoft Teams"});

  cc.reset();
  EXPECT_FALSE(FindCallControlSession("Microsoft Teams"));
  EXPECT_TRUE(LiveCallControlSessions().empty());
}

TEST(CallControlCore, NoListenerGivesNoObject) {
  EXPECT_FALSE(CreateCallControlInstance({"Zoom", "Zoom", "5"}, nullptr, nullptr, false));
}

TEST(CallControlCore, SwitchesShapeOnlyTheNextCreation) {
  auto listener = std::make_shared<Listener>();
  auto logger = std::make_shared<Logger>();
  SetNextCreation(NextCreation::NoObject);
  EXPECT_FALSE(CreateCallControlInstance({"Jabber", "Cisco", "1"}, listener, logger, false));
  EXPECT_TRUE(logger->lines.empty());

  SetNextCreation(NextCreation::NoEventHandler);
  auto withoutHandler = CreateCallControlInstance({"Jabber", "Cisco", "1"}, listener, logger, false);
  ASSERT_TRUE(withoutHandler);
  EXPECT_FALSE(withoutHandler->GetSoftphoneEventHandler());
  EXPECT_TRUE(FindCallControlSession("Jabber"));
  withoutHandler.reset();

  auto plain = CreateCallControlInstance({"Jabber", "Cisco", "1"}, listener, logger, false);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->GetSoftphoneEventHandler());
}

}  // namespace
