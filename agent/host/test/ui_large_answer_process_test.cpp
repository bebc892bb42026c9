// The agent program as it ships, enrolled with a loopback cloud whose directory query is far
// larger than what the agent lets wait unsent for its UI: the one frame that carries it reaches
// a UI that reads, whole, on a connection that stays open. Runs under umockdev-wrapper on an
// empty testbed, so that the agent sees no device of the machine.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_process_support.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/wsclientbound/bounds.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace agent_process;

constexpr const char* kTenant = "tenant-52";
constexpr const char* kToken = "tok-52";
constexpr const char* kHeartbeatPath = "/api/ManageAgent/Heartbeat/";
constexpr const char* kLogIn = R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})";
// The agent's push of the directory queries to its UI.
constexpr const char* kDirectoryQuery = R"("MessageID":2089)";

class AgentUiLargeAnswerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto heartbeat = docJson("heartbeat-answer.json");
    heartbeat["TimeInterval"] = web::json::value::number(2);
    heartbeat["HasADQuery"] = web::json::value::boolean(true);
    cloud.on(kHeartbeatPath, heartbeat.serialize());
    cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", docAnswer("all-updates-answer.json"));
    cloud.on("/api/ManageAgent/DeviceSync", docAnswer("device-sync-answer.json"));
    cloud.on("/api/ManageAgent/DeviceConnectionType", docAnswer("connection-type-answer.json"));
    cloud.on("/api/ManageAgent/DeviceDisconnect", docAnswer("disconnect-answer.json"));
    cloud.on("/api/agent", [](const HttpRequestSeen&) {
      auto r = ScriptedReply::json(200, docAnswer("register-answer.json"));
      r.headers.emplace_back("Token", kToken);
      return r;
    });
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
    environment = freshEnvironment(data);
    environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  }
  void TearDown() override {
    keepDataRootOnFailure(data);
    g_object_unref(testbed);
  }

  sdk_test::FixedPortLock portLock{kUiPort};
  UMockdevTestbed* testbed = umockdev_testbed_new();
  TempDir root;
  const fs::path data = root.path();
  LoopbackCloud cloud;
  std::vector<std::string> environment;
};

TEST_F(AgentUiLargeAnswerProcessTest, ADirectoryQueryLargerThanTheUnsentBoundReachesAUiThatReadsWhole) {
  // Well past the bound on what may wait beside a frame, well inside what the cloud may answer.
  const std::string query(3 * platform::wsclientbound::kMaxUnsentBytes / 2, 'q');
  cloud.on("/api/ManageAgent/GetAdQuery/",
           cloudAnswer("SRV_ADQUERY_ACK", R"("AdUpdates":[{"UpdateSchedulerId":"9","UploadID":"5","AdSelectQuery":")" +
                                              query + R"(","ADGroupID":"g1"}])"));
  withAgent(data, environment, [&](AgentUiClient& client) {
    ASSERT_EQ(client.send(kLogIn), 0);
    std::string pushed;
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& frame : client.ui.messages())
            if (frame.find(kDirectoryQuery) != std::string::npos) pushed = frame;
          return !pushed.empty();
        },
        kPatience))
        << "the UI never got the directory query; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    EXPECT_NE(pushed.find(query), std::string::npos) << "the query came cut, " << pushed.size() << " bytes";
    // The connection stays open: a request after it is answered.
    const auto before = client.ui.messages().size();
    ASSERT_EQ(client.send(R"({"MessageID":2082})"), 0);
    EXPECT_TRUE(eventually(
        [&] {
          const auto frames = client.ui.messages();
          for (auto i = before; i < frames.size(); ++i)
            if (frames[i].find(R"("MessageID":2082)") != std::string::npos) return true;
          return false;
        },
        kPatience))
        << agentLog(data);
    EXPECT_FALSE(agentLogged(data, "answers unread")) << agentLog(data);
  });
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
