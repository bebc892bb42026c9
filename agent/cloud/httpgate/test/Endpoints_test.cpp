// Every validating endpoint against the loopback server: the exact request (method,
// path, token header, body with its key order) and the result document for an accepted
// answer, a refusal, an HTTP error, an unknown command and a body that is not JSON.
#include "HttpGateTestSupport.h"

namespace ulvor::ulvorlink::testing {
namespace {

// Input as a caller gives it, in no key order. It has a RetryCount, which neither expected form
// below sends on, and a SupportStatus that is a number.
const std::string kDevice =
    R"({"IDVendor":"0b0e","DeviceID":"d1","IProduct":"Headset","BtName":"bt","IDProduct":"24c8","FWVersion":"1.2",)"
    R"("ISerialNo":"S1","BaseDeviceID":"b","DeviceAddress":"a","VpLanguage":"en","VpVersion":"3","RetryCount":1,)"
    R"("SupportStatus":2,"ConfigSettings":{"x":1}})";
// What a connect request makes of that device: the keys sorted, BtEncodeFormat added and
// SupportStatus turned from 2 into "2".
const std::string kFullDevice =
    R"({"BaseDeviceID":"b","BtEncodeFormat":"string","BtName":"bt","ConfigSettings":{"x":1},"DeviceAddress":"a",)"
    R"("DeviceID":"d1","FWVersion":"1.2","IDProduct":"24c8","IDVendor":"0b0e","IProduct":"Headset","ISerialNo":"S1",)"
    R"("SupportStatus":"2","VpLanguage":"en","VpVersion":"3"})";
// What a disconnect request makes of the same device. ConfigSettings, FWVersion, SupportStatus,
// VpLanguage and VpVersion are left out.
const std::string kShortDevice =
    R"({"BaseDeviceID":"b","BtEncodeFormat":"string","BtName":"bt","DeviceAddress":"a","DeviceID":"d1",)"
    R"("IDProduct":"24c8","IDVendor":"0b0e","IProduct":"Headset","ISerialNo":"S1"})";

// One row drives the five parameterised tests below: what to post, the exact request it must
// become, and how the result differs from one endpoint to another.
struct Endpoint {
  unsigned type;
  std::string input;
  std::string path;
  std::string body;
  // The command in an answer that makes the verdict true.
  const char* accepted;
  // True if an HTTP error ends the evaluation, leaving a result with the status verdict alone.
  // False if the answer's command is still judged.
  bool gatedOnStatus;
  // The result's key for the verdict on the command. Types 21 and 22 use a longer key than the
  // others.
  const char* verdictKey;
  // Whether an accepted answer is handed on whole under "ResponseBody".
  bool withBody;
  // Whether an answer that is not JSON gives an empty result and a log line. If false, the JSON
  // exception reaches the caller of the post, as it does for types 4, 5 and 7.
  bool catchesJsonErrors;
};

// Bodies are written with sorted keys because they are compared as text. The tenant is not the
// same throughout: types 8 and 12 send "store-tenant", type 22 sends none, and the rest send "T1".
// Some inputs change on the way: type 7 turns "UploadId" into "UploadID", type 9 sends an empty
// device list as null, and type 11 takes nothing from its input. A type may stand here only once,
// since it names the test.
const Endpoint kEndpoints[] = {
    {3, R"({"AgentDetails":{"Version":"1"}})", "/api/ManageAgent/Heartbeat/",
     R"({"AgentDetails":{"Version":"1"},"Command":"APP_HB_REQ","TenantID":"T1"})", "SRV_HB_ACK", false,
     "validateResponse", true, true},
    {4, R"({"DeviceInfo":)" + kDevice + R"(,"IPAddress":"10.0.0.5"})", "/api/ManageAgent/DeviceConnect",
     R"({"Command":"APP_DVC_CON_REQ","DeviceDetails":)" + kFullDevice + R"(,"IpAddress":"10.0.0.5","TenantID":"T1"})",
     "SRV_DVC_CON_ACK", true, "validateResponse", false, false},
    {5, R"({"DeviceInfo":)" + kDevice + "}", "/api/ManageAgent/DeviceDisconnect",
     R"({"Command":"APP_DVC_DSCON_REQ","DeviceDetails":)" + kShortDevice + R"(,"TenantID":"T1"})", "SRV_DVC_DSCON_ACK",
     true, "validateResponse", false, false},
    {6, R"({"a":1})", "/api/ManageAgent/DeviceConnectionType",
     R"({"Command":"APP_DVC_CONTYPE_REQ","DeviceDetails":{"a":1},"TenantID":"T1"})", "SRV_DVC_CONTYPE_ACK", true,
     "validateResponse", false, true},
    {7, R"({"ADUpdates":[{"UploadId":"5","UserStatus":"in","UpdateSchedulerId":"9"}]})",
     "/api/ManageAgent/PostAdUpdateReq/",
     R"({"AdUpdateStatusDetails":[{"UpdateSchedulerId":"9","UploadID":"5","UserStatus":"in"}],"Command":"APP_ADQUERY_ACK","TenantID":"T1"})",
     "SRV_ADQUERY_ACK", true, "validateResponse", true, false},
    {8, R"({"UploadID":1,"DeviceID":"d","Updatestatus":"Success","Reason":"r","UpdateSchedularID":2})",
     "/api/ManageAgent/UpdatesAcknowledgement/",
     R"({"Command":"APP_UPDT_ACK","TenantID":"store-tenant","UpdateDetails":{"DeviceID":"d","Reason":"r","Status":"Success","UpdateSchedulerId":2,"UploadID":1}})",
     "SRV_UPDT_SUCCESS_ACK", true, "validateResponse", false, true},
    {9, R"({"DeviceInfo":[],"IPAddress":"10.0.0.5"})", "/api/ManageAgent/DeviceSync",
     R"({"Command":"APP_DVC_SYNC_REQ","DeviceDetails":null,"IpAddress":"10.0.0.5","TenantID":"T1"})",
     "SRV_DVC_SYNC_ACK", true, "validateResponse", false, true},
    {10, "", "/api/ManageAgent/GetUpdates", R"({"Command":"APP_GET_UPDT_REQ","TenantID":"T1","UpdateEncodeFormat":"string"})",
     "SRV_GET_UPDT_ACK", true, "validateResponse", true, true},
    {11, "ignored", "/api/ManageAgent/GetAdQuery/", R"({"Command":"APP_GET_ADQUERY_REQ","TenantID":"T1"})",
     "SRV_ADQUERY_ACK", true, "validateResponse", true, true},
    {12, R"([{"UploadID":5,"UpdateSchedulerId":9,"Status":"Success"}])", "/api/ManageAgent/DownloadAcknowledgement/",
     R"({"Command":"APP_DOWNLOAD_ACK","DownloadDetails":[{"Status":"Success","UpdateSchedulerId":9,"UploadID":5}],"TenantID":"store-tenant"})",
     "SRV_DOWNLOAD_SUCCESS_ACK", true, "validateResponse", true, true},
    {14, "", "/api/ManageAgent/GetCancelledUpdates", R"({"Command":"APP_GET_CANCEL_UPDT_REQ","TenantID":"T1"})",
     "SRV_GET_CANCEL_UPDT_ACK", true, "validateResponse", true, true},
    {18, R"({"Teams":{"Enabled":true}})", "/api/ManageAgent/UpdateCCConfig/",
     R"({"Command":"APP_CC_CONFIG_UPDATE_REQ","SoftPhoneSettings":{"Teams":{"Enabled":true}},"TenantID":"T1"})",
     "SRV_CC_CONFIG_UPDATE_SUCCESS_ACK", true, "validateResponse", true, true},
    {20, R"(["Teams"])", "/api/ManageAgent/UpdateSoftPhone",
     R"({"Command":"APP_SOFTPHONE_UPDATE_REQ","SoftPhoneBrands":["Teams"],"TenantID":"T1"})",
     "SRV_SOFTPHONE_UPDATE_SUCCESS_ACK", true, "validateResponse", true, true},
    {21, R"({"Calls":1})", "/api/ManageAgent/UpdateCallDuration",
     R"({"CallDurationDetails":{"Calls":1},"Command":"APP_CALLDURATION_UPDATE_REQ","TenantID":"T1"})",
     "SRV_CALLDURATION_UPDATE_SUCCESS_ACK", true, "validateResponseFromServer", true, true},
    {22, R"({"AgentDetails":{},"UserDetails":{"Email":"e"},"uniqueMachineID":"m"})", "/api/agent/UpdateAgent",
     R"({"AgentDetails":{},"Command":"APP_AGT_UPDT_REQ","UserDetails":{"Email":"e"},"uniqueMachineID":"m"})",
     "SRV_USER_UPDATE_SUCCESS_ACK", true, "validateResponseFromServer", true, true},
    {25, "", "/api/ManageAgent/GetAllUpdatesAndConfigs",
     R"({"Command":"APP_GET_ALL_UPDT_REQ","TenantID":"T1","UpdateEncodeFormat":"string"})", "SRV_GET_ALL_UPDT_ACK", true,
     "validateResponse", true, true},
};

class HttpGateEndpointTest : public CloudClientTest, public ::testing::WithParamInterface<Endpoint> {
 protected:
  // Answers every request with the status and body, recording what was asked.
  void answer(int status, std::string body, const char* contentType = "application/json") {
    // The body is copied into the handler, but the content type is kept as a bare pointer, so it
    // must outlive the server, as a literal does.
    auto handler = [status, body, contentType](const HttpRequestSeen&) {
      ScriptedReply reply;
      reply.status = status;
      reply.body = body;
      reply.headers.emplace_back("Content-Type", contentType);
      return reply;
    };
    // The first call starts the server; later ones only swap the handler, which keeps the server's
    // address and the requests it has recorded.
    if (!server) {
      serve(handler);
    } else {
      server->setHandler(handler);
    }
  }
  // One answer that suits each endpoint. AdUpdates has to be there, if only as null, because an ad
  // query answer without that key gives an empty result. The second error has no Code, which must
  // not keep its message out of "m1;m2;".
  static std::string answerBody(const std::string& command) {
    return R"({"Command":")" + command + R"(","AdUpdates":null,"Errors":[{"Code":1,"Message":"m1"},{"Message":"m2"}]})";
  }
};

TEST_P(HttpGateEndpointTest, SendsExactRequest) {
  const auto& e = GetParam();
  answer(200, answerBody(e.accepted));
  post(e.type, e.input);
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, e.path);
  EXPECT_EQ(seen[0].header("Token"), "tok-123");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // Compared as text and not as parsed JSON, so a change in key order or in a number's form fails
  // the test.
  EXPECT_EQ(seen[0].body, e.body);
}

TEST_P(HttpGateEndpointTest, AcceptedAnswer) {
  const auto& e = GetParam();
  // 201 instead of 200, so that success is not tied to a single status.
  answer(201, answerBody(e.accepted));
  const auto result = json(post(e.type, e.input));
  EXPECT_TRUE(result.at("validateResponseStatus").as_bool());
  EXPECT_TRUE(result.at(e.verdictKey).as_bool());
  EXPECT_EQ(result.at("ErrorMessage").as_string(), "m1;m2;");
  EXPECT_EQ(result.has_field("ResponseBody"), e.withBody);
  if (e.withBody) {
    EXPECT_EQ(result.at("ResponseBody").at("Command").as_string(), e.accepted);
  }
}

TEST_P(HttpGateEndpointTest, RefusedAnswer) {
  const auto& e = GetParam();
  // The answer must carry a known command that this endpoint does not accept. SRV_AGT_FAILED_ACK
  // serves for that, reported as number 2; an endpoint that accepted it would be sent SRV_HB_ACK
  // instead, number 3.
  answer(200, answerBody(std::string(e.accepted) == "SRV_AGT_FAILED_ACK" ? "SRV_HB_ACK" : "SRV_AGT_FAILED_ACK"));
  const auto result = json(post(e.type, e.input));
  EXPECT_EQ(result.at("ResposeCommand").as_integer(), std::string(e.accepted) == "SRV_AGT_FAILED_ACK" ? 3 : 2);
  EXPECT_FALSE(result.at(e.verdictKey).as_bool());
  EXPECT_EQ(result.at("ErrorMessage").as_string(), "m1;m2;");
  EXPECT_FALSE(result.has_field("ResponseBody"));
}

TEST_P(HttpGateEndpointTest, HttpErrorStatus) {
  const auto& e = GetParam();
  // The body would be accepted with a good status, so the difference in the result comes from the
  // 500 alone.
  answer(500, answerBody(e.accepted));
  const auto result = json(post(e.type, e.input));
  EXPECT_FALSE(result.at("validateResponseStatus").as_bool());
  if (e.gatedOnStatus) {
    EXPECT_EQ(result.serialize(), R"({"validateResponseStatus":false})");
  } else {
    EXPECT_TRUE(result.at(e.verdictKey).as_bool());  // the heartbeat does not gate on the status
  }
}

TEST_P(HttpGateEndpointTest, UnknownCommand) {
  const auto& e = GetParam();
  answer(200, R"({"Command":"SRV_SOMETHING_NEW"})");
  // The request did succeed, so the status verdict is true, but a command the agent does not know
  // is reported as 47. The whole text is compared: there is no verdict key and no ErrorMessage, so
  // a caller must not expect either to be present.
  EXPECT_EQ(json(post(e.type, e.input)).serialize(), R"({"ResposeCommand":47,"validateResponseStatus":true})");
}

TEST_P(HttpGateEndpointTest, UnparsableBody) {
  const auto& e = GetParam();
  // The status is 200 on purpose, so that the endpoints which stop at an HTTP error get as far as
  // parsing the body.
  answer(200, "<html>oops</html>");
  if (e.catchesJsonErrors) {
    EXPECT_EQ(post(e.type, e.input), "");
    EXPECT_EQ(linesAt(5), 1);
  } else {
    EXPECT_THROW(post(e.type, e.input), web::json::json_exception);
  }
}

// Tests are named after the type, as in "Type3", so two rows with the same type would clash.
INSTANTIATE_TEST_SUITE_P(HttpGate, HttpGateEndpointTest, ::testing::ValuesIn(kEndpoints),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

class HttpGateEndpointDetailTest : public CloudClientTest {};

TEST_F(HttpGateEndpointDetailTest, RegistrationKeepsTheTokenFromTheAnswerHeader) {
  serve([](const HttpRequestSeen& r) {
    if (r.target == "/api/agent") {
      auto reply = ScriptedReply::json(200, R"({"Command":"SRV_AGT_REGD_ACK","DataSetting":{"a":1},"TenantName":"x"})");
      reply.headers.emplace_back("token", "fresh-token");
      return reply;
    }
    return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK"})");
  });
  // Registration is made before the agent has a token, so the first request must have no Token
  // header at all, not an empty one.
  api->setToken("");
  const auto result = json(post(2, R"({"TenantID":"T1","AgentDetails":{"v":1},"UserDetails":{"u":1},"MachineDetails":{"m":1},"Extra":5})"));
  EXPECT_EQ(result.at("Token").as_string(), "fresh-token");
  // Fields missing from the answer are not all treated alike: DeviceInfoURL becomes an empty text,
  // while AnonymizePersonalData becomes null.
  EXPECT_EQ(result.at("DeviceInfoURL").as_string(), "");
  // The answer's "DataSetting" is passed on as "DataSettings", and an object in it is turned into
  // JSON text.
  EXPECT_EQ(result.at("DataSettings").as_string(), R"({"a":1})");
  EXPECT_TRUE(result.at("AnonymizePersonalData").is_null());
  EXPECT_TRUE(result.at("validateResponse").as_bool());
  EXPECT_EQ(result.at("ResponseBody").at("TenantName").as_string(), "x");
  // A second request of another kind shows that the token was kept by the client and not only
  // returned in the result.
  post(3, R"({"AgentDetails":{}})");
  const auto seen = server->requests();
  EXPECT_FALSE(seen[0].hasHeader("Token"));
  // Only the known parts of the input are sent on, so "Extra" is gone, and the command is added.
  EXPECT_EQ(seen[0].body,
            R"({"AgentDetails":{"v":1},"Command":"APP_AGT_REGN_REQ","MachineDetails":{"m":1},"TenantID":"T1","UserDetails":{"u":1}})");
  EXPECT_EQ(seen[1].header("Token"), "fresh-token");
}

TEST_F(HttpGateEndpointDetailTest, RefusedRegistrationKeepsTheOldToken) {
  serve([](const HttpRequestSeen& r) {
    if (r.target == "/api/agent")
      return ScriptedReply::json(400, R"({"Command":"SRV_AGT_FAILED_ACK","AnonymizePersonalData":true,"DataSetting":"x"})");
    return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK"})");
  });
  const auto result = json(post(2, R"({"TenantID":"T1","AgentDetails":{},"UserDetails":{},"MachineDetails":{}})"));
  // Registration does not stop at the HTTP error: the status verdict is false for the 400, yet the
  // command and the settings are still read from the body.
  EXPECT_FALSE(result.at("validateResponseStatus").as_bool());
  EXPECT_EQ(result.at("ResposeCommand").as_integer(), 2);
  EXPECT_FALSE(result.at("validateResponse").as_bool());
  EXPECT_TRUE(result.at("AnonymizePersonalData").as_bool());
  // A DataSetting that is already text is passed on as it is, with no quotes added.
  EXPECT_EQ(result.at("DataSettings").as_string(), "x");
  // The answer had no token header, so the result has no such key and the next request still
  // carries the earlier token.
  EXPECT_FALSE(result.has_field("Token"));
  post(3, R"({"AgentDetails":{}})");
  EXPECT_EQ(server->requests().at(1).header("Token"), "tok-123");
}

TEST_F(HttpGateEndpointDetailTest, HeartbeatTimerValueCases) {
  struct Case {
    const char* body;
    // 7200 stands in when the interval is missing or is no number. A number is cut to a whole one,
    // so 300.9 gives 300, and it is not checked for range, so -5 comes through as -5.
    int expected;
  } cases[] = {
      {R"({"Command":"SRV_HB_ACK"})", 7200},
      {R"({"Command":"SRV_HB_ACK","TimeInterval":-5})", -5},
      {R"({"Command":"SRV_HB_ACK","TimeInterval":300.9})", 300},
      {R"({"Command":"SRV_HB_ACK","TimeInterval":"60"})", 7200},  // not a number: kept at 7200
  };
  for (const auto& c : cases) {
    std::string body = c.body;
    auto handler = [body](const HttpRequestSeen&) { return ScriptedReply::json(200, body); };
    // The cases share one server: it is started for the first of them and given a new handler for
    // the others.
    if (!server) {
      serve(handler);
    } else {
      server->setHandler(handler);
    }
    EXPECT_EQ(json(post(3, R"({"AgentDetails":{}})")).at("TimerValue").as_integer(), c.expected) << c.body;
  }
  EXPECT_TRUE(logged("Heartbeat timer value: -5 Second"));
}

TEST_F(HttpGateEndpointDetailTest, HeartbeatWithoutAgentDetailsStillGoesOut) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_HB_FAILED_ACK"})"); });
  const auto result = json(post(3, "{}"));
  EXPECT_FALSE(result.at("validateResponse").as_bool());
  // The timer value belongs to an accepted heartbeat only; this answer is a refusal.
  EXPECT_FALSE(result.has_field("TimerValue"));
  // The heartbeat is sent even though its input lacks the details. They go out as null and the
  // tenant as an empty text, and the failure shows only in the log.
  EXPECT_EQ(server->requests().at(0).body, R"({"AgentDetails":null,"Command":"APP_HB_REQ","TenantID":""})");
  EXPECT_TRUE(logged("ulvor::ulvorlink::HeartBeatData::HeartBeatData"));
}

TEST_F(HttpGateEndpointDetailTest, GetUpdatesCollectsEachUrlOnce) {
  serve([](const HttpRequestSeen&) {
    return ScriptedReply::json(
        200, R"({"Command":"SRV_GET_UPDT_ACK","Updates":[{"UpdatesURL":"u1","Name":"x"},{"UpdatesURL":"u2","UpdatesUrl":"no"}]})");
  });
  // Only the key spelled "UpdatesURL" is collected, in the order of the answer, so the "no" under
  // "UpdatesUrl" is left out.
  EXPECT_EQ(json(post(10, "")).at("UpdateUrl").serialize(), R"(["u1","u2"])");
  server->setHandler([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_GET_UPDT_ACK","Updates":[]})"); });
  // An empty list gives null and not an empty array, so a caller has to test for null before
  // walking through the URLs.
  EXPECT_TRUE(json(post(10, "")).at("UpdateUrl").is_null());
  server->setHandler([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_GET_UPDT_ACK","Updates":["u1"]})"); });
  // An entry that is no object spoils the whole answer: the result is empty instead of a list
  // without that entry.
  EXPECT_EQ(post(10, ""), "");
}

TEST_F(HttpGateEndpointDetailTest, AdQueryListsCompleteEntriesOnly) {
  serve([](const HttpRequestSeen&) {
    return ScriptedReply::json(200, R"({"Command":"SRV_ADQUERY_ACK","AdUpdates":[{"UpdateSchedulerId":1,"UploadID":2,"AdSelectQuery":"q","ADGroupID":"g"},{"UploadID":3}]})");
  });
  // The second entry has only an UploadID and is dropped. In the first, the numbers 1 and 2 become
  // texts, "AdSelectQuery" becomes "ADSelectQuery", and an empty UserStatus is added.
  EXPECT_EQ(json(post(11, "")).at("ADUpdates").serialize(),
            R"([{"ADGroupID":"g","ADSelectQuery":"q","UpdateSchedulerId":"1","UploadId":"2","UserStatus":""}])");
  server->setHandler([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_ADQUERY_ACK"})"); });
  EXPECT_EQ(post(11, ""), "");
}

TEST_F(HttpGateEndpointDetailTest, TextFormEndpointsReturnTheAnswerWhateverItsStatus) {
  serve([](const HttpRequestSeen& r) {
    // Of the three paths used here only "UpdateCancelledUpdatesAck" contains "Cancelled", so the
    // first post gets a 500 and the other two a 200. The returned text must show the status and
    // the body in either case.
    return ScriptedReply::json(r.target.find("Cancelled") != std::string::npos ? 500 : 200, R"({"Command":"X"})");
  });
  const auto cancel = post(15, R"([{"UploadID":5,"UpdateSchedulerId":9,"Status":"Success"},{"UploadID":6,"UpdateSchedulerId":9,"Status":"success"}])");
  EXPECT_NE(cancel.find("500"), std::string::npos);
  EXPECT_NE(cancel.find(R"({"Command":"X"})"), std::string::npos);
  const auto config = post(16, R"({"DeviceID":"d","UploadID":4,"UpdateSchedulerID":3,"Status":"Success","Reason":"none"})");
  EXPECT_NE(config.find("200"), std::string::npos);
  // This type takes its path, its command and the body key for its data from the input, where
  // types 15 and 16 have theirs fixed.
  const auto device = post(23, R"({"URL":"/api/ManageAgent/ConfigurationCancelAck/","RequestType":"APP_CONFIG_CANCEL_ACK_REQ","RequestData":"CancelledDetails","ConfigData":[{"Status":true,"UpdateSchedularID":3,"UploadID":4}]})");
  EXPECT_FALSE(device.empty());
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/api/ManageAgent/UpdateCancelledUpdatesAck/");
  // The status is compared exactly: "Success" stays, and "success" in lower case is sent as
  // "Failed".
  EXPECT_EQ(seen[0].body,
            R"({"CancelledDetails":[{"Status":"Success","UpdateSchedulerId":9,"UploadID":5},{"Status":"Failed","UpdateSchedulerId":9,"UploadID":6}],"Command":"APP_UPDT_CANCEL_ACK_REQ","TenantID":"store-tenant"})");
  EXPECT_EQ(seen[1].target, "/api/ManageAgent/ConfigurationUpdateAck/");
  // A reason of "none" is sent as "[]", and the input's "UpdateSchedulerID" is renamed
  // "UpdateSchedulerId".
  EXPECT_EQ(seen[1].body,
            R"({"Command":"APP_CONFIG_UPDT_ACK_REQ","TenantID":"T1","UpdateDetails":{"DeviceID":"d","Reason":"[]","Status":"Success","UpdateSchedulerId":3,"UploadID":4}})");
  EXPECT_EQ(seen[2].target, "/api/ManageAgent/ConfigurationCancelAck/");
  // Here the status comes in as a bool, and true is sent as "Success".
  EXPECT_EQ(seen[2].body,
            R"({"CancelledDetails":[{"Status":"Success","UpdateSchedulerId":3,"UploadID":4}],"Command":"APP_CONFIG_CANCEL_ACK_REQ","TenantID":"store-tenant"})");
}

TEST_F(HttpGateEndpointDetailTest, VoicePromptQueryGoesOutWithoutToken) {
  serve([](const HttpRequestSeen&) {
    return ScriptedReply::json(200, R"({"Command":"SRV_GET_VPFILENAME_SUCCESS_ACK","VPFileName":12})");
  });
  // The file name in the answer is a number, which is turned into text and returned as the
  // version.
  EXPECT_EQ(post(24, R"({"DeviceName":"H","RequiredVP":"en"})"), R"({"VPVersion":"12","validateResponse":true})");
  const auto seen = server->requests();
  EXPECT_FALSE(seen[0].hasHeader("Token"));
  EXPECT_EQ(seen[0].target, "/api/ManageAgent/GetVPversion");
  EXPECT_EQ(seen[0].body, R"({"Command":"APP_GET_VPFILENAME_REQ","DeviceName":"H","DeviceVersion":"","ReqVPLang":"","TenantID":"T1"})");
}

TEST_F(HttpGateEndpointDetailTest, MalformedInputSendsNothing) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, "{}"); });
  for (unsigned type : {6u, 8u, 20u, 21u, 22u, 23u}) EXPECT_EQ(post(type, "abc"), "") << type;
  EXPECT_EQ(post(18, "abc"), "");  // settings that are not JSON: no request is built
  // Valid JSON is not enough: a URL that is a number is refused before a request is built.
  EXPECT_EQ(post(23, R"({"URL":5,"RequestType":"X","RequestData":"Y"})"), "");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpGateEndpointDetailTest, UnknownTypesAreRefused) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, "{}"); });
  for (unsigned type : {0u, 1u, 17u, 19u, 26u, 27u, 28u, 30u}) EXPECT_EQ(post(type, "{}"), "Unknown request type ") << type;
  int warnings = 0;
  // The message does not name the refused type, so the lines are told apart only by their count:
  // one for each of the eight types posted.
  for (const auto& line : log->lines()) warnings += line.level == 3 && line.text == "Unknown request type ";
  EXPECT_EQ(warnings, 8);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpGateEndpointDetailTest, TenantUrlIsJoinedToThePathUnchanged) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK"})"); });
  // The tenant's URL ends in a slash and the path begins with one. Nothing tidies the join, so the
  // server sees "//api", and a tenant's URL has to be given without the last slash to reach the
  // usual path.
  api->setTenantDetails(server->url() + "/", "T1");
  post(3, R"({"AgentDetails":{}})");
  EXPECT_EQ(server->requests().at(0).target, "//api/ManageAgent/Heartbeat/");
}

TEST_F(HttpGateEndpointDetailTest, WhitelistDownloadGivesTheBodyOnlyForA200) {
  serve([](const HttpRequestSeen& r) {
    // Both answers have the same body, so only the status can explain why the second download
    // comes back empty.
    return ScriptedReply::json(r.target == "/list" ? 200 : 404, R"({"Devices":[1]})");
  });
  EXPECT_EQ(api->getDwnldFileResponse(server->url() + "/list"), R"({"Devices":[1]})");
  EXPECT_EQ(api->getDwnldFileResponse(server->url() + "/missing"), "");
  EXPECT_FALSE(server->requests().at(0).hasHeader("Token"));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
