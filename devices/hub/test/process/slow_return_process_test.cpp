// A cloud firmware update through the agent program as a process, with its loopback cloud,
// of a device that comes back from its restart slowly, as a kernel shows a loaded or a
// composite device: its nodes come back one at a time with a pause between them. The
// device leaves the bus the moment it has given the answer after which it restarts, its
// nodes together; it comes back with the new version, one node first and the others
// longer after it than a device's search for an interface that is still coming (about
// 3 s), within the family's wait for its return. The agent waits for the whole device:
// the update succeeds, the UI lists the new version and the cloud hears of it. A camera
// plugged with its capture node coming long after its hidraw node is read again when that
// node comes, and listed as it is. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "IpcTestSupport.h"
#include "LoopbackCloud.h"
#include "agent_process_support.h"
#include "cloud_offer_fixture.h"
#include "cloud_process_support.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/sim/umockdev_hidraw.h"
#include "update_family.h"
#include "xandrel_update_family.h"

namespace ulvor::ulvorlink::testing {
namespace {

using namespace std::chrono_literals;
using namespace agent_process;

// Longer than the device library's search for an interface of a device that is still
// arriving, shorter than every family's wait for its device's return.
constexpr auto kLateNode = 5s;
// The agent's line once the device's first node is back from its restart.
constexpr const char* kReturnSeen = "ReturnedDeviceState::wait_for_return: did_device_return=true";
// The agent's line when its stop gives up waiting for its core; a usual stop has none.
constexpr const char* kCoreLate = "did not finish in time";
// The agent's line when its reading of a camera has given up looking for its capture node.
constexpr const char* kNoCaptureNode = "Could not find Video I/O interface";
// The agent's line when a camera's update has given up waiting for its capture node.
constexpr const char* kWaitOver = "Device came back from its reboot without its capture node";
// The agent's line as it reads a camera again once its capture node has come.
constexpr const char* kReadAgain = "joined after the camera was read without it";

// A family and which of its device's nodes comes back late: its hidraw node, or its
// further nodes (`moreNodes`); with `stopMeanwhile` the late node never comes back and the
// agent is stopped while the device waits for it. With `pluggedLate` the device is not
// updated: it is on the bus with its hidraw node alone as the agent starts, and its further
// nodes come later. With `pastTheWait` the late node comes once the update has given up
// waiting for it and the camera has been read without it: the update fails, and the device
// is listed as it is once the node is back.
struct slow_return_case_t {
  const char* name;
  std::function<family_t()> family;
  bool hidrawLate;
  bool stopMeanwhile = false;
  bool pluggedLate = false;
  bool pastTheWait = false;
};

void PrintTo(const slow_return_case_t& c, std::ostream* os) { *os << c.name; }

class AgentSlowReturnProcessTest : public PluggedDeviceTest, public ::testing::WithParamInterface<slow_return_case_t> {};

TEST_P(AgentSlowReturnProcessTest, ADeviceWhoseNodesComeBackOneAtATimeIsUpdatedAndListedAsItIs) {
  const auto c = GetParam();
  ASSERT_NO_FATAL_FAILURE(plug(c.family()));
  ASSERT_TRUE(family.leavesAtAnswers && family.moreNodes) << "the family's device has one node or never leaves";
  std::shared_ptr<void> moreNodes;
  if (!c.pluggedLate) moreNodes = family.moreNodes(testbed, hidraw);

  LoopbackCloud cloud;
  const auto package = firmwarePackage(root.path() / "scratch", family);
  answerAsDocumented(cloud, family, package);
  const auto answer = documentedOffer("all-updates-answer.json", family, package, cloud.url(), false);
  const int uploadId = answer.at("Updates").at(0).at("UploadID").as_integer();
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", answer.serialize());
  cloud.on("/api/ManageAgent/Heartbeat/", docAnswer("heartbeat-answer.json"));
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }

  // At its last answer, on the thread that serves the testbed, the device's nodes leave
  // together, and the answer waits until the agent has seen its last interface go.
  const auto gone = "InterfaceMap::interface_removed: the last interface of '" + family.usb.product_name + "' went away";
  auto departures = std::make_shared<departures_t>();
  family.leavesAtAnswers([this, departures, gone](int n) {
    umockdev_testbed_uevent(testbed, hidraw.c_str(), "remove");
    family.plugMoreNodes(false);
    EXPECT_TRUE(eventually([&] { return agentLoggedTimes(data, gone) > 0; }, kPatience))
        << "the agent never saw the device go\n"
        << agentLog(data);
    departures->note(n);
  });

  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  const auto log = data / "agent.log";
  const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, log, environment);

  platform::sim::serve_while([&] {
    AgentStopper stopper{agent, log};
    const auto ca = agentCertificate(data);
    ASSERT_FALSE(ca.empty()) << "the agent made no certificate\n" << platform::sim::tail_of(log);
    AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << platform::sim::tail_of(log);
    auto& ui = client.ui;
    const auto supported = [](const web::json::value& d) { return d.at("IsDeviceSupported").as_integer() == 0; };
    if (c.pluggedLate) {
      ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
      // The capture node comes once the agent has read the camera without it, its search
      // for the node given up: later than a kernel may show it, so that the reading it
      // gets can only come from asking the camera again.
      ASSERT_TRUE(eventually([&] { return agentLoggedTimes(data, kNoCaptureNode) > 0; }, kPatience))
          << "the agent never read the camera without its capture node\n"
          << agentLog(data);
      platform::sim::on_main_loop([&] { moreNodes = family.moreNodes(testbed, hidraw); });
      const auto listed = client.latest(serial, [&](const web::json::value& d) {
        return supported(d) && d.at("firmwareVersion").as_string() == family.fromVersion;
      });
      EXPECT_TRUE(listed) << "the UI never got the camera at its version\n"
                          << lastListing(ui.messages()) << "\n"
                          << agentLog(data);
      EXPECT_TRUE(eventually([&] { return cloudHeardOf(cloud, serial, family.fromVersion); }, kPatience))
          << "the cloud never heard of the camera; it got\n"
          << cloud.requestLines();
      EXPECT_EQ(agentLoggedTimes(data, kReadAgain), 1u) << agentLog(data);
      return;
    }
    ASSERT_TRUE(client.latest(serial, supported)) << lastListing(ui.messages()) << "\n" << agentLog(data);

    // The session brings the offer; the package is downloaded and the UI takes the offer.
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kDownloadAckPath).empty(); }, kPatience))
        << cloud.requestLines() << agentLog(data);
    const auto offered = client.latest(serial, [this](const web::json::value& d) {
      return d.has_field("deviceNewFwVersion") && d.at("deviceNewFwVersion").as_string() == family.toVersion;
    });
    ASSERT_TRUE(offered) << "the agent never offered the update\n" << lastListing(ui.messages()) << "\n" << agentLog(data);
    ASSERT_EQ(client.send(takeOfferFrame(offered->at("deviceId").as_string())), 0);
    ASSERT_TRUE(departures->reached(0, kPatience)) << "the device never gave its last answer\n" << agentLog(data);

    // Back with the new version, one node at a time.
    const auto usbDevice = usbDeviceSysfsPath(testbed, hidraw);
    ASSERT_FALSE(usbDevice.empty());
    const auto hidrawBack = [&] {
      umockdev_testbed_set_attribute(testbed, usbDevice.c_str(), "idProduct", family.usb.product.c_str());
      umockdev_testbed_uevent(testbed, hidraw.c_str(), "add");
    };
    const auto moreBack = [&] { family.plugMoreNodes(true); };
    platform::sim::on_main_loop([&] {
      family.restart();
      c.hidrawLate ? moreBack() : hidrawBack();
    });
    if (c.stopMeanwhile) {
      // The update waits no longer for a device whose agent stops: it ends at once, and
      // the agent's stop is its usual one.
      ASSERT_TRUE(eventually([&] { return agentLoggedTimes(data, kReturnSeen) > 0; }, kPatience))
          << "the agent never saw the device's first node back\n"
          << agentLog(data);
      const auto took = stopper.stop();
      EXPECT_EQ(agentLog(data).find(kCoreLate), std::string::npos)
          << "the stop took " << took.count() << " ms\n"
          << agentLog(data);
      return;
    }
    if (c.pastTheWait) {
      // The node comes once the update's end has read the camera again without it, its
      // search for the node given up too.
      ASSERT_TRUE(eventually([&] { return agentLoggedTimes(data, kWaitOver) > 0; }, kPatience))
          << "the update never gave up waiting for the late node\n"
          << agentLog(data);
      ASSERT_TRUE(eventually([&] { return agentLoggedTimes(data, kNoCaptureNode) > 0; }, kPatience))
          << "the agent never read the camera without its capture node\n"
          << agentLog(data);
    } else {
      std::this_thread::sleep_for(kLateNode);
    }
    platform::sim::on_main_loop([&] { c.hidrawLate ? hidrawBack() : moreBack(); });

    const auto updated = client.latest(
        serial, [this](const web::json::value& d) { return d.at("firmwareVersion").as_string() == family.toVersion; });
    EXPECT_TRUE(updated) << "the UI never got the device's new version\n"
                         << lastListing(ui.messages()) << "\n"
                         << agentLog(data);
    EXPECT_TRUE(family.holdsImage());

    ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kPatience))
        << "the status report never reached the cloud; it got\n"
        << cloud.requestLines() << agentLog(data);
    const auto reports = cloud.seen(kStatusPath);
    ASSERT_EQ(reports.size(), 1u) << cloud.requestLines();
    const auto status = web::json::value::parse(reports[0].body).at("UpdateDetails");
    EXPECT_EQ(status.at("DeviceID").as_string(), serial) << reports[0].body;
    EXPECT_EQ(status.at("Status").as_string(), c.pastTheWait ? "Failed" : "Success") << reports[0].body << "\n" << agentLog(data);
    EXPECT_EQ(status.at("UploadID").as_integer(), uploadId);
    EXPECT_TRUE(eventually([&] { return cloudHeardOf(cloud, serial, family.toVersion); }, kPatience))
        << "the cloud never heard of the new version; it got\n"
        << cloud.requestLines();
    if (c.pastTheWait) {
      EXPECT_EQ(agentLoggedTimes(data, kReadAgain), 1u) << agentLog(data);
    }
  });
}

// The camera's update interface (its hidraw node) back after its capture node, and the
// other way round; each of them never back while the agent stops; the capture node back
// once the update has given up waiting for it; and the camera plugged with its capture node
// late.
INSTANTIATE_TEST_SUITE_P(NodesOneAtATime, AgentSlowReturnProcessTest,
                         ::testing::Values(slow_return_case_t{"XandrelUpdateNodeLate", xandrelFamily, true},
                                           slow_return_case_t{"XandrelCaptureNodeLate", xandrelFamily, false},
                                           slow_return_case_t{"XandrelUpdateNodeNeverBack", xandrelFamily, true, true},
                                           slow_return_case_t{"XandrelCaptureNodeNeverBack", xandrelFamily, false, true},
                                           slow_return_case_t{"XandrelCaptureNodePastTheWait", xandrelFamily, false,
                                                              false, false, true},
                                           slow_return_case_t{"XandrelCaptureNodePluggedLate", xandrelFamily, false,
                                                              false, true}),
                         [](const ::testing::TestParamInfo<slow_return_case_t>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::ulvorlink::testing
