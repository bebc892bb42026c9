// A scripted REST softphone (libcurl) against the web softphone factory with the real
// web call-control listener on its own ports, the recording core and a recording hub
// adapter list: requests reach the core, headset commands come back in the poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "AdapterListDouble.h"
#include "ListenerSupport.h"
#include "RestDoubles.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SdkTestSupport/TestCertificate.h"
#include "TestExecutor.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace {

using namespace websoftphone_test;
using talv_sdk::websoftphonebridge::CWSPBFactoryImpl;
namespace core = talv::callcontrol::sdk;
using Events = std::vector<core::SoftphoneEvent>;

// The members are destroyed in reverse order, so the port locks declared first outlive the factory
// and everything it was given.
class RestEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
    // Where variable names ignore letter case, the two spellings are one variable, so the unset
    // has to come before the set or it would wipe the value.
    env.unsetVariable("allusersprofile");
    env.setVariable("ALLUSERSPROFILE", env.programData());
    const auto folder = env.programData() / talv_sdk::common_utils::CCommonUtilities::getBrandName() /
                        talv_sdk::common_utils::kLocalCertificateFolder;
    // The certificate and key have to be on disk before StartWCWServices, which the last line of
    // this method expects to succeed.
    sdk_test::writeTestCertificate(folder / talv_sdk::common_utils::localCertificateFileName(),
                                           folder / talv_sdk::common_utils::localPrivateKeyFileName());
    CWSPBFactoryImpl::SetListenerPorts({});
    factory = CWSPBFactoryImpl::GetWSPBFactoryInstance(log, hub, adapters);
    ASSERT_TRUE(factory->StartWCWServices(true));
  }
  void TearDown() override {
    // The factory is destroyed before the queue is drained, so work it leaves behind still runs
    // while the log, hub and adapter list exist. The null check covers a setup that stopped before
    // the factory was obtained.
    if (factory) factory->DestroyWSPBFactory();
    factory.reset();
    executor.Drain();
    if (HasFailure()) log->dump();
  }
  static weblistener_test::HttpAnswer request(const std::string& method, std::uint16_t port, const std::string& path,
                                              const std::string& body = "") {
    return weblistener_test::httpRequest(method, weblistener_test::restUrl(port, path), body);
  }
  Events coreEvents(const std::string& name) const {
    const auto session = core::FindCallControlSession(name);
    // A missing session and a session without events both give an empty list, so a test that cares
    // about the difference looks the session up itself.
    return session ? session->Events() : Events{};
  }

  weblistener_test::ListenerPortLocks locks;
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  weblistener_test::TestExecutor executor;
  RecordingHubListener hub;
  RecordingAdapterList adapters;
  std::shared_ptr<CWSPBFactoryImpl> factory;
};

TEST_F(RestEndToEndTest, ASoftphoneLogsInCallsAndReceivesTheHeadsetsCommands) {
  const std::string login = R"({"SPName":"WebPhone","OffHookSupport":"Yes","MuteSupport":"Yes","RedialSupport":"Yes"})";
  ASSERT_EQ(request("POST", 41085, "WebPhone/login-logout", login).status, 200);
  const auto session = core::FindCallControlSession("WebPhone");
  ASSERT_NE(session, nullptr);
  // The login body carries no brand or version field, and the core's object is expected to hold
  // empty strings for them.
  EXPECT_EQ(session->Info().brand, "");
  EXPECT_EQ(session->Info().version, "");
  ASSERT_EQ(adapters.adapters().size(), 1u);
  EXPECT_EQ(adapters.adapters()[0]->GetSoftphoneName(), "WebPhone");

  EXPECT_EQ(request("POST", 41081, "WebPhone/call", R"({"CallID":"5","CallDirection":"Incoming"})").status, 200);
  EXPECT_EQ(coreEvents("WebPhone"), (Events{{"SoftphoneLoggedIn", ""}, {"IncomingCall", "5"}}));

  // The headset's commands, by device path.
  auto listener = session->Listener();
  listener->HeadsetAvailable(headset("H1", 0xABC, 0x3B0));
  listener->HeadsetAvailable(headset("H2", 0x47F, 0x12345));
  // Off-hook is dropped for a softphone that is not the preferred one, so this has to come before
  // the OffHook call.
  adapters.adapters()[0]->SetPreferredSPStatus(true);
  listener->OffHook("H2");
  listener->AcceptCall("5");
  const auto poll = request("GET", 41082, "WebPhone/callevents");
  EXPECT_EQ(poll.status, 200);
  // The paths are in hexadecimal but the id fields are decimal: 0x3B0 is 944 and 0xABC is 2748.
  // The five-digit product 0x12345 is kept whole in its path.
  for (const auto* part : {"VID_abc&PID_03b0", "VID_47f&PID_12345", "\"ProductId\":\"944\"", "\"VendorId\":\"2748\""})
    EXPECT_NE(poll.body.find(part), std::string::npos) << part << " in " << poll.body;
  // The order check relies on the loop above having found both paths, because a missing second one
  // would give npos, the largest value, and pass.
  EXPECT_LT(poll.body.find("VID_abc&PID_03b0"), poll.body.find("VID_47f&PID_12345"));
  EXPECT_NE(poll.body.find("InCallAccepted"), std::string::npos) << poll.body;
  // Accepting a call reports CallActive and then the mute state, so the mute event is the last
  // one.
  EXPECT_EQ(coreEvents("WebPhone").back(), (core::SoftphoneEvent{"MuteStatusChanged", "false"}));

  // A second registration under the same id reaches the same adapter; another letter
  // case is another softphone.
  ASSERT_EQ(request("POST", 41085, "WebPhone/login-logout", login).status, 200);
  const std::string other = R"({"SPName":"webphone","OffHookSupport":"Yes","MuteSupport":"Yes"})";
  ASSERT_EQ(request("POST", 41085, "webphone/login-logout", other).status, 200);
  // Three logins leave two adapters: the repeated "WebPhone" adds none and "webphone" adds one.
  EXPECT_EQ(adapters.adapters().size(), 2u);
}

}  // namespace
