#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "EquinoxBridge/CEquinoxImpl.h"
#include "EquinoxBridge/EquinoxSettings.h"
#include "EquinoxFixture.h"

namespace {

using namespace equinox_test;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::equinoxbridge::CEquinoxImpl;

constexpr const char* kName = "Avaya Workplace";
constexpr const char* kRegister = "vnd.avaya.clientresources.RegisterRequest.v1";

std::string withoutTransactionId(const std::string& request) {
  static const std::regex id(R"re("transactionId":"-?[0-9]+")re");
  return std::regex_replace(request, id, R"("transactionId":"T")");
}

class EquinoxConnectionTest : public EquinoxTest {
 protected:
  ~EquinoxConnectionTest() override { destroy(); }
  void make() { adapter = CEquinoxImpl::CreateInstance(logger, kName, "3.8", "Avaya", finder); }
  void destroy() {
    if (adapter) adapter->Destroy();
    adapter.reset();
  }
  std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener() {
    return talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  }
  // Made, connected, registered and logged in.
  void connect() {
    make();
    ASSERT_TRUE(server->waitForRequests(kRegister, 1));
    ASSERT_TRUE(eventually([&] { return !coreEvents(kName).empty(); }));
  }
  // Sends a message and waits until the executor has handled it (or the adapter has
  // dropped it); returns the core events it caused.
  std::vector<SoftphoneEvent> deliver(const std::string& message) {
    const auto before = coreEvents(kName).size();
    // Each message is either handled on the executor (one line there) or rejected.
    const auto handled = [&] {
      std::size_t n = 0;
      for (const auto& line : logger->lines())
        n += line.find("::HandleMessageType:") != std::string::npos ||
             line.find("This message from Avaya server is not processed") != std::string::npos;
      return n;
    };
    const auto handledBefore = handled();
    EXPECT_TRUE(server->send(message));
    EXPECT_TRUE(eventually([&] { return handled() > handledBefore; })) << message;
    executor->Drain();
    const auto all = coreEvents(kName);
    return {all.begin() + static_cast<long>(before), all.end()};
  }
  std::vector<std::string> sentSinceRegistration() const {
    std::vector<std::string> out;
    for (const auto& r : server->requests())
      if (ScriptedEquinoxServer::typeOf(r) != kRegister) out.push_back(withoutTransactionId(r));
    return out;
  }

  std::unique_ptr<ScriptedEquinoxServer> server = std::make_unique<ScriptedEquinoxServer>();
  std::shared_ptr<CEquinoxImpl> adapter;
};

TEST_F(EquinoxConnectionTest, RegistersOnConnectAndReportsTheLogin) {
  connect();
  const auto registrations = server->requests(kRegister);
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(withoutTransactionId(registrations[0]),
            R"({"vnd.avaya.clientresources.RegisterRequest.v1":{"applicationId":"TALVCallControl","transactionId":"T"}})");
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  EXPECT_TRUE(logger->has("Pipe connection open connection successfully"));
  EXPECT_TRUE(logger->has("Connection changed 1"));
  EXPECT_GE(sleep->count(talv_sdk::equinoxbridge::kPollWait.count()), 1);
  // A second registration response reports the login again.
  EXPECT_EQ(deliver(ScriptedEquinoxServer::RegisterResponse()), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
}

TEST_F(EquinoxConnectionTest, EveryAdapterRegistersAlsoWhenTheClientAnswersAtOnce) {
  // The receive thread starts only once the manager holds its connection, so the first
  // connect always sends its registration.
  for (int i = 0; i < 10; ++i) {
    const auto before = server->requests(kRegister).size();
    make();
    EXPECT_TRUE(server->waitForRequests(kRegister, before + 1)) << i;
    destroy();
  }
}

TEST_F(EquinoxConnectionTest, WithoutACallControlObjectThePipeIsServedAndItsEventsDropped) {
  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoObject);
  make();
  ASSERT_TRUE(server->waitForRequests(kRegister, 1));
  ASSERT_TRUE(eventually([&] { return logger->has("Received Registration Response"); }));
  executor->Drain();
  deliver(ScriptedEquinoxServer::CallEvent(R"("callId":"3","callState":"alerting")"));
  EXPECT_EQ(logger->withText("Avaya adpater requesting login event").size(), 1u);
  EXPECT_FALSE(logger->has("Sending login event"));
  EXPECT_FALSE(logger->has("Creating Avaya Incoming Call 3"));
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession(kName));
}

TEST_F(EquinoxConnectionTest, EveryCommandReachesTheClientAsItsRequest) {
  connect();
  adapter->SetPreferredSPStatus(true);
  auto slots = listener();
  // Before any call: mute has no call, redial no number.
  slots->SetMuteStatus(true);
  slots->Redial("");
  deliver(ScriptedEquinoxServer::CallEvent(R"("callId":"31","callState":"remote alerting","remotePartyNumber":"+4930")"));
  deliver(ScriptedEquinoxServer::CallEvent(R"("callId":"31","callState":"established")"));
  deliver(ScriptedEquinoxServer::CallEvent(R"("callId":"31","callState":"established")"));
  slots->AcceptCall("5");
  slots->HoldCall("5");
  slots->ResumeCall("5");
  slots->EndCall("5");
  slots->RejectCall("5");
  slots->SetMuteStatus(false);
  slots->Redial("");
  slots->AcceptCall("");
  ASSERT_TRUE(server->waitForRequests(10));
  EXPECT_EQ(sentSinceRegistration(),
            (std::vector<std::string>{
                R"({"vnd.avaya.clientresources.call.MuteRequest.v1":{"callId":"","muted":"true","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.CreateRequest.v1":{"remotePartyNumber":"","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.AcceptRequest.v1":{"callId":"5","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.HoldRequest.v1":{"callId":"5","held":"true","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.HoldRequest.v1":{"callId":"5","held":"false","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.TerminateRequest.v1":{"callId":"5","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.IgnoreCall.v1":{"callId":"5","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.MuteRequest.v1":{"callId":"31","muted":"false","transactionId":"T"}})",
                R"({"vnd.avaya.clientresources.call.CreateRequest.v1":{"remotePartyNumber":"+4930","transactionId":"T"}})",
            }));
  EXPECT_TRUE(logger->has("Data send status : 1"));
}

TEST_F(EquinoxConnectionTest, CallStatesBecomeCoreEvents) {
  connect();
  struct Row {
    std::string fields;
    std::vector<SoftphoneEvent> events;
  };
  const Row rows[] = {
      {R"("callId":"1","callState":"alerting")", {{"IncomingCall", "1"}}},
      {R"("callId":"1","callState":"established","muted":"true")", {{"CallActive", "1"}, {"MuteStatusChanged", "true"}}},
      {R"("callId":"1","callState":"held")", {{"CallHeld", "1"}}},
      {R"("callId":"1","callState":"ended","muted":"true")", {{"MuteStatusChanged", "false"}, {"CallEnded", "1"}}},
      {R"("callId":"2","callState":"ignored")", {{"CallEnded", "2"}}},
      {R"("callId":"3","callState":"failed","muted":"true")", {{"MuteStatusChanged", "true"}}},
      {R"("callId":"4","callState":"remote alerting")", {{"OutgoingCall", "4"}}},
      {R"("callId":"5","callState":"initiating")", {{"OutgoingCall", "5"}}},
      {R"("callState":"alerting","callId":"-1")", {{"IncomingCall", "-1"}}},
      {R"("callId":"6","callState":"alerting","remote":"true")", {}},
      {R"("callId":"6","callState":"ended","remote":true)", {}},
      {R"("callId":"7","callState":"idle")", {}},
      {R"("callId":"7","callState":"being_transferred")", {}},
      {R"("callId":"7","callState":"ending")", {}},
      {R"("callId":"7","callState":"holding")", {}},
      {R"("callId":"7","callState":"renegotiating")", {}},
      {R"("callId":"7","callState":"transferring")", {}},
      {R"("callId":"7","callState":"unholding")", {}},
      {R"("callId":"7","callState":"nonsense")", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(deliver(ScriptedEquinoxServer::CallEvent(row.fields)), row.events) << row.fields;
  EXPECT_EQ(deliver(R"({"vnd.avaya.clientresources.Error.v1":{"displayMessage":"No line"}})"),
            std::vector<SoftphoneEvent>{});
  EXPECT_TRUE(logger->has("Received Error : No line"));
  EXPECT_EQ(deliver("not json"), std::vector<SoftphoneEvent>{});
}

TEST_F(EquinoxConnectionTest, ADisconnectRequestLogsOutClosesAndConnectsAnew) {
  connect();
  EXPECT_EQ(deliver(ScriptedEquinoxServer::DisconnectRequest()),
            (std::vector<SoftphoneEvent>{{"SoftphoneLoggedOut", ""}}));
  EXPECT_TRUE(logger->has("Closing socket connection"));
  ASSERT_TRUE(server->waitForRequests(kRegister, 2));
  EXPECT_TRUE(eventually([&] { return coreEvents(kName).size() == 3; }));
  EXPECT_EQ(coreEvents(kName).back(), (SoftphoneEvent{"SoftphoneLoggedIn", ""}));
  EXPECT_EQ(server->connections(), 2);
}

TEST_F(EquinoxConnectionTest, AClientThatGoesAwayIsNoLogoutAndIsLookedForAgain) {
  connect();
  server->vanish();
  ASSERT_TRUE(eventually([&] { return logger->has("Connection changed 0"); }));
  ASSERT_TRUE(eventually([&] { return logger->has("Failed to open pipe connection : No such file or directory"); }));
  ASSERT_TRUE(eventually([&] { return sleep->count(talv_sdk::equinoxbridge::kClientAbsentWait.count()) >= 1; }));
  // The client's process runs: its pipe is looked for sooner.
  env.startProcess(4242, "Avaya IX Workplace.exe");
  ASSERT_TRUE(eventually([&] { return sleep->count(talv_sdk::equinoxbridge::kClientStartingWait.count()) >= 1; }));
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  // A new client: registration and login again.
  server = std::make_unique<ScriptedEquinoxServer>();
  ASSERT_TRUE(server->waitForRequests(kRegister, 1));
  EXPECT_TRUE(eventually([&] { return coreEvents(kName).size() == 2; }));
}

TEST_F(EquinoxConnectionTest, ABurstBeyondOneReadLosesTheMessageCutByTheReadLimit) {
  connect();
  // Alerting events for calls 100, 101, ...; together over 2500 bytes in one write.
  std::vector<std::string> messages;
  std::string burst;
  for (int id = 100; burst.size() < 2500; ++id) {
    messages.push_back(ScriptedEquinoxServer::CallEvent(R"("callId":")" + std::to_string(id) +
                                                        R"(","callState":"alerting","remotePartyName":"Caller )" +
                                                        std::to_string(id) + R"(")"));
    burst += messages.back() + std::string(1, '\0');
  }
  // Which messages the two reads deliver whole.
  std::vector<SoftphoneEvent> expected;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::size_t end = offset + messages[i].size() + 1;
    if (end <= 1999 || offset >= 1999) expected.push_back({"IncomingCall", std::to_string(100 + i)});
    offset = end;
  }
  ASSERT_LT(expected.size(), messages.size());  // one is cut
  const auto before = coreEvents(kName).size();
  const auto unprocessedBefore = logger->withText("This message from Avaya server is not processed").size();
  ASSERT_TRUE(server->sendRaw(burst));
  ASSERT_TRUE(eventually([&] { return coreEvents(kName).size() >= before + expected.size(); }));
  executor->Drain();
  const auto all = coreEvents(kName);
  EXPECT_EQ(std::vector<SoftphoneEvent>(all.begin() + static_cast<long>(before), all.end()), expected);
  EXPECT_TRUE(logger->has("Read from pipe success : 0 bytes read : 1999"));
  EXPECT_TRUE(logger->has("Pipe stream has more data to read "));
  EXPECT_TRUE(logger->has("Read from pipe success : 1 bytes read : " + std::to_string(burst.size() - 1999)));
  // The cut message's rest arrives as a message of its own and is rejected.
  EXPECT_EQ(logger->withText("This message from Avaya server is not processed").size(), unprocessedBefore + 1);
}

TEST_F(EquinoxConnectionTest, ATaskOfAReleasedAdapterDoesNothing) {
  connect();
  // Hold the executor so that the event's task waits behind this one.
  std::promise<void> release;
  auto gate = release.get_future().share();
  executor->QueueTask([gate] { gate.wait(); }, 0);
  ASSERT_TRUE(server->send(ScriptedEquinoxServer::CallEvent(R"("callId":"9","callState":"alerting")")));
  ASSERT_TRUE(eventually([&] { return logger->has("Message received " + ScriptedEquinoxServer::CallEvent(R"("callId":"9","callState":"alerting")")); }));
  const auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
  destroy();
  release.set_value();
  executor->Drain();
  EXPECT_FALSE(logger->has("Creating Avaya Incoming Call 9"));
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
}

TEST_F(EquinoxConnectionTest, CommandsWhileTheClientDisconnectsAreSafe) {
  connect();
  auto slots = listener();
  std::atomic<bool> done{false};
  std::thread core([&] {
    while (!done) slots->HoldCall("1");
  });
  for (int i = 0; i < 5; ++i) {
    deliver(ScriptedEquinoxServer::DisconnectRequest());
    ASSERT_TRUE(server->waitForRequests(kRegister, static_cast<std::size_t>(i) + 2));
  }
  done = true;
  core.join();
  EXPECT_TRUE(logger->has("Data send status : 1"));
}

}  // namespace
