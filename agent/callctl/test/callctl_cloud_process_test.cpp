// An ended call's duration through both programs to the cloud: UlvorlinkAgent and
// talv-sdk-host as processes on one fresh data root, a Qtil headset that does call control
// on a umockdev testbed (the agent lists it as the family's device, the host drives its
// calls), a websocket web softphone on the host's listener, and the cloud a loopback HTTPS
// server in this process, trusted by the agent through OpenSSL's SSL_CERT_FILE, with the PC
// enrolled by the tenant's id and URL in the configuration store. The tenant's heartbeat
// answer turns call statistics on; a call taken on the headset and ended becomes one
// call-duration record, which reaches the cloud once, with its softphone, direction and
// times, and is gone from the call-statistics folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackCloud.h"
#include "QtilCallTestbed.h"
#include "callctl_process_support.h"
#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink::testing {
namespace {

constexpr const char* kTenant = "tenant-43";
constexpr const char* kToken = "tok-43";
constexpr const char* kHeartbeatPath = "/api/ManageAgent/Heartbeat/";
constexpr const char* kCallDurationPath = "/api/ManageAgent/UpdateCallDuration";

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The call-duration records waiting under the folder.
std::vector<fs::path> recordsUnder(const fs::path& folder) {
  std::vector<fs::path> records;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (it->is_regular_file() && name.rfind("call-", 0) == 0 && it->path().extension() == ".json")
      records.push_back(it->path());
  }
  return records;
}

class CallDurationProcessTest : public CallControlProcessTest {};

TEST_F(CallDurationProcessTest, AnEndedCallsDurationReachesTheCloudOnceWithItsSoftphoneDirectionAndTimes) {
  callctl_test::QtilCallTestbed headset;
  ASSERT_EQ(headset.notAttached(), "");
  const auto data = env.root() / "AllUsers";

  // The tenant's cloud: registration, a heartbeat whose answer has the agent beat every two
  // seconds and turns call statistics off or on, the device reports, and the call-duration
  // reports.
  LoopbackCloud cloud;
  std::atomic<bool> collect{false};
  cloud.on(kHeartbeatPath, [&collect](const HttpRequestSeen&) {
    return ScriptedReply::json(200, cloudAnswer("SRV_HB_ACK", std::string(R"("CollectCallStats":)") +
                                                                  (collect ? "true" : "false") + R"(,"TimeInterval":2)"));
  });
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs",
           cloudAnswer("SRV_GET_ALL_UPDT_ACK", R"("Updates":[],"ConfigurationUpdates":[])"));
  cloud.on("/api/ManageAgent/DeviceSync", cloudAnswer("SRV_DVC_SYNC_ACK"));
  cloud.on("/api/ManageAgent/DeviceConnectionType", cloudAnswer("SRV_DVC_CONTYPE_ACK"));
  cloud.on("/api/ManageAgent/DeviceDisconnect", cloudAnswer("SRV_DVC_DSCON_ACK"));
  cloud.on(kCallDurationPath, cloudAnswer("SRV_CALLDURATION_UPDATE_SUCCESS_ACK"));
  cloud.on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, cloudAnswer("SRV_AGT_REGD_ACK", R"("TenantName":"Acme","AgentID":"A-43")"));
    r.headers.emplace_back("Token", kToken);
    return r;
  });
  // The PC is enrolled with the tenant whose cloud is the loopback server.
  {
    FileConfigStore enrolment(data / "Ulvor" / "Ulvorlink");
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }

  headset.serveWhile([&] {
    auto host = startHost();
    auto agent = startAgent({{"SSL_CERT_FILE", TestPki::shared().caFile()}});
    ASSERT_NO_FATAL_FAILURE(connectUi());
    ASSERT_TRUE(waitUntil([&] { return headset.opens() >= 2; }, 60s)) << "the programs never both opened the headset";
    ASSERT_TRUE(uiShowsCallControlState(0, 30s));
    // The agent lists the headset: the call's details name a device it knows.
    ASSERT_TRUE(waitUntil(
        [&] {
          ui->sendDataToServer(R"({"MessageID":2082,"MessageType":1})");
          std::this_thread::sleep_for(300ms);
          for (const auto& f : framesOf(listener, 2002))
            if (f.serialize().find(callctl_test::QtilCallTestbed::kSerial) != std::string::npos) return true;
          return false;
        },
        60s))
        << "the agent never listed the headset";

    // The user's session has the cloud client beat; the tenant collects no call statistics.
    ASSERT_EQ(ui->sendDataToServer(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    ASSERT_TRUE(waitUntil([&] { return cloud.seen(kHeartbeatPath).size() >= 2; }, 60s)) << cloud.requestLines();
    WsSoftphone softphone(41083);
    ASSERT_TRUE(softphone.loggedIn("AgentWs"));

    // A web softphone's incoming call rings the headset, is taken on it and ends.
    const auto takeCall = [&](const std::string& id) {
      ASSERT_EQ(softphone.request("IncomingCall", R"("CallID":")" + id + "\""), 0);
      EXPECT_TRUE(waitUntil([&] { return headset.lights() == callctl_test::QtilCallTestbed::kRingLight; }, 20s))
          << headset.lights();
      headset.press(callctl_test::QtilCallTestbed::kHook);
      ASSERT_TRUE(softphone.received("InCallAccepted"));
      ASSERT_EQ(softphone.request("InCallAccepted", R"("CallID":")" + id + "\""), 0);
      EXPECT_TRUE(waitUntil([&] { return headset.lights() == callctl_test::QtilCallTestbed::kOffHookLight; }, 20s))
          << headset.lights();
      std::this_thread::sleep_for(1500ms);
      headset.press(0);
      ASSERT_EQ(softphone.request("CallEnded", R"("CallID":")" + id + "\""), 0);
      EXPECT_TRUE(waitUntil([&] { return headset.lights() == 0; }, 20s)) << headset.lights();
    };
    // Without call statistics a call leaves no record and the cloud hears of none.
    ASSERT_NO_FATAL_FAILURE(takeCall("c42"));
    auto beats = cloud.seen(kHeartbeatPath).size();
    ASSERT_TRUE(waitUntil([&] { return cloud.seen(kHeartbeatPath).size() >= beats + 2; }, 30s)) << cloud.requestLines();
    EXPECT_TRUE(recordsUnder(data).empty());
    EXPECT_TRUE(cloud.seen(kCallDurationPath).empty()) << cloud.requestLines();

    // The tenant turns them on in its heartbeat answer; the next call is recorded.
    collect = true;
    beats = cloud.seen(kHeartbeatPath).size();
    ASSERT_TRUE(waitUntil([&] { return cloud.seen(kHeartbeatPath).size() >= beats + 2; }, 30s)) << cloud.requestLines();
    const auto before = secondsNow();
    ASSERT_NO_FATAL_FAILURE(takeCall("c43"));
    const auto after = secondsNow();

    // The call's record reaches the cloud at a heartbeat: the tenant's, with the call.
    ASSERT_TRUE(waitUntil([&] { return !cloud.seen(kCallDurationPath).empty(); }, 60s)) << cloud.requestLines();
    const auto report = web::json::value::parse(cloud.seen(kCallDurationPath).front().body);
    EXPECT_EQ(textOf(report, "Command"), "APP_CALLDURATION_UPDATE_REQ") << report.serialize();
    EXPECT_EQ(textOf(report, "TenantID"), kTenant) << report.serialize();
    ASSERT_TRUE(report.has_field("CallDurationDetails") && report.at("CallDurationDetails").is_array() &&
                report.at("CallDurationDetails").size() == 1)
        << report.serialize();
    const auto call = report.at("CallDurationDetails").at(0);
    EXPECT_EQ(textOf(call, "SPName"), "AgentWs") << call.serialize();
    EXPECT_EQ(textOf(call, "CallDirection"), "Incoming") << call.serialize();
    EXPECT_EQ(textOf(call, "DeviceDisplayName"), callctl_test::QtilCallTestbed::kProduct) << call.serialize();
    EXPECT_EQ(textOf(call, "DeviceID"), callctl_test::QtilCallTestbed::kSerial) << call.serialize();
    EXPECT_FALSE(textOf(call, "DeviceName").empty()) << call.serialize();
    const auto start = std::stoll(textOf(call, "StartTime"));
    const auto end = std::stoll(textOf(call, "EndTime"));
    EXPECT_LE(before, start) << call.serialize();
    EXPECT_LE(start, end) << call.serialize();
    EXPECT_LE(end, after) << call.serialize();
    ASSERT_TRUE(call.has_field("CallDuration") && call.at("CallDuration").is_integer()) << call.serialize();
    EXPECT_EQ(call.at("CallDuration").as_number().to_int64(), end - start);

    // Sent once: the cloud has it, the record is gone, and the heartbeats after it send no more.
    EXPECT_TRUE(waitUntil([&] { return recordsUnder(data).empty(); }, 20s));
    beats = cloud.seen(kHeartbeatPath).size();
    EXPECT_TRUE(waitUntil([&] { return cloud.seen(kHeartbeatPath).size() >= beats + 3; }, 30s)) << cloud.requestLines();
    EXPECT_EQ(cloud.seen(kCallDurationPath).size(), 1u) << cloud.requestLines();

    softphone.close();
    ui.reset();
    EXPECT_EQ(agent->stop(), 0);
    EXPECT_EQ(host->stop(), 0);
  });
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing

