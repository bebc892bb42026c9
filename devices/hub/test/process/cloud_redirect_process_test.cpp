// A cloud firmware offer whose package the cloud serves behind redirects, through the agent
// program as it ships, run as its own process on a fresh data root enrolled with a loopback
// HTTPS cloud, a Quelb busylight simulated behind the real hidraw layer (umockdev) and a UI
// client on the agent's UI port. Behind 1 to 10 redirects to other paths of the same cloud,
// each hop is fetched once, the package is written whole, acknowledged as downloaded, offered,
// and the light is loaded with its image byte for byte and reported updated; past 10, or to
// plain http, nothing is fetched from there and the agent says why. Runs under
// umockdev-wrapper.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_offer_fixture.h"
#include "cloud_process_support.h"
#include "platform/confstore/FileConfigStore.h"
#include "quelb_simulator.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace agent_process;

constexpr const char* kSerial = "QB0123456789ABCD";
// The redirects before the package: "/hop/<n>/" and the package's name, as the offer names it.
constexpr const char* kHopPath = "/hop/";
std::string hopPath(int n) { return kHopPath + std::to_string(n) + "/Quelb_2.0.0.zip"; }

// The light's update as the cloud offers it: the document's package for the Quelb, its
// description and an image for 2.0.0.
family_t quelbUpdate(std::shared_ptr<platform::sim::VirtualHidDevice> device, const platform::sim::usb_hid_t& usb) {
  family_t f;
  f.usb = usb;
  f.product = "Quelb";
  f.fromVersion = "1.2.7";
  f.toVersion = "2.0.0";
  f.imageFile = "quelb.bin";
  f.imageNode = "FWFile";
  f.image.resize(16 * 60);
  for (std::size_t i = 0; i < f.image.size(); ++i) f.image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  f.device = std::move(device);
  return f;
}

// A package behind `hops` redirects of `status`, each to the next hop's path and the last to
// the package; with `toHttp` the last goes to plain http.
struct redirect_case_t {
  const char* name;
  int status;
  int hops;
  bool toHttp;
  // Part of the reason the agent gives for not fetching the package; empty: it is fetched.
  const char* why;
};

void PrintTo(const redirect_case_t& c, std::ostream* os) { *os << c.name; }

class AgentPackageRedirectProcessTest : public ::testing::TestWithParam<redirect_case_t> {
 protected:
  void TearDown() override {
    keepDataRootOnFailure(data);
    node.reset();
    if (testbed != nullptr) g_object_unref(testbed);
  }

  sdk_test::FixedPortLock portLock{kUiPort};
  TempDir root;
  const fs::path data = root.path();
  UMockdevTestbed* testbed = nullptr;
  std::optional<platform::sim::SimulatedHidraw> node;
};

TEST_P(AgentPackageRedirectProcessTest, APackageBehindRedirectsIsInstalledWholeOrRefusedSayingWhy) {
  const auto c = GetParam();
  const bool fetched = std::string(c.why).empty();
  auto light = std::make_shared<dci::testing::QuelbSimulator>(kSerial, std::array<std::uint8_t, 3>{1, 2, 7});
  auto rebooted = std::make_shared<std::atomic<bool>>(false);
  light->on_reboot([rebooted] { *rebooted = true; }, {2, 0, 0});
  testbed = umockdev_testbed_new();
  const platform::sim::usb_hid_t usb{"1395", "0074", "Ulvor", "Ulvor Quelb", kSerial, dci::testing::kQuelbDescriptor};
  node.emplace(testbed, platform::sim::add_usb_hid(testbed, usb, 0), light->device);
  ASSERT_TRUE(node->attached());
  const auto hidraw = hidrawSysfsPath(testbed, "hidraw0");
  ASSERT_FALSE(hidraw.empty());

  LoopbackCloud cloud;
  const auto update = quelbUpdate(light->device, usb);
  const auto package = firmwarePackage(root.path() / "scratch", update);
  const auto packageAt = packagePath(update);
  cloud.on(kHopPath, [&cloud, c, packageAt](const HttpRequestSeen& r) {
    const int n = std::stoi(r.target.substr(std::string(kHopPath).size()));
    ScriptedReply reply;
    reply.status = c.status;
    reply.body = "moved along";
    const auto base = c.toHttp && n == 1 ? "http" + cloud.url().substr(5) : cloud.url();
    reply.headers.emplace_back("Location", base + (n > 1 ? hopPath(n - 1) : packageAt));
    return reply;
  });
  answerAsDocumented(cloud, update, package);
  cloud.on("/api/ManageAgent/Heartbeat/", docAnswer("heartbeat-answer.json"));
  // The document's offer, its package at the first hop.
  auto answer = documentedOffer("all-updates-answer.json", update, package, cloud.url(), false);
  answer.at("Updates").at(0).at("UpdatesURLs")["UpdatesURL"] = web::json::value::string(cloud.url() + hopPath(c.hops));
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", answer.serialize());
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }
  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());

  withAgent(data, environment, [&](AgentUiClient& client) {
    const auto supported = [](const web::json::value& d) { return d.at("IsDeviceSupported").as_integer() == 0; };
    ASSERT_TRUE(client.latest(kSerial, supported)) << lastListing(client.ui.messages()) << "\n" << agentLog(data);
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kDownloadAckPath).empty(); }, kPatience))
        << "the download was never acknowledged; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    const auto acks = cloud.seen(kDownloadAckPath);
    const auto ack = web::json::value::parse(acks[0].body).at("DownloadDetails").at(0);
    EXPECT_EQ(ack.at("Status").as_string(), fetched ? "Success" : "Failed") << acks[0].body << agentLog(data);
    // Each hop was fetched once, the refused redirect's too.
    for (int n = c.hops; n >= 1; --n) EXPECT_EQ(cloud.seen(hopPath(n)).size(), 1u) << "hop " << n;
    if (!fetched) {
      EXPECT_TRUE(cloud.seen(packageAt).empty()) << cloud.requestLines();
      EXPECT_TRUE(eventually([&] { return agentLogged(data, "The package was not downloaded: "); }, kPatience))
          << agentLog(data);
      EXPECT_TRUE(agentLogged(data, c.why)) << agentLog(data);
      EXPECT_TRUE(light->slot(0xFF).empty());
      return;
    }
    EXPECT_EQ(cloud.seen(packageAt).size(), 1u) << cloud.requestLines();

    // Offered, taken by the UI, loaded into the light, which restarts into 2.0.0.
    const auto offered = client.latest(kSerial, [](const web::json::value& d) {
      return d.has_field("deviceNewFwVersion") && d.at("deviceNewFwVersion").as_string() == "2.0.0";
    });
    ASSERT_TRUE(offered) << "the agent never offered the update\n" << lastListing(client.ui.messages()) << agentLog(data);
    ASSERT_EQ(client.send(R"({"MessageID":2046,"MessageType":7,"Data":{"updateMode":"Cloud","autoUpdate":false,)"
                          R"("updateDetails":"[{\"deviceId\":\")" +
                          offered->at("deviceId").as_string() + R"(\"}]"}})"),
              0);
    ASSERT_TRUE(eventually([&] { return rebooted->load(); }, kPatience)) << "the light was never restarted\n"
                                                                         << agentLog(data);
    EXPECT_TRUE(light->completed(0xFF) && light->slot(0xFF) == update.image) << "the light holds another image";
    platform::sim::on_main_loop([&] { umockdev_testbed_uevent(testbed, hidraw.c_str(), "remove"); });
    std::this_thread::sleep_for(200ms);
    platform::sim::on_main_loop([&] { umockdev_testbed_uevent(testbed, hidraw.c_str(), "add"); });
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kPatience))
        << "the update was never reported; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    const auto status = web::json::value::parse(cloud.seen(kStatusPath)[0].body).at("UpdateDetails");
    EXPECT_EQ(status.at("Status").as_string(), "Success") << status.serialize() << agentLog(data);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Redirected, AgentPackageRedirectProcessTest,
    ::testing::Values(redirect_case_t{"Found", 302, 1, false, ""}, redirect_case_t{"Temporary", 307, 1, false, ""},
                      redirect_case_t{"Moved", 301, 1, false, ""}, redirect_case_t{"ThreeInARow", 302, 3, false, ""},
                      redirect_case_t{"TenInARow", 302, 10, false, ""},
                      redirect_case_t{"ElevenInARow", 302, 11, false, "past the 10 followed"},
                      redirect_case_t{"ToPlainHttp", 302, 1, true, "which is not https"}),
    [](const ::testing::TestParamInfo<redirect_case_t>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::ulvorlink::testing
