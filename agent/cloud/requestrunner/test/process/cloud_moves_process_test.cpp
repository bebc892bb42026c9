// The agent program as it ships, run as its own process on a fresh data root enrolled with a
// loopback cloud, when the cloud moves: the registration, the heartbeat and the update query
// answered 307 or 308 to the same path elsewhere are sent there again with their bodies and
// the token; and when the store moves from under it: a UI's reload (2084) after
// `confstore.json` was removed keeps the enrolment, which a restart still has. Runs under
// umockdev-wrapper on an empty testbed, so that the agent sees no device of the machine.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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
using namespace agent_process;

constexpr const char* kTenant = "tenant-41";
constexpr const char* kToken = "tok-41";
constexpr const char* kRegistrationPath = "/api/agent";
constexpr const char* kHeartbeatPath = "/api/ManageAgent/Heartbeat/";
constexpr const char* kUpdateQueryPath = "/api/ManageAgent/GetUpdates";
// Where the cloud moved an endpoint to: the same path under this prefix.
constexpr const char* kMoved = "/moved";
constexpr const char* kLogin = R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})";

// The cloud's answers as the document shows them, the registration's with its token; the
// heartbeat says there are updates, so that the agent asks for them.
void answerAsDocumented(LoopbackCloud& cloud, const std::string& prefix) {
  cloud.on(prefix + kRegistrationPath, [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, docAnswer("register-answer.json"));
    r.headers.emplace_back("Token", kToken);
    return r;
  });
  auto heartbeat = docJson("heartbeat-answer.json");
  heartbeat["HasUpdates"] = web::json::value::boolean(true);
  cloud.on(prefix + kHeartbeatPath, heartbeat.serialize());
  auto none = docJson("updates-answer-by-product.json");
  none["Updates"] = web::json::value::array();
  cloud.on(prefix + kUpdateQueryPath, none.serialize());
}

void enrol(const fs::path& data, const std::string& url) {
  FileConfigStore enrolment(agentFolder(data));
  enrolment.setTenantValue("TenantID", kTenant);
  enrolment.setTenantValue("URL", url);
}

std::vector<std::string> environmentFor(const fs::path& data) {
  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  return environment;
}

// A value of the store's file as it stands (the store replaces it whole); empty while it
// holds none.
std::string stored(const fs::path& store, const char* section, const char* key) {
  std::ifstream in(store);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return web::json::value::parse(text).at(section).at(key).as_string();
  } catch (const web::json::json_exception&) {
    return {};
  }
}

// An endpoint the cloud moved, and the redirect it answers with.
struct moved_case_t {
  const char* name;
  const char* path;
  int status;
  bool tokened;  // the request carries the agent token
};

void PrintTo(const moved_case_t& c, std::ostream* os) { *os << c.name; }

class AgentMovedEndpointProcessTest : public ::testing::TestWithParam<moved_case_t> {
 protected:
  void TearDown() override { keepDataRootOnFailure(data); }

  sdk_test::FixedPortLock portLock{kUiPort};
  TempDir root;
  const fs::path data = root.path();
};

TEST_P(AgentMovedEndpointProcessTest, APostAnsweredWithARedirectToTheSamePathElsewhereIsSentThereAgain) {
  const auto c = GetParam();
  UMockdevTestbed* testbed = umockdev_testbed_new();
  LoopbackCloud cloud;
  // The moved endpoint answers at its new place; at its old one it sends the request there.
  answerAsDocumented(cloud, kMoved);
  cloud.on(c.path, [&cloud, c](const HttpRequestSeen& r) {
    auto reply = ScriptedReply::json(c.status, R"({"Message":"moved"})");
    reply.headers.emplace_back("Location", cloud.url() + kMoved + r.target);
    return reply;
  });
  answerAsDocumented(cloud, "");
  enrol(data, cloud.url());

  withAgent(data, environmentFor(data), [&](AgentUiClient& client) {
    ASSERT_EQ(client.send(kLogin), 0);
    const auto moved = std::string(kMoved) + c.path;
    ASSERT_TRUE(eventually([&] { return !cloud.seen(moved).empty(); }, kPatience))
        << "the request never reached the moved endpoint; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    const auto first = cloud.seen(c.path);
    const auto again = cloud.seen(moved);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(again[0].method, "POST");
    EXPECT_EQ(again[0].body, first[0].body);
    EXPECT_EQ(again[0].header("Content-Type"), first[0].header("Content-Type"));
    if (c.tokened) {
      EXPECT_EQ(again[0].header("Token"), kToken);
    }
    // The answer from the moved endpoint is taken: a registration's token is used further on.
    if (std::string(c.path) == kRegistrationPath) {
      EXPECT_TRUE(eventually(
          [&] {
            const auto beats = cloud.seen(kHeartbeatPath);
            return !beats.empty() && beats[0].header("Token") == kToken;
          },
          kPatience))
          << cloud.requestLines() << agentLog(data);
    }
  });
  g_object_unref(testbed);
}

INSTANTIATE_TEST_SUITE_P(
    Moved, AgentMovedEndpointProcessTest,
    ::testing::Values(moved_case_t{"RegistrationBy307", kRegistrationPath, 307, false},
                      moved_case_t{"RegistrationBy308", kRegistrationPath, 308, false},
                      moved_case_t{"HeartbeatBy307", kHeartbeatPath, 307, true},
                      moved_case_t{"HeartbeatBy308", kHeartbeatPath, 308, true},
                      moved_case_t{"UpdateQueryBy307", kUpdateQueryPath, 307, true},
                      moved_case_t{"UpdateQueryBy308", kUpdateQueryPath, 308, true}),
    [](const ::testing::TestParamInfo<moved_case_t>& info) { return std::string(info.param.name); });

// A PC enrolled whose cloud does not take its registration yet (503): the UI's user logs in,
// `confstore.json` is removed, and a UI sends its reload without a user name (2084). The
// agent keeps the enrolment, writes it back once, saying so in one line, and registers with
// it; after a restart it still registers with the tenant.
TEST(AgentStoreReloadProcessTest, AReloadAfterTheStoreWasRemovedKeepsTheEnrolmentThroughARestart) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();
  UMockdevTestbed* testbed = umockdev_testbed_new();
  LoopbackCloud cloud;
  cloud.on(kRegistrationPath, [](const HttpRequestSeen&) { return ScriptedReply::json(503, "{}"); });
  enrol(data, cloud.url());
  const auto store = agentFolder(data) / "confstore.json";
  const auto gone = "The configuration store " + store.string() + " is gone; the loaded settings hold";
  const auto registeredWithTheTenant = [&](std::size_t from) {
    const auto seen = cloud.seen(kRegistrationPath);
    for (auto i = from; i < seen.size(); ++i)
      if (seen[i].body.find(kTenant) != std::string::npos) return true;
    return false;
  };

  withAgent(data, environmentFor(data), [&](AgentUiClient& client) {
    ASSERT_EQ(client.send(kLogin), 0);
    ASSERT_TRUE(eventually([&] { return registeredWithTheTenant(0); }, kPatience))
        << cloud.requestLines() << agentLog(data);
    // The login's user name is in the store before the store goes.
    ASSERT_TRUE(eventually([&] { return stored(store, "user", "UserName") == "alice"; }, kPatience)) << agentLog(data);
    fs::remove(store);
    const auto before = cloud.seen(kRegistrationPath).size();
    ASSERT_EQ(client.send(R"({"MessageID":2084,"MessageType":7,"Data":{}})"), 0);
    // The reload is followed by a registration, with the enrolment the agent kept.
    EXPECT_TRUE(eventually([&] { return registeredWithTheTenant(before); }, kPatience))
        << "no registration with the tenant after the reload; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    EXPECT_TRUE(eventually([&] { return agentLogged(data, gone); }, kPatience)) << agentLog(data);
    // Written back whole, while the session lasts (its end takes the user's name away).
    EXPECT_EQ(stored(store, "tenant", "TenantID"), kTenant);
    EXPECT_EQ(stored(store, "user", "UserName"), "alice");
    EXPECT_FALSE(stored(store, "agent", "agentVersion").empty());
  });
  {
    // Said once, on the agent's standard error as in its log.
    std::ifstream in(data / "agent.log");
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t times = 0;
    for (auto at = said.find(gone); at != std::string::npos; at = said.find(gone, at + 1)) ++times;
    EXPECT_EQ(times, 1u) << said;
  }
  // Started again, the agent still registers with the tenant.
  const auto before = cloud.seen(kRegistrationPath).size();
  withAgent(data, environmentFor(data), [&](AgentUiClient& client) {
    ASSERT_EQ(client.send(kLogin), 0);
    EXPECT_TRUE(eventually([&] { return registeredWithTheTenant(before); }, kPatience))
        << "no registration with the tenant after the restart; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
  });
  keepDataRootOnFailure(data);
  g_object_unref(testbed);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
