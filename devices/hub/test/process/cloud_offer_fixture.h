#pragma once
// What the agent's cloud firmware-update process tests share: the PC enrolled with the
// loopback cloud, the family's package as that cloud serves it with the cloud contract
// document's offer and answers, the device plugged on a testbed of its own, and the
// agent's log and the device's departures as a test waits for them.
#include <glib.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cpprest/json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "CoreUtil/MinizipHelper.h"
#include "LoopbackCloud.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "TempDir.h"
#include "agent_process_support.h"
#include "cloud_process_support.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/umockdev_hidraw.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

inline constexpr const char* kTenant = "tenant-41";
inline constexpr const char* kToken = "tok-41";
inline constexpr const char* kStatusPath = "/api/ManageAgent/UpdatesAcknowledgement/";
inline constexpr const char* kDownloadAckPath = "/api/ManageAgent/DownloadAcknowledgement/";

inline std::string upperHex(std::string hex) {
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// The firmware package as the cloud serves it: its description naming the image, and the
// image; the image's and the archive's SHA-256.
struct package_t {
  std::string zipped, imageHash, zipHash;
};

inline package_t firmwarePackage(const std::filesystem::path& scratch, const family_t& f) {
  const auto content = scratch / "content";
  // The document's description, naming the family's image under its node and its version.
  auto description = agent_process::docText("PackageInfo.xml");
  const auto replace = [&description](const std::string& from, const std::string& to) {
    for (auto at = description.find(from); at != std::string::npos; at = description.find(from, at + to.size()))
      description.replace(at, from.size(), to);
  };
  replace("<FWFile>quelb.bin</FWFile>", "<" + f.imageNode + ">" + f.imageFile + "</" + f.imageNode + ">");
  replace(">2.0.0<", ">" + f.toVersion + "<");
  replace("<ModelTag>Quelb</ModelTag>", "<ModelTag>" + f.product + "</ModelTag>");
  TempDir::write(content / "PackageInfo.xml", description);
  TempDir::write(content / f.imageFile, std::string(f.image.begin(), f.image.end()));
  const auto zipFile = scratch / "package.zip";
  MinizipHelper zip;
  EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / "PackageInfo.xml").c_str(), "PackageInfo.xml"), 0);
  EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / f.imageFile).c_str(), f.imageFile.c_str()), 0);
  package_t p;
  p.imageHash = PackageValidator::sha256File((content / f.imageFile).string());
  p.zipHash = PackageValidator::sha256File(zipFile.string());
  std::ifstream in(zipFile, std::ios::binary);
  p.zipped.assign(std::istreambuf_iterator<char>(in), {});
  return p;
}

// The sysfs path of the USB device a node of the testbed belongs to: the nearest of its
// parents with a product id.
inline std::string usbDeviceSysfsPath(UMockdevTestbed* testbed, const std::string& node) {
  const std::filesystem::path root = std::unique_ptr<gchar, decltype(&g_free)>(umockdev_testbed_get_root_dir(testbed), g_free).get();
  for (std::filesystem::path p = node; p.has_relative_path(); p = p.parent_path()) {
    std::error_code e;
    if (std::filesystem::exists(root / p.relative_path() / "idProduct", e)) return p.string();
  }
  return {};
}

// Where the cloud serves a family's package: under the product's name and version, as the
// cloud names it.
inline std::string packagePath(const family_t& f) { return "/pkg/" + f.product + "_" + f.toVersion + ".zip"; }

// The document's offer in its answer `name`, for the family's product and version and its
// package as the cloud at `cloudUrl` serves it, the hashes in capitals when asked; every
// other member as the document has it.
inline web::json::value documentedOffer(const std::string& name, const family_t& family, const package_t& package,
                                 const std::string& cloudUrl, bool capitals) {
  auto answer = agent_process::docJson(name);
  auto& offer = answer.at("Updates").at(0);
  const auto documentedProduct = offer.at("IProduct").as_string();
  offer["IProduct"] = web::json::value::string(family.product);
  offer["Version"] = web::json::value::string(family.toVersion);
  const auto spell = [capitals](const std::string& hex) { return capitals ? upperHex(hex) : hex; };
  const auto fill = [&](web::json::value& entry) {
    entry["UpdatesURL"] = web::json::value::string(cloudUrl + packagePath(family));
    entry["Hash"] = web::json::value::string(spell(package.zipHash));
    entry.at("Files").at(0)["FileName"] = web::json::value::string(family.imageFile);
    entry.at("Files").at(0)["Hash"] = web::json::value::string(spell(package.imageHash));
  };
  auto& urls = offer.at("UpdatesURLs");
  if (urls.is_array()) {
    for (auto& entry : urls.as_array()) {
      if (entry.at("IProduct").as_string() != documentedProduct) continue;
      entry["IProduct"] = web::json::value::string(family.product);
      fill(entry);
    }
  } else {
    fill(urls);
  }
  return answer;
}

// The cloud's answers as the document shows them, but for the heartbeat and the updates:
// the family's package (404 for any other), the registration with its token, the
// acknowledgements and the device reports. The package is read when it is asked for.
inline void answerAsDocumented(LoopbackCloud& cloud, const family_t& family, const package_t& package) {
  cloud.on("/pkg/", [&package, path = packagePath(family)](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.status = r.target == path ? 200 : 404;
    reply.body = reply.status == 200 ? package.zipped : "";
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  cloud.on(kDownloadAckPath, agent_process::docAnswer("download-ack-answer.json"));
  cloud.on(kStatusPath, agent_process::docAnswer("update-ack-answer.json"));
  cloud.on("/api/ManageAgent/DeviceSync", agent_process::docAnswer("device-sync-answer.json"));
  cloud.on("/api/ManageAgent/DeviceConnectionType", agent_process::docAnswer("connection-type-answer.json"));
  cloud.on("/api/ManageAgent/DeviceDisconnect", agent_process::docAnswer("disconnect-answer.json"));
  cloud.on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, agent_process::docAnswer("register-answer.json"));
    r.headers.emplace_back("Token", kToken);
    return r;
  });
}

// The UI port held, a fresh data root and a family's device on the hidraw node of a testbed
// of its own; the node leaves and the testbed goes when the test ends, a failed test's data
// root kept.
class PluggedDeviceTest : public ::testing::Test {
 protected:
  void plug(family_t plugged) {
    family = std::move(plugged);
    serial = family.usb.serial;
    testbed = umockdev_testbed_new();
    node.emplace(testbed, platform::sim::add_usb_hid(testbed, family.usb, 0), family.device);
    ASSERT_TRUE(node->attached());
    hidraw = agent_process::hidrawSysfsPath(testbed, "hidraw0");
    ASSERT_FALSE(hidraw.empty());
  }
  void TearDown() override {
    agent_process::keepDataRootOnFailure(data);
    node.reset();
    if (testbed != nullptr) g_object_unref(testbed);
  }

  sdk_test::FixedPortLock portLock{agent_process::kUiPort};
  TempDir root;
  const std::filesystem::path data = root.path();
  family_t family;
  std::string serial;
  UMockdevTestbed* testbed = nullptr;
  std::optional<platform::sim::SimulatedHidraw> node;
  std::string hidraw;
};

// How many times one of the agent's own log files holds the text.
inline std::size_t agentLoggedTimes(const std::filesystem::path& data, const std::string& text) {
  std::size_t times = 0;
  std::error_code e;
  for (std::filesystem::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    if (!it->is_regular_file() || it->path().extension() != ".log") continue;
    std::ifstream in(it->path());
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++times;
  }
  return times;
}

// The answers after which the device has left the bus so far.
struct departures_t {
  std::mutex lock;
  std::condition_variable changed;
  int left = 0;

  void note(int n) {
    std::lock_guard held(lock);
    left = std::max(left, n + 1);
    changed.notify_all();
  }
  bool reached(int n, std::chrono::milliseconds patience) {
    std::unique_lock held(lock);
    return changed.wait_for(held, patience, [&] { return left > n; });
  }
};

// The UI's frame that takes the offer for the device (2046, mode "Cloud").
inline std::string takeOfferFrame(const std::string& deviceId) {
  auto take = web::json::value::object();
  take["MessageID"] = web::json::value::number(2046);
  take["MessageType"] = web::json::value::number(7);
  auto details = web::json::value::object();
  details["updateMode"] = web::json::value::string("Cloud");
  details["autoUpdate"] = web::json::value::boolean(false);
  details["updateDetails"] = web::json::value::string("[{\"deviceId\":\"" + deviceId + "\"}]");
  take["Data"] = details;
  return utility::conversions::to_utf8string(take.serialize());
}

// Whether the cloud has heard of the device at the version, as it connected or in a
// synchronisation.
inline bool cloudHeardOf(LoopbackCloud& cloud, const std::string& serial, const std::string& version) {
  const auto atVersion = [&](const web::json::value& d) {
    return d.has_field("DeviceID") && d.at("DeviceID").as_string() == serial && d.has_field("FWVersion") &&
           d.at("FWVersion").as_string() == version;
  };
  try {
    for (const auto& r : cloud.seen("/api/ManageAgent/DeviceConnect")) {
      const auto connect = web::json::value::parse(r.body);
      if (connect.has_field("DeviceDetails") && atVersion(connect.at("DeviceDetails"))) return true;
    }
    for (const auto& r : cloud.seen("/api/ManageAgent/DeviceSync")) {
      const auto sync = web::json::value::parse(r.body);
      for (const auto& d : sync.at("DeviceDetails").as_array())
        if (atVersion(d)) return true;
    }
  } catch (const web::json::json_exception&) {
  }
  return false;
}

}  // namespace ulvor::ulvorlink::testing
