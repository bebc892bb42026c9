#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include "BroadSoftBridge/BroadSoftProtocol.h"
#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftBridge/CBroadSoftMessage.h"
#include "FrameTestDoubles.h"

namespace {

using namespace talv_sdk::broadsoftbridge;

TEST(BroadSoftProtocol, RegistrationBodyIsCompactWithKeysInByteOrder) {
  EXPECT_EQ(RegistrationBody(),
            R"({"localized_strings":{"en":{"description":"Add-in for supporting Talv USB devices","name":"Talv Add-in",)"
            R"("vendor":"Talv"}},"usb_headset":"true","uuid":"9E7D05A2-3F61-4C8B-A27E-5D90B8E6F14C",)"
            R"("version":"12.13.0.7441"})");
}

TEST(BroadSoftProtocol, CommandQueriesFollowTheClientsOrder) {
  struct Row {
    const char* command;
    const char* id;
    const char* value;
    const char* url;
  };
  const Row rows[] = {
      {"CallAnswer", "7", "", "http://127.0.0.1:5505/api?id=7&session_id=s%201&cmd=CallAnswer"},
      {"CallHangup", "7", "", "http://127.0.0.1:5505/api?id=7&session_id=s%201&cmd=CallHangup"},
      {"CallHold", "7", "1", "http://127.0.0.1:5505/api?id=7&session_id=s%201&hold=1&cmd=CallHold"},
      {"CallHold", "7", "0", "http://127.0.0.1:5505/api?id=7&session_id=s%201&hold=0&cmd=CallHold"},
      {"CallMute", "", "1", "http://127.0.0.1:5505/api?id=&session_id=s%201&mute=1&cmd=CallMute"},
      {"StartCommunication", "42", "sip:a&b@x",
       "http://127.0.0.1:5505/api?contact_id=42&addr=sip%3Aa%26b%40x&type=VoIPCall&session_id=s%201&cmd=StartCommunication"},
      {"Other", "1", "v", "http://127.0.0.1:5505/api?id=1&session_id=s%201&cmd=Other"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CommandUrl(kClientPort, CommandQuery(row.command, row.id, row.value, "s 1")), row.url) << row.command;
  }
  EXPECT_EQ(CommandUrl(kClientPort, SubscriptionQuery("abc")),
            "http://127.0.0.1:5505/api?events=ContactChanges%2CPresenceChanges%2CCalls&session_id=abc&cmd=SubscribeEvents");
}

TEST(BroadSoftProtocol, ChannelUrlCarriesTheSessionIdUnencoded) {
  EXPECT_EQ(ChannelUrl(WebSocketBase(kClientPort), "a b&c"), "ws://127.0.0.1:5505/channel?session_id=a b&c");
}

struct Loaded {
  bool result;
  int type, direction, state, callId, contactId;
  std::string capabilities, address;
  bool accepted, muted;
};

Loaded load(const std::string& text, adapter_frame_test::RecordingLogHub* log = nullptr) {
  std::shared_ptr<talv_sdk::loghub::ILogHub> logger;
  if (log) logger = std::shared_ptr<talv_sdk::loghub::ILogHub>(log, [](auto*) {});
  CBroadSoftMessage message(logger);
  Poco::JSON::Parser parser;
  const bool result = message.LoadFromJson(parser.parse(text).extract<Poco::JSON::Object::Ptr>());
  return {result, message.GetMessageType(), message.GetCallDirection(), message.GetCallState(), message.GetCallId(),
          message.GetContactId(), message.GetCapabilities(), message.GetAddress(), message.IsAccepted(), message.IsMuted()};
}

TEST(BroadSoftMessage, LoadsTheClientsNotifications) {
  struct Row {
    const char* text;
    bool result;
    int type, direction, state, callId, contactId;
    const char* capabilities;
    const char* address;
    bool accepted, muted;
  };
  const Row rows[] = {
      {R"({"notification":{"event":"heartbeat"}})", true, 2, -1, -1, -1, -1, "", "", false, false},
      {R"({"notification":{"event":"SomethingNew"}})", true, -1, -1, -1, -1, -1, "", "", false, false},
      {R"({"notification":{"event":"SignedOut"}})", true, 5, -1, -1, -1, -1, "", "", false, false},
      {R"({"notification":{"event":"registration","parameters":{"accepted":true}}})", true, 0, -1, -1, -1, -1, "", "", true, false},
      {R"({"notification":{"event":"registration","parameters":{}}})", false, 0, -1, -1, -1, -1, "", "", false, false},
      {R"({"notification":{"event":"registration"}})", false, 0, -1, -1, -1, -1, "", "", false, false},
      {R"({"notification":{"event":"SessionCapabilities","parameters":{"capabilities":["Presence","CallControl"]}}})",
       true, 1, -1, -1, -1, -1, "[\n  \"Presence\",\n  \"CallControl\"\n]", "", false, false},
      {R"({"notification":{"event":"CallState","parameters":{"contact_id":3,"id":12,"address":"bob","direction":"incoming","state":"ringing"}}})",
       true, 4, 0, 0, 12, 3, "", "bob", false, false},
      {R"({"notification":{"event":"NewCall","parameters":{"contact_id":"4","id":"12","direction":"outgoing","state":"open"}}})",
       true, 3, 1, 1, 12, 4, "", "", false, false},
      {R"({"notification":{"event":"CallState","parameters":{"contact_id":3,"id":5,"state":"onholdbypeer"}}})",
       true, 4, -1, 2, 5, 3, "", "", false, false},
      {R"({"notification":{"event":"CallState","parameters":{"contact_id":3,"id":5,"state":"closed","direction":"Incoming"}}})",
       true, 4, -1, 4, 5, 3, "", "", false, false},
      // Without contact_id the load fails, but what was read stays.
      {R"({"notification":{"event":"CallState","parameters":{"id":9,"state":"onhold"}}})", false, 4, -1, 2, 9, -1, "", "", false, false},
      {R"({"notification":{"event":"CallMuteState","parameters":{"muted":true}}})", true, 6, -1, -1, -1, -1, "", "", false, true},
      {R"({"notification":{"event":"CallMuteState","parameters":{"muted":"True"}}})", true, 6, -1, -1, -1, -1, "", "", false, false},
      {R"({"notification":{"event":"CallState","parameters":{"contact_id":3,"id":"x12"}}})", false, 4, -1, -1, -1, 3, "", "", false, false},
      {R"({"notification":5})", false, -1, -1, -1, -1, -1, "", "", false, false},
      {R"({"other":{}})", false, -1, -1, -1, -1, -1, "", "", false, false},
  };
  for (const auto& row : rows) {
    const Loaded got = load(row.text);
    EXPECT_EQ(got.result, row.result) << row.text;
    EXPECT_EQ(got.type, row.type) << row.text;
    EXPECT_EQ(got.direction, row.direction) << row.text;
    EXPECT_EQ(got.state, row.state) << row.text;
    EXPECT_EQ(got.callId, row.callId) << row.text;
    EXPECT_EQ(got.contactId, row.contactId) << row.text;
    EXPECT_EQ(got.capabilities, row.capabilities) << row.text;
    EXPECT_EQ(got.address, row.address) << row.text;
    EXPECT_EQ(got.accepted, row.accepted) << row.text;
    EXPECT_EQ(got.muted, row.muted) << row.text;
  }
}

TEST(BroadSoftMessage, FailuresSayWhy) {
  adapter_frame_test::RecordingLogHub log;
  load(R"({"notification":{"event":"CallState","parameters":{"contact_id":"x"}}})", &log);
  load(R"({"notification":{"event":"CallMuteState"}})", &log);
  load(R"({"x":1})", &log);
  CBroadSoftMessage(std::shared_ptr<talv_sdk::loghub::ILogHub>(&log, [](auto*) {})).LoadFromJson(nullptr);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("LOG_DEBUG:talv_sdk::broadsoftbridge::CBroadSoftMessage::LoadFromJson:Recieved JSON Parser exception ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "LOG_DEBUG:talv_sdk::broadsoftbridge::CBroadSoftMessage::ParseParametersForCallMuteState:Recieved null parameters object");
  EXPECT_EQ(lines[2], "LOG_DEBUG:talv_sdk::broadsoftbridge::CBroadSoftMessage::LoadFromJson:Recieved null notification object");
  EXPECT_EQ(lines[3], "LOG_DEBUG:talv_sdk::broadsoftbridge::CBroadSoftMessage::LoadFromJson:Recieved null object");
}

}  // namespace
