/*
 * Sends JSON messages to the router from a UI client and checks the outcome with the real agent
 * behind it. A message can show its effect as a reply frame of type 1 under the same id, as a log
 * line whose context names the agent export called, or as an error line from the router. Following
 * it with a marker message lets a test read replies and log without further waiting. The last
 * tests feed device events in through the hub and follow them out as callback frames of type 2.
 */
#include <gtest/gtest.h>

#include "AgentCore/AgentExports.h"
#include "AgentRecords/DeviceRecords.h"
#include "RouterTestSupport.h"
#include "UiMsgRouter/CAppMessageHandler.h"
#include "platform/service/manual_reset_event.h"

namespace ulvor::ulvorlink::testing {
namespace {

// The agent runs for real behind the router; a UI client speaks to it over loopback TLS.
// Each test ends the way the UI ends the agent: message 2072, then callback 2004.
class InboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook captures the fixture, so TearDown takes it off again once the agent is done.
    CAppMessageHandler::setShutdownDoneHandler([this] { agentDone.set(); });
    handler = AppMessageHandlerFactory::getAppMessageHandler();
    ASSERT_TRUE(handler);
    // Set before the server starts to serve, so the handler has its way back to the UI when the
    // first message comes in.
    handler->setCallbackInterface(env.server->getCommInterface());
    env.serve(handler);
  }
  void TearDown() override {
    ASSERT_EQ(env.client->sendDataToServer(R"({"MessageID":2072})"), 0);
    // Keeps the fixture alive until the agent reports its end or 20 seconds have passed.
    EXPECT_TRUE(agentDone.waitFor(std::chrono::seconds(20)));
    CAppMessageHandler::setShutdownDoneHandler(nullptr);
  }

  // Sends the message, then 2064 as a marker: every reply to the first has arrived once
  // the marker's has (replies go out in order on the server thread).
  void sendAndSettle(const std::string& text) {
    ASSERT_EQ(env.client->sendDataToServer(text), 0);
    // The count runs over the whole test, because earlier marker replies stay in the record: the
    // second call waits for two of them.
    ++markers;
    ASSERT_EQ(env.client->sendDataToServer(R"({"MessageID":2064})"), 0);
    ASSERT_TRUE(eventually([&] { return countFrames(R"({"Data":{},"MessageID":2064,"MessageType":1})") == markers; }));
  }
  std::size_t countFrames(const std::string& text) {
    std::size_t n = 0;
    for (const auto& m : env.ui.messages())
      if (m == text) ++n;
    return n;
  }
  // Searches the log from its start, so a hit tells that the export was called at some point, not
  // which message caused it.
  bool exportLogged(const std::string& context) {
    for (const auto& line : env.logHub->lines())
      if (line.context == context) return true;
    return false;
  }

  RouterEnvironment env;
  std::shared_ptr<IIPCMessageHandler> handler;
  platform::service::ManualResetEvent agentDone;
  std::size_t markers = 0;
};

struct InboundCase {
  const char* message;
  int replyId;             // 0: no reply
  const char* reply;       // the exact reply frame
  const char* entryPoint;  // the export's log context that proves the call, or ""
  bool jsonError;          // a level-5 line under ResolveMessage
};

class InboundTableTest : public InboundTest, public ::testing::WithParamInterface<InboundCase> {};

TEST_P(InboundTableTest, EachMessageCallsItsEntryPointAndRepliesAtOnce) {
  const auto& c = GetParam();
  sendAndSettle(c.message);
  if (c.replyId != 0) {
    // No waiting is needed here: the marker's reply has arrived, so this one either came before it
    // or will not come.
    const auto reply = findFrame(env.ui, c.replyId, 1);
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_EQ(*reply, c.reply);
  } else {
    // With an error_code, text that does not parse is reported instead of thrown. Messages with no
    // integer id, such as {"MessageID":"2049"}, give nothing to look a reply up by and are covered
    // by the log check below.
    std::error_code ec;
    const auto sent = web::json::value::parse(c.message, ec);
    if (!ec && sent.has_field("MessageID") && sent.at("MessageID").is_integer()) {
      EXPECT_FALSE(findFrame(env.ui, sent.at("MessageID").as_integer(), 1));
    }
  }
  // An empty name only means that nothing is claimed about exports, not that none may be called.
  if (*c.entryPoint) {
    EXPECT_TRUE(exportLogged(c.entryPoint)) << c.entryPoint;
  }
  bool routerError = false;
  for (const auto& line : env.logHub->lines())
    routerError |= line.level == kLogException && line.context == "CAppMessageHandler::ResolveMessage";
  EXPECT_EQ(routerError, c.jsonError);
}

// A missing Data and a null one count the same for 2049, and a reply is of type 1 even when the
// message says 7. A field of the wrong type (deviceid 7 or null) and a missing or string MessageID
// give an error line and no reply. 2084, 2087, 2088 and 2089 reach their exports without a reply,
// while 2047 and 2114 give neither a reply nor an error.
INSTANTIATE_TEST_SUITE_P(
    Messages, InboundTableTest,
    ::testing::Values(
        InboundCase{R"({"MessageID":2049})", 2049, R"({"Data":{},"MessageID":2049,"MessageType":1})", "", false},
        InboundCase{R"({"MessageID":2049,"Data":null})", 2049, R"({"Data":{},"MessageID":2049,"MessageType":1})", "",
                    false},
        InboundCase{R"({"MessageID":2053,"MessageType":7,"Data":{"deviceid":"d1"}})", 2053,
                    R"({"Data":{},"MessageID":2053,"MessageType":1})", "IApplyConfig", false},
        InboundCase{R"({"MessageID":2053,"Data":{"deviceid":7}})", 0, "", "", true},
        InboundCase{R"({"MessageID":2053,"Data":{"deviceid":null}})", 0, "", "", true},
        InboundCase{R"({"MessageID":2046,"Data":{"updateMode":"manual"}})", 0, "", "", true},
        InboundCase{R"({"MessageID":2046,"Data":{"autoUpdate":true,"updateDetails":"[]"}})", 2046,
                    R"({"Data":{},"MessageID":2046,"MessageType":1})", "IDeviceUpdateAsync", false},
        InboundCase{R"({"MessageID":2048,"Data":{"deviceid":"A/B","deviceName":"One/Two"}})", 2048,
                    R"({"Data":{},"MessageID":2048,"MessageType":1})", "IWaitforPostponeUpdates", false},
        InboundCase{R"({"MessageID":2050})", 2050, R"({"Data":{"LocalUpdate":false},"MessageID":2050,"MessageType":1})",
                    "IGetUpdateFromFile", false},
        InboundCase{R"({"MessageID":2054,"Data":{"deviceid":"d1","configName":"Ring"}})", 2054,
                    R"({"Data":{},"MessageID":2054,"MessageType":1})", "IResetUserConfig", false},
        InboundCase{R"({"MessageID":2059,"Data":{"deviceid":"d1"}})", 2059,
                    R"({"Data":{},"MessageID":2059,"MessageType":1})", "IConfigVPupdate", false},
        InboundCase{R"({"MessageID":2063,"Data":{"DeviceID":"d1"}})", 2063,
                    R"({"Data":{},"MessageID":2063,"MessageType":1})", "ISetChangedConfigs", false},
        InboundCase{R"({"MessageID":2065,"Data":{"deviceId":"d1","deviceAddress":"a"}})", 2065,
                    R"({"Data":{},"MessageID":2065,"MessageType":1})", "IProceedWithDeviceUpdate", false},
        InboundCase{R"({"MessageID":2099})", 2099, R"({"Data":{},"MessageID":2099,"MessageType":1})", "", false},
        InboundCase{R"({"MessageID":2109,"Data":{"DeviceID":"d1","Action":"Pan","Value":"3"}})", 2109,
                    R"({"Data":{},"MessageID":2109,"MessageType":1})", "IApplyPanTiltVideoConfig", false},
        InboundCase{R"({"MessageID":2084,"Data":{"UserName":"u"}})", 0, "", "IUpdateUserAndProxyDetails", false},
        InboundCase{R"({"MessageID":2087,"Data":{}})", 0, "", "IUpdateRetryADDetails", false},
        InboundCase{R"({"MessageID":2089,"Data":{}})", 0, "", "IUserInGroupResult", false},
        InboundCase{R"({"MessageID":2088})", 0, "", "IOnUserSessionTerminated", false},
        InboundCase{R"({"MessageID":2047})", 0, "", "", false},
        InboundCase{R"({"MessageID":2114})", 0, "", "", false},
        InboundCase{R"({"Data":{}})", 0, "", "", true},
        InboundCase{R"({"MessageID":"2049"})", 0, "", "", true}));

TEST_F(InboundTest, A2099WithoutDeviceIdRepliesWithoutCallingTheAgent) {
  // This half must come first: the log keeps its lines, so after a message with a DeviceID the
  // export's name would be found either way.
  sendAndSettle(R"({"MessageID":2099})");
  EXPECT_FALSE(exportLogged("IVideoDeviceResetConfig"));
  sendAndSettle(R"({"MessageID":2099,"Data":{"DeviceID":"cam"}})");
  EXPECT_TRUE(exportLogged("IVideoDeviceResetConfig"));
}

TEST_F(InboundTest, ExportAndFirmwareRepliesCarryTheAgentsTexts) {
  sendAndSettle(R"({"MessageID":2052})");
  const auto exported = findFrame(env.ui, 2052, 1);
  ASSERT_TRUE(exported);
  const auto data = web::json::value::parse(*exported).at("Data");
  EXPECT_TRUE(data.at("exportPath").is_string());
  EXPECT_TRUE(hasLineContaining(*env.logHub, kLogInfo, "exportPath:{\"exportPath\":"));

  sendAndSettle(R"({"MessageID":2057,"Data":{"productname":"Headset"}})");
  const auto firmware = findFrame(env.ui, 2057, 1);
  ASSERT_TRUE(firmware);
  EXPECT_TRUE(web::json::value::parse(*firmware).at("Data").at("NewFWversion").is_string());
}

TEST_F(InboundTest, AboutAndAgentInfoRepliesAreTheAgentsObjects) {
  sendAndSettle(R"({"MessageID":2060})");
  const auto about = findFrame(env.ui, 2060, 1);
  ASSERT_TRUE(about);
  // The leading space is part of the agent's text.
  EXPECT_EQ(web::json::value::parse(*about).at("Data").at("SDK version").as_string(), " NA (Disconnected)");
  sendAndSettle(R"({"MessageID":2062})");
  EXPECT_TRUE(findFrame(env.ui, 2062, 1));
}

TEST_F(InboundTest, StartupStatusRepliesThenSendsTheDeviceDetails) {
  // A headset the device hub reports shows up in the device details.
  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = "hs-1";
  device->deviceName = "Headset";
  device->VendorId = 0x1395;  // the maker's vendor id
  env.hub->deviceListener()->handleHsEventsCallback(kHubDeviceConnected, device);
  // The connect may take effect only after the call has returned. Waiting until the agent's own
  // list names hs-1 makes sure that the list sent after 2082 can hold it.
  ASSERT_TRUE(eventually([] { return IExposeDatatoUI().find("hs-1") != std::string::npos; }));

  const auto framesBefore = env.ui.messages().size();
  sendAndSettle(R"({"MessageID":2082})");
  const auto all = env.ui.messages();
  std::vector<std::string> after(all.begin() + static_cast<long>(framesBefore), all.end());
  // The connect's own list refresh may still arrive first: the reply is read from its frame on.
  while (!after.empty() && web::json::value::parse(after.front()).at("MessageID").as_integer() != 2082)
    after.erase(after.begin());
  // The shortest run is the 2082 reply, the 2002 list and the marker's reply. If no 2082 came, the
  // loop above emptied the vector and this fails before after[0] is read.
  ASSERT_GE(after.size(), 3u);
  const auto reply = web::json::value::parse(after[0]);
  EXPECT_EQ(reply.at("MessageID").as_integer(), 2082);
  EXPECT_EQ(reply.at("MessageType").as_integer(), 1);
  const auto bundle = reply.at("Data");
  // Each part of the bundle is a string, not a nested object, which is why AgentStartupStatus is
  // parsed a second time below.
  for (const char* key :
       {"AgentStartupStatus", "CCStatus", "AboutDetails", "NewAgentDetails", "ForceUpdateDetails", "UpdateFromFile"}) {
    ASSERT_TRUE(bundle.has_field(key)) << key;
    EXPECT_TRUE(bundle.at(key).is_string()) << key;
  }
  const auto status = web::json::value::parse(bundle.at("AgentStartupStatus").as_string());
  EXPECT_EQ(status.at("SDK version").as_string(), " NA (Disconnected)");
  EXPECT_TRUE(status.at("AgentStatus").is_boolean());
  EXPECT_EQ(bundle.at("UpdateFromFile").as_string(), R"({"LocalUpdate":false})");
  // The list must be the very next frame after the reply; reading it by index checks that order as
  // well.
  const auto details = web::json::value::parse(after[1]);
  EXPECT_EQ(details.at("MessageID").as_integer(), 2002);
  EXPECT_EQ(details.at("MessageType").as_integer(), 2);
  EXPECT_NE(details.at("Data").at("DeviceDetails").as_string().find("hs-1"), std::string::npos);
  // Startup must not send these two as callback frames; the forced update details that 2008
  // carries are in the bundle.
  EXPECT_FALSE(findFrame(env.ui, 2008, 2));
  EXPECT_FALSE(findFrame(env.ui, 2009, 2));
}

TEST_F(InboundTest, BatteryNewsFromTheHubReachesTheUi) {
  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = "hs-2";
  device->deviceName = "Headset";
  device->VendorId = 0x1395;  // the maker's vendor id
  env.hub->deviceListener()->handleHsEventsCallback(kHubDeviceConnected, device);
  ASSERT_TRUE(eventually([] { return IExposeDatatoUI().find("hs-2") != std::string::npos; }));
  env.hub->deviceListener()->batteryInfoCallback(R"({"Level":80})", "hs-2");
  const auto frame = waitFrame(env.ui, 2115, 2);
  ASSERT_TRUE(frame);
  // The hub's JSON is not nested but carried as a string, so its quotes are escaped: {"Level":80}
  // becomes "{\"Level\":80}". The device id is added beside it.
  EXPECT_EQ(*frame, R"({"Data":{"Battery_Info":"{\"Level\":80}","DeviceID":"hs-2"},"MessageID":2115,"MessageType":2})");
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
