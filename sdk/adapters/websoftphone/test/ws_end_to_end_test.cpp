// Scripted websocket softphones (websocketpp's client, plain and TLS) against the web
// softphone factory with the real web call-control listener on its own ports, the
// recording core and a recording hub adapter list: the softphone's events reach the core,
// the core's headset requests come back as frames, and a close logs the softphone out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "AdapterListDouble.h"
#include "CoreProbe.h"
#include "ListenerSupport.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SdkTestSupport/TestCertificate.h"
#include "TestExecutor.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "WebSoftphoneBridge/internal/FactoryServices.h"
#include "WsTestClient.h"

namespace {

using namespace websoftphone_test;
using talv_sdk::websoftphonebridge::CWSPBFactoryImpl;
namespace probe = core_probe;
using Events = probe::Events;
using Json = nlohmann::json;

// Login and logout carry no softphone name; the connection is already tied to the one given when
// it was established.
constexpr const char* kLogin = R"({"Event":"SPLoggedIn","EventType":"Request"})";
constexpr const char* kLogout = R"({"Event":"SPLoggedOut","EventType":"Request"})";

std::string establish(const std::string& name, const std::string& protocol) {
  // The name and protocol are pasted in without escaping, so they must not contain quotes or
  // backslashes.
  return R"({"Event":"EstablishConnection","EventType":"Request","SPName":")" + name +
         R"(","ProtocolVersion":")" + protocol +
         R"(","MuteSupport":"Yes","OffHookSupport":"Yes","RedialSupport":"Yes","SPBrandName":"Acme","SPVersion":"9"})";
}

std::string request(const std::string& event, const std::string& fields = "") {
  // The fields are raw JSON members without braces, such as "CallID":"c5"; the comma before them
  // is added only when there are some.
  return R"({"Event":")" + event + R"(","EventType":"Request")" + (fields.empty() ? "" : "," + fields) + "}";
}

// The return code of an acknowledgement, -1 for anything else.
int codeOf(const std::string& frame) {
  // With exceptions turned off, unparsable text gives a discarded value. That is not an object, so
  // it ends as -1 like any other frame that is no acknowledgement.
  const auto json = Json::parse(frame, nullptr, false);
  if (!json.is_object() || json.value("EventType", "") != "Acknowledgement") return -1;
  return json.value("ReturnCode", -1);
}

// These tests do not look at the hub's notifications, so both are ignored.
class HubListener : public talv_sdk::softphone_hub::ISPAdapterListener {
 public:
  void NotifyTcpPortChanged(int) override {}
  void UpdateSPLoginStatus(const std::string&, const std::string&, const std::string&, bool) override {}
};

// The type parameter chooses the transport: true_type gives a TLS client on port 41084, false_type
// a plain one on 41083. The rest of the fixture is the same for both. Since the base class depends
// on that parameter, the tests reach its members through this-> or TestFixture.
template <class Secure>
class WsEndToEndTest : public ::testing::Test {
 protected:
  using Client = weblistener_test::WsTestClient<Secure::value>;
  static constexpr std::uint16_t kPort = Secure::value ? 41084 : 41083;

  void SetUp() override {
    env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
    // The lower-case spelling is removed before the other is set, because both name the same
    // variable where letter case is ignored.
    env.unsetVariable("allusersprofile");
    env.setVariable("ALLUSERSPROFILE", env.programData());
    const auto folder = env.programData() / talv_sdk::common_utils::CCommonUtilities::getBrandName() /
                        talv_sdk::common_utils::kLocalCertificateFolder;
    // Written for the plain transport too, since the factory starts the same services in either
    // case, and before they start.
    sdk_test::writeTestCertificate(folder / talv_sdk::common_utils::localCertificateFileName(),
                                           folder / talv_sdk::common_utils::localPrivateKeyFileName());
    CWSPBFactoryImpl::SetListenerPorts({});
    factory = CWSPBFactoryImpl::GetWSPBFactoryInstance(log, hub, adapters);
    ASSERT_TRUE(factory->StartWCWServices(true));
  }
  void TearDown() override {
    // Some tests end the factory themselves and leave the pointer null, hence the check. The queue
    // is drained afterwards to run what the shutdown left in it.
    if (factory) factory->DestroyWSPBFactory();
    factory.reset();
    executor.Drain();
    if (HasFailure()) log->dump();
  }
  // A connected softphone, registered and logged in under that name.
  std::unique_ptr<Client> loggedIn(const std::string& name, const std::string& protocol = "2.0") {
    auto client = std::make_unique<Client>(kPort);
    // Non-fatal checks are used because a fatal assertion cannot return from a function with a
    // result. A client that failed a step is still handed back, and the calling test fails.
    EXPECT_TRUE(client->waitState(Client::State::open));
    // Frame 0 is the greeting the server sends on connection, before any request is answered.
    EXPECT_EQ(client->message(0), weblistener_test::kSocketConnected);
    EXPECT_EQ(codeOf(client->request(establish(name, protocol))), 0);
    EXPECT_EQ(codeOf(client->request(kLogin)), 0);
    return client;
  }
  // Runs the executor's queue until the condition holds (false when it never does).
  bool waitFor(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + weblistener_test::kWaitLimit;
    // The condition is tested before the time limit, so one that already holds succeeds without
    // draining. The queue runs on the calling thread, so the condition may read state changed by
    // that work without further synchronization.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      executor.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // This goes through the factory, so it must not be called once a test has reset it.
  std::size_t mappedConnections() const { return factory->services().WebSocketAdapterCount(); }

  // Members are destroyed in reverse order: the factory goes first and the port locks last, after
  // everything that was built on them.
  weblistener_test::ListenerPortLocks locks;
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  weblistener_test::TestExecutor executor;
  HubListener hub;
  RecordingAdapterList adapters;
  std::shared_ptr<CWSPBFactoryImpl> factory;
};

using Transports = ::testing::Types<std::false_type, std::true_type>;
// Every test below runs twice, once per transport.
TYPED_TEST_SUITE(WsEndToEndTest, Transports);

TYPED_TEST(WsEndToEndTest, ASoftphoneRegistersLogsInCallsAndIsLoggedOutByItsClose) {
  auto client = std::make_unique<typename TestFixture::Client>(TestFixture::kPort);
  ASSERT_TRUE(client->waitState(TestFixture::Client::State::open));
  EXPECT_EQ(client->message(0), weblistener_test::kSocketConnected);
  // The hub gets an adapter as soon as the connection opens, before the softphone has given its
  // name.
  ASSERT_EQ(this->adapters.adapters().size(), 1u);
  const auto adapter = this->adapters.adapters()[0];
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the provisional name open.
  EXPECT_EQ(adapter->GetSoftphoneName().rfind("WSS SoftPhone ", 0), 0u) << adapter->GetSoftphoneName();

  ASSERT_EQ(codeOf(client->request(establish("Softphone::WebOne", "2.0"))), 0);
  // The leading "Softphone::" is cut off, and the remainder is the name under which the core's
  // object is later found.
  EXPECT_EQ(adapter->GetSoftphoneName(), "WebOne");
  // Registration alone creates nothing in the core; the login does.
  EXPECT_EQ(probe::Find("WebOne"), nullptr);
  ASSERT_EQ(codeOf(client->request(kLogin)), 0);
  const auto session = probe::Find("WebOne");
  ASSERT_NE(session, nullptr);
  // The brand "Acme" and version "9" were sent with the registration, but the core's object is
  // given empty strings.
  EXPECT_EQ(probe::InfoOf(session), (std::vector<std::string>{"WebOne", "", ""}));

  // The core's headsets are announced by device path; off-hook requests carry fresh ids.
  auto n = client->frameCount();
  ASSERT_TRUE(probe::HeadsetAvailable(session, "H1", 0xABC, 0x3B0));
  ASSERT_TRUE(probe::HeadsetAvailable(session, "H2", 0x47F, 0x12345));
  // Needed before the OffHook commands, which a softphone that is not preferred would not receive.
  adapter->SetPreferredSPStatus(true);
  ASSERT_TRUE(probe::Command(session, "OffHook", "H1"));
  ASSERT_TRUE(probe::Command(session, "OffHook", "H2"));
  const std::vector<std::pair<std::string, std::string>> announced = {
      {"HeadsetAvailable", "VID_abc&PID_03b0"}, {"HeadsetAvailable", "VID_47f&PID_12345"},
      {"OffHook", "VID_abc&PID_03b0"}, {"OffHook", "VID_47f&PID_12345"}};
  // The frames are read from the count taken before the commands, so earlier acknowledgements are
  // skipped and the order is checked as well.
  for (std::size_t i = 0; i < announced.size(); ++i) {
    const auto frame = Json::parse(client->message(n + i), nullptr, false);
    EXPECT_EQ(frame.value("Event", ""), announced[i].first) << frame.dump();
    EXPECT_EQ(frame.value("HeadsetPath", ""), announced[i].second) << frame.dump();
    if (announced[i].first == "OffHook") {
      // The off-hook frames sit at positions 2 and 3, so the expected ids are 1 and 2. The default
      // 0 matches neither, which makes a missing id fail.
      EXPECT_EQ(frame.value("IDForResponse", 0), static_cast<int>(i) - 1);
    }
  }
  EXPECT_EQ(codeOf(client->request(request("OffHook", R"("IDForResponse":2)"))), 0);

  // The active device by its path in another letter case, then an incoming call that
  // the headset of that device takes off hook: only the accept goes out.
  ASSERT_EQ(codeOf(client->request(request("ActiveDeviceChanged", R"("HSSTATUS":1,"HeadsetPath":"VID_ABC&PID_03B0")"))),
            0);
  ASSERT_EQ(codeOf(client->request(request("IncomingCall", R"("CallID":"c5")"))), 0);
  // Counted again after the last acknowledgement, so the next frame to arrive has index n.
  n = client->frameCount();
  ASSERT_TRUE(probe::Command(session, "OffHook", "H1"));
  ASSERT_TRUE(probe::Command(session, "AcceptCall", "c5"));
  const auto onOffHook = Json::parse(client->message(n), nullptr, false);
  EXPECT_EQ(onOffHook.value("Event", ""), "InCallAcceptedOnOffhook") << onOffHook.dump();
  EXPECT_EQ(onOffHook.value("CallID", ""), "c5");
  // Because the accept is the very next frame, no separate OffHook request was sent in between for
  // the headset that is already active.
  EXPECT_EQ(Json::parse(client->message(n + 1), nullptr, false).value("Event", ""), "InCallAccepted");
  ASSERT_EQ(codeOf(client->request(request("InCallAccepted", R"("CallID":"c5")"))), 0);
  // CallActive appears once although the core also sent AcceptCall: with protocol "2.0" it comes
  // from the softphone's own InCallAccepted message. The off-hook exchanges leave no event at all.
  EXPECT_EQ(probe::EventsOf(session), (Events{{"SoftphoneLoggedIn", ""},
                                              {"ActiveDeviceChanged", "true H1"},
                                              {"IncomingCall", "c5"},
                                              {"CallActive", "c5"}}));

  client->close();
  // The close is handled through the executor, so the test has to run the queue until both the
  // core's object and the connection's entry are gone.
  ASSERT_TRUE(this->waitFor([&] { return probe::Find("WebOne") == nullptr && this->mappedConnections() == 0; }));
  EXPECT_EQ(probe::EventsOf(session).back(), (probe::Event{"SoftphoneLoggedOut", ""}));
  // The hub keeps the adapter.
  EXPECT_EQ(this->adapters.adapters().size(), 1u);
  EXPECT_EQ(adapter->GetSoftphoneName(), "WebOne");
}

// Protocol "1.0" softphones do not report what a headset command led to: the listener
// reports it, and they get no availability messages.
TYPED_TEST(WsEndToEndTest, ProtocolVersionDecidesTheCoresBookkeepingAndAvailabilityMessages) {
  struct Case {
    std::string protocol;
    std::string firstEvent;
    Events core;
  };
  // With "1.0" the headset announcement produces no frame, so the first new one is the accept, and
  // the listener itself reports CallActive and the mute state. With "2.0" the announcement arrives
  // first and the core hears nothing beyond the login, because the scripted softphone does not
  // confirm the call.
  const std::vector<Case> cases = {
      {"1.0", "InCallAccepted", {{"SoftphoneLoggedIn", ""}, {"CallActive", "c1"}, {"MuteStatusChanged", "false"}}},
      {"2.0", "HeadsetAvailable", {{"SoftphoneLoggedIn", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    // Each protocol gets its own name, so the lookup cannot return the session of the previous
    // round.
    const std::string name = "Proto" + c.protocol;
    auto client = this->loggedIn(name, c.protocol);
    const auto session = probe::Find(name);
    ASSERT_NE(session, nullptr);
    const auto n = client->frameCount();
    ASSERT_TRUE(probe::HeadsetAvailable(session, "H1", 0xABC, 0x3B0));
    ASSERT_TRUE(probe::Command(session, "AcceptCall", "c1"));
    EXPECT_EQ(Json::parse(client->message(n), nullptr, false).value("Event", ""), c.firstEvent);
    EXPECT_EQ(probe::EventsOf(session), c.core);
  }
}

TYPED_TEST(WsEndToEndTest, LogoutAndTerminateDeleteTheCoresObjectAndALaterLoginMakesANewOne) {
  auto client = this->loggedIn("WebTwo");
  const auto first = probe::Find("WebTwo");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(codeOf(client->request(kLogout)), 0);
  // No waiting is needed: the object is already gone when the acknowledgement has arrived.
  EXPECT_EQ(probe::Find("WebTwo"), nullptr);
  EXPECT_EQ(probe::EventsOf(first), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));

  ASSERT_EQ(codeOf(client->request(kLogin)), 0);
  const auto second = probe::Find("WebTwo");
  ASSERT_NE(second, nullptr);
  // The first session is still held here, so the second cannot have been given its address.
  EXPECT_NE(second, first);
  // Terminating while logged in implies the logout, and the core sees the same pair of events as
  // for an explicit one.
  ASSERT_EQ(codeOf(client->request(request("TerminateConnection"))), 0);
  EXPECT_EQ(probe::Find("WebTwo"), nullptr);
  EXPECT_EQ(probe::EventsOf(second), (Events{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  // One connection keeps one adapter in the hub through both logins.
  EXPECT_EQ(this->adapters.adapters().size(), 1u);
}

// Over websockets an adapter belongs to its connection, not to its name, so equal names are not
// merged. The core likewise holds two live objects called "Twin".
TYPED_TEST(WsEndToEndTest, TwoConnectionsUnderOneNameAreTwoAdapters) {
  auto one = this->loggedIn("Twin");
  auto two = this->loggedIn("Twin");
  EXPECT_EQ(this->adapters.adapters().size(), 2u);
  EXPECT_EQ(this->mappedConnections(), 2u);
  EXPECT_EQ(probe::LiveCount(), 2u);
}

TYPED_TEST(WsEndToEndTest, TheFactorysEndClosesConnectionsAndLogsTheirSoftphonesOut) {
  auto client = this->loggedIn("WebThree");
  // The session is held from here on, because its events are read after the core has dropped it.
  const auto session = probe::Find("WebThree");
  ASSERT_NE(session, nullptr);
  this->factory->DestroyWSPBFactory();
  this->factory.reset();
  // The logout reaches the core through the executor's queue.
  EXPECT_TRUE(this->waitFor([&] {
    const auto events = probe::EventsOf(session);
    // The emptiness test has to precede back(), which is undefined on an empty list.
    return probe::Find("WebThree") == nullptr && !events.empty() &&
           events.back() == probe::Event{"SoftphoneLoggedOut", ""};
  }));
  // These repeat the awaited condition so that a timeout shows which half of it failed.
  EXPECT_EQ(probe::Find("WebThree"), nullptr);
  EXPECT_EQ(probe::EventsOf(session).back(), (probe::Event{"SoftphoneLoggedOut", ""}));
  EXPECT_TRUE(client->waitState(TestFixture::Client::State::closed));
  // The hub's list shares ownership of the adapter, which therefore outlives the factory and keeps
  // its registered name.
  ASSERT_EQ(this->adapters.adapters().size(), 1u);
  EXPECT_EQ(this->adapters.adapters()[0]->GetSoftphoneName(), "WebThree");
}

// The executor is still busy with other work when the factory ends: the connection's close
// cannot be handled before the listener is gone, and the softphone is logged out all the same.
TYPED_TEST(WsEndToEndTest, TheFactorysEndLogsItsSoftphonesOutWhileTheExecutorIsBusy) {
  auto client = this->loggedIn("WebFour");
  const auto session = probe::Find("WebFour");
  ASSERT_NE(session, nullptr);
  // Set before the factory is destroyed, so the queued close handling is held back during the
  // whole shutdown.
  this->executor.SetBusy(true);
  this->factory->DestroyWSPBFactory();
  this->factory.reset();
  // Released only after the factory is gone, so whatever the wait below runs has to work without
  // it.
  this->executor.SetBusy(false);
  EXPECT_TRUE(this->waitFor([&] {
    const auto events = probe::EventsOf(session);
    return probe::Find("WebFour") == nullptr && !events.empty() &&
           events.back() == probe::Event{"SoftphoneLoggedOut", ""};
  }));
  EXPECT_EQ(probe::Find("WebFour"), nullptr);
  EXPECT_TRUE(client->waitState(TestFixture::Client::State::closed));
}

}  // namespace
