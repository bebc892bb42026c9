// The request executor against the fake cloud: registration, heartbeats, directory
// queries, offers and cancellations, downloads, status reports, stop and release; and the
// tables of the call-type map, the gate and the failure bookkeeping.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>

#include "RunnerTestSupport.h"

namespace runnertest {
namespace {

web::json::value json(const std::string& text) { return web::json::value::parse(text); }

// --- the call-type map ---

TEST_F(RunnerFixture, CallTypeMap) {
  start();
  const std::map<int, int> expected{{0, 2},   {1, 3},   {2, 4},   {3, 5},   {4, 9},   {5, 6},   {6, 0},
                                    {7, 10},  {8, 22},  {9, 8},   {10, 16}, {11, 7},  {12, 18}, {13, 20},
                                    {14, 25}, {15, 21}, {16, 26}, {17, 0},  {18, 27}, {19, 28}, {20, 29},
                                    {21, 0},  {-1, 0}};
  for (const auto& [call, request] : expected) EXPECT_EQ(client->requestTypeOf(call), request) << call;
}

TEST_F(RunnerFixture, SendRequestResults) {
  start();
  EXPECT_EQ(client->SendRequest(1, ""), kRequestQueuedWithoutToken);  // no token yet
  EXPECT_EQ(client->SendRequest(21, "{}"), kRequestNotQueued);
  EXPECT_EQ(client->SendRequest(17, "2"), kRequestNotQueued);
  EXPECT_EQ(runner->heartBeatState(), 2);
  EXPECT_THROW(client->SendRequest(17, "x"), std::invalid_argument);
  drain();
  EXPECT_TRUE(seen("/api/ManageAgent/Heartbeat/").empty());  // dropped at the gate
  EXPECT_TRUE(logged("Rest Message is not proceeded, Since token is empty : 1"));
}

// --- the gate ---

struct GateCase {
  const char* name;
  bool token;
  const char* url;
  const char* id;
  bool registrationPasses;
  bool heartbeatPasses;
};

TEST_F(RunnerFixture, GateTable) {
  const GateCase cases[] = {
      {"all set", true, "server", "t", true, true},
      {"no token", false, "server", "t", true, false},
      {"no tenant ID", true, "server", "", false, false},
      {"no URL", true, "", "t", false, false},
  };
  on("/api/agent", "{}", 500);
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK"));
  start();
  for (const auto& c : cases) {
    store->setToken(c.token ? "tok-secret-77" : "");
    store->setTenantValue("URL", std::string(c.url) == "server" ? server->url() : c.url);
    store->setTenantValue("TenantID", c.id);
    client->reloadTenantSettings();
    const auto regs = seen("/api/agent").size();
    const auto beats = seen("/api/ManageAgent/Heartbeat/").size();
    RestMsg reg;
    reg.type = 2;
    reg.body = R"({"TenantID":"t"})";
    RestMsgQueue::getInstance()->pushMsg(reg);
    client->SendRequest(1, "");
    drain();
    EXPECT_EQ(seen("/api/agent").size() - regs, c.registrationPasses ? 1u : 0u) << c.name;
    EXPECT_EQ(seen("/api/ManageAgent/Heartbeat/").size() - beats, c.heartbeatPasses ? 1u : 0u) << c.name;
  }
  // The drop line tells only whether a token is held.
  for (const auto& l : log->lines()) EXPECT_EQ(l.text.find("tok-secret-77"), std::string::npos) << l.text;
}

// --- registration ---

TEST_F(RunnerFixture, RegistrationStoresTokenAndReportsOneThenThree) {
  on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, cloudAnswer("SRV_AGT_REGD_ACK", R"("DeviceInfoUrl":"https://dev.example/info",)"
                                                                      R"("TenantName":"Acme","AgentID":"A-7","SupportEmail":"help@acme.example")"));
    r.headers.emplace_back("Token", "fresh-token-99");
    return r;
  });
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK"));
  start();
  client->reloadTenantSettings();
  EXPECT_EQ(client->SendRequest(0, R"({"BluetoothInfo":{"Radio":"hci0"}})"), kRequestQueuedWithoutToken);
  ASSERT_TRUE(listener.waitForCode(3));
  const auto calls = listener.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].code, 1);
  EXPECT_EQ(calls.back().code, 3);
  EXPECT_EQ(calls.back().text, "3");
  const auto regs = seen("/api/agent");
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_FALSE(regs[0].hasHeader("Token"));
  const auto body = json(regs[0].body);
  EXPECT_EQ(body.at("Command").as_string(), "APP_AGT_REGN_REQ");
  EXPECT_EQ(body.at("TenantID").as_string(), "tenant-1");
  EXPECT_EQ(body.at("MachineDetails").at("BluetoothInfo").at("Radio").as_string(), "hci0");
  EXPECT_TRUE(body.at("AgentDetails").is_object());
  EXPECT_EQ(store->getToken(), "fresh-token-99");
  EXPECT_EQ(store->getDeviceInfoURL(), "https://dev.example/info");
  EXPECT_EQ(store->getAgentIdRecord().agentId, "A-7");
  EXPECT_EQ(store->getMachineValue("SupportEmail"), "help@acme.example");
  EXPECT_EQ(store->getTenantSettings().at("TenantName"), "Acme");
  EXPECT_FALSE(runner->getLastSeenOfServer().empty());
  // The masked answer is logged, never the token.
  EXPECT_TRUE(logged("Registration Response: "));
  for (const auto& l : log->lines()) EXPECT_EQ(l.text.find("fresh-token-99"), std::string::npos) << l.text;
  // The next heartbeat carries the token.
  EXPECT_EQ(client->SendRequest(1, ""), kRequestQueued);
  ASSERT_TRUE(waitSeen("/api/ManageAgent/Heartbeat/", 1));
  EXPECT_EQ(seen("/api/ManageAgent/Heartbeat/")[0].header("Token"), "fresh-token-99");
}

TEST_F(RunnerFixture, RegistrationAndHeartbeatTellTheCloudWhichMachineThisIs) {
  on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, cloudAnswer("SRV_AGT_REGD_ACK", R"("DeviceInfoUrl":"https://dev.example/info")"));
    r.headers.emplace_back("Token", "fresh-token-99");
    return r;
  });
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK"));
  store->publishAgentDetails();  // as the agent does at its start
  start();
  client->reloadTenantSettings();
  client->SendRequest(0, "");
  ASSERT_TRUE(listener.waitForCode(3));
  const auto regs = seen("/api/agent");
  ASSERT_EQ(regs.size(), 1u);
  const auto body = json(regs[0].body);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  const auto& machine = body.at("MachineDetails");
  EXPECT_EQ(machine.at("MachineName").as_string(), host);
  EXPECT_EQ(machine.at("OSArchitecture").as_string(), u.machine);
  EXPECT_FALSE(machine.at("OSName").as_string().empty());
  EXPECT_FALSE(machine.at("OSVersion").as_string().empty());
  const auto id = machine.at("UniqueMachineID").as_string();
  EXPECT_EQ(id.size(), 36u) << id;
  EXPECT_EQ(body.at("AgentDetails").at("UniqueMachineID").as_string(), id);
  EXPECT_EQ(body.at("AgentDetails").at("InstallPath").as_string(), store->getBaseFolder());
  EXPECT_FALSE(body.at("AgentDetails").at("AgentVersion").as_string().empty());
  // The heartbeat names the same machine.
  client->SendRequest(1, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/Heartbeat/", 1));
  const auto beat = json(seen("/api/ManageAgent/Heartbeat/")[0].body);
  EXPECT_EQ(beat.at("AgentDetails").at("MachineName").as_string(), host);
  EXPECT_EQ(beat.at("AgentDetails").at("UniqueMachineID").as_string(), id);
}

TEST_F(RunnerFixture, RefusedRegistrationWithInvalidDataStoresThePolicyAndRegistersAgain) {
  on("/api/agent", cloudAnswer("SRV_AGT_FAILED_ACK", R"("Errors":[{"Message":"Invalid data"}],"DataSetting":"Minimal")"));
  start();
  client->reloadTenantSettings();
  client->SendRequest(0, "");
  ASSERT_TRUE(listener.waitForCode(2));
  EXPECT_EQ(listener.codes(), (std::vector<int>{11, 2}));  // the tenant file written, then register again
  store->refreshTenantSettings();
  EXPECT_EQ(store->getTenantSettings().at("CollectData"), "Minimal");
  EXPECT_TRUE(store->getToken().empty());
}

TEST_F(RunnerFixture, FourNetworkFailuresGiveThreeRetriesThenOnlyCodeZero) {
  on("/api/agent", [](const HttpRequestSeen&) {
    ScriptedReply r;
    r.kind = ScriptedReply::Kind::Close;
    return r;
  });
  start();
  client->reloadTenantSettings();
  // Like the agent: a code 2 registers again.
  listener.onCode = [this](int code) {
    if (code == 2) client->SendRequest(0, "");
  };
  client->SendRequest(0, "");
  ASSERT_TRUE(listener.waitFor([](const auto& calls) {
    int zeros = 0;
    for (const auto& c : calls) zeros += c.code == 0;
    return zeros == 4;
  }));
  drain();
  EXPECT_EQ(listener.codes(), (std::vector<int>{16, 0, 2, 0, 2, 0, 2, 0}));
  EXPECT_EQ(seen("/api/agent").size(), 4u);
  const auto waits = pause->recorded();
  ASSERT_EQ(waits.size(), 3u);
  for (const auto& w : waits) EXPECT_EQ(w, kNetworkRetryPause);
}

TEST_F(RunnerFixture, ARegistrationAnswerThatKeepsComingFailsLikeANetworkFailure) {
  on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::endless("SRV_AGT_REGD_ACK", ScriptedReply::Framing::Chunked, 4 * kCloudAnswerLimit);
    r.headers.emplace_back("Token", "endless-token");
    // What the server counts is then what the client read, not what the kernels held for it.
    r.paced = true;
    return r;
  });
  start();
  client->reloadTenantSettings();
  client->SendRequest(0, "");
  // As after a broken connection: the failure, then the order to register again (not 3,
  // registered).
  ASSERT_TRUE(listener.waitFor([](const auto& calls) {
    return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.code == 2 || c.code == 3; });
  }));
  EXPECT_EQ(listener.codes(), (std::vector<int>{16, 0, 2}));
  const auto ends = server->endlessAnswersEnded(1, kWaitLimit);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].closedByClient) << "the client read all " << ends[0].bodyBytesSent << " bytes";
  EXPECT_LT(ends[0].bodyBytesSent, 2 * kCloudAnswerLimit);
  EXPECT_TRUE(store->getToken().empty());
  EXPECT_TRUE(logged(std::to_string(kCloudAnswerLimit)));
}

// --- heartbeats ---

struct HeartbeatCase {
  const char* name;
  int state;
  std::string answer;
  std::vector<int> codes;  // the heartbeat's own codes, in order
  const char* followUp;    // the path of the request it queues, or ""
};

TEST_F(RunnerFixture, HeartbeatAnswers) {
  const HeartbeatCase cases[] = {
      {"directory queries first", 0, cloudAnswer("SRV_HB_ACK", R"("HasADQuery":true,"HasUpdates":true)"), {17, 6, 12},
       "/api/ManageAgent/GetAdQuery/"},
      {"cancellations before updates", 0, cloudAnswer("SRV_HB_ACK", R"("HasCancelUpdates":true,"HasUpdates":true)"),
       {17, 6, 12}, "/api/ManageAgent/GetCancelledUpdates"},
      {"updates", 0, cloudAnswer("SRV_HB_ACK", R"("HasUpdates":true)"), {17, 6, 12}, "/api/ManageAgent/GetUpdates"},
      {"registered, nothing announced", 3, cloudAnswer("SRV_HB_ACK"), {17, 6, 12, 5},
       "/api/ManageAgent/GetAllUpdatesAndConfigs"},
      {"idle with logs asked", 0, cloudAnswer("SRV_HB_ACK", R"("AllowCollectLogs":true)"), {17, 6, 12, 4, 5, 18}, ""},
      {"registration triggered", 0, cloudAnswer("SRV_HB_ACK", R"("TriggerRegistartion":true,"HasUpdates":true)"), {2},
       ""},
      {"token not found", 0, cloudAnswer("SRV_HB_FAILED_ACK", R"("Errors":[{"Message":"Token Not Found"}])"), {2}, ""},
      {"other refusal", 0, cloudAnswer("SRV_HB_FAILED_ACK", R"("Errors":[{"Message":"Busy"}])"), {9, 4}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(scriptMutex);
      script.clear();
    }
    on("/api/ManageAgent/Heartbeat/", c.answer);
    if (client) client->releaseInstance();
    client.reset();
    runner.reset();
    server = std::make_unique<LoopbackHttpsServer>([this](const HttpRequestSeen& r) { return answer(r); });
    store->setTenantValue("URL", server->url());
    listener.onCode = nullptr;
    RecordingListener fresh;
    startRegistered();
    client->setListener(&fresh);
    runner->setHeartBeatState(c.state);
    client->SendRequest(1, "");
    ASSERT_TRUE(waitSeen("/api/ManageAgent/Heartbeat/", 1));
    drain();
    const auto codes = fresh.codes();
    ASSERT_GE(codes.size(), c.codes.size());
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + static_cast<long>(c.codes.size())), c.codes);
    const auto all = server->requests();
    if (std::string(c.followUp).empty()) {
      EXPECT_EQ(all.size(), 1u);
    } else {
      ASSERT_GE(all.size(), 2u);
      EXPECT_EQ(all[1].target, c.followUp);
    }
    client->releaseInstance();
  }
}

TEST_F(RunnerFixture, BackendEndPointMovesTheTenantOnlyToAnAcceptedAddress) {
  on("/api/ManageAgent/Heartbeat/",
     cloudAnswer("SRV_HB_ACK", R"("BackendEndPoint":"http://elsewhere.example/api/x","CollectCallStats":true)"));
  startRegistered();
  client->SendRequest(1, "");
  ASSERT_TRUE(listener.waitForCode(12));
  drain();
  // The map and the file take the cut address only when valid: here it is refused, the
  // cloud client keeps the loopback server, and the next heartbeat still reaches it.
  EXPECT_EQ(runner->tenantSettings().at("URL"), "http://elsewhere.example");
  EXPECT_TRUE(logged("Invalid Tenant URL: http://elsewhere.example"));
  store->refreshTenantSettings();
  EXPECT_EQ(store->getTenantSettings().at("CollectCallStats"), "True");
  client->SendRequest(1, "");
  EXPECT_TRUE(waitSeen("/api/ManageAgent/Heartbeat/", 2));
}

// --- directory queries ---

TEST_F(RunnerFixture, DirectoryQueriesGoToTheUiAndTheAnswersBack) {
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK", R"("HasADQuery":true)"));
  on("/api/ManageAgent/GetAdQuery/",
     cloudAnswer("SRV_ADQUERY_ACK", R"("AdUpdates":[{"UpdateSchedulerId":"9","UploadID":"5","AdSelectQuery":"q1","ADGroupID":"g1"},)"
                                    R"({"UpdateSchedulerId":"10","UploadID":"6","AdSelectQuery":"q2","ADGroupID":"g2"}])"));
  on("/api/ManageAgent/PostAdUpdateReq/", cloudAnswer("SRV_ADQUERY_ACK"));
  startRegistered();
  client->SendRequest(1, "");
  ASSERT_TRUE(listener.waitForCode(14));
  for (const auto& c : listener.calls()) {
    if (c.code == 14) {
      EXPECT_EQ(c.data, R"({"Query":["q1","q2"]})");
    }
  }
  // A second fetch while the UI has not answered is ignored.
  client->SendRequest(1, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/GetAdQuery/", 2));
  drain();
  EXPECT_TRUE(logged("isUserInGroup check is in progress. Ignoring!"));
  client->SendRequest(16, R"({"Status":[1,0]})");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/PostAdUpdateReq/", 1));
  const auto report = json(seen("/api/ManageAgent/PostAdUpdateReq/")[0].body).at("AdUpdateStatusDetails");
  EXPECT_EQ(report.at(0).at("UserStatus").as_string(), "Valid");
  EXPECT_EQ(report.at(1).at("UserStatus").as_string(), "InValid");
  // The UI's exit answers the next pending queries "NA"; with nothing pending it does nothing.
  client->SendRequest(1, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/GetAdQuery/", 3));
  drain();
  client->SendRequest(19, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/PostAdUpdateReq/", 2));
  const auto exitReport = json(seen("/api/ManageAgent/PostAdUpdateReq/")[1].body).at("AdUpdateStatusDetails");
  EXPECT_EQ(exitReport.at(0).at("UserStatus").as_string(), "NA");
  EXPECT_EQ(exitReport.at(1).at("UserStatus").as_string(), "NA");
  client->SendRequest(19, "");
  drain();
  EXPECT_EQ(seen("/api/ManageAgent/PostAdUpdateReq/").size(), 2u);
}

// --- offers, cancellations and downloads ---

std::string offer(int sid, const std::string& action, const std::string& type, const std::string& url) {
  return R"({"UpdateSchedulerId":)" + std::to_string(sid) + R"(,"UploadID":)" + std::to_string(sid + 100) +
         R"(,"Action":")" + action + R"(","Type":")" + type + R"(","IProduct":"Headset","Version":"2.0",)" +
         R"("ScheduledTime":"","updateDeployedTime":"","ForceUpdate":"false","UpdatesURL":")" + url + "\"}";
}

TEST_F(RunnerFixture, OffersAreStoredDownloadedAndCancelled) {
  const auto url404 = [this] { return server->url() + "/pkg/missing.zip?sig=secret"; };
  on("/api/ManageAgent/GetAllUpdatesAndConfigs", [&](const HttpRequestSeen&) {
    return ScriptedReply::json(
        200, cloudAnswer("SRV_GET_ALL_UPDT_ACK", R"("Updates":[)" + offer(57, "ScheduleUpdate", "Software", url404()) + "," +
                                                     offer(58, "Silent", "VoicePrompt", url404()) +
                                                     R"(],"ConfigurationUpdates":[{"UpdateSchedulerId":70,"UploadID":170,)"
                                                     R"("IProduct":"Headset","configSettings":{"Ring":"Loud"}}])"));
  });
  on("/api/ManageAgent/DownloadAcknowledgement/", cloudAnswer("SRV_DOWNLOAD_SUCCESS_ACK"));
  on("/api/ManageAgent/ConfigurationDownloadAck/", cloudAnswer("SRV_CONFIG_SUCCESS_ACK"));
  on("/api/ManageAgent/GetCancelledUpdates",
     cloudAnswer("SRV_GET_CANCEL_UPDT_ACK", R"("CancelledUpdates":[{"UpdateSchedulerId":57,"UploadID":157},)"
                                            R"({"UpdateSchedulerId":99,"UploadID":199}],)"
                                            R"("CancelledConfigs":[{"UpdateSchedulerId":70,"UploadID":170}])"));
  on("/api/ManageAgent/UpdateCancelledUpdatesAck/", "[]");
  on("/api/ManageAgent/ConfigurationCancelAck/", cloudAnswer("SRV_CONFIG_CANCEL_SUCCESS_ACK"));
  startRegistered();
  client->SendRequest(14, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/DownloadAcknowledgement/", 2));
  drain();
  // The stored lists: the scheduled offer in "Update.dat", the silent one in store 0, the
  // configuration in "Config.dat"; both downloads failed (404).
  const auto scheduled = dataFile("Update.dat");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled.at(0).at("UpdateSchedulerId").as_integer(), 57);
  EXPECT_FALSE(scheduled.at(0).at("downloadStatus").as_bool());
  ASSERT_EQ(updateStore(kUpdateStoreSilentOffers).size(), 1u);
  ASSERT_EQ(dataFile("Config.dat").size(), 1u);
  EXPECT_EQ(store->getTenantConfig("Headset").at("Ring").as_string(), "Loud");
  EXPECT_TRUE(logged("Status Code is Not OK or Download Url is empty or No write permission or Low disk space"));
  for (const auto& ack : seen("/api/ManageAgent/DownloadAcknowledgement/"))
    EXPECT_EQ(json(ack.body).at("DownloadDetails").at(0).at("Status").as_string(), "Failed");
  // Download URLs are logged without their query.
  for (const auto& l : log->lines()) {
    if (l.context.rfind("UpdatesDownload::", 0) == 0 || l.context == "CRequestRunner::ManageDownloadFiles") {
      EXPECT_EQ(l.text.find("sig=secret"), std::string::npos) << l.text;
    }
  }
  // Cancellations: a heartbeat announces them.
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK", R"("HasCancelUpdates":true)"));
  client->SendRequest(1, "");
  ASSERT_TRUE(listener.waitForCode(8));
  ASSERT_TRUE(waitSeen("/api/ManageAgent/UpdateCancelledUpdatesAck/", 1));
  drain();
  EXPECT_EQ(dataFile("Update.dat").size(), 0u);
  EXPECT_EQ(updateStore(kUpdateStoreSilentOffers).size(), 1u);  // found in "Update.dat": not looked for here
  EXPECT_EQ(dataFile("Config.dat").size(), 0u);
  EXPECT_FALSE(store->hasTenantConfig("Headset"));
  const auto acks = json(seen("/api/ManageAgent/UpdateCancelledUpdatesAck/")[0].body);
  EXPECT_EQ(acks.serialize().find("\"UpdateSchedulerId\":99") != std::string::npos, true);
}

TEST_F(RunnerFixture, DownloadedFirmwareStartsItsVoicePromptOrders) {
  // A real package: a zip whose hash the offer carries.
  const auto zipFile = folder / "made.zip";
  {
    const auto entry = folder / "entry.txt";
    std::ofstream(entry) << "<Package/>";
    MinizipHelper zip;
    ASSERT_EQ(zip.zipAdd(zipFile.c_str(), entry.c_str(), "PackageInfo.xml"), 0);
  }
  std::ifstream in(zipFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto hash = PackageValidator::sha256File(zipFile.string());
  on("/pkg/", [bytes](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.status = r.target.rfind("/pkg/fw.zip", 0) == 0 ? 200 : 404;
    reply.body = reply.status == 200 ? bytes : "";
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  on("/api/ManageAgent/DownloadAcknowledgement/", cloudAnswer("SRV_DOWNLOAD_SUCCESS_ACK"));
  store->setFWSupportedProducts({"Headset"});
  startRegistered();
  const auto urls = R"({"UpdatesURL":")" + server->url() + R"(/pkg/fw.zip","Hash":")" + hash +
                    R"(","VoicePrompts":[{"UpdatesURL":")" + server->url() + R"(/pkg/vp_de.zip"},{"UpdatesURL":")" +
                    server->url() + R"(/pkg/vp_fr.zip"}]})";
  const auto o = R"({"UpdateSchedulerId":12,"UploadID":112,"Action":"ScheduleUpdate","Type":"Firmware",)"
                 R"("IProduct":"Headset","Version":"2.0","ScheduledTime":"","updateDeployedTime":"","ForceUpdate":"false",)"
                 R"("UpdatesURLs":)" + urls;
  store->writeJsonDataFile(json("[" + o + R"(,"downloadStatus":false}])"), "Update.dat");
  EXPECT_EQ(client->SendRequest(6, "[" + o + "}]"), kRequestNotQueued);
  ASSERT_TRUE(waitSeen("/api/ManageAgent/DownloadAcknowledgement/", 3));
  drain();
  EXPECT_EQ(seen("/pkg/fw.zip").size(), 1u);
  EXPECT_EQ(seen("/pkg/vp_de.zip").size(), 1u);
  EXPECT_EQ(seen("/pkg/vp_fr.zip").size(), 1u);
  const auto acks = seen("/api/ManageAgent/DownloadAcknowledgement/");
  EXPECT_EQ(json(acks[0].body).at("DownloadDetails").at(0).at("Status").as_string(), "Success");
  EXPECT_EQ(json(acks[1].body).at("DownloadDetails").at(0).at("Status").as_string(), "Failed");  // 404
  EXPECT_EQ(json(acks[2].body).at("DownloadDetails").at(0).at("Status").as_string(), "Failed");
  // Each file of the offer records its result: the last voice-prompt file failed.
  EXPECT_FALSE(dataFile("Update.dat").at(0).at("downloadStatus").as_bool());
  EXPECT_EQ(downloads->getPendingDownloadCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(store->getLocalFirmwareServerPath() + "/fw.zip"));  // the archive went
}

TEST_F(RunnerFixture, UrlsThatNameNoFileAreNotFetched) {
  start();
  for (const char* url : {"https://h/", "https://h/..", "https://h/.?x=1", ""})
    EXPECT_EQ(response->getLocalFilePath(url), "") << url;
  EXPECT_EQ(response->getLocalFilePath("https://h/a/vp_de.zip?sig=1#f"), store->getLocalFirmwareServerPath() + "/vp_de.zip");
}

// --- status reports ---

TEST_F(RunnerFixture, RefusedStatusReportsAreSavedAndSentAgainAfterAHeartbeat) {
  on("/api/ManageAgent/UpdatesAcknowledgement/", cloudAnswer("SRV_UPDT_SUCCESS_ACK"), 500);
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK"));
  startRegistered();
  const std::string report = R"({"DeviceID":"d1","Updatestatus":"Success","Reason":"","UploadID":5,"UpdateSchedularID":9})";
  client->SendRequest(9, report);
  client->SendRequest(9, R"({"DeviceID":"0000000000000000","Updatestatus":"x","Reason":"","UploadID":1,"UpdateSchedularID":1})");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/UpdatesAcknowledgement/", 2));
  drain();
  ASSERT_EQ(updateStore(kUpdateStoreSavedReports).size(), 2u);
  EXPECT_TRUE(logged("Update response is false"));
  client->SendRequest(1, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/UpdatesAcknowledgement/", 3));
  drain();
  EXPECT_EQ(seen("/api/ManageAgent/UpdatesAcknowledgement/").size(), 3u);  // the no-device report is not sent
  // Refused again, so saved again: only the real one.
  ASSERT_EQ(updateStore(kUpdateStoreSavedReports).size(), 1u);
  EXPECT_EQ(updateStore(kUpdateStoreSavedReports).at(0).at("DeviceID").as_string(), "d1");
}

TEST_F(RunnerFixture, AStatusReportThatMeetsANetworkFailureIsTriedAgainThenSaved) {
  const std::string path = "/api/ManageAgent/UpdatesAcknowledgement/";
  on(path, [](const HttpRequestSeen&) {
    ScriptedReply r;
    r.kind = ScriptedReply::Kind::Close;
    return r;
  });
  startRegistered();
  const auto pausesBefore = pause->recorded().size();
  const std::string report = R"({"DeviceID":"d1","Updatestatus":"Success","Reason":"","UploadID":5,"UpdateSchedularID":9})";
  // The first try, then one more after each pause.
  const std::size_t tries = kMaxNetworkRetries + 2;
  client->SendRequest(9, report);
  ASSERT_TRUE(waitSeen(path, tries));
  drain();
  EXPECT_EQ(seen(path).size(), tries);
  const auto pauses = pause->recorded();
  ASSERT_EQ(pauses.size() - pausesBefore, tries - 1);
  for (auto p = pauses.begin() + static_cast<std::ptrdiff_t>(pausesBefore); p != pauses.end(); ++p)
    EXPECT_EQ(*p, kNetworkRetryPause);
  const auto codes = listener.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 16), 1);
  ASSERT_EQ(updateStore(kUpdateStoreSavedReports).size(), 1u);
  EXPECT_EQ(updateStore(kUpdateStoreSavedReports).at(0).at("DeviceID").as_string(), "d1");

  // The count starts again for the next report.
  client->SendRequest(9, report);
  ASSERT_TRUE(waitSeen(path, 2 * tries));
  drain();
  EXPECT_EQ(seen(path).size(), 2 * tries);
  EXPECT_EQ(updateStore(kUpdateStoreSavedReports).size(), 2u);
}

// --- failure bookkeeping ---

struct FailureCase {
  bool connection;
  int type;
  std::vector<int> codes;
};

TEST_F(RunnerFixture, CheckForUpdateFailedEventTable) {
  start();
  const FailureCase cases[] = {
      {true, 3, {9, 4, 16}}, {true, 3, {9, 4}}, {false, 10, {9, 4}}, {true, 6, {}}, {false, 25, {9, 4}}, {false, 8, {}},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    runner->CheckForUpdateFailedEvent(c.connection, c.type);
    const auto codes = listener.codes();
    EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<long>(before), codes.end()), c.codes) << c.type;
    before = codes.size();
  }
  client->setProxy("");
  runner->CheckForUpdateFailedEvent(true, 6);
  EXPECT_EQ(listener.codes().back(), 16);
}

// Free space by type: "Firmware" needs 100 MiB, "Software" 500, others none.
class FixedSpaceFiles : public FileManager {
 public:
  explicit FixedSpaceFiles(std::uint32_t mib) : FileManager(std::make_shared<FileSystemImpl>()), mib_(mib) {}
  std::uint32_t getAvailableSpace(const std::string&) const override { return mib_; }

 private:
  std::uint32_t mib_;
};

TEST_F(RunnerFixture, FreeSpaceLimits) {
  start();
  struct Case {
    const char* type;
    std::uint32_t free;
    bool ok;
  };
  const Case cases[] = {{"Firmware", 100, true}, {"Firmware", 99, false}, {"Software", 500, true},
                        {"Software", 499, false}, {"VoicePrompt", 0, true}, {"", 0, true}};
  for (const auto& c : cases) {
    ioc::ContainerBuilder b;
    b.registerInstance(std::shared_ptr<IFileManager>(std::make_shared<FixedSpaceFiles>(c.free)));
    b.registerInstance(std::shared_ptr<ILogHub>(log));
    IOCCManager::SetIOCContainer(b.build());
    EXPECT_EQ(downloads->CheckPermissionAndSpace(c.type), c.ok) << c.type << " " << c.free;
  }
}

// --- stop and release ---

TEST_F(RunnerFixture, StopLeavesQueuedRequestsUnsentAndReleaseRefusesNewOnes) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  on("/api/ManageAgent/Heartbeat/", [&](const HttpRequestSeen&) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return ScriptedReply::json(200, cloudAnswer("SRV_HB_ACK"));
  });
  startRegistered();
  for (int i = 0; i < 4; ++i) client->SendRequest(1, "");
  ASSERT_TRUE(waitSeen("/api/ManageAgent/Heartbeat/", 1));
  std::thread stopper([&] { client->stop(); });
  // The heartbeat is answered only once the stop has begun (the runner interrupts its pauses first).
  while (!pause->interrupted()) std::this_thread::sleep_for(1ms);
  while (!runner->threadExited()) {
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(1ms);
  }
  stopper.join();
  EXPECT_EQ(seen("/api/ManageAgent/Heartbeat/").size(), 1u);
  client->releaseInstance();
  EXPECT_EQ(client->SendRequest(1, ""), kRequestNotQueued);
  EXPECT_TRUE(logged("is not queued"));
}

TEST_F(RunnerFixture, StopOnAnIdleThreadReturnsAndADestroyedRunnerJoinsItsThread) {
  startRegistered();
  client->stop();
  EXPECT_TRUE(runner->threadExited());
  EXPECT_TRUE(logged("Rest call thread Exited"));
  // A second runner destroyed while its thread waits stops and joins it.
  client.reset();
  runner.reset();
  auto other = std::make_shared<CRequestRunner>(store, response, gate, std::make_shared<RecordingPause>());
  other.reset();
}

}  // namespace
}  // namespace runnertest
