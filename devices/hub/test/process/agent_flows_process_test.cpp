// Devices that change under the agent's flows, through the agent program as it ships, run as
// its own process on a fresh data root, its devices simulated behind the real hidraw layer
// (umockdev), a UI client on its UI port and its cloud a loopback HTTPS server enrolled as an
// installation is. A dongle whose headset joins after the dongle was listed; an order of two
// devices' updates, the first of which fails; a base whose failed update is reported; a
// voice-prompt language loaded into a headset from the cloud's package. Runs under
// umockdev-wrapper.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/MinizipHelper.h"
#include "IpcTestSupport.h"
#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_process_support.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/umockdev_hidraw.h"
#include "qtil_device_model.h"
#include "qtil_process_devices.h"
#include "qtil_simulated_device.h"
#include "quelb_simulator.h"
#include "rtx_update_family.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace agent_process;
using platform::sim::add_usb_hid;
using platform::sim::SimulatedHidraw;

constexpr const char* kTenant = "tenant-88";
constexpr const char* kToken = "tok-88";
constexpr const char* kConnectPath = "/api/ManageAgent/DeviceConnect";
constexpr const char* kStatusPath = "/api/ManageAgent/UpdatesAcknowledgement/";
constexpr const char* kDownloadAckPath = "/api/ManageAgent/DownloadAcknowledgement/";

// A tenant's cloud: it registers the agent, takes its heartbeats and its device reports,
// answers the connect report with the acknowledgement the document names, and lists the
// updates given (none when nothing is given).
void answerAsDocumented(LoopbackCloud& cloud, std::optional<web::json::value> updates = std::nullopt) {
  cloud.on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, docAnswer("register-answer.json"));
    r.headers.emplace_back("Token", kToken);
    return r;
  });
  cloud.on("/api/ManageAgent/Heartbeat/", docAnswer("heartbeat-answer.json"));
  if (!updates) {
    updates = docJson("all-updates-answer.json");
    (*updates)["Updates"] = web::json::value::array();
  }
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", updates->serialize());
  cloud.on("/api/ManageAgent/DeviceSync", docAnswer("device-sync-answer.json"));
  cloud.on("/api/ManageAgent/DeviceConnectionType", docAnswer("connection-type-answer.json"));
  cloud.on("/api/ManageAgent/DeviceDisconnect", docAnswer("disconnect-answer.json"));
  auto connected = web::json::value::object();
  connected["Command"] = web::json::value::string("SRV_DVC_CON_ACK");
  cloud.on(kConnectPath, connected.serialize());
}

// Enrols the data root with the loopback cloud; answers the agent's environment on it, which
// trusts the cloud's certificate.
std::vector<std::string> enrolled(const fs::path& data, const LoopbackCloud& cloud) {
  FileConfigStore enrolment(agentFolder(data));
  enrolment.setTenantValue("TenantID", kTenant);
  enrolment.setTenantValue("URL", cloud.url());
  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  return environment;
}

// The UI's user logs in, which starts the agent's session with the cloud.
constexpr const char* kLogIn = R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})";

// The connect reports the cloud got for the device, oldest first: their device objects.
std::vector<web::json::value> connectReports(const LoopbackCloud& cloud, const std::string& serial) {
  std::vector<web::json::value> out;
  for (const auto& r : cloud.seen(kConnectPath)) {
    // The connection-type report's path begins like the connect report's.
    if (r.target != kConnectPath && r.target.rfind(std::string(kConnectPath) + "/", 0) != 0) continue;
    try {
      const auto body = web::json::value::parse(r.body);
      const auto& d = body.at("DeviceDetails");
      if (d.at("DeviceID").as_string() == serial) out.push_back(d);
    } catch (const web::json::json_exception&) {
      ADD_FAILURE() << "a connect report that is not the document's: " << r.body;
    }
  }
  return out;
}

// A Link 400 dongle is plugged in with no headset connected through it; the agent lists it
// and the user's session registers the agent with its cloud. The Vardo 40 headset then
// connects through the dongle: the dongle's components change, the agent refreshes the
// dongle, lists the headset beside it, and tells the cloud of the dongle as it now stands.
TEST(AgentComponentsProcessTest, ADongleWhoseHeadsetJoinsLaterIsRefreshedListedAndReportedToTheCloud) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();

  const std::string dongleSerial = "ULV0000000000400";
  auto dongle = std::make_shared<dci::test::QtilDeviceModel>(link400Profile());
  dongle->set_serial(dongleSerial);
  const auto headset = vardo40BehindLink400();
  const auto headsetSerial = headset->serial();
  auto hid = std::make_shared<dci::test::SimulatedQtilHid>(dongle);
  const platform::sim::usb_hid_t usb{
      "1395",           "0189",       "Ulvor",
      "Ulvor Link 400", dongleSerial, dci::test::qtil_report_descriptor(dci::test::SimulatedQtilHid::report_bytes)};

  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> node;
  node.emplace(testbed, add_usb_hid(testbed, usb, 0), hid->shared_device());
  ASSERT_TRUE(node->attached());

  LoopbackCloud cloud;
  answerAsDocumented(cloud);
  const auto environment = enrolled(data, cloud);
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;
    const auto supported = [](const web::json::value& d) { return d.at("IsDeviceSupported").as_integer() == 0; };
    ASSERT_TRUE(client.latest(dongleSerial, supported)) << lastListing(ui.messages()) << "\n" << agentLog(data);

    // The session registers the agent; the cloud learns of the dongle as it is.
    ASSERT_EQ(client.send(kLogIn), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen("/api/ManageAgent/DeviceSync").empty(); }, kPatience))
        << cloud.requestLines() << agentLog(data);
    const auto before = connectReports(cloud, dongleSerial).size();

    // The headset connects through the dongle.
    dongle->attach_nested(headset);
    const auto joined = client.latest(headsetSerial, [](const web::json::value&) { return true; });
    ASSERT_TRUE(joined) << "the headset was never listed\n" << lastListing(ui.messages()) << "\n" << agentLog(data);
    EXPECT_EQ(joined->at("baseDeviceId").as_string(), dongleSerial) << joined->serialize();

    // The cloud hears of the dongle again, supported, once its headset is there.
    ASSERT_TRUE(eventually([&] { return connectReports(cloud, dongleSerial).size() > before; }, kPatience))
        << "no connect report of the dongle after its headset joined; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    const auto report = connectReports(cloud, dongleSerial).back();
    EXPECT_EQ(report.at("SupportStatus").as_string(), "0") << report.serialize();
    // The UI's listing after the change still shows the dongle supported.
    EXPECT_TRUE(client.latest(dongleSerial, supported)) << lastListing(ui.messages());
    client.close();
  });
  keepDataRootOnFailure(data);
  node.reset();
  g_object_unref(testbed);
}

// A product the cloud offers a firmware package for: its name, the version the package
// brings and its image under the description's node.
struct offered_t {
  std::string product, toVersion, imageFile, imageNode;
  std::vector<std::uint8_t> image;
};

// The package as the cloud serves it, under its own path: the document's description naming
// the image, and the image; the image's and the archive's SHA-256.
struct package_t {
  std::string path, zipped, imageHash, zipHash;
};

package_t firmwarePackage(const fs::path& scratch, const offered_t& o) {
  const auto content = scratch / o.product;
  auto description = docText("PackageInfo.xml");
  const auto replace = [&description](const std::string& from, const std::string& to) {
    for (auto at = description.find(from); at != std::string::npos; at = description.find(from, at + to.size()))
      description.replace(at, from.size(), to);
  };
  replace("<FWFile>quelb.bin</FWFile>", "<" + o.imageNode + ">" + o.imageFile + "</" + o.imageNode + ">");
  replace(">2.0.0<", ">" + o.toVersion + "<");
  replace("<ModelTag>Quelb</ModelTag>", "<ModelTag>" + o.product + "</ModelTag>");
  TempDir::write(content / "PackageInfo.xml", description);
  TempDir::write(content / o.imageFile, std::string(o.image.begin(), o.image.end()));
  const auto zipFile = scratch / (o.product + ".zip");
  MinizipHelper zip;
  EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / "PackageInfo.xml").c_str(), "PackageInfo.xml"), 0);
  EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / o.imageFile).c_str(), o.imageFile.c_str()), 0);
  package_t p;
  p.path = "/pkg/" + o.product + "_" + o.toVersion + ".zip";
  p.imageHash = PackageValidator::sha256File((content / o.imageFile).string());
  p.zipHash = PackageValidator::sha256File(zipFile.string());
  std::ifstream in(zipFile, std::ios::binary);
  p.zipped.assign(std::istreambuf_iterator<char>(in), {});
  return p;
}

// The document's all-updates answer offering each product its package, each offer the
// document's own but for the product, version, package and ids.
web::json::value offersFor(const std::vector<std::pair<offered_t, package_t>>& offers, const std::string& cloudUrl) {
  auto answer = docJson("all-updates-answer.json");
  const auto documented = answer.at("Updates").at(0);
  auto updates = web::json::value::array();
  int n = 0;
  for (const auto& [o, p] : offers) {
    auto offer = documented;
    offer["IProduct"] = web::json::value::string(o.product);
    offer["Version"] = web::json::value::string(o.toVersion);
    offer["UpdateSchedulerId"] = web::json::value::number(documented.at("UpdateSchedulerId").as_integer() + n);
    offer["UploadID"] = web::json::value::number(documented.at("UploadID").as_integer() + n);
    auto& entry = offer.at("UpdatesURLs");
    entry["UpdatesURL"] = web::json::value::string(cloudUrl + p.path);
    entry["Hash"] = web::json::value::string(p.zipHash);
    entry.at("Files").at(0)["FileName"] = web::json::value::string(o.imageFile);
    entry.at("Files").at(0)["Hash"] = web::json::value::string(p.imageHash);
    updates[n++] = offer;
  }
  answer["Updates"] = updates;
  return answer;
}

// The frames of the id that came from `from` on.
std::vector<web::json::value> framesOf(const std::vector<std::string>& frames, std::size_t from, int id) {
  const auto mark = "\"MessageID\":" + std::to_string(id) + ",";
  std::vector<web::json::value> out;
  for (auto i = from; i < frames.size(); ++i) {
    if (frames[i].find(mark) == std::string::npos) continue;
    try {
      out.push_back(web::json::value::parse(frames[i]));
    } catch (const web::json::json_exception&) {
    }
  }
  return out;
}

// A Quelb busylight at 1.2.7 on a simulated HID device: it checks the image it is loaded
// with and reboots into 2.0.0.
struct busylight_t {
  std::string serial;
  std::shared_ptr<dci::testing::QuelbSimulator> sim;
  std::shared_ptr<std::atomic<bool>> rebooted = std::make_shared<std::atomic<bool>>(false);
  platform::sim::usb_hid_t usb() const {
    return {"1395", "0074", "Ulvor", "Ulvor Quelb", serial, dci::testing::kQuelbDescriptor};
  }
};

busylight_t busylight(const std::string& serial) {
  busylight_t b{serial, std::make_shared<dci::testing::QuelbSimulator>(serial, std::array<std::uint8_t, 3>{1, 2, 7})};
  b.sim->on_reboot([rebooted = b.rebooted] { *rebooted = true; }, {2, 0, 0});
  return b;
}

// The busylights' 2.0.0 image.
std::vector<std::uint8_t> busylightImage() {
  std::vector<std::uint8_t> image(16 * 60);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

// The cloud offers the product's firmware in the package, which it serves, and takes the
// download and update acknowledgements.
void offerFirmware(LoopbackCloud& cloud, const offered_t& offered, const package_t& package) {
  answerAsDocumented(cloud, offersFor({{offered, package}}, cloud.url()));
  cloud.on("/pkg/", [package](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.status = r.target == package.path ? 200 : 404;
    reply.body = reply.status == 200 ? package.zipped : "";
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  cloud.on(kDownloadAckPath, docAnswer("download-ack-answer.json"));
  cloud.on(kStatusPath, docAnswer("update-ack-answer.json"));
}

// The UI's order of the devices' cloud updates, as the UI sends it (2046).
std::string updateOrder(const std::vector<std::string>& deviceIds) {
  auto list = web::json::value::array();
  for (std::size_t i = 0; i < deviceIds.size(); ++i) {
    auto entry = web::json::value::object();
    entry["deviceId"] = web::json::value::string(deviceIds[i]);
    list[i] = entry;
  }
  auto take = web::json::value::object();
  take["MessageID"] = web::json::value::number(2046);
  take["MessageType"] = web::json::value::number(7);
  auto details = web::json::value::object();
  details["updateMode"] = web::json::value::string("Cloud");
  details["autoUpdate"] = web::json::value::boolean(false);
  details["updateDetails"] = web::json::value::string(list.serialize());
  take["Data"] = details;
  return utility::conversions::to_utf8string(take.serialize());
}

// The user's answer to a failed update: go on with the order's next device (2065, answer 1).
std::string goOnAfterFailure(const std::string& deviceId) {
  return R"({"MessageID":2065,"MessageType":7,"Data":{"deviceId":")" + deviceId +
         R"(","deviceAddress":"","ackType":1}})";
}

// Whether the device as the agent last listed it is offered the version (the busylights'
// 2.0.0 unless told), asked for until it is.
bool offeredNewFirmware(AgentUiClient& client, const std::string& serial, const std::string& version = "2.0.0",
                        std::chrono::milliseconds patience = kPatience) {
  return client
      .latest(
          serial,
          [&version](const web::json::value& d) {
            return d.has_field("deviceNewFwVersion") && d.at("deviceNewFwVersion").as_string() == version;
          },
          patience)
      .has_value();
}

// How the first busylight of an order fails its update: pulled off the bus while its image is
// being loaded, the kernel announcing it gone; on the bus, reporting a checksum of the image it
// holds that is not the image's; or gone at its restart into the image, never to come back.
// With `answered` the user answers the failure (go on) while the second busylight is being
// updated, as a UI that asks does.
enum class fails_t { LeavingDuringItsImage, WithAWrongChecksum, NeverBackFromItsRestart };

struct first_failure_t {
  const char* name;
  fails_t fails;
  bool answered;
};

void PrintTo(const first_failure_t& c, std::ostream* os) { *os << c.name; }

class AgentOrderFailureProcessTest : public ::testing::TestWithParam<first_failure_t> {};

// The UI orders the updates of two busylights at once, and the first fails. The second is
// updated all the same, with no answer asked of the user, its status reaches the cloud beside
// the first's failure, and only then does the UI hear that the order has ended, once.
TEST_P(AgentOrderFailureProcessTest, TheOrdersNextDeviceIsUpdatedAndTheOrderEndsWhenTheFirstFails) {
  const auto c = GetParam();
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();

  auto first = busylight("QB0123456789ABCD");
  auto second = busylight("QB0123456789ABCE");
  // The first leaves the bus a few chunks into its image (gone before it answers the chunk),
  // or takes its image and sums it wrong.
  auto left = std::make_shared<std::atomic<bool>>(false);
  if (c.fails == fails_t::LeavingDuringItsImage) {
    first.sim->on_chunk([device = first.sim->device, left](int chunk) {
      if (chunk == 3 && !left->exchange(true)) device->unplug();
    });
  } else if (c.fails == fails_t::WithAWrongChecksum) {
    first.sim->corrupt_checksum();
  }
  // The second's image is held at its first chunk until the agent has taken the user's answer.
  auto secondLoading = std::make_shared<std::atomic<bool>>(false);
  if (c.answered) {
    second.sim->on_chunk([secondLoading, data](int chunk) {
      if (chunk != 0) return;
      *secondLoading = true;
      EXPECT_TRUE(eventually([&] { return agentLogged(data, "MSG_AA_PROCEED_FAILEDUPDATE"); }, kPatience))
          << "the agent never took the user's answer";
    });
  }

  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> firstNode, secondNode;
  firstNode.emplace(testbed, add_usb_hid(testbed, first.usb(), 0), first.sim->device);
  secondNode.emplace(testbed, add_usb_hid(testbed, second.usb(), 1), second.sim->device);
  ASSERT_TRUE(firstNode->attached());
  ASSERT_TRUE(secondNode->attached());
  const auto firstHidraw = hidrawSysfsPath(testbed, "hidraw0");
  const auto secondHidraw = hidrawSysfsPath(testbed, "hidraw1");
  ASSERT_FALSE(firstHidraw.empty() || secondHidraw.empty());
  auto uevent = [&](const std::string& node, const char* action) {
    platform::sim::on_main_loop([&, node, action] { umockdev_testbed_uevent(testbed, node.c_str(), action); });
  };
  // Gone at its restart: its node leaves, on the thread that serves the testbed, as it answers.
  if (c.fails == fails_t::NeverBackFromItsRestart) {
    first.sim->leave_at_reboot([&, left] {
      umockdev_testbed_uevent(testbed, firstHidraw.c_str(), "remove");
      *left = true;
    });
  }

  // The cloud offers the busylights 2.0.0.
  const auto image = busylightImage();
  const offered_t quelb{"Quelb", "2.0.0", "quelb.bin", "FWFile", image};
  const auto package = firmwarePackage(root.path() / "scratch", quelb);
  LoopbackCloud cloud;
  offerFirmware(cloud, quelb, package);
  const auto environment = enrolled(data, cloud);
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;
    ASSERT_EQ(client.send(kLogIn), 0);
    ASSERT_TRUE(offeredNewFirmware(client, first.serial)) << "the first busylight was never offered its update\n"
                                                          << lastListing(ui.messages()) << "\n"
                                                          << cloud.requestLines() << agentLog(data);
    ASSERT_TRUE(offeredNewFirmware(client, second.serial)) << "the second busylight was never offered its update\n"
                                                           << lastListing(ui.messages());

    // One order for both.
    const auto from = ui.messages().size();
    ASSERT_EQ(client.send(updateOrder({first.serial, second.serial})), 0);
    if (c.fails != fails_t::WithAWrongChecksum) {
      ASSERT_TRUE(eventually([&] { return left->load(); }, kPatience)) << "the first busylight never left\n"
                                                                       << agentLog(data);
    }
    if (c.fails == fails_t::LeavingDuringItsImage) uevent(firstHidraw, "remove");
    // The UI is told that the first's update failed.
    const auto failedFirst = [&] {
      for (const auto& f : framesOf(ui.messages(), from, 2045))
        if (f.at("Data").at("DeviceID").as_string() == first.serial) return true;
      return false;
    };
    ASSERT_TRUE(eventually(failedFirst, kPatience)) << "the UI was never told of the first's failure\n"
                                                    << agentLog(data);
    EXPECT_EQ(first.rebooted->load(), c.fails == fails_t::NeverBackFromItsRestart);
    if (c.answered) {
      ASSERT_TRUE(eventually([&] { return secondLoading->load(); }, kPatience))
          << "the second busylight's update never began\n"
          << agentLog(data);
      ASSERT_EQ(client.send(goOnAfterFailure(first.serial)), 0);
    }

    // The second is updated and reboots into 2.0.0.
    ASSERT_TRUE(eventually([&] { return second.rebooted->load(); }, kPatience))
        << "the second busylight was never updated\n"
        << agentLog(data);
    EXPECT_TRUE(second.sim->completed(0xFF));
    EXPECT_EQ(second.sim->slot(0xFF), image);
    uevent(secondHidraw, "remove");
    std::this_thread::sleep_for(200ms);
    uevent(secondHidraw, "add");

    // The cloud gets both statuses, the UI the end of the order once.
    ASSERT_TRUE(eventually([&] { return !framesOf(ui.messages(), from, 2067).empty(); }, kPatience))
        << "the order never ended\n"
        << agentLog(data);
    ASSERT_TRUE(eventually([&] { return cloud.seen(kStatusPath).size() >= 2; }, kPatience)) << cloud.requestLines();
    std::map<std::string, std::string> statuses;
    for (const auto& r : cloud.seen(kStatusPath)) {
      const auto status = web::json::value::parse(r.body).at("UpdateDetails");
      EXPECT_TRUE(statuses.emplace(status.at("DeviceID").as_string(), status.at("Status").as_string()).second)
          << "a second status for the device: " << r.body;
    }
    EXPECT_EQ(statuses, (std::map<std::string, std::string>{{first.serial, "Failed"}, {second.serial, "Success"}}));
    EXPECT_EQ(framesOf(ui.messages(), from, 2067).size(), 1u);
    EXPECT_TRUE(client.latest(second.serial, [](const web::json::value& d) {
      return d.at("firmwareVersion").as_string() == "2.0.0";
    })) << lastListing(ui.messages());
    client.close();
  });
  keepDataRootOnFailure(data);
  firstNode.reset();
  secondNode.reset();
  g_object_unref(testbed);
}

INSTANTIATE_TEST_SUITE_P(
    FirstFails, AgentOrderFailureProcessTest,
    ::testing::Values(first_failure_t{"LeavingDuringItsImageAnsweredMeanwhile", fails_t::LeavingDuringItsImage, true},
                      first_failure_t{"WithAWrongChecksumOnTheBus", fails_t::WithAWrongChecksum, false},
                      first_failure_t{"NeverBackFromItsRestart", fails_t::NeverBackFromItsRestart, false}),
    [](const ::testing::TestParamInfo<first_failure_t>& info) { return std::string(info.param.name); });

// A busylight's package is downloaded whole, but its image is not the one the offer names.
// When the UI takes the offer the check of the package fails: the UI is told once, under the
// busylight's id, the cloud gets the failure, nothing reaches the device, and the order, its
// only device done with, ends without an answer from the user.
TEST(AgentOrderProcessTest, APackageThatFailsItsCheckIsReportedOnceUnderTheDevicesId) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();

  auto light = busylight("QB0123456789ABCD");
  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> node;
  node.emplace(testbed, add_usb_hid(testbed, light.usb(), 0), light.sim->device);
  ASSERT_TRUE(node->attached());

  const offered_t quelb{"Quelb", "2.0.0", "quelb.bin", "FWFile", busylightImage()};
  auto package = firmwarePackage(root.path() / "scratch", quelb);
  package.imageHash = package.zipHash;
  LoopbackCloud cloud;
  offerFirmware(cloud, quelb, package);
  const auto environment = enrolled(data, cloud);
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;
    ASSERT_EQ(client.send(kLogIn), 0);
    ASSERT_TRUE(offeredNewFirmware(client, light.serial)) << "the busylight was never offered its update\n"
                                                          << lastListing(ui.messages()) << "\n"
                                                          << cloud.requestLines() << agentLog(data);
    const auto from = ui.messages().size();
    ASSERT_EQ(client.send(updateOrder({light.serial})), 0);
    ASSERT_TRUE(eventually([&] { return !framesOf(ui.messages(), from, 2045).empty(); }, kPatience))
        << "the UI was never told of the failed check\n"
        << agentLog(data);
    // The order ends behind everything the failure queued, so every report of it has come by
    // then.
    ASSERT_TRUE(eventually([&] { return !framesOf(ui.messages(), from, 2067).empty(); }, kPatience))
        << "the order never ended\n"
        << agentLog(data);
    const auto failures = framesOf(ui.messages(), from, 2045);
    ASSERT_EQ(failures.size(), 1u) << failures.back().serialize();
    EXPECT_EQ(failures[0].at("Data").at("DeviceID").as_string(), light.serial) << failures[0].serialize();
    EXPECT_EQ(failures[0].at("Data").at("UpdateFailureType").as_integer(), 15) << failures[0].serialize();
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kPatience)) << cloud.requestLines();
    const auto status = web::json::value::parse(cloud.seen(kStatusPath)[0].body).at("UpdateDetails");
    EXPECT_EQ(status.at("DeviceID").as_string(), light.serial);
    EXPECT_EQ(status.at("Status").as_string(), "Failed");
    EXPECT_TRUE(light.sim->slot(0xFF).empty());
    EXPECT_FALSE(light.rebooted->load());
    client.close();
  });
  keepDataRootOnFailure(data);
  node.reset();
  g_object_unref(testbed);
}

// An RTX base with its headset on it takes the cloud's offer for the base, and its update
// fails on the bus: its DECT side answers the first block with a message cut short. The cloud
// hears of the failure once, under the base's id and the offer's ids; the headset, which the
// base's components name but the offer does not, is not reported.
TEST(AgentOrderProcessTest, AFailedBaseUpdateIsReportedOnceUnderTheBasesId) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();

  auto base = rtxBaseFamilyWith([](auto& peer) { peer.malformed_after_first_block(); });
  const auto serial = base.usb.serial;
  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> node;
  node.emplace(testbed, add_usb_hid(testbed, base.usb, 0), base.device);
  ASSERT_TRUE(node->attached());
  const auto hidraw = hidrawSysfsPath(testbed, "hidraw0");
  ASSERT_FALSE(hidraw.empty());

  const offered_t offered{base.product, base.toVersion, base.imageFile, base.imageNode, base.image};
  const auto package = firmwarePackage(root.path() / "scratch", offered);
  LoopbackCloud cloud;
  offerFirmware(cloud, offered, package);
  const auto uploadId = offersFor({{offered, package}}, cloud.url()).at("Updates").at(0).at("UploadID").as_integer();
  const auto environment = enrolled(data, cloud);
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;
    ASSERT_EQ(client.send(kLogIn), 0);
    const auto shown = client.latest(
        serial,
        [&](const web::json::value& d) {
          return d.has_field("deviceNewFwVersion") && d.at("deviceNewFwVersion").as_string() == base.toVersion;
        },
        base.settles + kPatience);
    ASSERT_TRUE(shown) << "the base was never offered its update\n"
                       << lastListing(ui.messages()) << "\n"
                       << cloud.requestLines() << agentLog(data);
    const auto from = ui.messages().size();
    ASSERT_EQ(client.send(updateOrder({shown->at("deviceId").as_string()})), 0);
    // The UI hears of the failure once the agent has made every report of it.
    ASSERT_TRUE(eventually([&] { return !framesOf(ui.messages(), from, 2045).empty(); }, kPatience))
        << "the UI was never told of the base's failure\n"
        << agentLog(data);
    EXPECT_FALSE(base.restarting());
    // The cloud client sends its requests in turn: once the base's unplugging has reached the
    // cloud, every report made before it has too.
    platform::sim::on_main_loop([&] { umockdev_testbed_uevent(testbed, hidraw.c_str(), "remove"); });
    ASSERT_TRUE(eventually([&] { return !cloud.seen("/api/ManageAgent/DeviceDisconnect").empty(); }, kPatience))
        << "the base's unplugging never reached the cloud; it got\n"
        << cloud.requestLines() << agentLog(data);
    const auto reports = cloud.seen(kStatusPath);
    ASSERT_EQ(reports.size(), 1u) << [&] {
      std::string bodies;
      for (const auto& r : reports) bodies += r.body + "\n";
      return bodies;
    }();
    const auto status = web::json::value::parse(reports[0].body).at("UpdateDetails");
    EXPECT_EQ(status.at("DeviceID").as_string(), serial) << reports[0].body;
    EXPECT_EQ(status.at("Status").as_string(), "Failed") << reports[0].body;
    EXPECT_EQ(status.at("UploadID").as_integer(), uploadId) << reports[0].body;
    client.close();
  });
  keepDataRootOnFailure(data);
  node.reset();
  g_object_unref(testbed);
}

// A voice-prompt package as the cloud serves it beside an offer: its description naming the
// prompts' file of the language, and that file; the archive's SHA-256 and the offer's entry
// for it, served from `path`.
struct prompts_package_t {
  std::string path, zipped;
  web::json::value entry;
};

prompts_package_t promptsPackage(const fs::path& scratch, const std::string& product, const std::string& code,
                                 const std::string& version, const std::string& prompts, const std::string& cloudUrl) {
  const auto name = product + "_VP_" + code + "_" + version;
  const auto content = scratch / name;
  const std::map<std::string, std::string> files = {
      {product + "_VP_" + code + ".xml", "<VP><VoicePrompts><" + code + ">" + name + ".bin</" + code +
                                             "></VoicePrompts><VPVersion>" + version + "</VPVersion></VP>"},
      {name + ".bin", prompts}};
  const auto zipFile = scratch / (name + ".zip");
  MinizipHelper zip;
  auto listed = web::json::value::array();
  for (const auto& [file, text] : files) {
    TempDir::write(content / file, text);
    EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / file).c_str(), file.c_str()), 0);
    auto f = web::json::value::object();
    f["FileName"] = web::json::value::string(file);
    f["Hash"] = web::json::value::string(PackageValidator::sha256File((content / file).string()));
    listed[listed.size()] = f;
  }
  prompts_package_t p;
  p.path = "/pkg/" + name + ".zip";
  std::ifstream in(zipFile, std::ios::binary);
  p.zipped.assign(std::istreambuf_iterator<char>(in), {});
  p.entry = web::json::value::object();
  p.entry["Language"] = web::json::value::string(code);
  p.entry["UpdatesURL"] = web::json::value::string(cloudUrl + p.path);
  p.entry["Hash"] = web::json::value::string(PackageValidator::sha256File(zipFile.string()));
  p.entry["Version"] = web::json::value::string(version);
  p.entry["Files"] = listed;
  return p;
}

// The setting record of the listed device whose name begins with the text; null when none.
web::json::value settingNamed(const web::json::value& device, const std::string& start) {
  try {
    const auto configs = web::json::value::parse(device.at("configs").as_string());
    if (configs.is_array())
      for (const auto& c : configs.as_array())
        if (c.has_field("FeatureName") && c.at("FeatureName").as_string().rfind(start, 0) == 0) return c;
  } catch (const web::json::json_exception&) {
  }
  return web::json::value::null();
}

// A Qtil device's voice prompts: the component of their partitions, and the languages'
// numbers.
constexpr std::uint16_t kVoicePrompts = dci::test::QtilDeviceModel::voice_prompt_component;
constexpr std::uint16_t kEnglish = 0;
constexpr std::uint16_t kGerman = 1;

// A partition of a Qtil device's flash, holding an image of the version.
dci::test::QtilDeviceModel::partition_t partition(std::uint16_t handle, std::uint16_t component,
                                                  std::uint16_t subcomponent, std::array<std::uint16_t, 3> version) {
  dci::test::QtilDeviceModel::partition_t p;
  p.handle = handle;
  p.component = component;
  p.subcomponent = subcomponent;
  p.version = version;
  return p;
}

// A Sonel 30 headset on USB at 1.21.0, which keeps its voice prompts in partitions of its own
// flash: its English prompts are in use, it holds no German ones. The cloud's offer for the
// firmware it runs brings the German prompts as a package of their own. The user picks German:
// the agent asks the UI to confirm the download, and once it is confirmed loads the prompts
// into the headset as a component of its own, which the headset takes without a restart and
// speaks from then on; the UI hears of the new language and the cloud of the headset as it now
// stands.
TEST(AgentVoicePromptProcessTest, ALanguageTheHeadsetLacksIsLoadedFromTheCloudsPackageAndReported) {
  sdk_test::FixedPortLock portLock(kUiPort);
  TempDir root;
  const auto data = root.path();

  const std::string serial = "ULV0000000000030";
  auto headset = std::make_shared<dci::test::QtilDeviceModel>(qtilProfile(0x00CC, "Ulvor Sonel 30", {1, 21, 0}));
  headset->set_serial(serial);
  headset->add_partition(partition(0x0001, 0x0000, 0x0000, {1, 21, 0}));
  headset->add_partition(partition(0x0002, kVoicePrompts, kVoicePrompts + kEnglish, {1, 2, 0}));
  auto hid = std::make_shared<dci::test::SimulatedQtilHid>(headset);
  const platform::sim::usb_hid_t usb{
      "1395",           "00cc", "Ulvor",
      "Ulvor Sonel 30", serial, dci::test::qtil_report_descriptor(dci::test::SimulatedQtilHid::report_bytes)};
  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::optional<SimulatedHidraw> node;
  node.emplace(testbed, add_usb_hid(testbed, usb, 0), hid->shared_device());
  ASSERT_TRUE(node->attached());

  // The offer of the firmware the headset runs, and the German prompts with it.
  LoopbackCloud cloud;
  std::vector<std::uint8_t> image(600, 0x5A);
  const offered_t firmware{"Sonel_30", "1.21.0", "application.bin", "FWFile", image};
  const auto package = firmwarePackage(root.path() / "scratch", firmware);
  const std::string prompts(900, 'D');
  const auto german = promptsPackage(root.path() / "scratch", "Sonel_30", "DE", "1.3.0", prompts, cloud.url());
  auto offers = offersFor({{firmware, package}}, cloud.url());
  offers.at("Updates").at(0).at("UpdatesURLs")["VoicePrompts"] = web::json::value::array({german.entry});
  answerAsDocumented(cloud, offers);
  const std::map<std::string, std::string> served = {{package.path, package.zipped}, {german.path, german.zipped}};
  cloud.on("/pkg/", [served](const HttpRequestSeen& r) {
    ScriptedReply reply;
    const auto it = served.find(r.target);
    reply.status = it == served.end() ? 404 : 200;
    reply.body = it == served.end() ? "" : it->second;
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  cloud.on(kDownloadAckPath, docAnswer("download-ack-answer.json"));
  cloud.on(kStatusPath, docAnswer("update-ack-answer.json"));

  const auto environment = enrolled(data, cloud);
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;
    // Both packages are downloaded and kept.
    ASSERT_EQ(client.send(kLogIn), 0);
    ASSERT_TRUE(eventually([&] { return cloud.seen(kDownloadAckPath).size() >= 2; }, kPatience))
        << "the packages were never downloaded; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    EXPECT_EQ(cloud.seen(german.path).size(), 1u) << cloud.requestLines();

    // The headset is listed with its voice-prompt language, its prompts a component of their
    // own once its components are definite.
    const auto shown = client.latest(serial, [](const web::json::value& d) {
      return d.at("IsDeviceSupported").as_integer() == 0 && d.at("isVoicePromptSupported").as_bool() &&
             settingNamed(d, "Voice_Prompt_Language").is_object();
    });
    ASSERT_TRUE(shown) << "the UI never got the headset with its voice prompts\n"
                       << lastListing(ui.messages()) << "\n"
                       << agentLog(data);
    const auto language = settingNamed(*shown, "Voice_Prompt_Language");
    const auto feature = language.at("FeatureName").as_string();
    auto germanValue = language.at("FeatureValue").as_string();
    const auto english = germanValue.find("English");
    ASSERT_NE(english, std::string::npos) << language.serialize();
    germanValue.replace(english, 7, "German");
    const auto deviceId = shown->at("deviceId").as_string();

    // The user picks German; the agent asks the UI to confirm the download of the prompts.
    auto from = ui.messages().size();
    DeviceConfiguration change;
    change.FeatureName = feature;
    change.FeatureValue = germanValue;
    auto payload = web::json::value::object();
    payload["DeviceID"] = web::json::value::string(deviceId);
    payload["ConfigDetails"] = web::json::value::array(DeviceConfiguration::toJSON({change}));
    auto message = web::json::value::object();
    message["MessageID"] = web::json::value::number(2063);
    message["MessageType"] = web::json::value::number(7);
    message["Data"] = payload;
    ASSERT_EQ(client.send(utility::conversions::to_utf8string(message.serialize())), 0);
    ASSERT_TRUE(eventually([&] { return !framesOf(ui.messages(), from, 2031).empty(); }, kPatience))
        << "the UI was never asked to confirm the prompts' download\n"
        << agentLog(data);
    const auto ask = framesOf(ui.messages(), from, 2031).front();
    EXPECT_EQ(ask.at("Data"), web::json::value::parse(R"({"DeviceID":")" + serial + R"(","UserSet":1})"))
        << ask.serialize();
    EXPECT_TRUE(headset->partitions().size() == 2 && headset->setting({7, 3}) == 0) << "the headset changed unasked";

    // Confirmed: the prompts go into a partition of their own and become the headset's
    // language, without a restart.
    from = ui.messages().size();
    const auto reportsBefore = connectReports(cloud, serial).size();
    // The confirmation's "deviceid" is a JSON text: the device id as a JSON string.
    auto confirm = web::json::value::object();
    confirm["MessageID"] = web::json::value::number(2059);
    confirm["MessageType"] = web::json::value::number(7);
    confirm["Data"] = web::json::value::object();
    confirm["Data"]["deviceid"] = web::json::value::string(web::json::value::string(deviceId).serialize());
    ASSERT_EQ(client.send(utility::conversions::to_utf8string(confirm.serialize())), 0);
    ASSERT_TRUE(eventually([&] { return headset->setting({7, 3}) == kGerman; }, kPatience))
        << "the headset never took the German prompts\n"
        << agentLog(data);
    const auto partitions = headset->partitions();
    const auto loaded = std::find_if(partitions.begin(), partitions.end(), [](const auto& p) {
      return p.component == kVoicePrompts && p.subcomponent == kVoicePrompts + kGerman;
    });
    ASSERT_NE(loaded, partitions.end());
    EXPECT_EQ(std::string(loaded->image.begin(), loaded->image.end()), prompts);
    EXPECT_EQ(loaded->received, prompts.size());
    EXPECT_EQ(headset->reboots(), 0);
    // Nothing else of the package's firmware reached the headset.
    EXPECT_EQ(partitions.size(), 3u);

    // The UI hears of the new language (frame 23), the cloud of the headset with it.
    auto news = web::json::value::object();
    news["DeviceID"] = web::json::value::string(deviceId);
    news["VPLanguage"] = web::json::value::string(germanValue);
    const auto changed = [&] {
      const auto frames = framesOf(ui.messages(), from, 23);
      return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f.at("Data") == news; });
    };
    EXPECT_TRUE(eventually(changed, kPatience)) << "the UI never heard of the new language\n" << agentLog(data);
    EXPECT_TRUE(eventually(
        [&] {
          const auto reports = connectReports(cloud, serial);
          return reports.size() > reportsBefore && reports.back().at("VpLanguage").as_string() == "DE";
        },
        kPatience))
        << "the cloud never heard of the headset's new language; it got\n"
        << cloud.requestLines();
    EXPECT_TRUE(framesOf(ui.messages(), from, 24).empty()) << "the UI was told the change failed";
    client.close();
  });
  keepDataRootOnFailure(data);
  node.reset();
  g_object_unref(testbed);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
