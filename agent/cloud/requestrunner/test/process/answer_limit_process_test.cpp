// The agent program as it ships, run as its own process on a fresh data root enrolled with a
// loopback cloud whose first registration answer keeps coming, or brings a header line of 100
// MiB: the agent cuts it off, lives on, registers again as after any failed registration, and
// ends on SIGTERM. Runs under umockdev-wrapper on an empty testbed, so that the agent sees no
// device of the machine.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HttpGate/AnswerLimit.h"
#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_process_support.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/sim/process_status.h"
#include "platform/sim/umockdev_node.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace agent_process;

constexpr const char* kTenant = "tenant-41";
constexpr const char* kToken = "tok-41";
constexpr const char* kHeartbeatPath = "/api/ManageAgent/Heartbeat/";

TEST(AgentAnswerLimitProcessTest, ARegistrationAnswerThatKeepsComingIsCutOffAndTheAgentGoesOn) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();
  UMockdevTestbed* testbed = umockdev_testbed_new();

  LoopbackCloud cloud;
  auto registrations = std::make_shared<std::atomic<int>>(0);
  cloud.on("/api/agent", [registrations](const HttpRequestSeen&) {
    auto r = registrations->fetch_add(1) == 0
                 ? ScriptedReply::endless("SRV_AGT_REGD_ACK", ScriptedReply::Framing::Chunked, 4 * kCloudAnswerLimit)
                 : ScriptedReply::json(200, docAnswer("register-answer.json"));
    r.headers.emplace_back("Token", r.kind == ScriptedReply::Kind::Endless ? "tok-endless" : kToken);
    return r;
  });
  cloud.on(kHeartbeatPath, docAnswer("heartbeat-answer.json"));
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }
  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());

  withAgent(data, environment, [&](AgentUiClient& client) {
    // The UI's user logs in, which starts the agent's session with the cloud.
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    const auto ends = cloud.endlessAnswersEnded(1, kPatience);
    ASSERT_EQ(ends.size(), 1u) << "the registration answer never ended; the cloud got\n"
                               << cloud.requestLines() << agentLog(data);
    EXPECT_TRUE(ends[0].closedByClient) << "the agent read all " << ends[0].bodyBytesSent << " bytes";
    EXPECT_LT(ends[0].bodyBytesSent, 2 * kCloudAnswerLimit);
    // It registers again and goes on with the token of the answer that came whole.
    EXPECT_TRUE(eventually(
        [&] {
          for (const auto& r : cloud.seen(kHeartbeatPath))
            if (r.header("Token") == kToken) return true;
          return false;
        },
        kPatience))
        << "no heartbeat with the new token; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    // The agent says why it gave up on the answer; its log reaches the file when it flushes.
    const std::string cutOff = "The answer is longer than " + std::to_string(kCloudAnswerLimit) + " bytes";
    EXPECT_TRUE(eventually([&] { return agentLogged(data, cutOff); }, kPatience)) << agentLog(data);
  });
  keepDataRootOnFailure(data);
  g_object_unref(testbed);
}


// The same agent whose cloud's first registration answer brings a header line of 100 MiB: the
// agent refuses the head past its bound as it comes, never holding the line whole, says so
// naming the bound, registers again and goes on with the token of the answer that came whole.
TEST(AgentAnswerLimitProcessTest, ARegistrationAnswerWithAHeaderLineOf100MiBIsRefusedAsItComesNeverHeldWhole) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();
  UMockdevTestbed* testbed = umockdev_testbed_new();

  const std::string line(100u << 20, 'h');
  LoopbackCloud cloud;
  auto registrations = std::make_shared<std::atomic<int>>(0);
  cloud.on("/api/agent", [registrations, &line](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, docAnswer("register-answer.json"));
    const bool first = registrations->fetch_add(1) == 0;
    r.headers.emplace_back("Token", first ? "tok-long" : kToken);
    if (first) r.headers.emplace_back("X-Filler", line);
    return r;
  });
  cloud.on(kHeartbeatPath, docAnswer("heartbeat-answer.json"));
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }
  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  for (const auto& [name, value] : platform::sim::heldMemoryOnly()) environment.push_back(name + "=" + value);

  const auto log = data / "agent.log";
  const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, log, environment);
  platform::sim::serve_while([&] {
    const AgentStopper stopper{agent, log};
    const auto ca = agentCertificate(data);
    ASSERT_FALSE(ca.empty()) << "the agent made no certificate\n" << platform::sim::tail_of(log);
    AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << platform::sim::tail_of(log);
    const auto before = platform::sim::peakResidentBytes(agent);
    ASSERT_GT(before, 0u);
    // The UI's user logs in, which starts the agent's session with the cloud.
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    EXPECT_TRUE(eventually(
        [&] {
          for (const auto& r : cloud.seen(kHeartbeatPath))
            if (r.header("Token") == kToken) return true;
          return false;
        },
        kPatience))
        << "no heartbeat with the token of the second answer; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    EXPECT_GE(registrations->load(), 2);
    const std::string refused = "The answer's head is longer than " + std::to_string(kCloudHeadLimit) + " bytes";
    EXPECT_TRUE(eventually([&] { return agentLogged(data, refused); }, kPatience)) << agentLog(data);
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps shadow memory resident beside every byte the agent touches: there
    // the resident size says nothing of what the agent holds.
    const auto peak = platform::sim::peakResidentBytes(agent);
    EXPECT_LT(peak - before, line.size()) << "the agent's resident size rose from " << before << " to " << peak
                                          << " bytes: it held the header line whole";
#endif
  });
  keepDataRootOnFailure(data);
  g_object_unref(testbed);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
