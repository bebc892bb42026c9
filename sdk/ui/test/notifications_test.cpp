/*
 * Checks what connected clients receive when events are pushed through INativeUI, and how clients
 * leave the bridge. Tests connect clients to a running server, push, and compare the JSON that
 * arrives; message 0 is the greeting sent on connection, so the first push is usually message 1.
 * The closing tests follow a connection from its end through the close event to the handler's
 * removal of the client, and see that work through log lines. It happens asynchronously, so they
 * poll with eventually(), and drain the executor before they claim that something did not happen.
 */
#include <Poco/JSON/Parser.h>

#include <regex>

#include "UiTestSupport.h"
#include "platform/localcert/silent_ws_peer.h"

namespace uibridge_test {
namespace {

using talv_sdk::loghub::LOG_INFO;

// One row of the table: push makes a single INativeUI call, and expected is the whole notification
// without its time stamp. The name becomes the test's suffix, so it must be unique and hold only
// letters, digits and underscores.
struct NotificationCase {
  const char* name;
  std::function<void(INativeUI&)> push;
  std::string expected;
};

class NotificationsTest : public UiBridgeTest, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationsTest, ReachEveryClient) {
  const auto& c = GetParam();
  auto first = connect();
  // The second client shows that a push goes to all who are connected, not just to one of them.
  auto second = connect();
  c.push(*nativeUI);
  EXPECT_EQ(withoutTimestamp(first->message(1)), c.expected);
  EXPECT_EQ(withoutTimestamp(second->message(1)), c.expected);
}

// The third member becomes DualSoftphoneSupport, written "YES" in this notification. The headset
// list response in protocol_test.cpp writes "Yes" for the same value, so the two texts cannot
// share one constant.
const talv_sdk::HeadsetInfo kHeadset{"Vexa 40", "USB-VID_1", true};

// Expected texts have their keys sorted at each level: settings given as b, a come out as a, b.
// The icon state 7 comes out as HSIconStateNone instead of failing. A presence name is looked up
// as a whole: "Be right back" gives SOFTPHONE_AWAY, while "available" and "Do Not Disturb" both
// give Available. Empty call details are sent as empty strings, with no key left out.
INSTANTIATE_TEST_SUITE_P(
    UiBridge, NotificationsTest,
    ::testing::Values(
        NotificationCase{"IconState", [](INativeUI& n) { n.HSIconStateChanged(UiSupport::HSInUse); },
                         notification(R"({"EventType":"MSG_CC_State_Changed","IconState":"HSInUse"})")},
        NotificationCase{"UnknownIconState",
                         [](INativeUI& n) { n.HSIconStateChanged(static_cast<UiSupport::HSIconState>(7)); },
                         notification(R"({"EventType":"MSG_CC_State_Changed","IconState":"HSIconStateNone"})")},
        NotificationCase{"CCSettings", [](INativeUI& n) { n.CCSettingsChanged(R"({"b":[1,2],"a":"x"})"); },
                         notification(R"({"EventType":"MSG_CC_SETTINGS_CHANGED","SettingsChanged":{"a":"x","b":[1,2]}})")},
        NotificationCase{"BusylightSettings", [](INativeUI& n) { n.QuelbSettingsChanged(R"({"Color":"red"})"); },
                         notification(R"({"EventType":"MSG_CC_SETTINGS_CHANGED","SetQuelbSettings":{"Color":"red"}})")},
        NotificationCase{"HeadsetGone", [](INativeUI& n) { n.HeadsetConnChanged(false, kHeadset); },
                         notification(R"({"EventType":"MSG_CC_HS_Connection_Change","HSConnected":"NO",)"
                                      R"("HSDetails":{"DeviceInstance":"USB-VID_1","DualSoftphoneSupport":"YES","HSName":"Vexa 40"}})")},
        NotificationCase{"Terminated", [](INativeUI& n) { n.CallControlTerminated(); },
                         notification(R"({"EventType":"MSG_CC_APP_Terminated"})")},
        NotificationCase{"DefaultSoftphone", [](INativeUI& n) { n.DefaultSoftphoneChanged("Zoom"); },
                         notification(R"({"EventType":"MSG_CC_Default_SP_Changed","SPName":"Zoom"})")},
        NotificationCase{"PresenceInTable", [](INativeUI& n) { n.SendSPPresenceStateToUI("d1", "Be right back"); },
                         notification(R"({"DeviceInstanceID":"d1","EventType":"MSG_CC_SFStatus_Changed","SFStatus":"SOFTPHONE_AWAY"})")},
        NotificationCase{"PresenceOtherCase", [](INativeUI& n) { n.SendSPPresenceStateToUI("d1", "available"); },
                         notification(R"({"DeviceInstanceID":"d1","EventType":"MSG_CC_SFStatus_Changed","SFStatus":"Available"})")},
        NotificationCase{"PresenceWithBlanks", [](INativeUI& n) { n.SendSPPresenceStateToUI("d1", "Do Not Disturb"); },
                         notification(R"({"DeviceInstanceID":"d1","EventType":"MSG_CC_SFStatus_Changed","SFStatus":"Available"})")},
        NotificationCase{"NewMessage", [](INativeUI& n) { n.SendSFNewMessageDetailsToUI("d2"); },
                         notification(R"({"DeviceInstanceID":"d2","EventType":"MSG_CC_SF_NEW_MESSAGE"})")},
        NotificationCase{"EmptyCallDetails", [](INativeUI& n) { n.SendCallDetailsToUI("", "", "", "", "", ""); },
                         notification(R"({"CallDetails":{"CallDirection":"","DeviceInstanceID":"","DeviceName":"",)"
                                      R"("EndTime":"","SPName":"","StartTime":""},"EventType":"MSG_CC_CALL_DETAILS"})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiBridgeTest, TheSoftphoneListIsSentIndented) {
  auto client = connect();
  nativeUI->SoftphoneConnChanged({UiSupport::UISoftphonepDetails("Zoom", "x", "6.0", "Zoom Inc")});
  // An empty list is sent as well, not skipped, so clients can drop the last softphone they show.
  nativeUI->SoftphoneConnChanged({});
  const std::string withOne = client->message(1);
  const std::string empty = client->message(2);
  EXPECT_NE(withOne.find('\n'), std::string::npos);
  // Parsed here, so these checks hold for any indentation;
  // TheSoftphoneListIsWrittenAsPocoIndentsIt pins the exact text.
  Poco::JSON::Parser parser;
  const auto one = parser.parse(withOne).extract<Poco::JSON::Object::Ptr>()->getObject("data");
  EXPECT_EQ(one->getValue<std::string>("EventType"), "MSG_CC_SF_List_Changed");
  ASSERT_EQ(one->getArray("ConnSP")->size(), 1u);
  EXPECT_EQ(one->getArray("ConnSP")->getObject(0)->getValue<std::string>("SPVendor"), "Zoom Inc");
  EXPECT_FALSE(one->getArray("ConnSP")->getObject(0)->has("x"));
  Poco::JSON::Parser again;
  EXPECT_EQ(again.parse(empty).extract<Poco::JSON::Object::Ptr>()->getObject("data")->getArray("ConnSP")->size(), 0u);
}

TEST_F(UiBridgeTest, SettingsThatAreNoObjectThrowAndSendNothing) {
  auto client = connect();
  // "[1,2]" is valid JSON but no object, "{broken" is not JSON, and the empty text holds no value
  // at all. In each case the exception reaches the caller of the push.
  EXPECT_ANY_THROW(nativeUI->CCSettingsChanged("[1,2]"));
  EXPECT_ANY_THROW(nativeUI->CCSettingsChanged("{broken"));
  EXPECT_ANY_THROW(nativeUI->QuelbSettingsChanged(""));
  // These two calls change the texts that NativeUI keeps and send nothing. Had either been sent,
  // it would arrive as message 1 in place of the termination notice.
  nativeUI->SendApplicationStateToUI(1);
  nativeUI->SendConnectedHSListToUI({{"Orin", "BT-2", false}});
  nativeUI->CallControlTerminated();
  EXPECT_EQ(withoutTimestamp(client->message(1)), notification(R"({"EventType":"MSG_CC_APP_Terminated"})"));
  // The greeting and the termination notice make 2, so none of the five calls before it reached
  // the client.
  EXPECT_EQ(client->messageCount(), 2u);
  const auto& kept = dynamic_cast<NativeUI&>(*nativeUI);
  EXPECT_EQ(kept.ApplicationStateText(), "APP_STATE_IN_CALL");
  // The blank after the colon belongs to Poco's indented writing; compact JSON has none there.
  EXPECT_NE(kept.ConnectedHeadsetsText().find("\"HSName\": \"Orin\""), std::string::npos) << kept.ConnectedHeadsetsText();
}

TEST_F(UiBridgeTest, TheAgentGetsNoNotificationsAndItsNameIsLoggedAsGiven) {
  auto agent = connect();
  auto ui1 = connect();
  auto quiet = connect();
  // Used as a format string, this name would be altered or would fail at %s, %n or {}. The log
  // must show it unchanged.
  const std::string agentName = "Ulvorlink Agent %s%n{}";
  EXPECT_EQ(withoutTimestamp(agent->request(request("agentRegisterMsg", R"({"agentName":"Ulvorlink Agent %s%n{}"})"))),
            response("agentRegisterMsg", R"({"status":"registered"})"));
  // Registering without a name changes nothing.
  EXPECT_EQ(withoutTimestamp(quiet->request(request("agentRegisterMsg"))),
            response("agentRegisterMsg", R"({"status":"registered"})"));
  nativeUI->DefaultSoftphoneChanged("Teams");
  const std::string expected = notification(R"({"EventType":"MSG_CC_Default_SP_Changed","SPName":"Teams"})");
  EXPECT_EQ(withoutTimestamp(ui1->message(1)), expected);
  // The registration response was message 1 for this client, so the notification is message 2.
  // Without a name it is still treated as a UI and is notified.
  EXPECT_EQ(withoutTimestamp(quiet->message(2)), expected);
  EXPECT_EQ(log->count("SDK Agent so no need to send notification: " + agentName), 1u);
  // The agent still gets answers, and nothing else came before this one.
  EXPECT_EQ(withoutTimestamp(agent->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  // Greeting, registration response and heartbeat response make 3; a notification sent to the
  // agent would make it 4.
  EXPECT_EQ(agent->messageCount(), 3u);
}

// Gives the number in a client name, or -1 when the whole text does not have that form: "UL Client
// 7" gives 7, "UL Client 7x" gives -1, because regex_match must cover all of it. std::stoi throws
// for a number that does not fit an int.
int clientNumber(const std::string& name) {
  static const std::regex pattern("UL Client ([0-9]+)");
  std::smatch match;
  return std::regex_match(name, match, pattern) ? std::stoi(match[1]) : -1;
}

// Lists client numbers in the order their handlers were constructed. Of the line "UL ClientUL
// Client 7" the first nine characters are cut off, and clientNumber turns the rest into 7. Tests
// take position 0 as the first connect(), which holds because they connect their clients one after
// another.
std::vector<int> clientNumbers(const RecordingLogHub& log) {
  std::vector<int> numbers;
  for (const auto& line : log.lines())
    if (line.function == "talv_sdk::uibridge::CULClientHandler::CULClientHandler" && line.text.rfind("UL Client", 0) == 0)
      numbers.push_back(clientNumber(line.text.substr(std::string("UL Client").size())));
  return numbers;
}

TEST_F(UiBridgeTest, ClosingOneClientRemovesExactlyThatClient) {
  auto first = connect();
  auto second = connect();
  auto third = connect();
  const auto numbers = clientNumbers(*log);
  ASSERT_EQ(numbers.size(), 3u);
  // The first number is only required to be positive, so the test depends on no particular start
  // value. What counts is that the next two follow on from it.
  EXPECT_GT(numbers[0], 0);
  EXPECT_EQ(numbers[1], numbers[0] + 1);
  EXPECT_EQ(numbers[2], numbers[0] + 2);
  // The client goes without a closing handshake, as a UI that is ended does.
  second.reset();
  const std::string closed = "UL Client closed= UL Client " + std::to_string(numbers[1]);
  ASSERT_TRUE(eventually([&] { return log->count(closed) == 1; }));
  // The removal has to be over before the next push, or the push could still meet the closed
  // client in the list.
  EXPECT_TRUE(eventually([&] { return log->count("UL Client - OnClose end") >= 1; }));
  nativeUI->CallControlTerminated();
  EXPECT_EQ(withoutTimestamp(first->message(1)), notification(R"({"EventType":"MSG_CC_APP_Terminated"})"));
  EXPECT_EQ(withoutTimestamp(third->message(1)), notification(R"({"EventType":"MSG_CC_APP_Terminated"})"));
  // Drained before the zero counts below; otherwise a wrong removal that was still queued would go
  // unnoticed.
  executor.Drain();
  EXPECT_EQ(log->count("UL Client closed= UL Client " + std::to_string(numbers[0])), 0u);
  EXPECT_EQ(log->count("UL Client closed= UL Client " + std::to_string(numbers[2])), 0u);
}

// A client that closes is removed as soon as its close handshake ends: within half a second
// of its close, not once a wait for TLS's close has run out.
TEST_F(UiBridgeTest, AClientsCloseRemovesItAtOnce) {
  auto client = connect();
  const auto numbers = clientNumbers(*log);
  ASSERT_EQ(numbers.size(), 1u);
  // Taken before close(), so the close handshake is part of the measured time. A steady clock is
  // not moved by changes to the system time.
  const auto closing = std::chrono::steady_clock::now();
  client->close();
  ASSERT_TRUE(eventually([&] { return log->count("UL Client closed= UL Client " + std::to_string(numbers[0])) == 1; }));
  // The span ends when the server has logged the removal; the client's own closed state is waited
  // for afterwards and is not part of the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
  EXPECT_TRUE(client->waitState(TestClient::State::closed));
  EXPECT_EQ(client->closeCode(), websocketpp::close::status::normal);
}

// A client that sends its close and then answers nothing, not even TLS's close, and keeps
// its end open is let go all the same: it is removed at once and the server ends the TCP
// connection itself, both ways, so that such a client does not hold its connection: what
// the client writes after the end is refused, not read.
TEST_F(UiBridgeTest, AClientThatNeverAnswersTheCloseIsLetGoAtOnce) {
  ulvor::platform::localcert::testing::SilentWsPeer peer(port, true);
  // The handler's constructor line shows that the server knows this peer, so the close is sent on
  // an established connection.
  ASSERT_TRUE(eventually([&] { return clientNumbers(*log).size() == 1; }));
  const auto closing = std::chrono::steady_clock::now();
  peer.sendClose();
  // The peer must see the connection end, and the log must show the removal, before the one limit
  // that runs from sendClose().
  ASSERT_TRUE(peer.waitForTheEnd(kWaitLimit));
  const std::string closed = "UL Client closed= UL Client " + std::to_string(clientNumbers(*log)[0]);
  ASSERT_TRUE(eventually([&] { return log->count(closed) == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(500));
  // A reset shows that the server gave up reading too. Had it only shut down its sending side, TCP
  // would still accept the peer's data.
  EXPECT_TRUE(peer.isResetOnItsNextWrite(kWaitLimit));
}

TEST_F(UiBridgeTest, OneCloseSweepAlsoRemovesAConnectionWhoseCloseEventNeverCame) {
  const auto handler = std::dynamic_pointer_cast<CUIConnectionHandler>(factory->GetUIConnectionHandlerInstance());
  ASSERT_TRUE(handler);
  // The first close event is lost on its way to the handler.
  auto closeEvents = std::make_shared<std::atomic<int>>(0);
  // The first event finds the counter at 0 and is dropped; the second finds 1 and is passed to
  // OnClose. The callback shares ownership of the counter, but holds the handler as a plain
  // pointer. It is set before the clients connect, so the event lost is that of the first one to
  // close.
  factory->GetWebSocketInstance()->SetCloseHandler([closeEvents, raw = handler.get()](ConnectionHandle hdl) {
    if ((*closeEvents)++ > 0) raw->OnClose(hdl);
  });
  auto first = connect();
  auto second = connect();
  auto third = connect();
  const auto numbers = clientNumbers(*log);
  ASSERT_EQ(numbers.size(), 3u);
  first.reset();
  ASSERT_TRUE(eventually([&] { return closeEvents->load() == 1; }));
  executor.Drain();
  // With its event lost, the first client is gone but nothing has removed it from the handler's
  // list.
  EXPECT_EQ(log->count("UL Client - OnClose end"), 0u);
  second.reset();
  // This line marks the end of the sweep, so the removals can be counted below without further
  // waiting.
  ASSERT_TRUE(eventually([&] { return log->count("UL Client - OnClose end") == 1; }));
  EXPECT_EQ(log->count("UL Client closed= UL Client " + std::to_string(numbers[0])), 1u);
  EXPECT_EQ(log->count("UL Client closed= UL Client " + std::to_string(numbers[1])), 1u);
  EXPECT_EQ(log->count("UL Client closed= UL Client " + std::to_string(numbers[2])), 0u);
  // A push after the sweep shows that the remaining client is still listed and that the two closed
  // ones are not visited.
  nativeUI->HSIconStateChanged(UiSupport::HSIdle);
  EXPECT_EQ(withoutTimestamp(third->message(1)), notification(R"({"EventType":"MSG_CC_State_Changed","IconState":"HSIdle"})"));
  // Only the one client left was looked at.
  EXPECT_EQ(log->count("SDK Agent so no need to send notification: UL Client " + std::to_string(numbers[0])), 0u);
  EXPECT_EQ(log->count("SDK Agent so no need to send notification: UL Client " + std::to_string(numbers[1])), 0u);
}

// The time stamp's digits replaced by T, the rest byte for byte.
std::string withStampT(const std::string& text) {
  // The pattern asks for a blank after the colon, so it fits indented text only; compact JSON
  // would pass through unchanged.
  static const std::regex stamp("(\"timestamp\": \")[0-9]+\"");
  // $1 puts back the key and the opening quote, then T and the closing quote follow: "timestamp":
  // "123" becomes "timestamp": "T".
  return std::regex_replace(text, stamp, "$1T\"");
}

// Pins the layout byte for byte: two blanks for each level, sorted keys and no line break at the
// end. Another indent or JSON writer would fail here even if the parsed content stayed the same.
TEST_F(UiBridgeTest, TheSoftphoneListIsWrittenAsPocoIndentsIt) {
  auto client = connect();
  nativeUI->SoftphoneConnChanged({UiSupport::UISoftphonepDetails("Zoom", "x", "6.0", "Zoom Inc")});
  nativeUI->SoftphoneConnChanged({});
  EXPECT_EQ(withStampT(client->message(1)),
            "{\n"
            "  \"cmd\": \"SDKEvent\",\n"
            "  \"data\": {\n"
            "    \"ConnSP\": [\n"
            "      {\n"
            "        \"SPName\": \"Zoom\",\n"
            "        \"SPVendor\": \"Zoom Inc\",\n"
            "        \"SPVersion\": \"6.0\"\n"
            "      }\n"
            "    ],\n"
            "    \"EventType\": \"MSG_CC_SF_List_Changed\"\n"
            "  },\n"
            "  \"timestamp\": \"T\",\n"
            "  \"type\": \"notification\",\n"
            "  \"version\": \"2.0\"\n"
            "}");
  // Poco writes an empty array with a blank line between its brackets, and the expected text keeps
  // that line.
  EXPECT_EQ(withStampT(client->message(2)),
            "{\n"
            "  \"cmd\": \"SDKEvent\",\n"
            "  \"data\": {\n"
            "    \"ConnSP\": [\n"
            "\n"
            "    ],\n"
            "    \"EventType\": \"MSG_CC_SF_List_Changed\"\n"
            "  },\n"
            "  \"timestamp\": \"T\",\n"
            "  \"type\": \"notification\",\n"
            "  \"version\": \"2.0\"\n"
            "}");
}

TEST_F(UiBridgeTest, StoppingTheListenerClosesClientsAfterWhatWasSentToThem) {
  auto first = connect();
  auto second = connect();
  nativeUI->CallControlTerminated();
  // Stopped straight after the push, when the notification may still be on its way. The clients
  // must get it before the close, not lose it.
  nativeUI->StopUIListener();
  for (auto* client : {first.get(), second.get()}) {
    EXPECT_EQ(withoutTimestamp(client->message(1)), notification(R"({"EventType":"MSG_CC_APP_Terminated"})"));
    ASSERT_TRUE(client->waitState(TestClient::State::closed));
    // The code going_away tells a client that the server is ending, whereas a close between equals
    // carries normal.
    EXPECT_EQ(client->closeCode(), websocketpp::close::status::going_away);
  }
  // Nothing listens any more.
  TestClient late(port);
  EXPECT_TRUE(late.waitState(TestClient::State::failed));
}

TEST_F(UiBridgeTest, WithNoClientsNotificationsGoNowhere) {
  nativeUI->HSIconStateChanged(UiSupport::HSIdle);
  EXPECT_EQ(log->count("SendULNotifications: UL Client list is empty"), 1u);
  // The notification is still built and logged when nobody is there to get it. Only its beginning
  // is given, since a time stamp follows further on.
  EXPECT_EQ(log->count(LOG_INFO, "{\"cmd\":\"SDKEvent\",\"data\":{\"EventType\":\"MSG_CC_State_Changed\""), 1u);
}

}  // namespace
}  // namespace uibridge_test

namespace uibridge_test {
namespace {

TEST_F(UiBridgeTest, AFailEventTellsALiveConnectionOnly) {
  const auto handler = std::dynamic_pointer_cast<CUIConnectionHandler>(factory->GetUIConnectionHandlerInstance());
  ASSERT_TRUE(handler);
  std::mutex mutex;
  std::vector<ConnectionHandle> opened;
  // Keeps each connection's handle before passing it on to OnOpen, because the test raises the
  // fail events by hand and needs the handles for that. The lock guards the vector, which the
  // callback fills and the test reads.
  factory->GetWebSocketInstance()->SetOpenHandler([&, raw = handler.get()](ConnectionHandle hdl) {
    {
      std::lock_guard lock(mutex);
      opened.push_back(hdl);
    }
    raw->OnOpen(hdl);
  });
  auto alive = connect();
  auto gone = connect();
  std::vector<ConnectionHandle> handles;
  {
    // Copied under the lock, so that the rest of the test can use the handles without it. The
    // clients connected in turn: handles[0] is alive and handles[1] is gone.
    std::lock_guard lock(mutex);
    handles = opened;
  }
  ASSERT_EQ(handles.size(), 2u);
  gone.reset();
  // OnFail depends on whether the server still knows the handle, so the test waits until it has
  // been dropped.
  ASSERT_TRUE(eventually([&] { return !factory->GetWebSocketInstance()->DoesConnectionHandleExist(handles[1]); }));
  // The dead handle comes first. If its event were sent to everyone, alive would hold one message
  // too many.
  handler->OnFail(handles[1]);
  handler->OnFail(handles[0]);
  EXPECT_EQ(withoutTimestamp(alive->message(1)), notification(R"({"EventType":"MSG_CC_WS_Connected","ReturnCode":1})"));
  executor.Drain();
  // The greeting and one notice make 2, although both fail events were logged.
  EXPECT_EQ(alive->messageCount(), 2u);
  EXPECT_EQ(log->count("Recieved failed event"), 2u);
}

}  // namespace
}  // namespace uibridge_test
