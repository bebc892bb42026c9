// Request models and answer readers without the network: what each reads from the
// caller's text, what it writes, and how it reports JSON errors.
#include "HttpGateTestSupport.h"
#include "HttpGate/CloudModels.h"

namespace ulvor::ulvorlink::testing {
namespace {

using web::http::http_response;

http_response answer(int status, const std::string& body, const char* contentType = "application/json") {
  http_response r(static_cast<web::http::status_code>(status));
  r.headers().set_content_type(contentType);
  r.set_body(std::vector<unsigned char>(body.begin(), body.end()));
  return r;
}

class HttpGateModelsTest : public CloudClientTest {
 protected:
  int criticalLinesFrom(const std::string& context) const {
    int n = 0;
    for (const auto& line : log->lines()) n += line.level == 5 && line.context == context;
    return n;
  }
  template <class Model>
  static std::string text(const Model& m) {
    return m.toJSON().serialize();
  }
};

TEST_F(HttpGateModelsTest, StatusCountsOnlyFor200And201) {
  for (int status : {200, 201, 204, 304, 500}) {
    HttpResp resp(answer(status, "{}"));
    EXPECT_EQ(resp.validateResponseStatus(), status == 200 || status == 201) << status;
    EXPECT_EQ(resp.getResponseStatus(), status);
  }
}

TEST_F(HttpGateModelsTest, CommandCodes) {
  struct Case {
    const char* body;
    int code;
  } cases[] = {
      {R"({"Command":"SRV_DVC_CONTYPE_FAILED_ACK"})", 46}, {R"({"Command":"NOTKNOWN"})", 47},
      {R"({"Command":"srv_hb_ack"})", 47},                  {R"({"Command":3})", 47},
      {R"({"Command":"SRV_HB_ACK"})", 3},                   {R"({"Other":1})", 47},
      {R"([1,2])", 47},
  };
  for (const auto& c : cases) {
    HttpResp resp(answer(200, c.body));
    resp.readCommand();
    EXPECT_EQ(resp.getCommandCode(), c.code) << c.body;
  }
  int known = 0;
  for (const auto& entry : kAckTable) known += entry.code != 14 && entry.code != 29 && entry.code != 30;
  EXPECT_EQ(known, 44);
}

TEST_F(HttpGateModelsTest, ErrorMessages) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"Errors":[{"Message":"a","Code":1},{"X":0,"Message":"b"}]})", "a;b;"},
      {R"({"Errors":[]})", ""},
      {R"({"Errors":"x","ErrorsMessage":[{"Message":"m"}]})", ""},
      {R"({"ErrorsMessage":[{"Message":"m"}]})", "m;"},
      {R"({"Errors":[{"Message":12},{"message":"no"}]})", "12;"},
      {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpResp(answer(200, c.body)).getErrorMessage(), c.text) << c.body;
  EXPECT_THROW(HttpResp(answer(200, R"({"Errors":["not an object"]})")).getErrorMessage(), web::json::json_exception);
}

TEST_F(HttpGateModelsTest, BodyThatIsNotJsonFailsTheAnswer) {
  EXPECT_THROW(HttpResp(answer(200, "not json")), web::json::json_exception);
  EXPECT_THROW(HttpResp(answer(200, "{}", "text/html")), web::http::http_exception);
}

TEST_F(HttpGateModelsTest, AdUpdateRecordJson) {
  EXPECT_EQ(ADUpdateRecord().toJson().serialize(), R"({"UpdateSchedulerId":"","UploadID":"","UserStatus":""})");
}

TEST_F(HttpGateModelsTest, DeviceRecordStopsAtTheFirstBadMember) {
  DeviceInfo device;
  device.setVpVersion("old");
  device.setParameter(web::json::value::parse(
      R"({"IDVendor":"v","DeviceID":"d","IProduct":"p","BtName":"b","IDProduct":"i","FWVersion":"f","ISerialNo":"s","BaseDeviceID":"bd","DeviceAddress":"a","VpLanguage":"l"})"));
  EXPECT_EQ(device.getVpLanguage(), "l");
  EXPECT_EQ(device.getVpVersion(), "old");
  EXPECT_TRUE(device.getConfigSettings().is_null());
  EXPECT_EQ(criticalLinesFrom("ulvor::ulvorlink::DeviceInfo::setParameter"), 1);

  DeviceInfo typed;
  typed.setParameter(web::json::value::parse(
      R"({"IDVendor":"v","DeviceID":"d","IProduct":"p","BtName":"b","IDProduct":"i","FWVersion":"f","ISerialNo":"s","BaseDeviceID":"bd","DeviceAddress":"a","VpLanguage":"l","VpVersion":"3","RetryCount":"3","SupportStatus":-1})"));
  EXPECT_EQ(typed.getVpVersion(), "3");
  EXPECT_EQ(typed.getSupportStatus(), 0);
  EXPECT_EQ(typed.toJSON().at("SupportStatus").as_string(), "0");
  EXPECT_TRUE(typed.toJSON().at("ConfigSettings").is_null());
}

TEST_F(HttpGateModelsTest, DeviceModelsFromBadTexts) {
  DeviceSyncData sync(R"({"DeviceInfo":{"a":1},"IPAddress":"1.2.3.4"})", 43);
  EXPECT_TRUE(sync.getDevices().empty());
  EXPECT_EQ(sync.toJSON("T").serialize(), R"({"Command":"APP_DVC_SYNC_REQ","DeviceDetails":null,"IpAddress":"","TenantID":"T"})");
  EXPECT_EQ(criticalLinesFrom("ulvor::ulvorlink::DeviceSyncData::DeviceSyncData"), 1);

  const std::string noIp = R"({"DeviceInfo":{"IDVendor":"v"}})";
  EXPECT_THROW(DevicePluginData(noIp.data(), noIp.size()), web::json::json_exception);

  DeviceUnpluginData unplug("nope", 4);
  EXPECT_EQ(unplug.toJSON("T").at("DeviceDetails").at("IDVendor").as_string(), "");
  EXPECT_FALSE(unplug.toJSON("T").at("DeviceDetails").has_field("FWVersion"));
  EXPECT_EQ(criticalLinesFrom("ulvor::ulvorlink::DeviceUnpluginData::DeviceUnpluginData"), 1);
}

TEST_F(HttpGateModelsTest, SyncAnswerUrlsAndQueries) {
  DeviceSyncResponse resp(answer(
      200, R"({"DeviceUpdates":[{"UpdatesURL":"u1"},{"Other":1},5],"AdUpdates":[{"AdSelectQuery":"q","UploadID":7},{"UploadID":8}]})"));
  resp.setUpdatesURL();
  ASSERT_EQ(resp.getUpdatesURL().size(), 1u);
  EXPECT_EQ(resp.getUpdatesURL()[0], "u1");
  ASSERT_EQ(resp.getADUpdates().size(), 1u);
  EXPECT_EQ(resp.getADUpdates()[0].getUploadID(), "7");
  EXPECT_EQ(resp.getADUpdates()[0].getAdSelectQuery(), "q");

  DeviceSyncResponse none(answer(200, R"({"DeviceUpdates":"none","AdUpdates":[{"AdSelectQuery":"q","UploadID":7}]})"));
  none.setUpdatesURL();
  EXPECT_TRUE(none.getUpdatesURL().empty());
  EXPECT_TRUE(none.getADUpdates().empty());
}

TEST_F(HttpGateModelsTest, StatusListsReadStrictly) {
  const std::string cancel =
      R"([{"UploadID":5,"UpdateSchedulerId":9,"Status":"Success"},{"UploadID":6,"UpdateSchedulerId":9,"Status":"Succeeded"},{"UploadID":7,"UpdateSchedulerId":9,"Status":"Success "},{"UploadID":"8","UpdateSchedulerId":9,"Status":"Success"}])";
  CancelReceivedStatus status(cancel.data(), cancel.size());
  ASSERT_EQ(status.details().size(), 3u);
  EXPECT_TRUE(status.details()[0].success);
  EXPECT_FALSE(status.details()[1].success);
  EXPECT_FALSE(status.details()[2].success);
  EXPECT_EQ(criticalLinesFrom("ulvor::ulvorlink::CancelReceivedStatus::CancelReceivedStatus"), 1);

  DownloadStatus empty("[]", 2);
  EXPECT_EQ(empty.toJSON().serialize(), R"({"Command":"APP_DOWNLOAD_ACK","DownloadDetails":null,"TenantID":"store-tenant"})");
  DownloadStatus appended;
  appended.appendDetails({{2, UpdateStatusDetail(2, 1, false)}, {1, UpdateStatusDetail(1, 1, true)}});
  EXPECT_EQ(appended.details().at(0).UploadID, 1);
  EXPECT_EQ(linesAt(5), 1);
}

TEST_F(HttpGateModelsTest, ConfigurationAcknowledgement) {
  const std::string ok = R"({"ConfigData":[{"Status":true,"UpdateSchedularID":3,"UploadID":4}],"RequestType":"X","RequestData":"Y"})";
  EXPECT_EQ(DeviceConfigurationStatus(ok.data(), ok.size()).toJSON("X", "Y").serialize(),
            R"({"Command":"X","TenantID":"store-tenant","Y":[{"Status":"Success","UpdateSchedulerId":3,"UploadID":4}]})");
  const std::string misspelt = R"({"ConfigData":[{"Status":true,"UpdateSchedulerId":3,"UploadID":4}]})";
  EXPECT_TRUE(DeviceConfigurationStatus(misspelt.data(), misspelt.size()).toJSON("X", "Y").at("Y").is_null());
  EXPECT_EQ(criticalLinesFrom("ulvor::ulvorlink::DeviceConfigurationStatus::DeviceConfigurationStatus"), 1);
  confStore->tenant.clear();
  EXPECT_EQ(DeviceConfigurationStatus(ok.data(), ok.size()).toJSON("X", "Y").at("TenantID").as_string(), "");
}

TEST_F(HttpGateModelsTest, StatusBodiesWithoutAStoreCarryAnEmptyTenant) {
  makeContainer({.withStore = false, .withValidator = false});
  EXPECT_EQ(CancelReceivedStatus().toJSON().at("TenantID").as_string(), "");
}

TEST_F(HttpGateModelsTest, QueryAndSettingsBodies) {
  GetUpdates updates;
  updates.setTenantID("T");
  EXPECT_EQ(updates.toJSON().serialize(), R"({"Command":"APP_GET_UPDT_REQ","TenantID":"T","UpdateEncodeFormat":"string"})");
  EXPECT_EQ(GetCancelUpdates().toJSON("T").serialize(), R"({"Command":"APP_GET_CANCEL_UPDT_REQ","TenantID":"T"})");
  CCConfigData settings;
  settings.setSoftPhoneSettings("abc", 3);
  EXPECT_THROW(settings.toJSON(), web::json::json_exception);
}

TEST_F(HttpGateModelsTest, GetUpdatesAnswerReading) {
  GetUpdatesResponse wrongCode(answer(200, R"({"Command":"SRV_GET_UPDT_FAILED_ACK","Updates":[{"UpdatesURL":"u1"}]})"));
  wrongCode.readCommand();
  EXPECT_FALSE(wrongCode.validateResponse());
  EXPECT_TRUE(wrongCode.getUpdatesURL().empty());
  GetADQueryResponse nullList(answer(200, R"({"AdUpdates":null})"));
  EXPECT_TRUE(nullList.getADUpdates().empty());
  EXPECT_THROW(GetADQueryResponse(answer(200, "{}")).getADUpdates(), web::json::json_exception);
}

TEST_F(HttpGateModelsTest, HeartbeatTimerConversionFailures) {
  EXPECT_THROW(HeartBeatResponse1(answer(200, R"({"TimeInterval":"60"})")).getTimerValue(), std::invalid_argument);
  EXPECT_THROW(HeartBeatResponse1(answer(200, R"({"TimeInterval":99999999999})")).getTimerValue(), std::out_of_range);
  EXPECT_EQ(HeartBeatResponse1(answer(200, "{}")).getTimerValue(), 7200);
  EXPECT_TRUE(logged("Heartbeat timer value: 7200 Second"));
}

TEST_F(HttpGateModelsTest, VoicePromptFileName) {
  EXPECT_EQ(VoicePromptResponse(answer(200, R"({"VPFileName":"vp_en.zip"})")).getVPFileName(), "vp_en.zip");
  EXPECT_EQ(VoicePromptResponse(answer(200, R"({"VPFileName":12})")).getVPFileName(), "12");
  EXPECT_EQ(VoicePromptResponse(answer(200, "{}")).getVPFileName(), "");
}

TEST_F(HttpGateModelsTest, RegistrationModelWithoutTenantId) {
  const std::string text = R"({"AgentDetails":{"a":1},"UserDetails":{},"MachineDetails":{}})";
  RegisterData data(text.data(), text.size());
  EXPECT_EQ(data.toJSON().serialize(),
            R"({"AgentDetails":null,"Command":"APP_AGT_REGN_REQ","MachineDetails":null,"TenantID":"","UserDetails":null})");
  EXPECT_EQ(criticalLinesFrom("ulvor::ulvorlink::RegisterData::RegisterData"), 1);
}

TEST_F(HttpGateModelsTest, RegistrationAnswerReaders) {
  auto raw = answer(200, R"({"DeviceInfoUrl":1234,"AnonymizePersonalData":true})");
  raw.headers().add("TOKEN", "abc");
  RegisterResponse resp(raw);
  EXPECT_EQ(resp.getToken(), "abc");
  EXPECT_EQ(resp.getDeviceInfoUrl(), "1234");
  EXPECT_EQ(resp.getDataSetting(), "");
  EXPECT_TRUE(resp.getAnonymizePersonalData().as_bool());
}

TEST_F(HttpGateModelsTest, RequestFrameHasOneTokenHeader) {
  CloudRequest<GetCancelUpdates> request;
  request.getRequest("first", "T");
  const auto second = request.getRequest("second", "T");
  int tokens = 0;
  for (const auto& header : second.headers()) tokens += header.first == "Token";
  EXPECT_EQ(tokens, 1);
  EXPECT_EQ(second.headers().find("Token")->second, "second");
}

TEST_F(HttpGateModelsTest, DirectoryStatusAndConfigAckBodies) {
  const std::string ad = R"({"ADUpdates":[{"UploadId":"1","UserStatus":"s","UpdateSchedulerId":"2"},{"UploadId":"3"}]})";
  UpdateADStatusData data(ad.data(), ad.size(), "T");
  EXPECT_EQ(data.toJSON().serialize(),
            R"({"AdUpdateStatusDetails":[{"UpdateSchedulerId":"2","UploadID":"1","UserStatus":"s"}],"Command":"APP_ADQUERY_ACK","TenantID":"T"})");
  const std::string ack = R"({"DeviceID":"d","UploadID":1,"UpdateSchedulerID":2,"Status":"Failed","Reason":[1,"x"]})";
  EXPECT_EQ(CUpdateDeviceConfigDetails(ack.data(), ack.size()).toJSON("T").at("UpdateDetails").at("Reason").as_string(), R"([1,"x"])");
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
