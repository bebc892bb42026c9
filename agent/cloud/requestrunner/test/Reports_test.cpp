// Device reports, the softphone list and call-duration reports against the fake cloud,
// and a heartbeat that meets a network failure.
#include <fstream>

#include "RunnerTestSupport.h"

namespace runnertest {
namespace {

struct ReportCase {
  const char* name;
  int callType;
  const char* path;
  std::string answer;
  bool lastSeenSet;
};

TEST_F(RunnerFixture, DeviceReportsSetTheLastSeenTimeOnlyWhenAccepted) {
  const std::string device = R"({"DeviceInfo":{"DeviceID":"d1"},"IPAddress":"10.0.0.5"})";
  const ReportCase cases[] = {
      {"plug accepted", 2, "/api/ManageAgent/DeviceConnect", cloudAnswer("SRV_DVC_CON_ACK"), true},
      {"plug refused", 2, "/api/ManageAgent/DeviceConnect", cloudAnswer("SRV_DVC_FAILED_ACK"), false},
      {"unplug accepted", 3, "/api/ManageAgent/DeviceDisconnect", cloudAnswer("SRV_DVC_DSCON_ACK"), true},
      {"sync accepted", 4, "/api/ManageAgent/DeviceSync", cloudAnswer("SRV_DVC_SYNC_ACK"), true},
      {"sync refused", 4, "/api/ManageAgent/DeviceSync", cloudAnswer("SRV_DVC_SYNC_FAILED_ACK"), false},
      {"softphones accepted", 13, "/api/ManageAgent/UpdateSoftPhone", cloudAnswer("SRV_SOFTPHONE_UPDATE_SUCCESS_ACK"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(scriptMutex);
      script.clear();
    }
    on(c.path, c.answer);
    if (client) client->releaseInstance();
    client.reset();
    runner.reset();
    startRegistered();
    EXPECT_EQ(client->SendRequest(c.callType, c.callType == 13 ? R"(["Teams"])" : device), kRequestQueued);
    drain();
    EXPECT_FALSE(seen(c.path).empty());
    EXPECT_EQ(!client->getLastSeenOfServer().empty(), c.lastSeenSet);
  }
  // A refused softphone list reaches the request thread as the handler's failure.
  {
    std::lock_guard lock(scriptMutex);
    script.clear();
  }
  on("/api/ManageAgent/UpdateSoftPhone", cloudAnswer("SRV_SOFTPHONE_UPDATE_FAILED_ACK", R"("Errors":[{"Message":"no"}])"));
  client->SendRequest(13, R"(["Teams"])");
  drain();
  EXPECT_TRUE(logged("Softphone list update failed with error message : no;"));
}

TEST_F(RunnerFixture, AcceptedCallDurationReportDeletesItsFileARefusedOneKeepsIt) {
  const auto file = folder / "call-1.json";
  std::ofstream(file) << "{}";
  on("/api/ManageAgent/UpdateCallDuration", cloudAnswer("SRV_CALLDURATION_UPDATE_FAILED_ACK"));
  startRegistered();
  const auto body = R"({"FileInfo":")" + file.string() + R"(","CallData":{"Calls":1}})";
  client->SendRequest(15, body);
  drain();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(logged("Call duration update failed with error message : "));
  {
    std::lock_guard lock(scriptMutex);
    script.clear();
  }
  on("/api/ManageAgent/UpdateCallDuration", cloudAnswer("SRV_CALLDURATION_UPDATE_SUCCESS_ACK"));
  client->SendRequest(15, body);
  drain();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(logged("callDuration File deleted after sending it to the server"));
  // A body without "CallData" posts nothing.
  const auto posts = seen("/api/ManageAgent/UpdateCallDuration").size();
  client->SendRequest(15, R"({"FileInfo":"x"})");
  drain();
  EXPECT_EQ(seen("/api/ManageAgent/UpdateCallDuration").size(), posts);
}

TEST_F(RunnerFixture, HeartbeatNetworkFailureReportsTheFailureOnceThenCodeSeven) {
  on("/api/ManageAgent/Heartbeat/", [](const HttpRequestSeen&) {
    ScriptedReply r;
    r.kind = ScriptedReply::Kind::Close;
    return r;
  });
  startRegistered();
  client->SendRequest(1, "");
  client->SendRequest(1, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/Heartbeat/", 2));
  drain();
  EXPECT_EQ(listener.codes(), (std::vector<int>{9, 4, 16, 7, 9, 4, 7}));
}

}  // namespace
}  // namespace runnertest

namespace runnertest {
namespace {

TEST_F(RunnerFixture, VoicePromptVersionAndDownloadRunOnTheCallersThread) {
  on("/api/ManageAgent/GetVPversion", cloudAnswer("SRV_GET_VPFILENAME_SUCCESS_ACK", R"("VPFileName":"vp_3.1")"));
  on("/pkg/", "not a zip");
  startRegistered();
  EXPECT_EQ(client->RequestVoicePromptVersion("de", "My Head Set", "1.2"), "vp_3.1");
  const auto asked = seen("/api/ManageAgent/GetVPversion");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].hasHeader("Token"));
  EXPECT_NE(asked[0].body.find("My_Head_Set"), std::string::npos);
  // Before registration (no device-information URL) nothing is fetched.
  client->DownloadVPfile(server->url() + "/pkg/vp_de.zip");
  EXPECT_TRUE(seen("/pkg/").empty());
  EXPECT_TRUE(logged("deviceInfoUrl is null, so not attempting to download the file"));
  store->setDeviceInfoURL("https://dev.example/info");
  client->DownloadVPfile(server->url() + "/pkg/..");  // names no file
  EXPECT_TRUE(seen("/pkg/").empty());
  client->DownloadVPfile(server->url() + "/pkg/vp_de.zip?sig=1");
  EXPECT_EQ(seen("/pkg/").size(), 1u);
  EXPECT_TRUE(logged("Unable to Download file : " + server->url() + "/pkg/vp_de.zip"));  // not a valid package
  EXPECT_FALSE(std::filesystem::exists(store->getLocalFirmwareServerPath() + "/vp_de.zip"));
}

}  // namespace
}  // namespace runnertest

namespace runnertest {
namespace {

TEST_F(RunnerFixture, FailedCallControlReportStaysPendingUntilOneIsAccepted) {
  on("/api/ManageAgent/UpdateCCConfig/", cloudAnswer("SRV_CC_CONFIG_UPDATE_SUCCESS_ACK"), 500);
  on("/api/agent/UpdateAgent", cloudAnswer("SRV_USER_UPDATE_SUCCESS_ACK"));
  startRegistered();
  client->SendRequest(12, R"({"Teams":{"Enabled":true}})");
  drain();
  EXPECT_TRUE(client->hasFailedRequest("CC_CONFIG_REQUEST"));
  EXPECT_TRUE(dataFile("FailedConfig.dat").at("FailedRequest").at(0).has_field("CC_CONFIG_REQUEST"));
  // The list outlives the process: a new response object reads it back.
  EXPECT_TRUE(CAmbrResponse(store, store, downloads).hasFailedRequest("CC_CONFIG_REQUEST"));
  {
    std::lock_guard lock(scriptMutex);
    script.clear();
  }
  on("/api/ManageAgent/UpdateCCConfig/", cloudAnswer("SRV_CC_CONFIG_UPDATE_SUCCESS_ACK"));
  on("/api/agent/UpdateAgent", cloudAnswer("SRV_USER_UPDATE_SUCCESS_ACK"));
  client->SendRequest(12, R"({"Teams":{"Enabled":true}})");
  client->SendRequest(8, R"({"AgentDetails":{},"UserDetails":{"Email":"e"},"uniqueMachineID":"m"})");
  ASSERT_TRUE(listener.waitForCode(13));
  drain();
  EXPECT_FALSE(client->hasFailedRequest("CC_CONFIG_REQUEST"));
  EXPECT_EQ(dataFile("FailedConfig.dat").at("FailedRequest").size(), 0u);
}

}  // namespace
}  // namespace runnertest
