// A cloud firmware update through the agent program as it ships, run as its own process on
// a fresh data root, with a device of a family simulated behind the real hidraw layer
// (umockdev) and a UI client on the agent's UI port. The cloud is a loopback HTTPS server
// in this process, trusted by the agent through OpenSSL's own SSL_CERT_FILE; the PC is
// enrolled with it as an installation is, by the tenant's id and URL in the configuration
// store. When the user's session starts, the agent registers, sends its heartbeat and asks
// for its updates; the cloud offers a firmware package for the device; the agent
// downloads it, checks it file by file against the offer's hashes and, when the UI takes
// the offer, loads the image into the device, which restarts into the new version; the
// update's status report reaches the cloud. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CoreUtil/MinizipHelper.h"
#include "IpcTestSupport.h"
#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_offer_fixture.h"
#include "cloud_process_support.h"
#include "conexant_update_family.h"
#include "dci/qtil/qtil_update_timing.h"
#include "dci/rtx/rtx_firmware_updater.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/umockdev_hidraw.h"
#include "qtil_update_family.h"
#include "quelb_simulator.h"
#include "quelb_update_family.h"
#include "rtx_update_family.h"
#include "trennic_update_family.h"
#include "update_family.h"
#include "xandrel_update_family.h"
#include "zoltrik_update_family.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace agent_process;
using platform::sim::add_usb_hid;
using platform::sim::SimulatedHidraw;
using platform::sim::VirtualHidDevice;

// The names of an object's members, for comparing the agent's requests with the document's.
std::set<std::string> memberNames(const web::json::value& o) {
  std::set<std::string> names;
  if (o.is_object())
    for (const auto& [k, v] : o.as_object()) names.insert(k);
  return names;
}

// An offer as the cloud sends it: its package whole; with an image that is not the one the
// offer's hashes name; or with an archive that is not the one offered, which the agent does
// not keep and never offers. The agent refuses a package that is not as offered before the
// device sees a byte of it. The download status and the update status the cloud is told
// (none for a package that is never offered).
struct offer_case_t {
  const char* name;
  std::function<family_t()> family;
  bool archiveAsOffered;
  bool imageAsOffered;
  // The offer comes as the document's all-updates example ("UpdatesURLs" one object), or as
  // its update-query example ("UpdatesURLs" an array keyed by product, hashes in capitals).
  bool byProduct;
  const char* downloadStatus;
  const char* status;
  const char* reason;
  // The tenant's heartbeat comes every second: one lands while the update runs, and the
  // heartbeats go on once it has ended.
  bool heartbeatEverySecond = false;
  // A heartbeat sent before the UI takes the offer is answered once the update runs: its
  // answer says there are updates, and the round trip ends during the update.
  bool heartbeatAnsweredDuringUpdate = false;
};

// A heartbeat the cloud holds: the first one asked for once armed waits for its release
// (or for the end of the test) and is then answered with the held answer.
struct held_heartbeat_t {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  bool holding = false;
  bool released = false;

  void arm() {
    std::lock_guard held(lock);
    armed = true;
  }
  bool arrived(std::chrono::milliseconds patience) {
    std::unique_lock held(lock);
    return changed.wait_for(held, patience, [this] { return holding; });
  }
  void release() {
    std::lock_guard held(lock);
    released = true;
    changed.notify_all();
  }
  // Whether this request is the one held; it returns once released.
  bool hold() {
    std::unique_lock held(lock);
    if (!armed || holding) return false;
    holding = true;
    changed.notify_all();
    changed.wait(held, [this] { return released; });
    return true;
  }
};

// Whether a frame of the id came among the frames from `from` on.
bool framed(const std::vector<std::string>& frames, std::size_t from, int id) {
  const auto mark = "\"MessageID\":" + std::to_string(id) + ",";
  for (auto i = from; i < frames.size(); ++i)
    if (frames[i].find(mark) != std::string::npos) return true;
  return false;
}

void PrintTo(const offer_case_t& c, std::ostream* os) { *os << c.name; }

class AgentCloudUpdateProcessTest : public PluggedDeviceTest, public ::testing::WithParamInterface<offer_case_t> {};

TEST_P(AgentCloudUpdateProcessTest, OfferedFirmwareIsDownloadedCheckedAppliedToTheDeviceAndReported) {
  const auto c = GetParam();
  const bool applied = c.archiveAsOffered && c.imageAsOffered;
  ASSERT_NO_FATAL_FAILURE(plug(c.family()));
  auto moreNodes = family.moreNodes ? family.moreNodes(testbed, hidraw) : nullptr;

  // The cloud: registration, heartbeat, the offer with its package, the acknowledgements.
  LoopbackCloud cloud;
  auto package = firmwarePackage(root.path() / "scratch", family);
  if (!c.imageAsOffered) package.imageHash = package.zipHash;
  if (!c.archiveAsOffered) package.zipHash = package.imageHash;
  answerAsDocumented(cloud, family, package);
  auto answer = documentedOffer(c.byProduct ? "updates-answer-by-product.json" : "all-updates-answer.json", family,
                                package, cloud.url(), c.byProduct);
  const auto& offer = answer.at("Updates").at(0);
  const int schedulerId = offer.at("UpdateSchedulerId").as_integer();
  const int uploadId = offer.at("UploadID").as_integer();
  const auto offerText = answer.serialize();
  // The update query is made when the heartbeat says there are updates; the full list at
  // the first heartbeat of a session.
  auto heartbeat = docJson("heartbeat-answer.json");
  if (c.heartbeatEverySecond) heartbeat["TimeInterval"] = web::json::value::number(1);
  if (c.byProduct) {
    heartbeat["HasUpdates"] = web::json::value::boolean(true);
    cloud.on("/api/ManageAgent/GetUpdates", offerText);
    // The full list holds the same offer, as a cloud keeps one list for both.
    auto all = answer;
    all["Command"] = docJson("all-updates-answer.json").at("Command");
    cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", all.serialize());
  } else {
    cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", offerText);
  }
  auto held = std::make_shared<held_heartbeat_t>();
  if (c.heartbeatAnsweredDuringUpdate) {
    // The held heartbeat's answer says there are updates; the query finds no new one.
    auto withUpdates = heartbeat;
    withUpdates["HasUpdates"] = web::json::value::boolean(true);
    auto none = docJson("updates-answer-by-product.json");
    none["Updates"] = web::json::value::array();
    cloud.on("/api/ManageAgent/GetUpdates", none.serialize());
    cloud.on("/api/ManageAgent/Heartbeat/", [held, plain = heartbeat.serialize(),
                                             withUpdates = withUpdates.serialize()](const HttpRequestSeen&) {
      return ScriptedReply::json(200, held->hold() ? withUpdates : plain);
    });
  } else {
    cloud.on("/api/ManageAgent/Heartbeat/", heartbeat.serialize());
  }
  // A held heartbeat is let go before the cloud goes.
  struct Release {
    held_heartbeat_t& h;
    ~Release() { h.release(); }
  } release{*held};

  // The PC is enrolled with the tenant whose cloud is the loopback server.
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
    if (c.heartbeatEverySecond) enrolment.setTenantValue("TimeInterval", "1");
  }

  // The device's node off the bus and back, as a device that restarts goes and comes: its
  // uevents on the main loop, which serves the testbed while the body runs. Once the body
  // has ended nothing more is sent.
  struct replugs_t {
    std::mutex lock;
    bool open = true;
  };
  auto replugs = std::make_shared<replugs_t>();
  auto uevent = [&, replugs](const char* action) {
    platform::sim::on_main_loop([&] {
      umockdev_testbed_uevent(testbed, hidraw.c_str(), action);
      family.plugMoreNodes(std::string(action) == "add");
    });
  };
  const auto usbDevice = usbDeviceSysfsPath(testbed, hidraw);
  ASSERT_FALSE(usbDevice.empty());
  auto replug = [&, replugs, uevent](const std::string& productId) {
    std::lock_guard held(replugs->lock);
    if (!replugs->open) return;
    uevent("remove");
    std::this_thread::sleep_for(200ms);
    umockdev_testbed_set_attribute(testbed, usbDevice.c_str(), "idProduct", productId.c_str());
    uevent("add");
  };
  if (family.restarts) family.restarts(replug);

  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  const auto log = data / "agent.log";
  const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, log, environment);

  platform::sim::serve_while([&] {
    // No restart of the device once the body has ended, while the main loop still runs.
    struct Closed {
      replugs_t& r;
      ~Closed() {
        std::lock_guard held(r.lock);
        r.open = false;
      }
    } closed{*replugs};
    // The agent ends while its hidraw requests are still answered.
    const AgentStopper stopper{agent, log};
    // A held heartbeat is let go before the agent is stopped.
    const Release releasedFirst{*held};
    // The agent's certificate, made on its first start, is what the UI client trusts.
    const auto ca = agentCertificate(data);
    ASSERT_FALSE(ca.empty()) << "the agent made no certificate\n" << platform::sim::tail_of(log);
    AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << platform::sim::tail_of(log);
    auto& ui = client.ui;

    // The device as the agent lists it, asked for again now and then until it is there.
    auto latest = [&](const std::function<bool(const web::json::value&)>& wanted) { return client.latest(serial, wanted); };
    const auto shown = latest([](const web::json::value& d) { return d.at("IsDeviceSupported").as_integer() == 0; });
    ASSERT_TRUE(shown) << "the UI never got the device supported\n"
                       << lastListing(ui.messages()) << "\n"
                       << agentLog(data);
    EXPECT_EQ(shown->at("firmwareVersion").as_string(), family.fromVersion);

    // The user's session starts the agent's cloud client: it registers, and the offer's
    // package is downloaded and checked.
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kDownloadAckPath).empty(); }, kPatience))
        << "the package was never downloaded; the cloud got\n"
        << cloud.requestLines() << agentLog(data);
    EXPECT_EQ(cloud.seen(packagePath(family)).size(), 1u);
    // The cloud learnt of the device, at the version it had, before its offer came.
    const auto sync = cloud.seen("/api/ManageAgent/DeviceSync");
    ASSERT_FALSE(sync.empty()) << cloud.requestLines();
    const auto synced = web::json::value::parse(sync[0].body).at("DeviceDetails").at(0);
    EXPECT_EQ(synced.at("DeviceID").as_string(), serial) << sync[0].body;
    EXPECT_EQ(synced.at("IProduct").as_string(), family.product) << sync[0].body;
    EXPECT_EQ(synced.at("FWVersion").as_string(), family.fromVersion) << sync[0].body;
    const auto registration = cloud.seen("/api/agent");
    ASSERT_FALSE(registration.empty());
    EXPECT_NE(registration[0].body.find(kTenant), std::string::npos) << registration[0].body;
    const auto ack = web::json::value::parse(cloud.seen(kDownloadAckPath)[0].body);
    EXPECT_EQ(ack.at("DownloadDetails").at(0).at("Status").as_string(), c.downloadStatus) << ack.serialize();
    EXPECT_EQ(ack.at("DownloadDetails").at(0).at("UpdateSchedulerId").as_integer(), schedulerId);
    EXPECT_EQ(ack.at("DownloadDetails").at(0).at("UploadID").as_integer(), uploadId);
    // The acknowledgement has the members the document shows.
    const auto documentedAck = docJson("download-ack-request.json");
    EXPECT_EQ(memberNames(ack), memberNames(documentedAck)) << ack.serialize();
    EXPECT_EQ(memberNames(ack.at("DownloadDetails").at(0)), memberNames(documentedAck.at("DownloadDetails").at(0)))
        << ack.serialize();
    EXPECT_EQ(ack.at("Command"), documentedAck.at("Command"));
    // The package is unpacked where the agent keeps its downloads only when its archive is
    // the one offered.
    EXPECT_EQ(fs::exists(agentFolder(data) / "LocalFirmwareServer" / (family.product + "_" + family.toVersion) / family.imageFile), c.archiveAsOffered);
    for (const auto& r : cloud.seen("/api/ManageAgent/GetAllUpdatesAndConfigs"))
      EXPECT_EQ(r.header("Token"), kToken) << "a request without the token registration gave";

    if (!c.archiveAsOffered) {
      // A package refused at its download is never shown as installable: a listing asked
      // for after the refusal, and every one before it, has no new version for the device.
      const auto before = ui.messages().size();
      ASSERT_EQ(client.send(R"({"MessageID":2082})"), 0);
      ASSERT_TRUE(eventually(
          [&] {
            const auto frames = ui.messages();
            for (auto i = before; i < frames.size(); ++i)
              if (listed(frames[i], serial)) return true;
            return false;
          },
          kPatience))
          << "the UI never got the device listed again\n"
          << agentLog(data);
      for (const auto& m : ui.messages()) {
        const auto d = listed(m, serial);
        EXPECT_FALSE(d && d->has_field("deviceNewFwVersion") &&
                     d->at("deviceNewFwVersion").as_string() == family.toVersion)
            << "the refused package was offered: " << m;
      }
      EXPECT_TRUE(cloud.seen(kStatusPath).empty()) << cloud.requestLines();
      EXPECT_TRUE(family.untouched());
      return;
    }

    // The agent offers the update for the device, once the device's components are definite
    // by its own rule; the UI takes it.
    const auto offered = client.latest(
        serial,
        [this](const web::json::value& d) {
          return d.has_field("deviceNewFwVersion") && d.at("deviceNewFwVersion").as_string() == family.toVersion;
        },
        family.settles + kPatience);
    ASSERT_TRUE(offered) << "the agent never offered the update\n"
                         << lastListing(ui.messages()) << "\n"
                         << agentLog(data);
    if (c.heartbeatAnsweredDuringUpdate) {
      held->arm();
      ASSERT_TRUE(held->arrived(kPatience)) << "no heartbeat came to be held; the cloud got\n"
                                            << cloud.requestLines() << agentLog(data);
    }
    auto take = web::json::value::object();
    take["MessageID"] = web::json::value::number(2046);
    take["MessageType"] = web::json::value::number(7);
    auto details = web::json::value::object();
    details["updateMode"] = web::json::value::string("Cloud");
    details["autoUpdate"] = web::json::value::boolean(false);
    details["updateDetails"] =
        web::json::value::string("[{\"deviceId\":\"" + offered->at("deviceId").as_string() + "\"}]");
    take["Data"] = details;
    ASSERT_EQ(client.send(utility::conversions::to_utf8string(take.serialize())), 0);

    if (applied) {
      // The image goes into the device, which checks it and restarts: it leaves the bus and
      // comes back a moment later with the new version.
      ASSERT_TRUE(eventually([&] { return family.restarting(); }, kPatience)) << "the device was never restarted\n"
                                                                              << agentLog(data);
      EXPECT_TRUE(family.holdsImage());
      if (c.heartbeatAnsweredDuringUpdate) {
        // The heartbeat's round trip ends while the update runs: the UI hears that an
        // update is in progress.
        const auto from = ui.messages().size();
        held->release();
        ASSERT_TRUE(eventually([&] { return framed(ui.messages(), from, 2095); }, kPatience))
            << "the heartbeat's round trip never ended during the update; the cloud got\n"
            << cloud.requestLines() << agentLog(data);
      }
      if (c.heartbeatEverySecond) {
        // The agent waits for the device's return: a heartbeat tick comes meanwhile, and no
        // heartbeat goes out during the update.
        ASSERT_TRUE(eventually([&] { return agentLogged(data, "Ignore message type 3"); }, kPatience))
            << "no heartbeat tick came during the update\n"
            << agentLog(data);
      }
      if (family.leavesOnCue) {
        ASSERT_TRUE(eventually([&] { return family.leavesOnCue(ui.messages()); }, kPatience))
            << "the agent never waited for the device's return\n"
            << agentLog(data);
      }
      family.restart();
      if (family.replug) {
        platform::sim::on_main_loop([&] { family.replug(testbed, hidraw, node); });
      } else if (!family.restarts) {
        replug(family.usb.product);
      }

      const auto updated = latest(
          [this](const web::json::value& d) { return d.at("firmwareVersion").as_string() == family.toVersion; });
      EXPECT_TRUE(updated) << "the UI never got the device's new version\n"
                           << lastListing(ui.messages()) << "\n"
                           << agentLog(data);
    } else {
      // The UI is told that the package is not the one offered (the wire's failure type 15).
      EXPECT_TRUE(eventually(
          [&] {
            for (const auto& m : ui.messages()) {
              if (m.find("\"MessageID\":2045") == std::string::npos) continue;
              const auto frame = web::json::value::parse(m);
              const auto& d = frame.at("Data");
              if (d.at("DeviceID").as_string() == serial && d.at("UpdateFailureType").as_integer() == 15) return true;
            }
            return false;
          },
          kPatience))
          << "the UI was never told of the package's mismatch\n"
          << agentLog(data);
    }

    // The update's status reaches the cloud with the offer's ids.
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kPatience))
        << "the status report never reached the cloud; it got\n"
        << cloud.requestLines() << agentLog(data);
    const auto reports = cloud.seen(kStatusPath);
    ASSERT_EQ(reports.size(), 1u);
    SCOPED_TRACE(reports[0].body);
    const auto report = web::json::value::parse(reports[0].body);
    EXPECT_EQ(report.at("TenantID").as_string(), kTenant);
    const auto& status = report.at("UpdateDetails");
    EXPECT_EQ(status.at("DeviceID").as_string(), serial);
    EXPECT_EQ(status.at("Status").as_string(), c.status);
    EXPECT_EQ(status.at("Reason").as_string(), c.reason);
    EXPECT_EQ(status.at("UploadID").as_integer(), uploadId);
    EXPECT_EQ(status.at("UpdateSchedulerId").as_integer(), schedulerId);
    const auto documentedReport = docJson("update-ack-request.json");
    EXPECT_EQ(memberNames(report), memberNames(documentedReport));
    EXPECT_EQ(memberNames(status), memberNames(documentedReport.at("UpdateDetails")));
    EXPECT_EQ(report.at("Command"), documentedReport.at("Command"));
    if (!applied) {
      // Nothing of the package reached the device.
      EXPECT_TRUE(family.untouched());
    }
    if (c.heartbeatEverySecond) {
      // After the update the heartbeats go on.
      const auto beats = cloud.seen("/api/ManageAgent/Heartbeat/").size();
      EXPECT_TRUE(eventually([&] { return cloud.seen("/api/ManageAgent/Heartbeat/").size() >= beats + 2; }, kPatience))
          << "the heartbeats ended with the update; the cloud got\n"
          << cloud.requestLines();
    }
  });
}

// A forced update of the device that the user puts off; the device is then unplugged. The
// forced update goes with it (2011) and the agent leaves its postponed state, so the
// device's forced update is offered again when it comes back.
using AgentForcedUpdateProcessTest = PluggedDeviceTest;

TEST_F(AgentForcedUpdateProcessTest, ADeviceUnpluggedWhileItsForcedUpdateIsPostponedIsOfferedAgainOnItsReturn) {
  ASSERT_NO_FATAL_FAILURE(plug(quelbFamily()));

  LoopbackCloud cloud;
  const auto package = firmwarePackage(root.path() / "scratch", family);
  answerAsDocumented(cloud, family, package);
  // The document's offer for this family, made forced.
  auto answer = documentedOffer("all-updates-answer.json", family, package, cloud.url(), false);
  answer.at("Updates").at(0)["ForceUpdate"] = web::json::value::string("true");
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", answer.serialize());
  cloud.on("/api/ManageAgent/Heartbeat/", docAnswer("heartbeat-answer.json"));
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }

  // The device's uevents on the main loop, which serves the testbed while the body runs.
  auto uevent = [&](const char* action) {
    platform::sim::on_main_loop([&] { umockdev_testbed_uevent(testbed, hidraw.c_str(), action); });
  };

  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  withAgent(data, environment, [&](AgentUiClient& client) {
    auto& ui = client.ui;
    const auto supported = [](const web::json::value& d) { return d.at("IsDeviceSupported").as_integer() == 0; };
    ASSERT_TRUE(client.latest(serial, supported)) << lastListing(ui.messages()) << "\n" << agentLog(data);

    // The session brings the offer; its package is downloaded and the update is forced.
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kDownloadAckPath).empty(); }, kPatience))
        << cloud.requestLines() << agentLog(data);
    const auto offered = [&](std::size_t from) {
      return eventually(
          [&] {
            if (framed(ui.messages(), from, 2008)) return true;
            client.send(R"({"MessageID":2082})");
            std::this_thread::sleep_for(20ms);
            return false;
          },
          kPatience);
    };
    // A device that comes with its package downloaded is offered its forced update.
    uevent("remove");
    ASSERT_TRUE(eventually([&] { return !cloud.seen("/api/ManageAgent/DeviceDisconnect").empty(); }, kPatience))
        << cloud.requestLines() << agentLog(data);
    auto from = ui.messages().size();
    uevent("add");
    ASSERT_TRUE(offered(from)) << "the forced update was never offered\n" << agentLog(data);

    // The user puts it off; the agent waits with its postpone timer.
    ASSERT_EQ(client.send(R"({"MessageID":2048,"MessageType":7,"Data":{"deviceid":")" + serial +
                          R"(","deviceName":")" + family.product + R"("}})"),
              0);
    ASSERT_TRUE(eventually([&] { return agentLogged(data, "Start postpone timer for : "); }, kPatience))
        << agentLog(data);

    // Unplugged: the forced update goes with the device.
    from = ui.messages().size();
    uevent("remove");
    ASSERT_TRUE(eventually([&] { return framed(ui.messages(), from, 2011); }, kPatience))
        << "the UI was never told that the forced update went\n"
        << agentLog(data);

    // Back: the agent, idle again, takes the device's forced update anew.
    from = ui.messages().size();
    uevent("add");
    ASSERT_TRUE(client.latest(serial, supported)) << lastListing(ui.messages()) << "\n" << agentLog(data);
    EXPECT_TRUE(offered(from)) << "the forced update was not offered again\n" << agentLog(data);
    client.close();
  });
}

// A device whose update restarts it leaves the bus the moment it has given the answer after
// which it restarts, as real hardware does, and the agent's updater reads that answer only
// after the agent has seen the device go (as a thread that the machine's load holds up
// does): the device is held back from the host until then. While the agent waits for the
// device's return, another device is plugged: the agent lists it as soon as any, however
// long the update still waits. The device comes back with the new version, the update
// succeeds and the cloud hears of it, and of the version; unplugged then, it is listed no
// more. A device may also leave as it takes its last request, before its answer reaches
// the host (the answer lost, or the request's write failing): that is the restart asked for;
// or be back from its restart before its answer reaches the host's update: it is back.
// A device may instead be pulled out in the middle of its update (at a step its family's
// row names), that exchange's answer lost, and plugged back under a node of a new name (at the version it ran, as one
// whose transfer broke off is, or at the image's) before the agent has ended the failed
// update (with `endsLate`, that end comes `kLateEnd` after its return, as on a loaded
// machine): the update is reported Failed and the device is listed once, as it came back.
// A device may also come back from its first restart only once the update's wait for it has
// run out and the update has been reported Failed: it is listed once, in the device state
// `backLateIn` (a base back in its update mode: Recovery), and not after it is unplugged.
// With `backSlowly` the device takes its time over each restart, as a loaded machine or a
// slow boot shows it: it is back `kSlowBack` after the agent saw it go, within every
// family's wait for its return, and the update ends as when it is back at once.
enum class pulled_e { no, back_at_its_old_version, back_at_its_new_version };

// Longer than the device library's search for an interface of a device that is still
// arriving (about 3 s), shorter than every family's wait for its device's first return.
constexpr auto kSlowBack = std::chrono::seconds(6);
// How late a loaded machine ends a failed update whose device is already back.
constexpr auto kLateEnd = std::chrono::seconds(3);
// The longest any family's update waits for its device's first return (the Qtil devices'
// after their activation, the RTX base's after its image): a device back only after its
// wait is reported once that has run out.
constexpr std::chrono::milliseconds kLongestFirstReturnWait =
    std::max<std::chrono::milliseconds>(dci::qtil_update_timing_t::activation_reboot_wait, dci::rtx_fwu_first_reboot_wait);

struct restart_case_t {
  const char* name;
  std::function<family_t()> family;
  pulled_e pulled = pulled_e::no;
  const char* backLateIn = nullptr;
  bool backSlowly = false;
  // Pulled: its failed update ends `kLateEnd` after the device is back, its node's requests
  // answered apart from the returning one's.
  bool endsLate = false;
};

void PrintTo(const restart_case_t& c, std::ostream* os) { *os << c.name; }

class AgentRestartingDeviceUpdateProcessTest : public PluggedDeviceTest,
                                               public ::testing::WithParamInterface<restart_case_t> {};

TEST_P(AgentRestartingDeviceUpdateProcessTest, ADeviceThatLeavesAsSoonAsItHasAnsweredIsUpdatedAndHotPlugGoesOnMeanwhile) {
  const auto c = GetParam();
  ASSERT_NO_FATAL_FAILURE(plug(c.family()));
  const bool pulled = c.pulled != pulled_e::no;
  ASSERT_TRUE(pulled || family.leavesAtAnswers) << "the family's device does not leave at its answers";
  const bool late = c.backLateIn != nullptr;
  ASSERT_TRUE(!pulled || family.pulledMidTransfer) << "the family's device is never pulled mid-transfer";
  const auto& backAt = c.pulled == pulled_e::back_at_its_old_version ? family.fromVersion : family.toVersion;
  auto moreNodes = family.moreNodes ? family.moreNodes(testbed, hidraw) : nullptr;

  LoopbackCloud cloud;
  const auto package = firmwarePackage(root.path() / "scratch", family);
  answerAsDocumented(cloud, family, package);
  const auto answer = documentedOffer("all-updates-answer.json", family, package, cloud.url(), false);
  const auto& offer = answer.at("Updates").at(0);
  const int schedulerId = offer.at("UpdateSchedulerId").as_integer();
  const int uploadId = offer.at("UploadID").as_integer();
  cloud.on("/api/ManageAgent/GetAllUpdatesAndConfigs", answer.serialize());
  cloud.on("/api/ManageAgent/Heartbeat/", docAnswer("heartbeat-answer.json"));
  {
    FileConfigStore enrolment(agentFolder(data));
    enrolment.setTenantValue("TenantID", kTenant);
    enrolment.setTenantValue("URL", cloud.url());
  }

  const auto usbDevice = usbDeviceSysfsPath(testbed, hidraw);
  ASSERT_FALSE(usbDevice.empty());
  const auto comeBack = [&](const std::string& productId) {
    umockdev_testbed_set_attribute(testbed, usbDevice.c_str(), "idProduct", productId.c_str());
    umockdev_testbed_uevent(testbed, hidraw.c_str(), "add");
    family.plugMoreNodes(true);
  };
  const auto returnsAs = [this](int n) { return family.returnsAs ? family.returnsAs(n) : family.usb.product; };
  // At each answer after which it restarts, on the thread that serves the testbed: the
  // device's nodes leave at once, and the answer waits until the agent has seen its last
  // interface go (and, for a device back before its answer, until it has taken it as back).
  const auto gone = "InterfaceMap::interface_removed: the last interface of '" + family.usb.product_name + "' went away";
  const std::string back = "CDevice::device_returned: signal any waiting threads";
  auto departures = std::make_shared<departures_t>();
  // Pulled mid-transfer, on the thread that serves the testbed: its node leaves, once the
  // agent keeps the device for its update the device is back under a new node, and the
  // chunk's answer is lost once the agent has taken that node in (as that device or as one
  // of its own).
  std::optional<SimulatedHidraw> returned;
  std::string returnedHidraw;
  std::shared_ptr<void> returnedMoreNodes;
  const auto kept = gone + ", keeping it until its firmware update has ended";
  // Gone as its update's restart exchange is written, the device is kept for its return.
  const auto keptForItsReturn = gone + ", keeping it for its return after a planned reboot";
  if (c.endsLate) node->take_requests_apart();
  if (pulled) {
    family.pulledMidTransfer([&, departures] {
      // The whole device goes, its further nodes with it, and comes back with them.
      platform::sim::remove_usb_hid(testbed, hidraw);
      family.plugMoreNodes(false);
      const auto keptSo = [&] {
        return agentLoggedTimes(data, kept) > 0 || agentLoggedTimes(data, keptForItsReturn) > 0;
      };
      EXPECT_TRUE(eventually(keptSo, kPatience))
          << "the agent never kept the device for its update\n"
          << agentLog(data);
      if (c.pulled == pulled_e::back_at_its_new_version) family.restart();
      returned.emplace(testbed, "/dev/hidraw1", family.device);
      add_usb_hid(testbed, family.usb, 1, &returnedHidraw);
      if (family.moreNodes) returnedMoreNodes = family.moreNodes(testbed, returnedHidraw);
      const auto takenIn = [&] {
        return agentLoggedTimes(data, back) > 0 ||
               agentLoggedTimes(data, "Creating new device for interface '/dev/hidraw1 (") > 0;
      };
      EXPECT_TRUE(eventually(takenIn, kPatience)) << "the agent never took the device's new node in\n"
                                                  << agentLog(data);
      // The failed update ends late, as on a loaded machine, while the returning device is
      // there to be read: its node is served meanwhile (the gone one's requests are taken
      // apart from the testbed's).
      if (c.endsLate) std::this_thread::sleep_for(kLateEnd);
      departures->note(0);
    });
  } else {
    family.leavesAtAnswers([this, departures, gone, back, comeBack, returnsAs](int n) {
      umockdev_testbed_uevent(testbed, hidraw.c_str(), "remove");
      family.plugMoreNodes(false);
      EXPECT_TRUE(eventually([&] { return agentLoggedTimes(data, gone) > static_cast<std::size_t>(n); }, kPatience))
          << "the agent never saw the device go\n"
          << agentLog(data);
      if (family.backBeforeItsAnswer) {
        family.restart();
        comeBack(returnsAs(n));
        EXPECT_TRUE(eventually([&] { return agentLoggedTimes(data, back) > static_cast<std::size_t>(n); }, kPatience))
            << "the agent never took the device as back\n"
            << agentLog(data);
      }
      departures->note(n);
    });
  }
  // A restart that the device makes by itself, off the bus and back, as in the table above.
  struct replugs_t {
    std::mutex lock;
    bool open = true;
  };
  auto replugs = std::make_shared<replugs_t>();
  if (family.restarts) {
    family.restarts([&, replugs](const std::string& productId) {
      std::lock_guard held(replugs->lock);
      if (!replugs->open) return;
      platform::sim::on_main_loop([&] {
        umockdev_testbed_uevent(testbed, hidraw.c_str(), "remove");
        family.plugMoreNodes(false);
      });
      std::this_thread::sleep_for(200ms);
      platform::sim::on_main_loop([&] { comeBack(productId); });
    });
  }

  // The devices plugged while the agent waits, one for each restart, served until the agent
  // has ended.
  std::vector<std::shared_ptr<dci::testing::QuelbSimulator>> others;
  std::vector<std::unique_ptr<SimulatedHidraw>> otherNodes;

  auto environment = freshEnvironment(data);
  environment.push_back("SSL_CERT_FILE=" + TestPki::shared().caFile());
  const auto log = data / "agent.log";
  const pid_t agent = platform::sim::spawn({ULVORLINK_AGENT_PATH, "--console", "--make-certificate"}, log, environment);

  platform::sim::serve_while([&] {
    struct Closed {
      replugs_t& r;
      ~Closed() {
        std::lock_guard held(r.lock);
        r.open = false;
      }
    } closed{*replugs};
    const AgentStopper stopper{agent, log};
    const auto ca = agentCertificate(data);
    ASSERT_FALSE(ca.empty()) << "the agent made no certificate\n" << platform::sim::tail_of(log);
    AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << platform::sim::tail_of(log);
    auto& ui = client.ui;
    const auto supported = [](const web::json::value& d) { return d.at("IsDeviceSupported").as_integer() == 0; };
    ASSERT_TRUE(client.latest(serial, supported)) << lastListing(ui.messages()) << "\n" << agentLog(data);

    // The session brings the offer; the package is downloaded and the UI takes the offer.
    ASSERT_EQ(client.send(R"({"MessageID":2092,"MessageType":7,"Data":{"UserName":"alice"}})"), 0);
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kDownloadAckPath).empty(); }, kPatience))
        << cloud.requestLines() << agentLog(data);
    const auto offered = client.latest(
        serial,
        [this](const web::json::value& d) {
          return d.has_field("deviceNewFwVersion") && d.at("deviceNewFwVersion").as_string() == family.toVersion;
        },
        family.settles + kPatience);
    ASSERT_TRUE(offered) << "the agent never offered the update\n" << lastListing(ui.messages()) << "\n" << agentLog(data);
    auto take = web::json::value::object();
    take["MessageID"] = web::json::value::number(2046);
    take["MessageType"] = web::json::value::number(7);
    auto details = web::json::value::object();
    details["updateMode"] = web::json::value::string("Cloud");
    details["autoUpdate"] = web::json::value::boolean(false);
    details["updateDetails"] =
        web::json::value::string("[{\"deviceId\":\"" + offered->at("deviceId").as_string() + "\"}]");
    take["Data"] = details;
    ASSERT_EQ(client.send(utility::conversions::to_utf8string(take.serialize())), 0);

    for (int n = 0; n < family.answersBeforeRestarts; ++n) {
      // On the testbed's main loop: the restarted device back as it comes back.
      const auto backAgain = [&] {
        family.restart();
        if (family.replug) {
          family.replug(testbed, hidraw, node);
        } else {
          comeBack(returnsAs(n));
        }
      };
      ASSERT_TRUE(departures->reached(n, kPatience))
          << "the device never gave its answer " << n << " before a restart\n"
          << agentLog(data);
      const auto goneAt = std::chrono::steady_clock::now();
      // Plugged while the agent waits for the device's return: listed at once.
      const auto otherSerial = "QB0000000000000" + std::to_string(n);
      platform::sim::usb_hid_t other{"1395", "0074", "Ulvor", "Ulvor Quelb", otherSerial, dci::testing::kQuelbDescriptor};
      others.push_back(std::make_shared<dci::testing::QuelbSimulator>(otherSerial, std::array<std::uint8_t, 3>{1, 2, 7}));
      std::string otherHidraw;
      platform::sim::on_main_loop([&] {
        const auto index = 5 + n;
        otherNodes.push_back(std::make_unique<SimulatedHidraw>(testbed, "/dev/hidraw" + std::to_string(index),
                                                               others.back()->device));
        add_usb_hid(testbed, other, index, &otherHidraw);
      });
      ASSERT_TRUE(otherNodes.back()->attached());
      const auto listedSoon = [&] {
        return client.latest(otherSerial, [](const web::json::value&) { return true; }, 2s).has_value();
      };
      EXPECT_TRUE(platform::sim::seen_or_sent_again(listedSoon, [&] {
        platform::sim::on_main_loop([&] { umockdev_testbed_uevent(testbed, otherHidraw.c_str(), "add"); });
      })) << "a device plugged while the agent waited for a restarting one was not listed within 2 s\n"
          << agentLog(data);
      // The restarting device is back.
      if (family.backBeforeItsAnswer || pulled) continue;
      if (late) {
        // Only once its update has given up waiting for it, and been reported.
        ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kLongestFirstReturnWait + kPatience))
            << "the status report never reached the cloud; it got\n"
            << cloud.requestLines() << agentLog(data);
        platform::sim::on_main_loop(backAgain);
        break;
      }
      if (c.backSlowly) std::this_thread::sleep_until(goneAt + kSlowBack);
      platform::sim::on_main_loop(backAgain);
    }

    if (pulled || late) {
      // Once its failed update has ended it is listed once, as it came back, and stays so.
      ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kPatience))
          << "the status report never reached the cloud; it got\n"
          << cloud.requestLines() << agentLog(data);
      const auto asItCameBack = [&](const web::json::value& d) {
        if (late) return d.at("DeviceState").as_string() == c.backLateIn;
        return d.at("firmwareVersion").as_string() == backAt && d.at("IsDeviceSupported").as_integer() == 0;
      };
      const auto once = [&] {
        client.send(R"({"MessageID":2082})");
        std::this_thread::sleep_for(20ms);
        const auto frames = ui.messages();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
          if (it->find("\"MessageID\":2002") == std::string::npos) continue;
          const auto d = listed(*it, serial);
          return timesListed(*it, serial) == 1 && d && asItCameBack(*d);
        }
        return false;
      };
      EXPECT_TRUE(eventually(once, kPatience))
          << "the device was not listed once " << (late ? std::string("in state ") + c.backLateIn : "at " + backAt)
          << "\n"
          << lastListing(ui.messages()) << "\n"
          << agentLog(data);
      EXPECT_TRUE(once()) << lastListing(ui.messages());
      // Back before its update had ended, the device was never waited out as one still gone.
      if (pulled) {
        EXPECT_EQ(agentLoggedTimes(data, "timeout after a planned reboot"), 0u)
            << "the update waited out its return wait for a device that was back\n"
            << agentLog(data);
      }
    } else {
      const auto updated = client.latest(serial, [this](const web::json::value& d) {
        return d.at("firmwareVersion").as_string() == family.toVersion;
      });
      EXPECT_TRUE(updated) << "the UI never got the device's new version\n"
                           << lastListing(ui.messages()) << "\n"
                           << agentLog(data);
      EXPECT_TRUE(family.holdsImage());
      EXPECT_EQ(agentLoggedTimes(data, "timeout after a planned reboot"), 0u)
          << "the update waited out its return wait for a device that came back within it\n"
          << agentLog(data);
    }

    // The cloud hears that the update succeeded, and of the device at its new version.
    ASSERT_TRUE(eventually([&] { return !cloud.seen(kStatusPath).empty(); }, kPatience))
        << "the status report never reached the cloud; it got\n"
        << cloud.requestLines() << agentLog(data);
    const auto reports = cloud.seen(kStatusPath);
    ASSERT_EQ(reports.size(), 1u) << [&] {
      std::string bodies;
      for (const auto& r : reports) bodies += r.body + "\n";
      return bodies;
    }() << agentLog(data);
    const auto status = web::json::value::parse(reports[0].body).at("UpdateDetails");
    EXPECT_EQ(status.at("DeviceID").as_string(), serial) << reports[0].body;
    const bool failed = pulled || late;
    EXPECT_EQ(status.at("Status").as_string(), failed ? "Failed" : "Success") << reports[0].body << "\n"
                                                                              << agentLog(data);
    if (!failed) {
      EXPECT_EQ(status.at("Reason").as_string(), "SuccessfullyUpdated") << reports[0].body;
    }
    EXPECT_EQ(status.at("UploadID").as_integer(), uploadId);
    EXPECT_EQ(status.at("UpdateSchedulerId").as_integer(), schedulerId);
    // The device is told of as it connects again (or in a later synchronisation).
    if (!late) {
      EXPECT_TRUE(
          eventually([&] { return cloudHeardOf(cloud, serial, pulled ? backAt : family.toVersion); }, kPatience))
          << "the cloud never heard of the version it runs; it got\n"
          << cloud.requestLines();
    }

    // Unplugged for good now, the device is listed no more (its update expects no restart).
    if (family.replug && !family.unplugReplugged) return;
    platform::sim::on_main_loop([&] {
      if (pulled) {
        platform::sim::remove_usb_hid(testbed, returnedHidraw);
        family.plugMoreNodes(false);
        return;
      }
      if (family.replug) {
        family.unplugReplugged(testbed);
        return;
      }
      umockdev_testbed_uevent(testbed, hidraw.c_str(), "remove");
      family.plugMoreNodes(false);
    });
    if (!family.replug || pulled) family.device->unplug();
    const auto unlisted = [&] {
      client.send(R"({"MessageID":2082})");
      std::this_thread::sleep_for(20ms);
      const auto frames = ui.messages();
      for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->find("\"MessageID\":2002") != std::string::npos) return !listed(*it, serial).has_value();
      return false;
    };
    EXPECT_TRUE(eventually(unlisted, kPatience)) << "the device was still listed after it was unplugged\n"
                                                 << lastListing(ui.messages()) << "\n"
                                                 << agentLog(data);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Offers, AgentCloudUpdateProcessTest,
    ::testing::Values(
        offer_case_t{"Quelb", quelbFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"QuelbWithHeartbeats", quelbFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated", true},
        offer_case_t{"QuelbWithAHeartbeatAnsweredDuringTheUpdate", quelbFamily, true, true, false, "Success", "Success",
                     "SuccessfullyUpdated", true, true},
        offer_case_t{"QuelbImageNotAsOffered", quelbFamily, true, false, false, "Success", "Failed", "Internal Error"},
        offer_case_t{"QuelbOfferedByProduct", quelbFamily, true, true, true, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"QuelbArchiveNotAsOffered", quelbFamily, false, true, false, "Failed", "", ""},
        offer_case_t{"Zoltrik", zoltrikFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"ZoltrikImageNotAsOffered", zoltrikFamily, true, false, false, "Success", "Failed", "Internal Error"},
        offer_case_t{"TrennicBase", trennicBaseFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"Conexant", conexantFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"QtilHeadset", qtilHeadsetFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"QtilHeadsetImageNotAsOffered", qtilHeadsetFamily, true, false, false, "Success", "Failed", "Internal Error"},
        offer_case_t{"QtilDongle", qtilDongleFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"Xandrel", xandrelFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"},
        offer_case_t{"RtxBase", rtxBaseFamily, true, true, false, "Success", "Success", "SuccessfullyUpdated"}),
    [](const ::testing::TestParamInfo<offer_case_t>& info) { return std::string(info.param.name); });

// Each family whose update restarts its device, the device leaving the bus at its answers.
INSTANTIATE_TEST_SUITE_P(
    LeavingAtOnce, AgentRestartingDeviceUpdateProcessTest,
    ::testing::Values(restart_case_t{"Xandrel", xandrelFamily},
                      restart_case_t{"XandrelWhoseLastAnswerIsLost", xandrelLosingItsLastAnswerFamily},
                      restart_case_t{"RtxBase", rtxBaseFamily},
                      restart_case_t{"RtxBaseWhoseCrcAnswerIsLost",
                                     [] { return rtxBaseLeavingFamily(rtx_base_leaving_e::before_its_answer); }},
                      restart_case_t{"RtxBaseWhoseCrcRequestFails",
                                     [] { return rtxBaseLeavingFamily(rtx_base_leaving_e::during_the_request); }},
                      restart_case_t{"RtxBaseBackBeforeTheRunReturns",
                                     [] { return rtxBaseLeavingFamily(rtx_base_leaving_e::back_before_its_answer); }},
                      restart_case_t{"TrennicBase", trennicBaseLeavingAtItsAnswersFamily},
                      restart_case_t{"TrennicBaseWhoseEnterUpdateModeAnswerIsLost",
                                     trennicBaseLosingItsSwitchAnswerFamily},
                      restart_case_t{"TrennicBaseWhoseEnterUpdateModeRequestFails",
                                     trennicBaseFailingItsSwitchWriteFamily},
                      restart_case_t{"TrennicBaseBackInUpdateModeAfterItsWait", trennicBaseLeavingAtItsAnswersFamily,
                                     pulled_e::no, "Recovery"},
                      restart_case_t{"TrennicBaseWhoseEnterUpdateModeRequestFailsBackInUpdateModeAfterItsWait",
                                     trennicBaseFailingItsSwitchWriteFamily, pulled_e::no, "Recovery"},
                      restart_case_t{"QtilHeadset", qtilHeadsetFamily}, restart_case_t{"QtilDongle", qtilDongleFamily},
                      restart_case_t{"QtilHeadsetBackAfterItsWait", qtilHeadsetFamily, pulled_e::no, "Normal"},
                      restart_case_t{"QtilDongleBackAfterItsWait", qtilDongleFamily, pulled_e::no, "Normal"},
                      restart_case_t{"XandrelBackAfterItsWait", xandrelFamily, pulled_e::no, "Normal"},
                      restart_case_t{"RtxBaseBackAfterItsWait", rtxBaseFamily, pulled_e::no, "Normal"},
                      restart_case_t{"QtilHeadsetWhoseActivationRequestFails",
                                     [] { return leavingAsItTakesItsActivation(qtilHeadsetFamily()); }},
                      restart_case_t{"QtilDongleWhoseActivationRequestFails",
                                     [] { return leavingAsItTakesItsActivation(qtilDongleFamily()); }},
                      restart_case_t{"Conexant", conexantFamily},
                      restart_case_t{"ConexantWhoseRestartWriteFails", conexantFailingItsRestartWriteFamily},
                      restart_case_t{.name = "RtxBasePulledMidTransferBackBeforeItsFailedUpdateEnds",
                                     .family = rtxBaseFamily,
                                     .pulled = pulled_e::back_at_its_old_version,
                                     .endsLate = true},
                      restart_case_t{.name = "RtxBasePulledMidTransferBackAtItsNewVersionBeforeItsFailedUpdateEnds",
                                     .family = rtxBaseFamily,
                                     .pulled = pulled_e::back_at_its_new_version,
                                     .endsLate = true},
                      restart_case_t{"Zoltrik", zoltrikFamily},
                      restart_case_t{.name = "ZoltrikPulledMidTransferBackBeforeItsFailedUpdateEnds",
                                     .family = zoltrikFamily,
                                     .pulled = pulled_e::back_at_its_old_version,
                                     .endsLate = true},
                      restart_case_t{.name = "ZoltrikPulledMidTransferBackAtItsNewVersionBeforeItsFailedUpdateEnds",
                                     .family = zoltrikFamily,
                                     .pulled = pulled_e::back_at_its_new_version,
                                     .endsLate = true},
                      restart_case_t{"ZoltrikWhoseResetReplyIsLost", zoltrikLosingItsResetReplyFamily},
                      restart_case_t{"Quelb", quelbFamily},
                      restart_case_t{.name = "QuelbBackSlowly", .family = quelbFamily, .backSlowly = true},
                      restart_case_t{.name = "ZoltrikBackSlowly", .family = zoltrikFamily, .backSlowly = true},
                      restart_case_t{.name = "ConexantBackSlowly", .family = conexantFamily, .backSlowly = true},
                      restart_case_t{.name = "QtilHeadsetBackSlowly", .family = qtilHeadsetFamily, .backSlowly = true},
                      restart_case_t{.name = "QtilDongleBackSlowly", .family = qtilDongleFamily, .backSlowly = true},
                      restart_case_t{.name = "XandrelBackSlowly", .family = xandrelFamily, .backSlowly = true},
                      restart_case_t{.name = "RtxBaseBackSlowly", .family = rtxBaseFamily, .backSlowly = true},
                      restart_case_t{.name = "TrennicBaseBackSlowly",
                                     .family = trennicBaseLeavingAtItsAnswersFamily,
                                     .backSlowly = true},
                      restart_case_t{"QuelbWhoseAnswerIsLost",
                                     [] {
                                       return quelbLeavingBeforeItsAnswerFamily(
                                           dci::testing::QuelbSimulator::leaving_e::before_its_answer);
                                     }},
                      restart_case_t{"QuelbWhoseRequestFails",
                                     [] {
                                       return quelbLeavingBeforeItsAnswerFamily(
                                           dci::testing::QuelbSimulator::leaving_e::during_the_request);
                                     }}),
    [](const ::testing::TestParamInfo<restart_case_t>& info) { return std::string(info.param.name); });

// Each step of the Quelb, Conexant and Zoltrik updates before their restart: the device
// pulled out as it takes the step, its answer lost, or gone once it has answered the step
// before (the step's write failing); it is back at the version it ran (a Link 280 at the one
// its EEPROM's version record then holds). A Quelb, a Pellin 20 and a Link 280 back only once
// their update's wait has run out (the Zoltrik's wait is 12 s, the Conexant's 15 s).
constexpr auto answerLost = platform::sim::leaving_e::before_its_answer;
constexpr auto writeFails = platform::sim::leaving_e::during_the_request;
constexpr auto backOld = pulled_e::back_at_its_old_version;
constexpr auto backNew = pulled_e::back_at_its_new_version;
INSTANTIATE_TEST_SUITE_P(
    QuelbConexantZoltrikSteps, AgentRestartingDeviceUpdateProcessTest,
    ::testing::Values(
        restart_case_t{"QuelbPulledAtFirstChunk", [] { return quelbPulledAt(quelb_step_e::first_chunk, answerLost); },
                       backOld},
        restart_case_t{"QuelbPulledAtMiddleChunk", [] { return quelbPulledAt(quelb_step_e::middle_chunk, answerLost); },
                       backOld},
        restart_case_t{"QuelbPulledAtLastChunk", [] { return quelbPulledAt(quelb_step_e::last_chunk, answerLost); },
                       backOld},
        restart_case_t{"QuelbPulledAtComplete", [] { return quelbPulledAt(quelb_step_e::complete, answerLost); },
                       backOld},
        restart_case_t{"QuelbPulledAtChecksum", [] { return quelbPulledAt(quelb_step_e::checksum, answerLost); },
                       backOld},
        restart_case_t{"QuelbPulledAfterFirstChunkAnswer",
                       [] { return quelbPulledAt(quelb_step_e::second_chunk, writeFails); }, backOld},
        restart_case_t{"QuelbPulledAfterLastChunkAnswer",
                       [] { return quelbPulledAt(quelb_step_e::complete, writeFails); }, backOld},
        restart_case_t{"QuelbPulledAfterCompleteAnswer",
                       [] { return quelbPulledAt(quelb_step_e::checksum, writeFails); }, backOld},
        restart_case_t{"QuelbPulledAfterChecksumAnswer",
                       [] { return quelbPulledAt(quelb_step_e::upgrade, writeFails); }, backOld},
        restart_case_t{"QuelbBackAfterItsWait", quelbFamily, pulled_e::no, "Normal"},
        restart_case_t{"ZoltrikBackAfterItsWait", zoltrikFamily, pulled_e::no, "Normal"},
        restart_case_t{"ConexantBackAfterItsWait", conexantFamily, pulled_e::no, "Normal"},
        restart_case_t{"ZoltrikPulledAtStart", [] { return zoltrikPulledAtFamily(zoltrik_step_e::start, answerLost); },
                       backOld},
        restart_case_t{"ZoltrikPulledAtMiddlePacket",
                       [] { return zoltrikPulledAtFamily(zoltrik_step_e::middle_packet, answerLost); }, backOld},
        restart_case_t{"ZoltrikPulledAtLastPacket",
                       [] { return zoltrikPulledAtFamily(zoltrik_step_e::last_packet, answerLost); }, backOld},
        restart_case_t{"ZoltrikPulledAtEnd", [] { return zoltrikPulledAtFamily(zoltrik_step_e::end, answerLost); },
                       backOld},
        restart_case_t{"ZoltrikPulledAfterStartAnswer",
                       [] { return zoltrikPulledAtFamily(zoltrik_step_e::first_packet, writeFails); }, backOld},
        restart_case_t{"ZoltrikPulledAfterFirstPacketAnswer",
                       [] { return zoltrikPulledAtFamily(zoltrik_step_e::second_packet, writeFails); }, backOld},
        restart_case_t{"ZoltrikPulledAfterLastPacketAnswer",
                       [] { return zoltrikPulledAtFamily(zoltrik_step_e::end, writeFails); }, backOld},
        restart_case_t{"ZoltrikPulledAfterEndAnswer",
                       [] { return zoltrikPulledAtFamily(zoltrik_step_e::reset, writeFails); }, backOld},
        restart_case_t{"ConexantPulledAtFirstWrite",
                       [] { return conexantPulledAt(conexant_step_e::first_write, answerLost); }, backOld},
        restart_case_t{"ConexantPulledAtFirstVerify",
                       [] { return conexantPulledAt(conexant_step_e::first_verify, answerLost); }, backOld},
        restart_case_t{"ConexantPulledAtMiddleWrite",
                       [] { return conexantPulledAt(conexant_step_e::middle_write, answerLost); }, backNew},
        restart_case_t{"ConexantPulledAtLastWrite",
                       [] { return conexantPulledAt(conexant_step_e::last_write, answerLost); }, backNew},
        restart_case_t{"ConexantPulledAtLastVerify",
                       [] { return conexantPulledAt(conexant_step_e::last_verify, answerLost); }, backNew},
        restart_case_t{"ConexantPulledAfterFirstWrite",
                       [] { return conexantPulledAt(conexant_step_e::first_verify, writeFails); }, backOld},
        restart_case_t{"ConexantPulledAfterLastWrite",
                       [] { return conexantPulledAt(conexant_step_e::last_verify, writeFails); }, backNew}),
    [](const ::testing::TestParamInfo<restart_case_t>& info) { return std::string(info.param.name); });

// The DECT bases pulled out at each step of their update before its restart: the switch of
// the update mode on, the first, middle and last block of the image, and the check of its
// first area; before their answer (lost) or once they have given it (the host's next request
// failing). Each is back at the version it ran. The Trennic base runs the RTX base's engine
// once in its update mode (its switch into that mode has rows of its own above).
INSTANTIATE_TEST_SUITE_P(
    RtxTrennicSteps, AgentRestartingDeviceUpdateProcessTest,
    ::testing::Values(
        restart_case_t{"RtxBasePulledAtEnteringUpdateMode",
                       [] { return rtxBasePulledAt(dect_step_e::entering_update_mode); },
                       pulled_e::back_at_its_old_version},
        restart_case_t{"RtxBasePulledAtFirstBlock", [] { return rtxBasePulledAt(dect_step_e::first_block); },
                       pulled_e::back_at_its_old_version},
        restart_case_t{"RtxBasePulledAfterFirstBlockAnswer",
                       [] { return rtxBasePulledAt(dect_step_e::first_block, dect_leaving_e::after_its_answer); },
                       pulled_e::back_at_its_old_version},
        restart_case_t{"RtxBasePulledAtLastBlock", [] { return rtxBasePulledAt(dect_step_e::last_block); },
                       pulled_e::back_at_its_old_version},
        restart_case_t{"RtxBasePulledAtCrc", [] { return rtxBasePulledAt(dect_step_e::crc); },
                       pulled_e::back_at_its_old_version},
        restart_case_t{"TrennicBasePulledAtEnteringUpdateMode",
                       [] { return trennicBasePulledAt(dect_step_e::entering_update_mode); }, backOld},
        restart_case_t{"TrennicBasePulledAtFirstBlock", [] { return trennicBasePulledAt(dect_step_e::first_block); },
                       backOld},
        restart_case_t{"TrennicBasePulledAfterFirstBlockAnswer",
                       [] { return trennicBasePulledAt(dect_step_e::first_block, dect_leaving_e::after_its_answer); },
                       backOld},
        restart_case_t{"TrennicBasePulledAtMiddleBlock", [] { return trennicBasePulledAt(dect_step_e::middle_block); },
                       backOld},
        restart_case_t{"TrennicBasePulledAtLastBlock", [] { return trennicBasePulledAt(dect_step_e::last_block); },
                       backOld},
        restart_case_t{"TrennicBasePulledAtCrc", [] { return trennicBasePulledAt(dect_step_e::crc); }, backOld}),
    [](const ::testing::TestParamInfo<restart_case_t>& info) { return std::string(info.param.name); });

// Each step of the Qtil devices' and the Xandrel camera's updates before the exchange that
// restarts them, the device pulled out as it takes that step (its answer lost) or as soon as
// it has answered it, and back at the version it ran.
INSTANTIATE_TEST_SUITE_P(
    QtilXandrelSteps, AgentRestartingDeviceUpdateProcessTest,
    ::testing::Values(
        restart_case_t{"QtilHeadsetPulledAtPartitionHandle",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::partition_handle, false); }, backOld},
        restart_case_t{"QtilHeadsetPulledAfterPartitionHandleAnswer",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::partition_handle, true); }, backOld},
        restart_case_t{"QtilHeadsetPulledAtConnect",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::connect, false); }, backOld},
        restart_case_t{"QtilHeadsetPulledAfterConnectAnswer",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::connect, true); }, backOld},
        restart_case_t{"QtilHeadsetPulledAtFirstBlock",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::first_block, false); }, backOld},
        restart_case_t{"QtilHeadsetPulledAfterFirstBlockAnswer",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::first_block, true); }, backOld},
        restart_case_t{"QtilHeadsetPulledAtMiddleBlock",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::middle_block, false); }, backOld},
        restart_case_t{"QtilHeadsetPulledAfterMiddleBlockAnswer",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::middle_block, true); }, backOld},
        restart_case_t{"QtilHeadsetPulledAtLastBlock",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::last_block, false); }, backOld},
        restart_case_t{"QtilHeadsetPulledAfterLastBlockAnswer",
                       [] { return qtilPulledAt(qtilHeadsetFamily(), qtil_step_e::last_block, true); }, backOld},
        restart_case_t{"QtilDonglePulledAtPartitionHandle",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::partition_handle, false); }, backOld},
        restart_case_t{"QtilDonglePulledAfterPartitionHandleAnswer",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::partition_handle, true); }, backOld},
        restart_case_t{"QtilDonglePulledAtConnect",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::connect, false); }, backOld},
        restart_case_t{"QtilDonglePulledAfterConnectAnswer",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::connect, true); }, backOld},
        restart_case_t{"QtilDonglePulledAtFirstBlock",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::first_block, false); }, backOld},
        restart_case_t{"QtilDonglePulledAfterFirstBlockAnswer",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::first_block, true); }, backOld},
        restart_case_t{"QtilDonglePulledAtMiddleBlock",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::middle_block, false); }, backOld},
        restart_case_t{"QtilDonglePulledAfterMiddleBlockAnswer",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::middle_block, true); }, backOld},
        restart_case_t{"QtilDonglePulledAtLastBlock",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::last_block, false); }, backOld},
        restart_case_t{"QtilDonglePulledAfterLastBlockAnswer",
                       [] { return qtilPulledAt(qtilDongleFamily(), qtil_step_e::last_block, true); }, backOld},
        restart_case_t{"XandrelPulledAtUpdateMode",
                       [] { return xandrelPulledAt(xandrel_step_e::update_mode, false); }, backOld},
        restart_case_t{"XandrelPulledAfterUpdateModeAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::update_mode, true); }, backOld},
        restart_case_t{"XandrelPulledAtProbe", [] { return xandrelPulledAt(xandrel_step_e::probe, false); }, backOld},
        restart_case_t{"XandrelPulledAfterProbeAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::probe, true); }, backOld},
        restart_case_t{"XandrelPulledAtName", [] { return xandrelPulledAt(xandrel_step_e::name, false); }, backOld},
        restart_case_t{"XandrelPulledAfterNameAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::name, true); }, backOld},
        restart_case_t{"XandrelPulledAtMd5", [] { return xandrelPulledAt(xandrel_step_e::md5, false); }, backOld},
        restart_case_t{"XandrelPulledAfterMd5Answer",
                       [] { return xandrelPulledAt(xandrel_step_e::md5, true); }, backOld},
        restart_case_t{"XandrelPulledAtCommit", [] { return xandrelPulledAt(xandrel_step_e::commit, false); }, backOld},
        restart_case_t{"XandrelPulledAfterCommitAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::commit, true); }, backOld},
        restart_case_t{"XandrelPulledAtFirstPacket",
                       [] { return xandrelPulledAt(xandrel_step_e::first_packet, false); }, backOld},
        restart_case_t{"XandrelPulledAfterFirstPacketAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::first_packet, true); }, backOld},
        restart_case_t{"XandrelPulledAtMiddlePacket",
                       [] { return xandrelPulledAt(xandrel_step_e::middle_packet, false); }, backOld},
        restart_case_t{"XandrelPulledAfterMiddlePacketAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::middle_packet, true); }, backOld},
        restart_case_t{"XandrelPulledAtLastPacket",
                       [] { return xandrelPulledAt(xandrel_step_e::last_packet, false); }, backOld},
        restart_case_t{"XandrelPulledAfterLastPacketAnswer",
                       [] { return xandrelPulledAt(xandrel_step_e::last_packet, true); }, backOld}),
    [](const ::testing::TestParamInfo<restart_case_t>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::ulvorlink::testing
