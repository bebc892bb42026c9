/*
 * Sends requests through a tree of REST nodes and checks what comes out at both ends: the events
 * and JSON the message handler receives, and the HTTP answer the caller gets. Tree hangs the nodes
 * under one root and gives them all the same handler pointer, so a test creates the handler first
 * and lets it outlive the tree. A request goes through Tree::handle to the root, which picks a
 * child by path; the child picks an event by verb and parses the body. Tests then read the
 * handler's recorded messages and the response held inside the request. Three tables cover
 * routing, answers and bodies, and the last test pins the JSON library behaviour they rest on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "FakeHttp.h"
#include "RecordingMessageHandler.h"
#include "WebCallWatcher/CCallEvents.h"
#include "WebCallWatcher/RestAPINodes.h"

namespace {

using namespace talv_sdk::restadapter;
using weblistener_test::FakeRequest;
using weblistener_test::RecordingMessageHandler;

// A root with every API node under it, as a REST softphone's handler builds it.
struct Tree {
  // The root's own name, "abc", appears in no request path; matching starts at the children's
  // names. A null handler is accepted here and shows only when a request arrives, as an error
  // answer.
  explicit Tree(RestMessageHandler* handler) : root("abc") {
    root.AddChildAPI(std::make_shared<SFLoginLogOutAPI>(handler));
    root.AddChildAPI(events);
    root.AddChildAPI(std::make_shared<CallAPI>(handler));
    root.AddChildAPI(std::make_shared<ConferenceCallAPI>(handler));
    root.AddChildAPI(std::make_shared<ConferenceCallHoldAPI>(handler));
    root.AddChildAPI(std::make_shared<ConferenceCallResumeAPI>(handler));
    root.AddChildAPI(std::make_shared<HoldCallAPI>(handler));
    root.AddChildAPI(std::make_shared<ResumeCallAPI>(handler));
    root.AddChildAPI(std::make_shared<MuteAPI>(handler));
    root.AddChildAPI(std::make_shared<CallRejectedAPI>(handler));
    root.AddChildAPI(std::make_shared<CallFailedAPI>(handler));
    root.AddChildAPI(std::make_shared<RedialAPI>(handler));
    root.AddChildAPI(std::make_shared<MuteStatusAPI>(handler));
    root.AddChildAPI(std::make_shared<DeviceChangeAPI>(handler));
    root.AddChildAPI(std::make_shared<EnableDisableLoggingAPI>(handler));
    root.AddChildAPI(std::make_shared<CDNDStatusAPI>(handler));
    root.AddChildAPI(std::make_shared<DNDIncomingCallAcceptAPI>(handler));
    root.AddChildAPI(std::make_shared<SystemInformationAPI>(handler));
    root.AddChildAPI(std::make_shared<OffhookAPI>(handler));
    root.AddChildAPI(std::make_shared<SetPresenceAPI>(handler));
    root.AddChildAPI(std::make_shared<CPresentingAPI>(handler));
    root.AddChildAPI(std::make_shared<CIMNotificationAPI>(handler));
  }
  // The path is taken by value, so the call works on a copy of its own, and the query is always
  // empty.
  void handle(FakeRequest& request, std::string path) {
    std::string query;
    root.HandleRequest(path, query, request, request.fakeResponse());
  }
  CRestAPI root;
  // Declared after root but still initialised before the constructor body runs, which is why the
  // body can already add it as a child.
  std::shared_ptr<CCallEvents> events = std::make_shared<CCallEvents>();
};

// One request line and its outcome. An empty optional expects a miss: no message to the handler
// and no response sent.
struct RouteCase {
  const char* method;
  const char* path;
  std::optional<WCW::WCWEvents> reached;
};

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

// A hit must give exactly one message and a 200. A miss must leave the response unsent, not answer
// it with an error, so a caller can still tell that nothing took the request.
TEST_P(RouteTable, PathAndVerbReachTheirRequestNumberOrNothing) {
  RecordingMessageHandler handler;
  Tree tree(&handler);
  FakeRequest request(GetParam().method, R"({"CallID":1})");
  tree.handle(request, GetParam().path);
  const auto messages = handler.messages();
  if (GetParam().reached) {
    // Fatal on purpose: with an empty list the next line would index past its end.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].event, *GetParam().reached);
    EXPECT_EQ(request.fakeResponse().getStatus(), Poco::Net::HTTPResponse::HTTP_OK);
  } else {
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(request.fakeResponse().sent());
  }
}

// Verbs match by exact case, so "put" reaches nothing. Paths match in any case without a trailing
// slash ("MUTE"), but with one only in lower case: "mute/" and "logging/" are found, "Mute/" and
// "Logging/" are not. A leading slash, a further segment, a longer word or an empty path is a
// miss. Tests are named by index because gtest allows no slashes or empty text in a name.
INSTANTIATE_TEST_SUITE_P(
    Words, RouteTable,
    ::testing::Values(
        RouteCase{"POST", "login-logout", WCW::EV_SF_LOGIN}, RouteCase{"DELETE", "login-logout", WCW::EV_SF_LOGOUT},
        RouteCase{"PUT", "login-logout", std::nullopt}, RouteCase{"POST", "call", WCW::EV_CALL_CREATION},
        RouteCase{"PUT", "call", WCW::EV_CALL_UPDATION}, RouteCase{"DELETE", "call", WCW::EV_CALL_DELETE},
        RouteCase{"GET", "call", std::nullopt}, RouteCase{"PATCH", "call", std::nullopt},
        RouteCase{"put", "call", std::nullopt}, RouteCase{"POST", "confcall", WCW::EV_CONF_CALL_START},
        RouteCase{"DELETE", "confcall", WCW::EV_CONF_CALL_END}, RouteCase{"PUT", "confhold", WCW::EV_CONF_CALL_HOLD},
        RouteCase{"PUT", "confresume", WCW::EV_CONF_CALL_RESUME}, RouteCase{"PUT", "holdcall", WCW::EV_CALL_HOLD},
        RouteCase{"PUT", "resumecall", WCW::EV_CALL_RESUME}, RouteCase{"PUT", "mute", WCW::EV_MUTE},
        RouteCase{"PUT", "MUTE", WCW::EV_MUTE}, RouteCase{"PUT", "mute/", WCW::EV_MUTE},
        RouteCase{"PUT", "Mute/", std::nullopt}, RouteCase{"PUT", "mute/x", std::nullopt},
        RouteCase{"PUT", "/mute", std::nullopt}, RouteCase{"PUT", "mutex", std::nullopt},
        RouteCase{"PUT", "", std::nullopt}, RouteCase{"DELETE", "callrejected", WCW::EV_CALL_REJECTED},
        RouteCase{"PUT", "callfailed", WCW::EV_CALL_FAILED}, RouteCase{"PUT", "redial", WCW::EV_REDIAL},
        RouteCase{"PUT", "mutestatus", WCW::EV_SOFTPHONE_MUTE_STATUS},
        RouteCase{"PUT", "devicechange", WCW::EV_ACTIVE_DEVICE_CHANGED},
        RouteCase{"POST", "Logging", WCW::EV_ENABLE_LOGGING}, RouteCase{"DELETE", "logging", WCW::EV_DISABLE_LOGGING},
        RouteCase{"POST", "Logging/", std::nullopt}, RouteCase{"POST", "logging/", WCW::EV_ENABLE_LOGGING},
        RouteCase{"PUT", "dndstatus", WCW::EV_DND_STATUS}, RouteCase{"PUT", "DNDStatus", WCW::EV_DND_STATUS},
        RouteCase{"POST", "DNDIncomingCallAccepted", WCW::EV_DND_INCOMING_CALL_ACCEPT},
        RouteCase{"PUT", "SystemInformation", WCW::EV_SYSTEM_INFORMATION}, RouteCase{"PUT", "offhook", WCW::EV_OFFHOOK},
        RouteCase{"PUT", "SetPresence", WCW::EV_SET_PRESENCE}, RouteCase{"PUT", "presenting", WCW::EV_PRESENTING},
        RouteCase{"PUT", "IMNotification", WCW::EV_IM_NOTIFICATION}, RouteCase{"POST", "callevents", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Login and logout share a path and differ by verb alone. The request does carry a valid body, so
// a null JSON and zero consumed bytes show that the DELETE branch skips parsing altogether.
TEST(RouteTree, TheLogoutLeavesItsBodyUnreadAndHandsNoJson) {
  RecordingMessageHandler handler;
  Tree tree(&handler);
  FakeRequest request("DELETE", R"({"CallID":1})");
  tree.handle(request, "login-logout");
  ASSERT_EQ(handler.messages().size(), 1u);
  EXPECT_TRUE(handler.messages()[0].json.isNull());
  EXPECT_EQ(request.consumed(), 0);
}

// Adds the same child twice and removes it twice, then asks for it. The later lines check the
// number a node derives from its name.
TEST(RouteTree, ChildrenAreKeptOnceAndRemovedInOrder) {
  CRestAPI root("root");
  auto a = std::make_shared<CRestAPI>("a");
  auto b = std::make_shared<CRestAPI>("b");
  root.AddChildAPI(a);
  root.AddChildAPI(a);
  root.AddChildAPI(b);
  root.RemoveChildAPI(a);
  root.RemoveChildAPI(a);
  // Only b is left, so "a" reaches nothing and nothing throws.
  FakeRequest request("GET");
  std::string path = "a", query;
  root.HandleRequest(path, query, request, request.fakeResponse());
  EXPECT_FALSE(request.fakeResponse().sent());
  // The value is the plain sum of the name's characters: 114 + 111 + 111 + 116 = 452 for "root".
  // Different names can share a sum, so it cannot identify a node by itself.
  EXPECT_EQ(root.GetRestAPIValue(), 'r' + 'o' + 'o' + 't');
  EXPECT_EQ(CRestAPI("DNDStatus").GetRestAPIL(), "dndstatus");
  // The sum is taken over the lower-case form, so spellings that differ only in case agree.
  EXPECT_EQ(CRestAPI("DNDStatus").GetRestAPIValue(), CRestAPI("dndstatus").GetRestAPIValue());
  EXPECT_EQ(CRestAPI("").GetRestAPIValue(), 0);
  // Bytes above 0x7f count as negative: 0xc3 is -61 and 0xa9 is -87, which makes -148. Summing
  // them as unsigned would give 364 and fail here.
  EXPECT_EQ(CRestAPI("\xc3\xa9").GetRestAPIValue(), static_cast<signed char>(0xc3) + static_cast<signed char>(0xa9));
}

// The first two fields are what the handler is told to answer, the last two what the HTTP client
// must then see. The text is also the expected reason phrase.
struct AnswerCase {
  WCW::WCWErrorCodes code;
  const char* text;
  Poco::Net::HTTPResponse::HTTPStatus status;
  const char* body;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

// The handler's text becomes the reason phrase word for word, on success too, while a body is
// written for failures alone. The content length must equal the body's byte count, which is 0 on
// success.
TEST_P(AnswerTable, CodeAndTextBecomeStatusReasonAndBody) {
  RecordingMessageHandler handler;
  // Has to precede the request, because the node turns the handler's result into the response
  // during that same call.
  handler.answer(GetParam().code, GetParam().text);
  Tree tree(&handler);
  FakeRequest request("PUT", R"({"Mute":"true"})");
  tree.handle(request, "mute");
  const auto& response = request.fakeResponse();
  EXPECT_EQ(response.sends(), 1);
  EXPECT_EQ(response.getStatus(), GetParam().status);
  EXPECT_EQ(response.getReason(), GetParam().text);
  EXPECT_EQ(response.body(), GetParam().body);
  EXPECT_EQ(response.getContentLength64(), static_cast<Poco::Int64>(std::string(GetParam().body).size()));
  // A successful answer has no body, so its content type is left unchecked.
  if (GetParam().status != Poco::Net::HTTPResponse::HTTP_OK) {
    EXPECT_EQ(response.getContentType(), "application/json");
  }
}

// "done anyway" shows that text given with a success reaches the reason phrase but no body. Both
// failures become a 400, and the code itself travels only as ErrorID, such as 5 for
// WCW_NOT_LOGGED_IN. An empty text still yields an ErrorString key.
INSTANTIATE_TEST_SUITE_P(
    Codes, AnswerTable,
    ::testing::Values(
        AnswerCase{WCW::WCW_SUCCESS, "", Poco::Net::HTTPResponse::HTTP_OK, ""},
        AnswerCase{WCW::WCW_SUCCESS, "done anyway", Poco::Net::HTTPResponse::HTTP_OK, ""},
        AnswerCase{WCW::WCW_NOT_LOGGED_IN, "Softphone is not logged In", Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
                   R"({"ErrorID":5,"ErrorString":"Softphone is not logged In"})"},
        AnswerCase{WCW::WCW_SYSINFO_UNAVAILABLE, "", Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
                   R"({"ErrorID":16,"ErrorString":""})"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// With no handler to ask, the node produces the answer itself, in the same shape as a handler's
// failure.
TEST(RouteTree, ANodeWithoutHandlerAnswersTwelve) {
  Tree tree(nullptr);
  FakeRequest request("POST", R"({"CallID":1})");
  tree.handle(request, "call");
  const auto& response = request.fakeResponse();
  EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
  EXPECT_EQ(response.getReason(), "Call handler is not set.");
  EXPECT_EQ(response.body(), R"({"ErrorID":12,"ErrorString":"Call handler is not set."})");
}

// What the handler receives for a body, written compactly by the first parser's writer
// ("null" for no JSON at all).
std::string handedJson(const std::string& body, bool withLength = true, const char* method = "POST") {
  RecordingMessageHandler handler;
  Tree tree(&handler);
  FakeRequest request(method, body, withLength);
  tree.handle(request, "call");
  const auto messages = handler.messages();
  // Kept apart from "null": this means the handler was not called exactly once, while "null" means
  // it was called without JSON.
  if (messages.size() != 1) return "no message";
  if (messages[0].json.isNull()) return "null";
  std::ostringstream out;
  // Without an indent argument the object is written on one line, its keys in alphabetical order,
  // so the expected strings can be compared byte by byte.
  messages[0].json->stringify(out);
  return out.str();
}

// The body is a std::string, not a C string, so that one case can hold a zero byte. With
// withLength false the request declares no content length.
struct BodyCase {
  const char* name;
  std::string body;
  bool withLength;
  const char* handed;
};

class BodyTable : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyTable, TheHandlerGetsWhatTheParsersMadeOfTheBody) {
  EXPECT_EQ(handedJson(GetParam().body, GetParam().withLength), GetParam().handed);
}

// A body without a declared length is treated like an empty one. Valid JSON that is no object
// becomes an empty object, but unparsable text gives no JSON at all. In the commented bodies "12"
// becomes 12, true becomes "true", false becomes 0 for HSSTATUS, and SPBrandName is dropped
// although a plain body keeps it. "incoming" is dropped where "Outgoing" stays, and a nested
// SPName turns into its compact text. The zero-byte case passes length 20 (12 + 1 + 7), as a
// pointer alone would stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTable,
    ::testing::Values(
        BodyCase{"Object", R"({"CallID":7,"SPBrandName":"x"})", true, R"({"CallID":7,"SPBrandName":"x"})"},
        BodyCase{"NoContentLength", R"({"CallID":7})", false, "null"},
        BodyCase{"Empty", "", true, "null"},
        BodyCase{"Garbage", "{not json", true, "null"},
        BodyCase{"ArrayBecomesEmptyObject", "[1,2]", true, "{}"},
        BodyCase{"NumberBecomesEmptyObject", "42", true, "{}"},
        // Only the second parser takes comments: the body keeps the listed keys, converted.
        BodyCase{"CommentsKeepListedKeys",
                 R"({"CallID":"12" /* id */, "Event":true, "SPBrandName":"x", "HSSTATUS":false, "Mute":1})", true,
                 R"({"CallID":12,"Event":"true","HSSTATUS":0,"Mute":"1"})"},
        BodyCase{"CommentsDirectionOnlyExact",
                 "// note\n{\"CallDirection\":\"incoming\",\"SPName\":{\"a\":[1, 2]}}", true,
                 R"({"SPName":"{\"a\":[1,2]}"})"},
        BodyCase{"CommentsDirectionKept", "{\"CallDirection\":\"Outgoing\"} // x", true,
                 R"({"CallDirection":"Outgoing"})"},
        // A CallID that is no number ends the copy: keys listed after it are lost.
        BodyCase{"CommentsCopyStopsAtBadInteger", R"({"Event":"a","CallID":"1x","Mute":"m"} /**/)", true,
                 R"({"Event":"a"})"},
        BodyCase{"CommentsNegativeDigits", R"({"ConfID":"-3"} /**/)", true, R"({"ConfID":-3})"},
        BodyCase{"TextUpToFirstZeroByte", std::string("{\"CallID\":5}\0garbage", 20), true, R"({"CallID":5})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The padding alone fills the cap and the JSON around it adds 21 bytes. The event is still
// delivered, only without JSON, and zero consumed bytes show the size was judged before reading
// began.
TEST(RouteTree, ABodyAboveTheCapIsNotReadAndCarriesNoJson) {
  RecordingMessageHandler handler;
  Tree tree(&handler);
  std::string big = R"({"CallID":1,"Pad":")" + std::string(CRestAPI::kMaxBodyBytes, 'x') + "\"}";
  FakeRequest request("POST", big);
  tree.handle(request, "call");
  ASSERT_EQ(handler.messages().size(), 1u);
  EXPECT_TRUE(handler.messages()[0].json.isNull());
  EXPECT_EQ(request.consumed(), 0);

  std::string atCap = R"({"CallID":1,"Pad":")";
  // The filler's length is computed before the append, so atCap.size() is still that of the
  // prefix, 19. The 2 leaves room for the closing quote and brace.
  atCap += std::string(static_cast<std::size_t>(CRestAPI::kMaxBodyBytes) - atCap.size() - 2, 'x') + "\"}";
  // Guards the arithmetic above: a body one byte off would no longer test that the cap itself is
  // still accepted.
  ASSERT_EQ(atCap.size(), static_cast<std::size_t>(CRestAPI::kMaxBodyBytes));
  EXPECT_NE(handedJson(atCap), "null");
}

// What the first parser's library (the Debian 1.11 build) writes and refuses; the
// answers' bytes depend on it.
TEST(JsonLibrary, WriterEscapesSlashAndNonAsciiAndParserRefusesComments) {
  Poco::JSON::Object object;
  object.set("a", std::string("x/y \xc3\xa9"));
  std::ostringstream out;
  object.stringify(out);
  // Neither the slash nor the UTF-8 bytes are escaped.
  EXPECT_EQ(out.str(), "{\"a\":\"x/y \xc3\xa9\"}");
  // This refusal is what sends a commented body on to the second parser; if the library took
  // comments, the commented cases in BodyTable would keep all their keys unconverted.
  Poco::JSON::Parser parser;
  EXPECT_ANY_THROW(parser.parse(R"({"a":1 /* c */})"));
}

}  // namespace
