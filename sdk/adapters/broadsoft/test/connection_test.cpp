/*
 * Tests the whole connection against a scripted client: registration over HTTP, the notification
 * channel, the calls that arrive on it and the commands sent back. Most tests go through
 * connect(), which leaves the adapter logged in, and then use deliver() to send one frame and wait
 * for its effect. The recording clock makes the pauses return at once and counts them, so retry
 * intervals are checked as numbers of steps. Tests about ending a real wait switch back to the
 * real clock.
 */
#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>

#include "BroadSoftBridge/BroadSoftProtocol.h"
#include "BroadSoftBridge/CBroadSoftImpl.h"
#include "BroadSoftBridge/ProcessTracker.h"
#include "BroadSoftFixture.h"

namespace {

using namespace broadsoft_test;
using talv::callcontrol::sdk::SoftphoneEvent;
using talv_sdk::broadsoftbridge::CBroadSoftImpl;

constexpr const char* kName = "BroadSoft UC-One";

// Builds a CallState notification. The id and the contact go in as JSON numbers, and the contact
// defaults to 77, so that a test can tell it from the contact of a NewCall.
std::string callState(int id, const char* state, const char* direction = "incoming", int contact = 77) {
  return Notification("CallState", R"({"contact_id":)" + std::to_string(contact) + R"(,"id":)" + std::to_string(id) +
                                       R"(,"address":"sip:bob@x","direction":")" + direction + R"(","state":")" + state +
                                       R"("})");
}

// A port on loopback that nothing listens on while the test runs.
int closedPort() {
  // Port 0 lets the system choose a free port. Closing the socket gives it up again, so an attempt
  // to connect there is refused.
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  const int port = socket.address().port();
  socket.close();
  return port;
}

class BroadSoftConnectionTest : public BroadSoftTest {
 protected:
  // Ends the adapter before the base class takes down the executor and the client it talks to.
  ~BroadSoftConnectionTest() override { destroy(); }
  void make(int retryMs = 1000) {
    adapter = CBroadSoftImpl::CreateInstance(logger, kName, "22.1", "Cisco", finder, retryMs);
  }
  void destroy() {
    if (adapter) adapter->Destroy();
    // Cleared so that the destructor's second call does nothing, and a test can call make() again.
    adapter.reset();
  }
  std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener() {
    // Needs a session in the core, so call it after make().
    return talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  }
  // Registration with a session, the channel, the accepted registration, the subscription
  // and the capabilities: the adapter is ready for calls.
  void connect() {
    make();
    // A failed ASSERT leaves connect() but not the test that called it; the test goes on with its
    // next line.
    ASSERT_TRUE(client.waitForChannel());
    client.sendNotification(Notification("registration", R"({"accepted":true})"));
    // The first /api request is the event subscription, so the capabilities are sent after the
    // adapter has subscribed.
    ASSERT_TRUE(client.waitForRequests("/api", 1));
    client.sendNotification(Notification("SessionCapabilities", R"({"capabilities":["CallControl"]})"));
    // The login is the first event the core records, so any event at all means that the adapter is
    // ready.
    ASSERT_TRUE(eventually([&] { return !coreEvents(kName).empty(); }));
  }
  // Sends a frame and waits until the executor has handled it.
  void deliver(const std::string& text) {
    // Counted beforehand because a test may send the same text twice, as with the two "open"
    // states of call 3; an older line must not end the wait.
    const auto before = logger->withText("Payload : " + text).size();
    client.sendNotification(text);
    ASSERT_TRUE(eventually([&] { return logger->withText("Payload : " + text).size() > before; }));
    // The payload is logged before the listeners are called, in the same task. Draining the
    // executor waits for the rest of that task.
    executor->Drain();
  }

  std::shared_ptr<CBroadSoftImpl> adapter;
};

TEST_F(BroadSoftConnectionTest, RegistersSubscribesAndReportsTheLoginOnce) {
  client.scriptRegistration({{201, "", R"({"session_id":"abc"})"}});
  connect();
  const auto registrations = client.requests("/connect");
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].method, "POST");
  EXPECT_EQ(registrations[0].contentType, "application/json");
  EXPECT_EQ(registrations[0].body, talv_sdk::broadsoftbridge::RegistrationBody());
  EXPECT_EQ(client.channelResource(), "/channel?session_id=abc");
  EXPECT_EQ(clock->count(10000), 1);  // the channel's first-connect wait
  EXPECT_EQ(client.requests("/api")[0].query,
            "events=ContactChanges%2CPresenceChanges%2CCalls&session_id=abc&cmd=SubscribeEvents");
  // The capabilities come as a list in connect() and as plain text here. Both are accepted, but a
  // second notification must not report a second login.
  deliver(Notification("SessionCapabilities", R"({"capabilities":"Call"})"));
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
  EXPECT_TRUE(logger->has("Web Socket Connection Status -> 1"));
  EXPECT_TRUE(logger->has("Response : Success"));
}

TEST_F(BroadSoftConnectionTest, CallNotificationsReachTheCoreByTheirStates) {
  connect();
  // This and the ringing state that follows give a single IncomingCall for call 3.
  deliver(Notification("NewCall", R"({"contact_id":5,"id":3,"address":"sip:a@x","direction":"incoming","state":"ringing"})"));
  deliver(callState(3, "ringing"));
  deliver(callState(3, "open"));
  deliver(callState(3, "onhold"));
  // A hold by the other side is reported like the user's own, hence two CallHeld events in a row.
  deliver(callState(3, "onholdbypeer"));
  deliver(callState(3, "open"));
  deliver(Notification("CallMuteState", R"({"muted":"true"})"));
  // Only the exact text "true" counts as muted, so "True" arrives in the core as false.
  deliver(Notification("CallMuteState", R"({"muted":"True"})"));
  // Ringing on an outgoing call gives a log line but no event; the OutgoingCall comes from the
  // NewCall after it.
  deliver(callState(4, "ringing", "outgoing"));
  deliver(Notification("NewCall", R"({"contact_id":9,"id":4,"address":"sip:c@x","direction":"outgoing","state":"ringing"})"));
  deliver(callState(3, "closed"));
  deliver(Notification("heartbeat"));
  // Neither the heartbeat nor text that can't be parsed adds an event, and the list below ends
  // with the closed call.
  deliver("not json");
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""},
                                                            {"IncomingCall", "3"},
                                                            {"CallActive", "3"},
                                                            {"CallHeld", "3"},
                                                            {"CallHeld", "3"},
                                                            {"CallActive", "3"},
                                                            {"MuteStatusChanged", "true"},
                                                            {"MuteStatusChanged", "false"},
                                                            {"OutgoingCall", "4"},
                                                            {"CallEnded", "3"}}));
  EXPECT_TRUE(logger->has("Not an incoming call. Ringing is not processed"));
}

TEST_F(BroadSoftConnectionTest, EveryHeadsetCommandBecomesItsRequest) {
  // The session id is a number here, not text, and must still reach each request as 7.
  client.scriptRegistration({{201, "", R"({"session_id":7})"}});
  connect();
  // This call sets the redial target: contact 31 and carol's address. The later states carry
  // contact 77 and bob's address and must not replace it.
  deliver(Notification("NewCall", R"({"contact_id":31,"id":8,"address":"sip:carol@x","direction":"outgoing"})"));
  deliver(callState(8, "open", "outgoing"));
  deliver(callState(9, "open"));
  deliver(callState(8, "closed"));  // not the active call: the active one stays 9
  adapter->SetPreferredSPStatus(true);
  auto l = listener();
  l->AcceptCall("9");
  l->HoldCall("9");
  l->ResumeCall("9");
  l->EndCall("9");
  l->RejectCall("10");
  // Muting names no call, so the request takes the id of the active one, 9.
  l->SetMuteStatus(true);
  l->SetMuteStatus(false);
  l->Redial("");
  std::vector<std::string> queries;
  for (const auto& r : client.requests("/api")) queries.push_back(r.query);
  // Ending and rejecting both become CallHangup, for call 9 and call 10. The address is
  // percent-encoded: sip:carol@x becomes sip%3Acarol%40x.
  EXPECT_EQ(queries, (std::vector<std::string>{
                         "events=ContactChanges%2CPresenceChanges%2CCalls&session_id=7&cmd=SubscribeEvents",
                         "id=9&session_id=7&cmd=CallAnswer",
                         "id=9&session_id=7&hold=1&cmd=CallHold",
                         "id=9&session_id=7&hold=0&cmd=CallHold",
                         "id=9&session_id=7&cmd=CallHangup",
                         "id=10&session_id=7&cmd=CallHangup",
                         "id=9&session_id=7&mute=1&cmd=CallMute",
                         "id=9&session_id=7&mute=0&cmd=CallMute",
                         "contact_id=31&addr=sip%3Acarol%40x&type=VoIPCall&session_id=7&cmd=StartCommunication",
                     }));
  // Eight commands were sent: accept, hold, resume, end, reject, two mutes and the redial. The
  // subscription doesn't count as one.
  EXPECT_EQ(logger->withText("Success : Sending Call Event to Broadsoft").size(), 8u);
  client.setCommandAnswer({500, "", ""});
  l->AcceptCall("9");
  EXPECT_TRUE(logger->has("Failure : Sending Call Event from Broadsoft"));
}

TEST_F(BroadSoftConnectionTest, NotificationsBeforeTheCapabilitiesAreNotForwardedAndSignOutEndsTheLogin) {
  make();
  ASSERT_TRUE(client.waitForChannel());
  // A sign-out before any login must not be reported as a logout.
  deliver(Notification("SignedOut"));
  deliver(callState(1, "ringing"));
  EXPECT_TRUE(coreEvents(kName).empty());
  // Capabilities without calls don't log the softphone in; the same notification with "Calls"
  // does, and its repetition adds nothing.
  deliver(Notification("SessionCapabilities", R"({"capabilities":"Presence"})"));
  EXPECT_TRUE(coreEvents(kName).empty());
  deliver(Notification("SessionCapabilities", R"({"capabilities":"Calls"})"));
  deliver(Notification("SessionCapabilities", R"({"capabilities":"Calls"})"));
  deliver(Notification("SignedOut"));
  // After the sign-out, calls are held back again, as they were before the login.
  deliver(callState(1, "ringing"));
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}, {"SoftphoneLoggedOut", ""}}));
  // No reconnection when the channel closes: the client stays closed.
  destroy();
  EXPECT_TRUE(client.waitForChannelClosed());
  EXPECT_EQ(client.channelsOpened(), 1);
}

TEST_F(BroadSoftConnectionTest, RegistrationAnswersThatEndRegistration) {
  struct Row {
    ScriptedAnswer answer;
    const char* line;
  };
  // A 200 ends the registration even with a session id in its body, and so does a 403 with the
  // same reason. A 201 with an empty body lets the adapter in but opens no channel.
  const Row rows[] = {
      {{200, "Already connected", R"({"session_id":"x"})"}, "Already connected"},
      {{403, "Already connected", ""}, "Already connected"},
      {{201, "", ""}, "Web Socket Connection Status -> 0"},
  };
  for (const auto& row : rows) {
    // Each row has its own client, so the request and channel counts start at zero.
    ScriptedBroadSoftClient peer;
    peer.scriptRegistration({row.answer});
    useClient(peer);
    make();
    ASSERT_TRUE(eventually([&] { return logger->has("End PerformRegistration"); })) << row.line;
    EXPECT_TRUE(logger->has(row.line)) << row.line;
    EXPECT_EQ(peer.requests("/connect").size(), 1u) << row.line;
    EXPECT_EQ(peer.channelsOpened(), 0) << row.line;
    // The channel's first-connect wait was not recorded, so no channel client was started at all.
    EXPECT_EQ(clock->count(10000), 0) << row.line;
    // The adapter goes before the row's client does. The new logger keeps the next row from
    // finding this row's "End PerformRegistration".
    destroy();
    logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
  }
}

TEST_F(BroadSoftConnectionTest, A201WithoutSessionIdIsRetriedAfterTheInterval) {
  // Two answers without a usable session id, then a good one: three requests, two failures and two
  // pauses. Each 1500 ms pause takes two steps, which makes the four counted at the end.
  client.scriptRegistration({{201, "", "{}"}, {201, "", "[1]"}, {201, "", R"({"session_id":"late"})"}});
  make(1500);
  ASSERT_TRUE(client.waitForChannel());
  EXPECT_EQ(client.requests("/connect").size(), 3u);
  EXPECT_EQ(client.channelResource(), "/channel?session_id=late");
  EXPECT_EQ(logger->withText("Recieved exception : ").size(), 0u);  // the texts go on after the colon
  std::size_t failures = 0;
  // A logged line reads level, function, text, joined by colons, so the leading colon ties the
  // match to the start of the text.
  for (const auto& line : logger->lines()) failures += line.find(":Recieved exception : ") != std::string::npos;
  EXPECT_EQ(failures, 2u);
  // 1500 ms between attempts is two one-second steps.
  EXPECT_EQ(clock->count(1000), 4);
}

TEST_F(BroadSoftConnectionTest, AClientNotListeningIsRetriedUntilDestroyed) {
  usePort(closedPort());
  make(5000);
  const auto refusals = [&] {
    long long refused = 0;
    for (const auto& line : logger->lines())
      refused += line.find(":Recieved connection refused exception with code : ") != std::string::npos;
    return refused;
  };
  ASSERT_TRUE(eventually([&] { return refusals() >= 3; }));
  // Ended before counting, so that the attempts and the steps no longer change while they are
  // compared.
  destroy();
  EXPECT_TRUE(logger->has("End PerformRegistration"));
  // Five one-second steps between attempts, the first attempt at once.
  const long long attempts = refusals();
  // With three refusals that is 10 to 15 steps: two full pauses, and a last one that Destroy may
  // have cut short at any step.
  EXPECT_GE(clock->count(1000), 5 * (attempts - 1));
  EXPECT_LE(clock->count(1000), 5 * attempts);
}

TEST_F(BroadSoftConnectionTest, ARefusalWaitsForTheClientProcessThenProbesAndRegistersAgain) {
  client.scriptRegistration({{503, "Not now", ""}, {201, "", R"({"session_id":"again"})"}});
  make();
  ASSERT_TRUE(eventually([&] { return logger->has("End PerformRegistration"); }));
  // Unlike a refused connection, a 503 isn't tried again after an interval: the count stays at one
  // until the process appears.
  EXPECT_EQ(client.requests("/connect").size(), 1u);
  // The tracker drops the extension and the case, so this name is looked up as "communicator".
  env.startProcess(4242, "Communicator.exe");
  ASSERT_TRUE(client.waitForChannel());
  EXPECT_TRUE(logger->has("Process Started"));
  EXPECT_TRUE(logger->has("Destroy Connection"));
  EXPECT_EQ(client.requests("/connect").size(), 2u);
  EXPECT_EQ(client.channelResource(), "/channel?session_id=again");
}

TEST_F(BroadSoftConnectionTest, DestroyEndsARegistrationThatWaitsForItsNextAttempt) {
  // The real clock: the wait is a minute, Destroy must not sit it out.
  talv_sdk::broadsoftbridge::BroadSoftSettings settings = talv_sdk::broadsoftbridge::GetBroadSoftSettings();
  // A null clock makes the adapter use the real one.
  settings.clock = nullptr;
  settings.port = closedPort();
  talv_sdk::broadsoftbridge::SetBroadSoftSettings(settings);
  make(60000);
  // Waits for the first refusal, so that destroy() comes when the adapter is turning to its
  // one-minute pause.
  ASSERT_TRUE(eventually([&] {
    for (const auto& line : logger->lines()) {
      if (line.find(":Recieved connection refused exception") != std::string::npos) return true;
    }
    return false;
  }));
  destroy();
  EXPECT_TRUE(logger->has("End PerformRegistration"));
}

TEST_F(BroadSoftConnectionTest, DestroyWhileTheClientIsSilentEndsAfterTheTimeOut) {
  httpTimeout = std::chrono::milliseconds(300);
  // The timeout is copied into the settings by usePort(), so the client has to be set again after
  // the change.
  useClient(client);
  client.setSilent(true);
  make();
  // The request has arrived and will get no answer, so destroy() meets a registration that is
  // blocked in HTTP rather than in a pause.
  ASSERT_TRUE(client.waitForRequests("/connect", 1));
  destroy();
  EXPECT_TRUE(logger->has("End PerformRegistration"));
  std::size_t failures = 0;
  for (const auto& line : logger->lines()) failures += line.find(":Recieved exception : ") != std::string::npos;
  EXPECT_GE(failures, 1u);
}

TEST_F(BroadSoftConnectionTest, DestroyWhileTheChannelWaitsToConnect) {
  talv_sdk::broadsoftbridge::BroadSoftSettings settings = talv_sdk::broadsoftbridge::GetBroadSoftSettings();
  settings.clock = nullptr;  // the real ten seconds
  talv_sdk::broadsoftbridge::SetBroadSoftSettings(settings);
  make();
  // This status is logged while the channel client is still in its wait, which is the moment the
  // test needs.
  ASSERT_TRUE(eventually([&] { return logger->has("Web Socket Connection Status -> 1"); }));
  destroy();
  // The stop ended the wait, and the check after it kept the client from opening a connection.
  EXPECT_EQ(client.channelsOpened(), 0);
}

TEST_F(BroadSoftConnectionTest, BinaryFramesReachNobody) {
  connect();
  const auto before = logger->withText("Message Recieved").size();
  // deliver() can't be used here: it waits for the payload line, which a binary frame doesn't
  // produce. The content would end the login if it were read, so a missing logout shows that it
  // wasn't.
  client.sendBinary(Notification("SignedOut"));
  ASSERT_TRUE(eventually([&] { return logger->withText("Message Recieved").size() > before; }));
  executor->Drain();
  EXPECT_EQ(coreEvents(kName), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""}}));
}

}  // namespace
