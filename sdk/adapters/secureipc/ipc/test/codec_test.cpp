#include "SecureIpc/CJsonMessageUtil.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SecureIpcPeer/TestDoubles.h"

namespace {
using namespace talv_sdk::internal::secure_ipc;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string pretty(const Pairs& members) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += "    \"" + members[i].first + "\": \"" + members[i].second + "\"";
    out += i + 1 < members.size() ? ",\n" : "\n";
  }
  return out + "}\n";
}

CIPCMessage sample(std::int32_t id) {
  CIPCMessage m(id);
  m.softphoneName = "Phone";
  m.softphoneBrandName = "Brand";
  m.softphoneVersion = "1.2";
  m.callId = "c/1";
  m.muteStatus = true;
  m.loginStatus = true;
  m.headsetInfo = IpcHeadsetInfo("inst", "friendly", "serial", "name", "path", "-5", "42");
  m.offhookSupport = false;
  m.redialSupport = true;
  m.supportedDevice = false;
  m.productName = "P";
  m.version = "V";
  m.presentingStatus = true;
  m.presence = "Away";
  m.dndStatus = true;
  return m;
}

struct Golden {
  std::int32_t id;
  Pairs members;
};

const Pairs kLogin = {{"SoftphoneName", "Phone"}, {"SoftphoneBrandName", "Brand"}, {"SoftphoneVersion", "1.2"},
                      {"OffhookSupport", "false"}, {"RedialSupport", "true"}};
const Pairs kCall = {{"CallId", "c\\/1"}};
const Pairs kHeadset = {{"HeadsetName", "name"}, {"DeviceInstanceId", "inst"}, {"DeviceFriendlyName", "friendly"},
                        {"DeviceSerialNo", "serial"}, {"HeadsetPath", "path"}, {"PID", "-5"}, {"VID", "42"}};

Pairs with(const char* name, Pairs rest) {
  rest.insert(rest.begin(), {"MessageId", name});
  return rest;
}

const std::vector<Golden> kGoldens = {
    {1, with("MSG_SP_LOGIN", kLogin)},
    {2, with("MSG_SP_LOG_OUT", kLogin)},
    {3, with("MSG_INCOMING_CALL", kCall)},
    {4, with("MSG_OUTGOING_CALL", kCall)},
    {5, with("MSG_ACTIVE_CALL", kCall)},
    {6, with("MSG_SP_MUTE", {{"MuteStatus", "1"}})},
    {7, with("MSG_HOLD_CALL", kCall)},
    {8, with("MSG_END_CALL", kCall)},
    {9, with("MSG_SP_ACTIVE_DEVICE_CHANGED", {{"DeviceInstanceId", "inst"}, {"SupportedDevice", "false"}})},
    {10, with("MSG_SP_LOGIN_STATUS", {{"Status", "true"}})},
    {11, with("MSG_HS_ACCEPT_CALL", kCall)},
    {12, with("MSG_HS_END_CALL", kCall)},
    {13, with("MSG_HS_RESUME_CALL", kCall)},
    {14, with("MSG_HS_REJECT_CALL", kCall)},
    {15, with("MSG_HS_HOLD_CALL", kCall)},
    {16, with("MSG_HS_CALL_MUTE", {{"DeviceInstanceId", "inst"}, {"MuteStatus", "1"}})},
    {17, with("MSG_HS_REDIAL", kHeadset)},
    {18, with("MSG_HS_AVAILABLE", kHeadset)},
    {19, with("MSG_HS_REMOVED", kHeadset)},
    {20, with("MSG_HS_CONNECTED", kHeadset)},
    {21, with("MSG_HS_DISCONNECTED", kHeadset)},
    {22, with("MSG_HS_OFFHOOK", kHeadset)},
    {23, with("MSG_SYSTEM_INFO", {{"ProductName", "P"}, {"Version", "V"}})},
    {24, with("MSG_SP_PRESENTING_STATUS", {{"PresentingStatus", "true"}})},
    {25, with("MSG_SP_IM_EVENT", {})},
    {26, with("MSG_SP_PRESENCE", {{"Presence", "Away"}})},
    {27, with("MSG_SP_DNDSTATUS", {{"DNDStatus", "true"}})},
};

class Codec : public ::testing::Test {
 protected:
  secureipc_test::RecordingIpcLogger log;
  CJsonMessageUtil codec{log};
};

TEST_F(Codec, WritesEveryKindInItsGoldenText) {
  ASSERT_EQ(kGoldens.size(), 27u);
  for (const auto& g : kGoldens) {
    EXPECT_EQ(codec.MessageToJsonStr(sample(g.id)), pretty(g.members)) << "kind " << g.id;
  }
}

TEST_F(Codec, ReadsBackWhatEachKindWrites) {
  for (const auto& g : kGoldens) {
    const CIPCMessage back = codec.JsonStrToMessage(codec.MessageToJsonStr(sample(g.id)));
    EXPECT_EQ(back.messageId, g.id);
    EXPECT_EQ(codec.MessageToJsonStr(back), pretty(g.members)) << "kind " << g.id;
  }
}

TEST_F(Codec, EscapesControlBytesQuotesAndSolidusAndPassesUtf8) {
  CIPCMessage m(MSG_INCOMING_CALL);
  m.callId = std::string("a\"b\\c/d\b\f\n\r\t\x01\x1f") + "\xc3\xa9 ~";
  EXPECT_EQ(codec.MessageToJsonStr(m),
            pretty({{"MessageId", "MSG_INCOMING_CALL"},
                    {"CallId", "a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0001\\u001F\xc3\xa9 ~"}}));
}

TEST_F(Codec, AnIdWithoutWriterGivesTheEmptyObject) {
  EXPECT_EQ(codec.MessageToJsonStr(CIPCMessage(0)), "{\n}\n");
  EXPECT_EQ(codec.MessageToJsonStr(CIPCMessage(28)), "{\n}\n");
}

TEST_F(Codec, MissingFlagsTakeTheirDefaultsAndOneLineNamesThem) {
  const auto m = codec.JsonStrToMessage(R"({"MessageId":"MSG_SP_LOGIN","SoftphoneName":"X","SoftphoneBrandName":"B","SoftphoneVersion":"1"})");
  EXPECT_EQ(m.messageId, MSG_SP_LOGIN);
  EXPECT_TRUE(m.offhookSupport);
  EXPECT_TRUE(m.redialSupport);
  EXPECT_TRUE(log.Has(3, "While parsing key OffhookSupport, exception caught for bad path: No such node (OffhookSupport)"
                         ":While parsing key RedialSupport, exception caught for bad path: No such node (RedialSupport)"));
}

TEST_F(Codec, BooleansAcceptDigitsWordsAndLiteralsAndRejectOthers) {
  struct Case {
    const char* value;
    bool muted;
    bool error;
  } cases[] = {{"true", true, false}, {"\"true\"", true, false}, {"\"1\"", true, false}, {"1", true, false},
               {"\" 0 \"", false, false}, {"false", false, false}, {"\"yes\"", false, true}, {"2", false, true}};
  for (const auto& c : cases) {
    log.Clear();
    const auto m = codec.JsonStrToMessage(std::string(R"({"MessageId":"MSG_SP_MUTE","MuteStatus":)") + c.value + "}");
    EXPECT_EQ(m.muteStatus, c.muted) << c.value;
    EXPECT_EQ(log.HasPrefix(3, "While parsing key MuteStatusException caught for bad data: "), c.error) << c.value;
  }
  log.Clear();
  const auto login = codec.JsonStrToMessage(
      R"({"MessageId":"MSG_SP_LOGIN","SoftphoneName":"","SoftphoneBrandName":"","SoftphoneVersion":"","OffhookSupport":"yes","RedialSupport":"false"})");
  EXPECT_TRUE(login.offhookSupport);
  EXPECT_FALSE(login.redialSupport);
  EXPECT_TRUE(log.HasPrefix(3, "While parsing key OffhookSupportException caught for bad data: "));
}

TEST_F(Codec, TextsThatDoNotParseGiveIdZero) {
  for (const std::string& text : {std::string(), std::string("{\"MessageId\":\"MSG_SP_MUTE\"} x"), std::string("{")}) {
    log.Clear();
    const auto m = codec.JsonStrToMessage(text);
    EXPECT_EQ(m, CIPCMessage()) << text;
    EXPECT_TRUE(log.HasPrefix(3, "Exception during read_json:" + text + ":")) << text;
    EXPECT_TRUE(log.Has(3, "While parsing key MessageId, exception caught for bad path: No such node (MessageId)"));
    EXPECT_TRUE(log.Has(3, "Unhandled Event: MSG_UNKNOWN"));
  }
}

TEST_F(Codec, AMessageIdThatIsNoKnownNameGivesIdZeroWithoutErrorLine) {
  for (const char* text : {R"({"MessageId":3})", R"({"MessageId":"msg_sp_mute"})"}) {
    log.Clear();
    EXPECT_EQ(codec.JsonStrToMessage(text).messageId, 0) << text;
    EXPECT_TRUE(log.Has(3, "Unhandled Event: MSG_UNKNOWN"));
    EXPECT_FALSE(log.HasPrefix(3, "While parsing key"));
  }
}

TEST_F(Codec, StringKeysReadNumbersAsTextAndObjectsAsEmpty) {
  EXPECT_EQ(codec.JsonStrToMessage(R"({"MessageId":"MSG_INCOMING_CALL","CallId":12})").callId, "12");
  EXPECT_EQ(codec.JsonStrToMessage(R"({"MessageId":"MSG_INCOMING_CALL","CallId":{"a":"b"}})").callId, "");
}

TEST_F(Codec, AnInstantMessageEventReadsNoKey) {
  log.Clear();
  EXPECT_EQ(codec.JsonStrToMessage(R"({"MessageId":"MSG_SP_IM_EVENT"})"), CIPCMessage(MSG_SP_IM_EVENT));
  EXPECT_TRUE(log.Has(1, "IPCIMNotificationEventHandler"));
  EXPECT_FALSE(log.HasPrefix(3, ""));
}

TEST_F(Codec, NamesOutsideTheTableAreUnknown) {
  EXPECT_EQ(codec.GetMessageName(0), "MSG_UNKNOWN");
  EXPECT_EQ(codec.GetMessageName(28), "MSG_UNKNOWN");
  EXPECT_EQ(codec.GetMessageName(-1), "MSG_UNKNOWN");
  EXPECT_EQ(codec.GetMessageName(16), "MSG_HS_CALL_MUTE");
}

}  // namespace
