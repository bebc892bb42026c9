/*
 * Connects websocket clients to the listener's plain and TLS ports and checks the exact text of
 * the answers, the hook calls on the softphone object behind each connection, and the log. The
 * fixture holds the shared state: factory keeps the softphones in the order they connected, log
 * the lines, executor the work done after a close. A test calls start() before it connects, and
 * takes frameCount() before it sends, so that message(n) names the frame it waits for. The frame
 * table covers single frames in a given state, the tests after it cover numbering, pushes and
 * pairing, and the Transport tests run closing and stopping on both transports.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "ListenerFixture.h"
#include "platform/localcert/silent_ws_peer.h"
#include "platform/sim/never_reading_ws_client.h"

namespace {

using namespace weblistener_test;
using talv_sdk::loghub::LOG_ERROR;
using Plain = WsTestClient<false>;

// The three "Yes" features show up as true,true,true in the registration hook. Tests that need
// mute or redial to work must open with this frame.
constexpr const char* kEstablish =
    R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Web","MuteSupport":"Yes",)"
    R"("OffHookSupport":"Yes","RedialSupport":"Yes","DNDOption":"Yes"})";
// Leaves the features out, which registers them as false,false,false and makes a later MuteHeadset
// be refused.
constexpr const char* kEstablishBare = R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Web"})";
constexpr const char* kLogin = R"({"Event":"SPLoggedIn","EventType":"Request"})";
// An event without a handler: it is answered in any state and calls no hook, so it can follow any
// frame as an end marker without disturbing what is checked.
constexpr const char* kProbe = R"({"Event":"Probe","EventType":"Request"})";
constexpr const char* kProbeAck = R"({"Event":"Probe","EventType":"Acknowledgement","ReturnCode":11})";
// The order matters: a login sent before the establish is answered with code 3.
const std::vector<std::string> kLoggedIn = {kEstablish, kLogin};

// Answers list their keys alphabetically, and extra is put in front of "Event". It therefore suits
// only keys that sort earlier, such as CallID, and must bring its own trailing comma. For example,
// ack("CallHeld", 0, R"("CallID":"5",)") gives
// {"CallID":"5","Event":"CallHeld","EventType":"Acknowledgement","ReturnCode":0}. Answers with
// later keys, such as HSSTATUS, are written out in full in the table.
std::string ack(const std::string& event, int code, const std::string& extra = "") {
  return R"({)" + extra + R"("Event":")" + event + R"(","EventType":"Acknowledgement","ReturnCode":)" +
         std::to_string(code) + "}";
}

// A scenario for one connection: frames that set up the state, the frame under test, and
// everything it must cause.
struct FrameCase {
  const char* name;
  std::vector<std::string> before;  // sent first, answers skipped
  std::string frame;
  std::string reply;  // "": no answer at all
  std::vector<std::string> hooks;  // every hook call, the ones of `before` included
  // Hooks named here throw on their first call and work on the next one.
  std::set<std::string> throwOnce = {};
  // Results the named hooks return instead of success.
  std::map<std::string, WCW::WCWErrorCodes> codes = {};
};

// ListenerTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FrameTable : public ListenerTest, public ::testing::WithParamInterface<FrameCase> {};

// Sends the set-up frames, then the frame under test and a probe right behind it. The probe's
// answer comes either second or first, which proves an answer or its absence without waiting for a
// timeout.
TEST_P(FrameTable, FrameGivesItsAcknowledgementAndHookCalls) {
  const auto& c = GetParam();
  // Scripted before the listener starts, so that even the registration hook of the first frame
  // follows the script.
  factory.script->throwOnce = c.throwOnce;
  factory.script->codes = c.codes;
  start();
  auto client = connect<false>(41087);
  for (const auto& frame : c.before) {
    const auto n = client->frameCount();
    client->send(frame);
    // Waits only for frames that ask for an answer; a set-up frame without an EventType gets none,
    // and waiting for it would run into the time limit. The search is for this exact spelling, so
    // set-up frames must be written without spaces around the colon.
    if (frame.find(R"("EventType":"Request")") != std::string::npos) client->message(n);
  }
  // Counted after the set-up answers are in, so index n belongs to the frame under test.
  const auto n = client->frameCount();
  client->send(c.frame);
  client->send(kProbe);
  if (!c.reply.empty()) {
    EXPECT_EQ(client->message(n), c.reply);
    EXPECT_EQ(client->message(n + 1), kProbeAck);
  } else {
    // With no answer expected, the probe's acknowledgement has to be the very next frame.
    EXPECT_EQ(client->message(n), kProbeAck);
  }
  ASSERT_EQ(factory.plainSoftphones().size(), 1u);
  // Read only after the probe was answered: frames are handled in order, so the hook calls of the
  // frame under test are complete by then.
  EXPECT_EQ(factory.plainSoftphones()[0]->calls(), c.hooks);
}

using V = std::vector<std::string>;
// The hooks that kLoggedIn causes: the establish registers the softphone, and only the login
// reports it as connected.
const V kLoginHooks = {"WSSoftPhoneRegister(Web,,true,true,true)", "WSSoftPhoneConnectionChanged(true)"};
V withLogin(V more) {
  V all = kLoginHooks;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}
// Builds the frames to send first, while withLogin builds the hook calls to expect; a case that
// logs in normally uses both, so that the two lists stay in step.
V loggedInThen(V frames) {
  V all = kLoggedIn;
  all.insert(all.end(), frames.begin(), frames.end());
  return all;
}

// A notification runs its hook but gets no answer. Code 4 answers a repeated establish or login, 5
// a step that needs a login, a supported feature or a pending request. Call ids compare as text,
// so 12 and "12" are one call, and an ended call's id may be used again. Accepting a call needs no
// login, unlike creating one. A DND accept is acknowledged as InCallAccepted.
// WCW_SYSINFO_UNAVAILABLE goes out as plain 1. DNDStatus counts the literal true but not the text
// "True".
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTable,
    ::testing::Values(
        FrameCase{"LoginIsAcknowledged", {kEstablish}, kLogin, ack("SPLoggedIn", 0), kLoginHooks},
        FrameCase{"LoginBeforeEstablish", {}, kLogin, ack("SPLoggedIn", 3), V{}},
        FrameCase{"LoginTwice", kLoggedIn, kLogin, ack("SPLoggedIn", 4), kLoginHooks},
        FrameCase{"NotificationIsNotAnswered", {kEstablish}, R"({"Event":"SPLoggedIn","EventType":"Notification"})", "",
                  kLoginHooks},
        FrameCase{"LogoutBeforeLogin", {kEstablish}, R"({"Event":"SPLoggedOut","EventType":"Request"})",
                  ack("SPLoggedOut", 5), V{"WSSoftPhoneRegister(Web,,true,true,true)"}},
        FrameCase{"SecondEstablish", {kEstablish}, kEstablishBare, ack("EstablishConnection", 4),
                  V{"WSSoftPhoneRegister(Web,,true,true,true)"}},
        FrameCase{"InvalidProtocolVersion", {},
                  R"({"Event":"EstablishConnection","EventType":"Request","ProtocolVersion":"2"})",
                  ack("EstablishConnection", 17), V{}},
        FrameCase{"RegistrationRefused", {}, kEstablish, ack("EstablishConnection", 1),
                  V{"WSSoftPhoneRegister(Web,,true,true,true)"}, {}, {{"WSSoftPhoneRegister", WCW::WCW_FAILURE}}},
        FrameCase{"TerminateThenLogin", loggedInThen({R"({"Event":"TerminateConnection","EventType":"Request"})"}),
                  kLogin, ack("SPLoggedIn", 3),
                  withLogin({"WSSoftPhoneConnectionChanged(false)", "WSSoftPhoneUnRegister()"})},
        FrameCase{"DndAcceptAnsweredAsAcceptWithoutStatus", kLoggedIn,
                  R"({"Event":"DNDIncomingCallAccepted","EventType":"Request","CallID":"12","HSSTATUS":2})",
                  ack("InCallAccepted", 0, R"("CallID":"12",)"), withLogin({"DNDCallAccepted(12,1)"})},
        FrameCase{"ActiveDeviceCarriesStatusAndPath", kLoggedIn,
                  R"({"Event":"ActiveDeviceChanged","EventType":"Request","HSSTATUS":0,"HeadsetPath":"p"})",
                  R"({"Event":"ActiveDeviceChanged","EventType":"Acknowledgement","HSSTATUS":0,"HeadsetPath":"p","ReturnCode":0})",
                  withLogin({"ActiveDeviceChanged(0,p)"})},
        FrameCase{"UnknownEvent", {}, R"({"Event":"Bogus","EventType":"Request"})", ack("Bogus", 11), V{}},
        FrameCase{"NoEvent", {}, R"({"EventType":"Request"})", "", V{}},
        FrameCase{"TopLevelArray", {}, "[1,2]", "", V{}},
        FrameCase{"Null", {}, "null", "", V{}},
        FrameCase{"SystemInformationBeforeEstablish", {}, R"({"Event":"SystemInformation","EventType":"Request"})",
                  R"({"Event":"SystemInformation","EventType":"Acknowledgement","ProductName":"Web Bridge","ProductVersion":"1.2","ReturnCode":0})",
                  V{"GetSystemInformation()"}},
        FrameCase{"SystemInformationUnavailable", {}, R"({"Event":"SystemInformation","EventType":"Request"})",
                  ack("SystemInformation", 1), V{"GetSystemInformation()"}, {},
                  {{"GetSystemInformation", WCW::WCW_SYSINFO_UNAVAILABLE}}},
        FrameCase{"PresenceBeforeLogin", {kEstablish}, R"({"Event":"SetPresence","EventType":"Request","State":"x"})",
                  ack("SetPresence", 5), V{"WSSoftPhoneRegister(Web,,true,true,true)"}},
        FrameCase{"EnableLoggingWithoutFile", kLoggedIn, R"({"Event":"EnableLogging","EventType":"Request"})",
                  ack("EnableLogging", 11), kLoginHooks},
        FrameCase{"DndStatusOnlyExactTrue", kLoggedIn, R"({"Event":"DNDStatus","EventType":"Request","DNDStatus":"True"})",
                  ack("DNDStatus", 0), withLogin({"SetDNDStatus(false)"})},
        FrameCase{"DndStatusLiteralTrue", kLoggedIn, R"({"Event":"DNDStatus","EventType":"Request","DNDStatus":true})",
                  ack("DNDStatus", 0), withLogin({"SetDNDStatus(true)"})},
        FrameCase{"SecondParserTakesComments", kLoggedIn,
                  R"({"Event":"IncomingCall","EventType":"Request","CallID":7 /* id */})",
                  ack("IncomingCall", 0, R"("CallID":"7",)"), withLogin({"CallCreated(1,7)"})},
        FrameCase{"DuplicateCall", loggedInThen({R"({"Event":"IncomingCall","CallID":"7"})"}),
                  R"({"Event":"OutgoingCall","EventType":"Request","CallID":"7"})",
                  ack("OutgoingCall", 8, R"("CallID":"7",)"), withLogin({"CallCreated(1,7)"})},
        FrameCase{"EndedCallMayComeAgain",
                  loggedInThen({R"({"Event":"IncomingCall","CallID":12})", R"({"Event":"CallEnded","CallID":"12"})"}),
                  R"({"Event":"IncomingCall","EventType":"Request","CallID":"12"})",
                  ack("IncomingCall", 0, R"("CallID":"12",)"),
                  withLogin({"CallCreated(1,12)", "CallEnded(12)", "CallCreated(1,12)"})},
        FrameCase{"CallBeforeLogin", {kEstablish}, R"({"Event":"OutgoingCall","EventType":"Request","CallID":"1"})",
                  ack("OutgoingCall", 5, R"("CallID":"1",)"), V{"WSSoftPhoneRegister(Web,,true,true,true)"}},
        FrameCase{"AcceptBeforeLogin", {}, R"({"Event":"InCallAccepted","EventType":"Request"})",
                  ack("InCallAccepted", 0), V{"CallAccepted(,1)"}},
        FrameCase{"ConferenceWithoutId", kLoggedIn, R"({"Event":"EndConfCall","EventType":"Request"})",
                  ack("EndConfCall", 11), kLoginHooks},
        FrameCase{"MuteUnsupported", {kEstablishBare, kLogin}, R"({"Event":"MuteHeadset","EventType":"Request"})",
                  ack("MuteHeadset", 5), V{"WSSoftPhoneRegister(Web,,false,false,false)", "WSSoftPhoneConnectionChanged(true)"}},
        FrameCase{"RedialAnswerWithoutRequest", kLoggedIn,
                  R"({"Event":"RedialLastUser","EventType":"Request","ReturnCode":0,"CallPlacedTo":"200"})",
                  ack("RedialLastUser", 5), kLoginHooks},
        // A handler's Poco exception ends the first pass; the second parser's pass runs
        // the handler again and its result is the answer.
        FrameCase{"AHookThatThrowsRunsAgainOnTheSecondPass", kLoggedIn,
                  R"({"Event":"CallHeld","EventType":"Request","CallID":"5"})", ack("CallHeld", 0, R"("CallID":"5",)"),
                  withLogin({"CallHeld(5)", "CallHeld(5)"}), {"CallHeld"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, ARequestInABinaryFrameIsAnsweredInOne) {
  start();
  auto client = connect<false>(41083);
  const auto n = client->frameCount();
  // The answer copies the opcode of its request, so a client that speaks binary gets binary back
  // even for an event nobody handles.
  client->send(R"({"Event":"Bogus","EventType":"Request"})", websocketpp::frame::opcode::binary);
  const auto answer = client->frame(n);
  EXPECT_EQ(answer.payload, ack("Bogus", 11));
  EXPECT_EQ(answer.opcode, websocketpp::frame::opcode::binary);
}

TEST_F(ListenerTest, BrokenJsonLogsTheSecondParsersError) {
  start();
  auto client = connect<false>(41087);
  client->send("{broken");
  // The broken frame gets no answer, so the next message is the probe's, and its arrival shows
  // that the broken frame has been dealt with before the log is read.
  EXPECT_EQ(client->request(kProbe), kProbeAck);
  std::size_t errors = 0;
  for (const auto& line : log->lines()) {
    // Each match adds 1. Lines reading "Sent Acknowledgement" are left out even at LOG_ERROR, so
    // that the probe's own answer is not counted as a parse error.
    errors += line.type == LOG_ERROR && line.text != "Sent Acknowledgement" &&
              line.function == "talv_sdk::wsadapter::CWebSocketSFHandler<struct websocketpp::config::asio>::_OnWSMessage";
  }
  EXPECT_EQ(errors, 1u);
}

// Unnamed softphones are numbered per transport, and no two connected ones share a name:
// a number is freed only when the connection holding it closes, and a softphone that names
// itself "Unnamed WS Softphone" and more holds none.
TEST_F(ListenerTest, UnnamedSoftphonesAreNumberedPerTransportAndOnlyTheirOwnCloseFreesANumber) {
  start();
  const std::string unnamed = R"({"Event":"EstablishConnection","EventType":"Request"})";
  const std::string prefix = "Unnamed WS Softphone ";
  // The number of the plain transport's n-th softphone.
  const auto number = [&](std::size_t n) {
    // The index counts every plain connection so far, named and closed ones included, because the
    // factory keeps them all. Searching backwards from position 0 makes rfind a test for the
    // prefix at the very start.
    const auto id = factory.plainSoftphones()[n]->GetSoftphoneID();
    EXPECT_EQ(id.rfind(prefix, 0), 0u) << id;
    return id.substr(prefix.size());
  };
  // The second argument is the running total of plain closes, not 1 each time. Waiting for the
  // core's call is essential: a number is free only after that work has run, so connecting earlier
  // could still find it taken.
  const auto closed = [&](auto& client, std::size_t closes) {
    client->close();
    ASSERT_TRUE(client->waitState(Plain::State::closed));
    // The close work runs on the executor.
    ASSERT_TRUE(waitFor([&] { return factory.count("WSConnectionClosed(plain)") == closes; }));
  };
  // Both plain ports draw from one row of numbers, while the TLS port has a row of its own.
  auto first = connect<false>(41087);
  auto second = connect<false>(41083);
  auto secure = connect<true>(41088);
  EXPECT_EQ(first->request(unnamed), ack("EstablishConnection", 0));
  EXPECT_EQ(second->request(unnamed), ack("EstablishConnection", 0));
  EXPECT_EQ(secure->request(unnamed), ack("EstablishConnection", 0));
  EXPECT_EQ(number(0), "1");
  EXPECT_EQ(number(1), "2");
  // The TLS softphone connected third and still gets 1.
  EXPECT_EQ(factory.tlsSoftphones()[0]->GetSoftphoneID(), prefix + "1");

  auto named = connect<false>(41087);
  EXPECT_EQ(named->request(R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Unnamed WS Softphone Pro"})"),
            ack("EstablishConnection", 0));
  EXPECT_EQ(factory.plainSoftphones()[2]->GetSoftphoneID(), "Unnamed WS Softphone Pro");
  // An ASSERT inside the lambda leaves only the lambda, so this wrapper is needed to end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(closed(named, 1));
  auto third = connect<false>(41087);
  EXPECT_EQ(third->request(unnamed), ack("EstablishConnection", 0));
  // 1 and 2 are still held and the named softphone's close freed nothing, so the next number is 3,
  // found at index 3 as the fourth plain connection.
  EXPECT_EQ(number(3), "3");

  ASSERT_NO_FATAL_FAILURE(closed(first, 2));
  auto fourth = connect<false>(41083);
  EXPECT_EQ(fourth->request(unnamed), ack("EstablishConnection", 0));
  // The close of the first softphone released 1, and it is handed out again ahead of 4, on the
  // other plain port too.
  EXPECT_EQ(number(4), "1");
}

// The SPName given in the establish decides how the listener writes call ids to that client, so
// both clients must have their establish answered before anything is pushed.
TEST_F(ListenerTest, The3CXWebClientGetsNumericCallIdsOthersText) {
  start();
  auto threeCx = connect<false>(41087);
  auto other = connect<false>(41083);
  threeCx->request(R"({"Event":"EstablishConnection","EventType":"Request","SPName":"3CX WebClient"})");
  other->request(kEstablishBare);
  // Index 0 is the client that connected first, index 1 the other.
  const auto softphones = factory.plainSoftphones();
  auto n = threeCx->frameCount();
  // The numeric form keeps the leading digits: "12ab" becomes 12.
  EXPECT_TRUE(softphones[0]->SendCallAcceptEvent("12ab"));
  EXPECT_EQ(threeCx->message(n), R"({"CallID":12,"Event":"InCallAccepted","EventType":"Notification"})");
  // An id without leading digits becomes 0, and the ConfID of the same message is sent as a number
  // as well.
  EXPECT_TRUE(softphones[0]->SendCallEndEvent("x", false, true));
  EXPECT_EQ(threeCx->message(n + 1), R"({"CallID":0,"ConfID":0,"Event":"CallEnded","EventType":"Notification"})");
  n = other->frameCount();
  // For any other name the id stays text and passes through unchanged, letters included.
  EXPECT_TRUE(softphones[1]->SendCallHoldEvent("12ab"));
  EXPECT_EQ(other->message(n), R"({"CallID":"12ab","Event":"CallHold","EventType":"Notification"})");
}

// The lines a refused duplicate call and a call end sent leave: the duplicate writes no last
// line, the call end "End".
TEST_F(ListenerTest, ADuplicateCallEndsWithItsRefusalAndACallEndSentWithEnd) {
  start();
  auto client = connect<false>(41087);
  client->request(kEstablish);
  client->request(kLogin);
  const std::string incoming = R"({"Event":"IncomingCall","EventType":"Request","CallID":"7"})";
  EXPECT_EQ(client->request(incoming), ack("IncomingCall", 0, R"("CallID":"7",)"));
  EXPECT_EQ(client->request(incoming), ack("IncomingCall", 8, R"("CallID":"7",)"));
  EXPECT_TRUE(factory.plainSoftphones()[0]->SendCallEndEvent("7", false, false));
  // Picks the lines of one method by its full name, so their order can be compared exactly
  // whatever other methods log in between.
  const auto linesOf = [&](const std::string& method) {
    std::vector<std::string> texts;
    for (const auto& line : log->lines())
      if (line.function == "talv_sdk::wsadapter::CWebSocketSFHandler<struct websocketpp::config::asio>::" + method)
        texts.push_back(line.text);
    return texts;
  };
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(linesOf("HandleCallCreationEvent"),
            (V{"Start Call Create", "Call Created", "End Call Create", "Start Call Create", "Ignore DuplicateCallID"}));
  EXPECT_EQ(linesOf("SendCallEndEvent"), (V{"Start Call End", "Sent Call End Event", "End"}));
}

// Follows two kinds of request the listener sends to a softphone, and checks which of the
// softphone's answers count as the reply.
TEST_F(ListenerTest, OffHookAndRedialAnswersPairWithTheirRequests) {
  start();
  auto client = connect<false>(41087);
  client->request(kEstablish);
  client->request(kLogin);
  auto softphone = factory.plainSoftphones()[0];
  // Drops the registration and login hooks, so the list compared at the end holds only what the
  // answers caused.
  softphone->clearCalls();

  auto n = client->frameCount();
  // The counter belongs to the softphone and is raised before use, so the first request carries id
  // 1.
  ASSERT_TRUE(softphone->SendOffHookMessage(++softphone->GetResponseID(), "/p"));
  EXPECT_EQ(client->message(n), R"({"Event":"OffHook","EventType":"Request","HeadsetPath":"/p","IDForResponse":1})");
  ASSERT_TRUE(softphone->SendOffHookMessage(++softphone->GetResponseID(), "/p"));
  EXPECT_EQ(client->message(n + 1), R"({"Event":"OffHook","EventType":"Request","HeadsetPath":"/p","IDForResponse":2})");
  // The second off-hook request has replaced the first as the pending one, so an answer with id 1
  // is refused and calls no hook, while 2 is accepted, even sent as text.
  EXPECT_EQ(client->request(R"({"Event":"OffHook","EventType":"Request","IDForResponse":1})"), ack("OffHook", 11));
  EXPECT_EQ(client->request(R"({"Event":"OffHook","EventType":"Request","IDForResponse":"2"})"), ack("OffHook", 0));

  n = client->frameCount();
  ASSERT_TRUE(softphone->SendRedialMessage(5, ""));
  EXPECT_EQ(client->message(n + 0), R"({"Event":"RedialLastUser","EventType":"Request","HeadsetPath":"","IDForResponse":5})");
  // Without a return code the redial stays pending and is reported as a failed call.
  EXPECT_EQ(client->request(R"({"Event":"RedialLastUser","EventType":"Request"})"), ack("RedialLastUser", 0));
  EXPECT_EQ(client->request(R"({"Event":"RedialLastUser","EventType":"Request","ReturnCode":0,"CallPlacedTo":"200"})"),
            ack("RedialLastUser", 0));
  // The previous answer settled the redial, so the same frame sent again finds nothing pending and
  // is refused with 5.
  EXPECT_EQ(client->request(R"({"Event":"RedialLastUser","EventType":"Request","ReturnCode":0,"CallPlacedTo":"200"})"),
            ack("RedialLastUser", 5));
  // The redial answers carried no id of their own; the 5 in the hook call comes from the pending
  // request.
  EXPECT_EQ(softphone->calls(),
            (V{"OffHookResponse(2)", "CallFailed()", "RedialLastUserResponse(5,200)"}));
}

TEST_F(ListenerTest, ASoftphoneThatLeavesWhatIsPushedToItUnreadIsClosedWith1008InOneLine) {
  start();
  // A plain softphone that opens its websocket and then reads nothing until the test asks it to
  // take everything up to the listener's close frame.
  ulvor::platform::sim::NeverReadingWsClient unreading(41087, kWaitLimit);
  ASSERT_TRUE(unreading.open());
  // The client's open can return before the listener has created the softphone, and the next line
  // would then index an empty list.
  ASSERT_TRUE(waitFor([&] { return !factory.plainSoftphones().empty(); }));
  auto softphone = factory.plainSoftphones()[0];
  // What the core pushes to it (an answer taken on the headset, for a call of a long id) piles
  // up while it reads nothing; past the bound the pushes are dropped.
  const std::string callId(1024, '7');
  // The loop's limit keeps the test finite if no bound applied: 65536 pushes with ids of 1024
  // bytes are already 64 MiB. A push that returns false was dropped and ends the loop earlier.
  std::size_t pushed = 0;
  while (pushed < 64 * 1024 && softphone->SendInCallAcceptOffHookMessage(callId, "/p")) ++pushed;
  EXPECT_LT(pushed, 64u * 1024u) << "every push was kept";
  std::string reason;
  // The client now reads whatever was queued until it meets the close frame, and returns that
  // frame's code.
  EXPECT_EQ(unreading.readToTheClose(reason), 1008);
  EXPECT_EQ(reason, "answers left unread");
  // One line for the whole connection, however many pushes were dropped.
  EXPECT_EQ(log->count(LOG_ERROR, "Closed a websocket softphone that left more than"), 1u);
}

TEST_F(ListenerTest, HeadsetMessagesFollowLoginAndFeatures) {
  start();
  auto client = connect<false>(41087);
  auto softphone = factory.plainSoftphones()[0];
  // Before the login both messages are refused with false and nothing is sent, so they do not
  // disturb the frame count taken next.
  EXPECT_FALSE(softphone->SendMuteEvent(true));
  EXPECT_FALSE(softphone->SendOnHookMessage());
  auto n = client->frameCount();
  // Taking a call on the headset is passed on without an establish or a login, in contrast to the
  // two sends above.
  EXPECT_TRUE(softphone->SendInCallAcceptOffHookMessage("4", "/p"));
  EXPECT_EQ(client->message(n), R"({"CallID":"4","Event":"InCallAcceptedOnOffhook","EventType":"Notification","HeadsetPath":"/p"})");
  client->request(kEstablish);
  client->request(kLogin);
  n = client->frameCount();
  EXPECT_TRUE(softphone->SendMuteEvent(true));
  EXPECT_EQ(client->message(n), R"({"Event":"MuteSoftphone","EventType":"Notification"})");
  // Sending the mute also changes the softphone's remembered state, not just the client's.
  EXPECT_TRUE(softphone->IsSoftphoneMuted());
  EXPECT_TRUE(softphone->SendOnHookMessage());
  EXPECT_EQ(client->message(n + 1), R"({"Event":"OnHook","EventType":"Notification","Reason":"Headset event failed"})");
  // The final false stands for a headset that is gone, so the message goes out as HeadsetRemoved
  // with the same name, type and path.
  EXPECT_TRUE(softphone->SendHeadsetAvailableMessage("H", "USB", "/p", false));
  EXPECT_EQ(client->message(n + 2),
            R"({"Event":"HeadsetRemoved","EventType":"Notification","HeadsetName":"H","HeadsetPath":"/p","HeadsetType":"USB"})");
  EXPECT_TRUE(softphone->SendListenerClosingEvent());
  EXPECT_EQ(client->message(n + 3), kListenerClosed);
  // False becomes ReturnCode 1 in the notification.
  EXPECT_TRUE(softphone->SendSocketConnectionNotification(false));
  EXPECT_EQ(client->message(n + 4), R"({"Event":"SocketConnected","EventType":"Notification","ReturnCode":1})");
  client->close();
  ASSERT_TRUE(client->waitState(Plain::State::closed));
  // The client sees its close before the executor has run the listener's close work; without this
  // wait the next send could still find the connection.
  ASSERT_TRUE(waitFor([&] { return factory.count("WSConnectionClosed(plain)") == 1; }));
  // The connection is gone: a send fails and says so.
  EXPECT_FALSE(softphone->SendRedialMessage(9, "/p"));
  EXPECT_EQ(log->count(LOG_ERROR, "Exception during SendRedialMessage: "), 1u);
  // The id was stored before the send failed, so the counter shows 9 although no redial request
  // went out.
  EXPECT_EQ(softphone->GetResponseID().load(), 9);
  // Unlike the redial, this call still returns true with the connection gone.
  EXPECT_TRUE(softphone->SendSocketConnectionNotification(true));
}

// What a softphone's close and a stop do the same on both transports.
struct TransportCase {
  // Also the suffix of the test's name, so it may contain only letters and digits.
  const char* name;
  bool secure;
  std::uint16_t port;       // of the first set of listeners
  std::uint16_t otherPort;  // of the second
  const char* closedCall;   // what the core hears when one of its connections has closed
};

// gtest finds this by argument-dependent lookup. Otherwise it would print the struct's raw bytes,
// pointers included, and the text would change between runs.
void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

class Transport : public ListenerTest, public ::testing::WithParamInterface<TransportCase> {
 protected:
  // Runs the body with std::true_type on the secure transport, std::false_type on the plain.
  template <class Body>
  void onTransport(Body body) {
    // The client type takes Secure as a template argument, which a run-time flag cannot supply.
    // Each branch passes a type instead, so the body has to be a generic lambda and must compile
    // for both transports.
    if (GetParam().secure) {
      body(std::true_type{});
    } else {
      body(std::false_type{});
    }
  }
  template <bool Secure>
  std::unique_ptr<WsTestClient<Secure>> loggedIn(std::uint16_t port) {
    // Uses EXPECT because the function returns a value, which ASSERT does not allow; a refused
    // login is reported and the client is returned all the same.
    auto client = connect<Secure>(port);
    EXPECT_EQ(client->request(kEstablish), ack("EstablishConnection", 0));
    EXPECT_EQ(client->request(kLogin), ack("SPLoggedIn", 0));
    return client;
  }
  std::size_t opens() const {
    return GetParam().secure ? factory.tlsSoftphones().size() : factory.plainSoftphones().size();
  }
  // Counts the core's close calls for the transport under test alone, as the hook's text names the
  // transport.
  std::size_t closes() const { return factory.count(GetParam().closedCall); }
};

// A softphone that closes without logging out is logged out as soon as the core hears of
// the close: within half a second of the client's close handshake on TLS as on plain, not
// once a wait for the TLS close has run out.
TEST_P(Transport, ASoftphonesCloseReachesTheCoreAtOnce) {
  start();
  onTransport([&](auto secure) {
    auto client = loggedIn<decltype(secure)::value>(GetParam().port);
    // The clock starts after the login, so only the close is measured.
    const auto closing = std::chrono::steady_clock::now();
    client->close();
    // This wait only ensures that the close is heard at all; whether it came soon enough is
    // checked separately on the next line.
    ASSERT_TRUE(waitFor([&] { return closes() == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
    EXPECT_TRUE(client->waitState(std::remove_reference_t<decltype(*client)>::State::closed));
    // The listener answers the client's close with the normal code, so the handshake was completed
    // and not cut off.
    EXPECT_EQ(client->closeCode(), websocketpp::close::status::normal);
  });
}

// A stop with softphones connected to both sets of listeners closes them all and ends within a
// second, on TLS as on plain, not once a wait for each TLS close has run out.
TEST_P(Transport, AStopWithSoftphonesConnectedEndsWithinASecond) {
  start();
  onTransport([&](auto secure) {
    // One client on each set of listeners, so that the stop has to close connections on both.
    auto first = loggedIn<decltype(secure)::value>(GetParam().port);
    auto second = loggedIn<decltype(secure)::value>(GetParam().otherPort);
    // Finishes the work left over from the logins, which would otherwise count towards the stop's
    // time.
    executor.Drain();
    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager->StopServices());
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1));
    // The stop may leave close work queued on the executor; running it here makes the count below
    // final.
    executor.Drain();
    EXPECT_EQ(closes(), 2u);
    // The listener's stop has sent each its close; a client takes it on its own thread.
    using Client = std::remove_reference_t<decltype(*first)>;
    ASSERT_TRUE(first->waitState(Client::State::closed));
    ASSERT_TRUE(second->waitState(Client::State::closed));
    // The close reason is the same text that SendListenerClosingEvent sends as a message, so a
    // client learns of the stop from the close frame itself.
    EXPECT_EQ(first->closeReason(), kListenerClosed);
    EXPECT_EQ(second->closeReason(), kListenerClosed);
  });
}

// A peer that sends its close and then answers nothing, not even TLS's close, and keeps its
// end open is let go all the same: the core hears the close at once and the listener ends
// the TCP connection itself, both ways, so that such a peer holds neither the connection nor
// a stop: what the peer writes after the end is refused, not read.
TEST_P(Transport, APeerThatNeverAnswersTheCloseIsLetGoAtOnce) {
  start();
  ulvor::platform::localcert::testing::SilentWsPeer peer(GetParam().port, GetParam().secure);
  // The close must come from a connection the core already knows, or there would be no softphone
  // whose close could be reported.
  ASSERT_TRUE(waitFor([&] { return opens() == 1; }));
  const auto closing = std::chrono::steady_clock::now();
  peer.sendClose();
  // Waits for the listener to end its side. The peer keeps its own end open throughout, so the end
  // cannot be a reaction to the peer hanging up.
  ASSERT_TRUE(peer.waitForTheEnd(kWaitLimit));
  ASSERT_TRUE(waitFor([&] { return closes() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
  // Tells a full close from a half one: had the listener only stopped sending, the peer's write
  // would still be taken in.
  EXPECT_TRUE(peer.isResetOnItsNextWrite(kWaitLimit));
}

// Each transport brings two ports, one per set of listeners, and the exact hook text that closes()
// counts.
INSTANTIATE_TEST_SUITE_P(Transports, Transport,
                         ::testing::Values(TransportCase{"Plain", false, 41087, 41083, "WSConnectionClosed(plain)"},
                                           TransportCase{"Tls", true, 41088, 41084, "WSConnectionClosed(tls)"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
