#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "EquinoxBridge/CJsonHelper.h"
#include "EquinoxBridge/EquinoxFraming.h"
#include "FrameTestDoubles.h"

namespace {

using namespace talv_sdk::equinoxbridge;

// The request with its transaction id replaced by "T", and the id itself.
std::pair<std::string, std::string> withoutTransactionId(const std::string& request) {
  static const std::regex id(R"re("transactionId":"(-?[0-9]+)")re");
  std::smatch match;
  if (!std::regex_search(request, match, id)) return {request, ""};
  return {std::regex_replace(request, id, R"("transactionId":"T")"), match[1].str()};
}

TEST(EquinoxRequests, EachRequestHasItsExactText) {
  CJsonHelper helper;
  struct Row {
    std::function<std::string()> build;
    const char* text;
  };
  const Row rows[] = {
      {[&] { return helper.GetRegisterRequest(); },
       R"({"vnd.avaya.clientresources.RegisterRequest.v1":{"applicationId":"TALVCallControl","transactionId":"T"}})"},
      {[&] { return helper.GetAcceptRequest("17"); },
       R"({"vnd.avaya.clientresources.call.AcceptRequest.v1":{"callId":"17","transactionId":"T"}})"},
      {[&] { return helper.GetTerminateRequest("17"); },
       R"({"vnd.avaya.clientresources.call.TerminateRequest.v1":{"callId":"17","transactionId":"T"}})"},
      {[&] { return helper.GetHoldRequest("17", true); },
       R"({"vnd.avaya.clientresources.call.HoldRequest.v1":{"callId":"17","held":"true","transactionId":"T"}})"},
      {[&] { return helper.GetHoldRequest("17", false); },
       R"({"vnd.avaya.clientresources.call.HoldRequest.v1":{"callId":"17","held":"false","transactionId":"T"}})"},
      {[&] { return helper.GetMuteRequest("", true); },
       R"({"vnd.avaya.clientresources.call.MuteRequest.v1":{"callId":"","muted":"true","transactionId":"T"}})"},
      {[&] { return helper.GetMuteRequest("9", false); },
       R"({"vnd.avaya.clientresources.call.MuteRequest.v1":{"callId":"9","muted":"false","transactionId":"T"}})"},
      {[&] { return helper.GetCreateRequest("+4930123"); },
       R"({"vnd.avaya.clientresources.call.CreateRequest.v1":{"remotePartyNumber":"+4930123","transactionId":"T"}})"},
      {[&] { return helper.GetCreateRequest(""); },
       R"({"vnd.avaya.clientresources.call.CreateRequest.v1":{"remotePartyNumber":"","transactionId":"T"}})"},
      {[&] { return helper.GetIgnoreCallRequest("17"); },
       R"({"vnd.avaya.clientresources.call.IgnoreCall.v1":{"callId":"17","transactionId":"T"}})"},
      // Outside text stays a JSON string.
      {[&] { return helper.GetAcceptRequest("1\",\"x\":\"y"); },
       R"({"vnd.avaya.clientresources.call.AcceptRequest.v1":{"callId":"1\",\"x\":\"y","transactionId":"T"}})"},
  };
  for (const auto& row : rows) {
    const auto [text, id] = withoutTransactionId(row.build());
    EXPECT_EQ(text, row.text);
    ASSERT_FALSE(id.empty()) << row.text;
    const long long value = std::stoll(id);
    EXPECT_GE(value, INT32_MIN);
    EXPECT_LE(value, INT32_MAX);
    EXPECT_EQ(std::to_string(value), id);
  }
}

TEST(EquinoxRequests, TwoRequestsInARowNeverShareATransactionId) {
  CJsonHelper helper;
  std::string previous = withoutTransactionId(helper.GetRegisterRequest()).second;
  std::set<std::string> seen{previous};
  for (int i = 0; i < 200; ++i) {
    const std::string id = withoutTransactionId(helper.GetMuteRequest("1", i % 2 == 0)).second;
    EXPECT_NE(id, previous);
    previous = id;
    seen.insert(id);
  }
  EXPECT_GT(seen.size(), 150u);  // random, not a counter stuck on a few values
}

std::string callEvent(const std::string& fields) {
  return R"({"vnd.avaya.clientresources.call.UpdatedEvent.v1":{"vnd.avaya.clientresources.Call.v1":{)" + fields +
         "}}}";
}

struct ParseRow {
  std::string label;
  std::string text;
  bool understood;
  int type;
  int callId = -1;
  int callState = kCallIdle;
  bool muted = false;
  bool remote = false;
  std::string number = {};
  std::string display = {};
  bool secondParse = false;  // Poco failed and the text was parsed again
  std::string logged = {};   // a line the parse writes, when any
};

TEST(EquinoxMessages, ParseTable) {
  const std::string full = R"("callId":"42","callState":"established","remote":"false","muted":"true",)"
                           R"("remotePartyName":"Bob","remotePartyNumber":"+4930")";
  const std::string bom = "\xEF\xBB\xBF";
  const ParseRow rows[] = {
      {"registration", R"({"vnd.avaya.clientresources.RegisterResponse.v1":{}})", true, 1},
      {"disconnect", R"({"vnd.avaya.clientresources.DisconnectRequest.v1":{"reason":"x"}})", true, 2},
      {"error with display only", R"({"vnd.avaya.clientresources.Error.v1":{"displayMessage":"No line"}})", true, 3,
       -1, kCallIdle, false, false, "", "No line"},
      {"error with nothing", R"({"vnd.avaya.clientresources.Error.v1":{}})", false, 3},
      {"error with bad code", R"({"vnd.avaya.clientresources.Error.v1":{"errorCode":"E1"}})", false, 3, -1, kCallIdle,
       false, false, "", "", false, "Recieved exception : stoi"},
      {"full call event", callEvent(full), true, 4, 42, kCallEstablished, true, false, "+4930"},
      {"call id as a number", callEvent(R"("callId":42,"callState":"alerting")"), true, 4, 42, kCallAlerting},
      {"call id with letters after", callEvent(R"("callId":" 42abc")"), true, 4, 42},
      {"call id of letters", callEvent(R"("callId":"abc","callState":"alerting")"), false, 4, -1, kCallIdle, false,
       false, "", "", false, "Recieved exception : stoi"},
      {"call id out of range", callEvent(R"("callId":"99999999999")"), false, 4},
      {"remote alerting", callEvent(R"("callId":"1","callState":"remote alerting")"), true, 4, 1, kCallRemoteAlerting},
      {"remote_alerting", callEvent(R"("callId":"1","callState":"remote_alerting")"), false, 4, 1, kCallIdle, false,
       false, "", "", false, "Recieved exception : unknown call state: remote_alerting"},
      {"far end renegotiating", callEvent(R"("callId":"1","callState":"far_end_renegotiating")"), false, 4, 1},
      {"state in capitals", callEvent(R"("callId":"1","callState":"Held")"), false, 4, 1},
      {"muted TRUE", callEvent(R"("callId":"1","muted":"TRUE","remote":"TRUE")"), true, 4, 1},
      {"booleans", callEvent(R"("callId":"1","muted":true,"remote":true)"), true, 4, 1, kCallIdle, true, true},
      {"no call id", callEvent(R"("callState":"held","muted":"true")"), false, 4, -1, kCallHeld, true},
      {"no call object", R"({"vnd.avaya.clientresources.call.UpdatedEvent.v1":{"other":{}}})", false, 4},
      {"event not an object", R"({"vnd.avaya.clientresources.call.UpdatedEvent.v1":"x"})", false, 4, -1, kCallIdle,
       false, false, "", "", false, "Poco Message object is null"},
      {"both keys", R"({"vnd.avaya.clientresources.call.UpdatedEvent.v1":{"vnd.avaya.clientresources.Call.v1":)"
                    R"({"callId":"3"}},"vnd.avaya.clientresources.RegisterResponse.v1":{}})",
       true, 1},
      {"unknown type", R"({"vnd.avaya.clientresources.Other.v1":{}})", false, 0},
      {"array", R"([{"vnd.avaya.clientresources.RegisterResponse.v1":{}}])", false, 0, -1, kCallIdle, false, false,
       "", "", true},
      {"not JSON", "garbage", false, 0, -1, kCallIdle, false, false, "", "", true},
      {"null", "null", false, 0, -1, kCallIdle, false, false, "", "", true},
      // What only the second parser reads: a byte-order mark, a number too large for Poco,
      // a comment.
      {"marked call event", bom + callEvent(full), true, 4, 42, kCallEstablished, true, false, "+4930", "", true},
      {"marked registration", bom + R"({"vnd.avaya.clientresources.RegisterResponse.v1":{}})", true, 1, -1, kCallIdle,
       false, false, "", "", true},
      {"marked error", bom + R"({"vnd.avaya.clientresources.Error.v1":{"displayMessage":"x"}})", false, 3, -1,
       kCallIdle, false, false, "", "", true},
      {"large number, number id", callEvent(R"("callId":7,"muted":true,"x":123456789012345678901234)"), true, 4, 7,
       kCallIdle, true, false, "", "", true},
      {"marked, bad state", bom + callEvent(R"("callId":"5","callState":"gone")"), false, 4, 5, kCallIdle, false,
       false, "", "", true},
      {"marked, object id", bom + callEvent(R"("callId":{})"), false, 4, -1, kCallIdle, false, false, "", "", true},
      {"marked, no call id", bom + callEvent(R"("callState":"held")"), false, 4, -1, kCallHeld, false, false, "", "",
       true},
      {"commented registration", R"({"vnd.avaya.clientresources.RegisterResponse.v1":{} /* v1 */})", true, 1, -1,
       kCallIdle, false, false, "", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
    CJsonHelper helper;
    helper.SetLogger(logger);
    EquinoxMessage message;
    EXPECT_EQ(helper.GetEquinoxMessage(row.text, message), row.understood);
    EXPECT_EQ(message.messageType, row.type);
    EXPECT_EQ(message.callId, row.callId);
    EXPECT_EQ(message.callState, row.callState);
    EXPECT_EQ(message.muted, row.muted);
    EXPECT_EQ(message.remote, row.remote);
    EXPECT_EQ(message.remotePartyNumber, row.number);
    EXPECT_EQ(message.displayMessage, row.display);
    bool pocoFailed = false;
    for (const auto& line : logger->lines()) pocoFailed |= line.find("Parsing failed with exception : ") != std::string::npos;
    EXPECT_EQ(pocoFailed, row.secondParse);
    if (!row.logged.empty()) {
      EXPECT_TRUE(logger->has(row.logged)) << testing::PrintToString(logger->lines());
    }
  }
}

TEST(EquinoxMessages, TextNeitherParserReadsIsLoggedByBoth) {
  auto logger = std::make_shared<adapter_frame_test::RecordingLogHub>();
  CJsonHelper helper;
  helper.SetLogger(logger);
  EquinoxMessage message;
  message.callId = 5;
  EXPECT_FALSE(helper.GetEquinoxMessage("{\"a\":", message));
  EXPECT_EQ(message.callId, 5);
  const auto lines = logger->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("LOG_INFO:talv_sdk::equinoxbridge::CJsonHelper::GetEquinoxMessage:Parsing failed with exception : ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("LOG_INFO:talv_sdk::equinoxbridge::CJsonHelper::GetEquinoxMessage:Parsing failed with exception [json", 0), 0u);
}

TEST(EquinoxFraming, SplitTable) {
  using namespace std::string_literals;
  struct Row {
    std::string bytes;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {"one\0"s, {"one"}},
      {"one\0two\0"s, {"one", "two"}},
      {"one\0two"s, {"one"}},  // an unterminated tail is dropped
      {"tail only"s, {}},
      {"\0one\0"s, {}},  // a NUL first delivers nothing
      {"one\0\0two\0"s, {"one"}},
      {""s, {}},
      {"\0"s, {}},
      {"a\0b\0c\0"s, {"a", "b", "c"}},
  };
  for (const auto& row : rows) EXPECT_EQ(SplitPipeMessages(row.bytes), row.messages) << testing::PrintToString(row.bytes);
  EXPECT_EQ(FramePipeMessage("{}"), "{}\0"s);
}

}  // namespace
