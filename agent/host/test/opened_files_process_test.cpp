// The agent program as it ships, run as its own process on a fresh data root enrolled with a
// loopback cloud, with something no regular file where the agent opens or walks its files:
// a FIFO where the log upload builds its archive, a link loop among its logs and among its
// call records. Each costs the agent one line naming it and why; the upload or report it
// spoils fails as a failed request does, or goes without the thing passed over, and the
// agent's one cloud request thread goes on: a later request still reaches the cloud, and the
// agent ends on SIGTERM with exit 0. Runs under umockdev-wrapper on an empty testbed, so
// that the agent sees no device of the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_process_support.h"
#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace agent_process;

constexpr const char* kTenant = "tenant-47";
constexpr const char* kToken = "tok-47";
constexpr const char* kHeartbeatPath = "/api/ManageAgent/Heartbeat/";
constexpr const char* kUploadPath = "/api/v1/AgentLog/tok-47/log";
constexpr const char* kCallDurationPath = "/api/ManageAgent/UpdateCallDuration";
constexpr const char* kCollectLogs = R"({"MessageID":2113,"MessageType":1})";
constexpr const char* kLogIn = R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})";

// What the agent's own log files hold, read with the error-code calls, since a link loop
// lies beside them in some tests.
std::string agentLogText(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::directory_iterator it(agentFolder(data) / "Logs", e), end; !e && it != end; it.increment(e)) {
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->path().extension() != ".log") continue;
    std::ifstream in(it->path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

bool saidInLog(const fs::path& data, const std::string& line) {
  return eventually([&] { return agentLogText(data).find(line) != std::string::npos; }, kPatience);
}

// The tenant's cloud as the document answers it: registration with its token, heartbeats
// every two seconds that collect call statistics, the log upload and its acknowledgement,
// the call-duration reports and the device reports.
void answerAsDocumented(LoopbackCloud& cloud) {
  auto heartbeat = docJson("heartbeat-answer.json");
  heartbeat["TimeInterval"] = web::json::value::number(2);
  heartbeat["CollectCallStats"] = web::json::value::boolean(true);
  cloud.on(kHeartbeatPath, heartbeat.serialize());
  cloud.on("/api/v1/AgentLog/", cloudAnswer("SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK"));
  cloud.on(kCallDurationPath, cloudAnswer("SRV_CALLDURATION_UPDATE_SUCCESS_ACK"));
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", docAnswer("all-updates-answer.json"));
  cloud.on("/api/ManageAgent/DeviceSync", docAnswer("device-sync-answer.json"));
  cloud.on("/api/ManageAgent/DeviceConnectionType", docAnswer("connection-type-answer.json"));
  cloud.on("/api/ManageAgent/DeviceDisconnect", docAnswer("disconnect-answer.json"));
  cloud.on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, docAnswer("register-answer.json"));
    r.headers.emplace_back("Token", kToken);
    return r;
  });
}

// A fresh data root enrolled with the loopback cloud, the UI port held; a failed test's data
// root is kept, once what the test put there is gone.
class AgentOpenedFilesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answerAsDocumented(cloud);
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

  // Runs the body with the agent serving its UI client and registered with the cloud: the
  // UI's user has logged in and the first heartbeat has come.
  void withRegisteredAgent(const std::function<void(AgentUiClient&)>& body) {
    withAgent(data, environment, [&](AgentUiClient& client) {
      ASSERT_EQ(client.send(kLogIn), 0);
      ASSERT_TRUE(eventually([&] { return !cloud.seen(kHeartbeatPath).empty(); }, kPatience))
          << "the agent never sent its heartbeat; the cloud got\n"
          << cloud.requestLines() << agentLogText(data);
      body(client);
    });
  }

  sdk_test::FixedPortLock portLock{kUiPort};
  UMockdevTestbed* testbed = umockdev_testbed_new();
  TempDir root;
  const fs::path data = root.path();
  LoopbackCloud cloud;
  std::vector<std::string> environment;
};

// An agent that waits on a FIFO's open goes on once a peer opens the other end and leaves:
// the test lets it go that way before it stops the agent, so that a fault ends in failed
// expectations and not in a test that never ends.
struct FifoReleaser {
  fs::path fifo;
  ~FifoReleaser() {
    for (int i = 0; i < 20; ++i) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(50ms);
    }
  }
};

TEST_F(AgentOpenedFilesProcessTest, AFifoWhereTheLogArchiveIsBuiltFailsThatUploadAndTheNextGoes) {
  const auto sendLogs = agentFolder(data) / "SendLogs";
  const auto archive = sendLogs / "AgentLogs.zip";
  withRegisteredAgent([&](AgentUiClient& client) {
    fs::create_directories(sendLogs);
    ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
    const FifoReleaser release{archive};

    ASSERT_EQ(client.send(kCollectLogs), 0);
    EXPECT_TRUE(saidInLog(data, archive.string() + " is damaged (a FIFO, not a regular file); nothing is added to it"))
        << agentLogText(data);
    // Nothing is uploaded for it: the next request on the same thread is the next upload,
    // which goes whole, the FIFO having gone with the send-log folder.
    ASSERT_EQ(client.send(kCollectLogs), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kUploadPath).empty(); }, kPatience))
        << "no upload after the failed one; the cloud got\n"
        << cloud.requestLines() << agentLogText(data);
    EXPECT_EQ(cloud.seen(kUploadPath).size(), 1u) << cloud.requestLines();
    EXPECT_EQ(cloud.seen(kUploadPath).front().body.rfind("PK\3\4", 0), 0u) << "the upload is no zip archive";
    EXPECT_EQ(fs::symlink_status(archive).type(), fs::file_type::not_found);
  });
}

TEST_F(AgentOpenedFilesProcessTest, ALinkLoopAmongTheLogsOrTheCallRecordsIsPassedOverWithOneLine) {
  const auto logs = agentFolder(data) / "Logs";
  const auto records = agentFolder(data) / "CallStatistics";
  const auto logLoop = logs / "loop.log";
  const auto recordLoop = records / "call-1-0.json";
  struct Loops {
    std::vector<fs::path> paths;
    ~Loops() {
      std::error_code e;
      for (const auto& p : paths) fs::remove(p, e);
    }
  } loops{{logLoop, recordLoop}};
  withRegisteredAgent([&](AgentUiClient& client) {
    // A link to itself, as a broken unpacking or a hand's mistake leaves one: its status
    // cannot be had (ELOOP). Beside the call loop, a record as the agent keeps one.
    fs::create_directories(records);
    fs::create_symlink(logLoop.filename(), logLoop);
    fs::create_symlink(recordLoop.filename(), recordLoop);
    TempDir::write(records / "call-2-1.json",
                   R"({"SPName":"Recorded","DeviceID":"S-47","DeviceName":"Headset","DeviceDisplayName":"Headset",)"
                   R"("DeviceGuid":"","CallDirection":"Outgoing","StartTime":"1700000000","EndTime":"1700000030",)"
                   R"("CallDuration":30})");

    // The logs go without the loop.
    ASSERT_EQ(client.send(kCollectLogs), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kUploadPath).empty(); }, kPatience))
        << "the logs were never uploaded; the cloud got\n"
        << cloud.requestLines() << agentLogText(data);
    const auto upload = cloud.seen(kUploadPath).front().body;
    EXPECT_EQ(upload.rfind("PK\3\4", 0), 0u) << "the upload is no zip archive";
    EXPECT_EQ(upload.find("loop.log"), std::string::npos) << "the loop is among the logs sent";
    EXPECT_TRUE(saidInLog(data, logLoop.string() + " is passed over (Too many levels of symbolic links); it is not "
                                                   "among the logs sent"))
        << agentLogText(data);

    // The record goes at a heartbeat, without the loop.
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kCallDurationPath).empty(); }, kPatience))
        << "the call record was never reported; the cloud got\n"
        << cloud.requestLines() << agentLogText(data);
    const auto report = web::json::value::parse(cloud.seen(kCallDurationPath).front().body);
    ASSERT_TRUE(report.has_field("CallDurationDetails") && report.at("CallDurationDetails").size() == 1)
        << report.serialize();
    EXPECT_EQ(report.at("CallDurationDetails").at(0).at("SPName").as_string(), "Recorded") << report.serialize();
    EXPECT_TRUE(saidInLog(data, recordLoop.string() + " is passed over (Too many levels of symbolic links); it is not "
                                                      "reported"))
        << agentLogText(data);
    // The record the cloud has goes; the loop, no record of the agent's, stays where it is.
    EXPECT_TRUE(eventually([&] { return !fs::exists(records / "call-2-1.json"); }, kPatience)) << agentLogText(data);
    EXPECT_EQ(fs::symlink_status(recordLoop).type(), fs::file_type::symlink);
    EXPECT_EQ(cloud.seen(kCallDurationPath).size(), 1u) << cloud.requestLines();
  });
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
