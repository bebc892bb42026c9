/*
 * Drives a CCallControlListener with headset, call and login events and checks its output: XML
 * documents on a socket, lines in a recording log and logins on a recording hub. The fixture gives
 * the listener one end of a socket pair, and sent() drains the other end into a list of root
 * names. Because draining consumes the documents, each sent() shows only what came since the last
 * one, so a bare call discards set-up events.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "SdkTestSupport/RecordingLogHub.h"
#include "VsfBridge/CCallControlListener.h"
#include "VsfPeer/ScriptedVsfSoftphone.h"
#include "VsfBridge/internal/VsfMessageKinds.h"
#include "VsfTestDoubles.h"

namespace vsf_test {
namespace {

namespace cc = talv::callcontrol::sdk;
using talv_sdk::vsfbridge::CCallControlListener;

// A listener whose events go into a socket pair; the test reads the other end.
class VsfListenerTest : public ::testing::Test {
 protected:
  VsfListenerTest() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    listener = std::make_shared<CCallControlListener>(log, hub, fds[0], 0);
    listener->SetSoftphoneName("Phone");
  }
  // The listener goes first, while its descriptor is still open; closing first would leave it
  // holding a number the system may hand out again.
  ~VsfListenerTest() override {
    listener.reset();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // The documents sent so far, by root name, in order.
  std::vector<std::string> sent() {
    char buffer[65536];
    // MSG_DONTWAIT makes recv fail once the socket is empty, which ends the loop instead of
    // blocking. Only documents written before the call are seen.
    for (;;) {
      const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> roots;
    for (const auto& piece : talv_sdk::vsfbridge::internal::SplitIntoDocuments(pending)) {
      // 15 is the length of the opening tag, so one character of the id follows the name: id 1
      // gives "EvtOffHook 1", and id 12 would give the same.
      roots.push_back(ScriptedVsfSoftphone::RootOf(piece) + (piece.find("<IDForResponse>") != std::string::npos
                                                                 ? " " + piece.substr(piece.find("<IDForResponse>") + 15, 1)
                                                                 : ""));
    }
    pending.clear();
    return roots;
  }
  cc::HeadsetInfoSt headset(const std::string& id) {
    cc::HeadsetInfoSt h;
    h.instanceId = id;
    h.name = "Evolve";
    h.vendorId = 0xb0e;
    // Different product ids give the two headsets different device paths, ending in 0420 and 0421.
    h.productId = id == "own" ? 0x420 : 0x421;
    return h;
  }

  int fds[2] = {-1, -1};
  std::string pending;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingHub hub;
  // Declared last, so it is destroyed before the hub it was built with.
  std::shared_ptr<CCallControlListener> listener;
};

TEST_F(VsfListenerTest, DevicePathsAreLowerHexWithAPaddedProductId) {
  cc::HeadsetInfoSt h;
  h.vendorId = 0xABC;
  h.productId = 0x3C;
  EXPECT_EQ(CCallControlListener::BuildDevicePath(h), "VID_abc&PID_003c");
  // Four digits is a minimum width: 0x3C is padded to 003c, while 0x12345 keeps all five digits.
  h.productId = 0x12345;
  EXPECT_EQ(CCallControlListener::BuildDevicePath(h), "VID_abc&PID_12345");
}

TEST_F(VsfListenerTest, AHeadsetAnnouncedTwiceIsListedAndAnnouncedOnce) {
  listener->HeadsetAvailable(headset("own"));
  listener->HeadsetAvailable(headset("own"));
  EXPECT_EQ(sent(), std::vector<std::string>{"EvtHeadsetConnected"});
  EXPECT_EQ(listener->GetInstanceForDevicePath("VID_b0e&PID_0420"), "own");
  listener->HeadsetRemoved(headset("own"));
  EXPECT_EQ(listener->GetInstanceForDevicePath("VID_b0e&PID_0420"), "");
  EXPECT_TRUE(sent().empty());
}

TEST_F(VsfListenerTest, OffHookAcceptsTheRingingCallAndOnlyAnotherHeadsetSendsOffHook) {
  listener->HeadsetAvailable(headset("own"));
  listener->HeadsetAvailable(headset("other"));
  sent();
  listener->OffHook("own");  // not preferred yet
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(log->count("Ignoring offHook event, since it is not set as preferred SP"), 1u);

  listener->SetPreferred(true);
  listener->SetActiveInstanceId("own");
  listener->SetIncomingCallId("c1");
  listener->OffHook("own");
  EXPECT_EQ(sent(), std::vector<std::string>{"EvtInCallAcceptedOnOffhook"});
  listener->OffHook("other");
  EXPECT_EQ(sent(), (std::vector<std::string>{"EvtInCallAcceptedOnOffhook", "EvtOffHook 1"}));
  // Without a ringing call, only the off-hook event is left. Its id goes from 1 to 2, so the
  // accept documents in between used none.
  listener->ClearIncomingCallIfMatches("c1");
  listener->OffHook("other");
  EXPECT_EQ(sent(), std::vector<std::string>{"EvtOffHook 2"});
  listener->OffHook("unknown");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Offhook event received from unknown device unknown"), 1u);
}

TEST_F(VsfListenerTest, RedialNeedsPreferenceSupportAndAKnownHeadset) {
  listener->HeadsetAvailable(headset("own"));
  sent();
  listener->SetPreferred(true);
  listener->Redial("own");
  EXPECT_EQ(log->count("Failed to send redial event"), 1u);
  listener->SetRedialSupported(true);
  listener->Redial("own");
  // The id is still 1, so the refused attempt did not use one up.
  EXPECT_EQ(sent(), std::vector<std::string>{"EvtRedialLastUser 1"});
}

TEST_F(VsfListenerTest, LoginStatusesReachTheHubAsLoggedInOrNot) {
  listener->LoginStatusChanged(cc::LoggedInStandalone);
  listener->LoginStatusChanged(static_cast<cc::LoginStatus>(2));
  listener->LoginStatusChanged(cc::LoggedOut);
  // One of the three statuses is logged as unsupported, yet all three reach the hub.
  EXPECT_EQ(hub.logins(), (std::vector<std::string>{"Phone in", "Phone out", "Phone out"}));
  EXPECT_EQ(log->count("Unsupported login status"), 1u);
}

}  // namespace
}  // namespace vsf_test
