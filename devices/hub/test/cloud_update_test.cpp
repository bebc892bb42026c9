// A cloud firmware update from the offer to the status report: the agent, on the real
// device hub, bridge and enumerator, talks through its real request executor to a fake
// cloud (the scripted loopback HTTPS server). The cloud offers an update for the plugged
// headset; the executor stores the offer, downloads the package and unpacks it; the
// agent's update service reads the stored offer, the update flows check the package file
// by file and hand it to the hub, the device library downloads the image into the
// headset's simulated DFU function, and the headset's status report reaches the cloud.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "AgentCore/AgentUpdateFlows.h"
#include "AgentOnHubFixture.h"
#include "CoreUtil/MinizipHelper.h"
#include "LoopbackHttpsServer.h"
#include "TestFamilyUpdate.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/virtual_dfu_device.h"
#include "standins/NeighbourStandins.h"

namespace ulvor::ulvorlink::testing {
namespace {

constexpr const char* kSerial = "CLOUD00000000001";
constexpr const char* kProduct = "E2E Headset";
constexpr const char* kVersion = "2.0.0";
constexpr int kSchedulerId = 41;
constexpr int kUploadId = 141;
constexpr const char* kStatusPath = "/api/ManageAgent/UpdatesAcknowledgement/";

std::string cloudAnswer(const std::string& command, const std::string& extra = "") {
  return R"({"Command":")" + command + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

class CloudUpdateTest : public AgentOnHubTest {
 protected:
  CloudUpdateTest() : AgentOnHubTest(std::chrono::seconds(60)) {}

  void SetUp() override {
    TestPki::shared().trustForThisProcess();
    server = std::make_unique<LoopbackHttpsServer>([this](const HttpRequestSeen& r) { return answer(r); });
    AgentOnHubTest::SetUp();
    if (HasFatalFailure()) return;
    store = std::dynamic_pointer_cast<FileConfigStore>(IOCCManager::Resolve<IConfigurationManager>());
    ASSERT_TRUE(store);
    // A registered agent of the tenant whose cloud is the loopback server; the headset's
    // product takes firmware from it.
    store->setTenantValue("URL", server->url());
    store->setTenantValue("TenantID", "tenant-1");
    store->setToken("tok-1");
    store->setFWSupportedProducts({kProduct});
  }

  void TearDown() override {
    AgentOnHubTest::TearDown();
    server.reset();
  }

  std::string productData() const override {
    return R"({"products":[{"productName":"E2E Headset","productKey":"E2E Headset","productId":)" +
           std::to_string(dci::qtil_product_ids[1]) + "}]}";
  }
  device_classes_t deviceClasses() override {
    return {{dci::device_class_e::QtilDevice, [this](const auto& e, const auto& id, auto) {
               return std::make_shared<TestFamilyUpdatableHeadset>(e, id, dfu);
             }}};
  }
  void registerMore(ioc::ContainerBuilder& builder) override {
    // The test's headset is no product of the built-in whitelist: the whitelist's stand-in
    // answers it supported.
    builder.registerType<standins::StandinDeviceWhiteList>().as<IDeviceWhiteList>().singleInstance();
  }

  static dci::scripted_interface_t headsetRecord() {
    auto r = hidRecord("hid-cloud", "cloud", dci::qtil_product_ids[1], "Ulvor E2E Headset", {0x000B, 0x0005});
    r.hardware_id.serial_number = kSerial;
    return r;
  }

  // Answers by path: the scripted reply of the first matching prefix; 404 otherwise.
  ScriptedReply answer(const HttpRequestSeen& r) {
    std::lock_guard lock(scriptMutex);
    for (const auto& [prefix, reply] : script)
      if (r.target.rfind(prefix, 0) == 0) return reply(r);
    return ScriptedReply::json(404, "{}");
  }
  void on(const std::string& prefix, std::function<ScriptedReply(const HttpRequestSeen&)> reply) {
    std::lock_guard lock(scriptMutex);
    script.emplace_back(prefix, std::move(reply));
  }
  void on(const std::string& prefix, const std::string& body) {
    on(prefix, [body](const HttpRequestSeen&) { return ScriptedReply::json(200, body); });
  }
  std::vector<HttpRequestSeen> seen(const std::string& prefix) const {
    std::vector<HttpRequestSeen> out;
    for (auto& r : server->requests())
      if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }

  // The zipped package of the headset's product: its description naming the image, and
  // the image; `imageHash` the image file's SHA-256.
  std::string zippedPackage(const std::vector<std::uint8_t>& image, std::string& imageHash, std::string& zipHash) {
    const auto content = scratch.path() / "content";
    TempDir::write(content / "PackageInfo.xml", std::string("<Package><FWFiles><FWFile>headset.dfu</FWFile></FWFiles>"
                                                            "<FWVersion><Version>") +
                                                    kVersion + "</Version></FWVersion></Package>");
    TempDir::write(content / "headset.dfu", std::string(image.begin(), image.end()));
    const auto zipFile = scratch.path() / "package.zip";
    MinizipHelper zip;
    EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / "PackageInfo.xml").c_str(), "PackageInfo.xml"), 0);
    EXPECT_EQ(zip.zipAdd(zipFile.c_str(), (content / "headset.dfu").c_str(), "headset.dfu"), 0);
    imageHash = PackageValidator::sha256File((content / "headset.dfu").string());
    zipHash = PackageValidator::sha256File(zipFile.string());
    std::ifstream in(zipFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  TempDir scratch;
  std::unique_ptr<LoopbackHttpsServer> server;
  std::shared_ptr<FileConfigStore> store;
  std::shared_ptr<platform::sim::VirtualDfuDevice> dfu = platform::sim::VirtualDfuDevice::create({.transfer_size = 64});
  std::mutex scriptMutex;
  std::vector<std::pair<std::string, std::function<ScriptedReply(const HttpRequestSeen&)>>> script;
};

TEST_F(CloudUpdateTest, OfferedPackageIsDownloadedRunOnTheHubAndReported) {
  std::vector<std::uint8_t> payload(3000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const auto image = dci::testing::make_dfu_image(payload, dci::ulvor_vendor_id, dci::qtil_product_ids[1]);
  std::string imageHash, zipHash;
  const auto zipped = zippedPackage(image, imageHash, zipHash);
  on("/pkg/", [zipped](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.status = r.target == "/pkg/E2E_Headset_2.0.0.zip" ? 200 : 404;
    reply.body = reply.status == 200 ? zipped : "";
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  const auto offer = R"({"UpdateSchedulerId":)" + std::to_string(kSchedulerId) + R"(,"UploadID":)" +
                     std::to_string(kUploadId) +
                     R"(,"Action":"ScheduleUpdate","Type":"Firmware","IProduct":"E2E Headset","Version":"2.0.0",)"
                     R"("ScheduledTime":"","updateDeployedTime":"","ForceUpdate":"false",)"
                     R"("UpdateMessage":"New headset firmware","UpdatesURLs":{"UpdatesURL":")" +
                     server->url() + R"(/pkg/E2E_Headset_2.0.0.zip","Hash":")" + zipHash +
                     R"(","Files":[{"FileName":"headset.dfu","Hash":")" + imageHash + R"("}]}})";
  on("/api/ManageAgent/GetAllUpdatesAndConfigs", [offer](const HttpRequestSeen&) {
    return ScriptedReply::json(200, cloudAnswer("SRV_GET_ALL_UPDT_ACK", R"("Updates":[)" + offer +
                                                                            R"(],"ConfigurationUpdates":[])"));
  });
  on("/api/ManageAgent/DownloadAcknowledgement/", cloudAnswer("SRV_DOWNLOAD_SUCCESS_ACK"));
  on(kStatusPath, cloudAnswer("SRV_UPDT_SUCCESS_ACK"));
  on("/api/ManageAgent/Heartbeat/", cloudAnswer("SRV_HB_ACK"));
  on("/api/agent", [](const HttpRequestSeen&) {
    auto r = ScriptedReply::json(200, cloudAnswer("SRV_AGT_REGD_ACK", R"("TenantName":"Acme","AgentID":"A-7")"));
    r.headers.emplace_back("Token", "tok-1");
    return r;
  });

  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  const auto listed = waitForSerial(kSerial);
  ASSERT_TRUE(listed) << "the agent never got the headset";

  // The user's session starts the agent's cloud client: it asks for the updates, the
  // executor stores the offer and downloads its package.
  auto details = web::json::value::object();
  details["UserName"] = web::json::value::string("alice");
  core->UpdateUserAndProxyDetails(details);
  ASSERT_TRUE(eventually([&] { return !seen("/api/ManageAgent/DownloadAcknowledgement/").empty(); }))
      << "the package was never downloaded";
  EXPECT_EQ(seen("/pkg/E2E_Headset_2.0.0.zip").size(), 1u);
  const auto ack = web::json::value::parse(seen("/api/ManageAgent/DownloadAcknowledgement/")[0].body);
  EXPECT_EQ(ack.at("DownloadDetails").at(0).at("Status").as_string(), "Success") << ack.serialize();
  // The executor stored the offer where the agent's update service reads it.
  web::json::value stored;
  store->readJsonDataFile(stored, "Update.dat");
  EXPECT_NE(stored.serialize().find("\"UpdateSchedulerId\":" + std::to_string(kSchedulerId)), std::string::npos)
      << stored.serialize();
  // The agent offers the stored update for the headset.
  ASSERT_TRUE(eventually([&] {
    const auto h = listedBySerial(kSerial);
    return h && h->deviceNewFwVersion == kVersion;
  })) << "the agent never offered the update";

  // The user takes the offer: the update runs on the hub into the DFU function.
  IDeviceUpdateAsync(std::string("[{\"deviceId\":\"") + listed->device->deviceId + "\"}]", kModeCloud, false);
  ASSERT_TRUE(eventually([&] { return dfu->manifested(); })) << "the device never took the image";
  EXPECT_EQ(dfu->image(), payload);

  // The agent's status record for the cloud client (call type 9)...
  const std::string prefix = "Device update status Request: ";
  const auto line = waitLogged(prefix);
  ASSERT_FALSE(line.empty()) << "the agent never reported the update's status";
  const auto record = web::json::value::parse(line.substr(line.find(prefix) + prefix.size()));
  EXPECT_EQ(record.at("DeviceID").as_string(), kSerial);
  EXPECT_EQ(record.at("Updatestatus").as_string(), "Success");
  EXPECT_EQ(record.at("Reason").as_string(), "SuccessfullyUpdated");
  EXPECT_EQ(record.at("UploadID").as_integer(), kUploadId);
  EXPECT_EQ(record.at("UpdateSchedularID").as_integer(), kSchedulerId);
  // ...reaches the cloud as the executor sends it, with the offer's ids.
  ASSERT_TRUE(eventually([&] { return !seen(kStatusPath).empty(); })) << "the status report never reached the cloud";
  const auto reports = seen(kStatusPath);
  ASSERT_EQ(reports.size(), 1u);
  SCOPED_TRACE(reports[0].body);
  const auto body = web::json::value::parse(reports[0].body);
  EXPECT_EQ(body.at("Command").as_string(), "APP_UPDT_ACK");
  EXPECT_EQ(body.at("TenantID").as_string(), "tenant-1");
  const auto& status = body.at("UpdateDetails");
  EXPECT_EQ(status.at("DeviceID").as_string(), kSerial);
  EXPECT_EQ(status.at("Status").as_string(), "Success");
  EXPECT_EQ(status.at("Reason").as_string(), "SuccessfullyUpdated");
  EXPECT_EQ(status.at("UploadID").as_integer(), kUploadId);
  EXPECT_EQ(status.at("UpdateSchedulerId").as_integer(), kSchedulerId);
  // Nothing was put aside for a later attempt.
  web::json::value saved;
  store->readUpdateStore(saved, kUpdateStoreSavedReports);
  EXPECT_TRUE(saved.is_null() || saved.size() == 0) << saved.serialize();
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
