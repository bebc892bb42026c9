// The update service and the whitelist on what the real request executor stores and
// fetches from the fake cloud (the scripted loopback HTTPS server): an offer stored, its
// package downloaded, unpacked and checked file by file, and the cloud whitelist
// downloaded, cached and read back when the cloud no longer answers.
#include "RunnerTestSupport.h"

#include <atomic>
#include <fstream>

#include "AgentCore/AgentUpdates.h"
#include "AgentCore/DeviceWhiteList.h"
#include "platform/confstore/CloudUpdateSource.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace runnertest {
namespace {

web::json::value json(const std::string& text) { return web::json::value::parse(text); }

// Keeps every callback as one "target,product,kind" string in arrival order, so a test can compare
// the whole sequence at once: a missing or repeated call fails just as a wrong value does.
class Told : public ICloudUpdateListener {
 public:
  void onCloudUpdate(int target, const utility::string_t& product, int kind) override {
    calls.push_back(std::to_string(target) + "," + product + "," + std::to_string(kind));
  }
  std::vector<std::string> calls;
};

class UpdatesEndToEnd : public RunnerFixture {
 protected:
  // The container the agent's services resolve from: the executor's store, its cloud
  // client and the store's package validator.
  void registerAgentView() {
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(log));
    builder.registerInstance(std::shared_ptr<IEncryptDecrypt>(cipher));
    builder.registerInstance(std::shared_ptr<IConfigFileData>(std::make_shared<StartupSettings>()));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
    // One object stands behind both this interface and the validator's below, so the two resolve
    // to the same state.
    builder.registerInstance(std::shared_ptr<ICloudConfStore>(view));
    builder.registerInstance(std::shared_ptr<ICloudPackageValidator>(view));
    builder.registerInstance(std::shared_ptr<IHttpGate>(gate));
    builder.registerInstance(std::shared_ptr<IConfigurationManager>(store));
    builder.registerInstance(std::shared_ptr<IAmbrClient>(client));
    builder.registerInstance(std::shared_ptr<IValidatePackage>(std::make_shared<PackageValidator>()));
    // What IOCCManager resolves from here on comes from this container, so both tests make this
    // call before they construct the service they check.
    IOCCManager::SetIOCContainer(builder.build());
  }
};

TEST_F(UpdatesEndToEnd, OfferIsStoredDownloadedAndItsPackageChecked) {
  // The package: a description and an image, zipped; the offer carries the archive's
  // hash for the download and each file's hash for the unpacked folder.
  const auto content = folder / "content";
  std::filesystem::create_directories(content);
  // The temporary stream closes at the end of the statement, so the text is on disk before zipAdd
  // reads the file.
  std::ofstream(content / "PackageInfo.xml") << "<Package><FirmwareVersion>2.8.7</FirmwareVersion></Package>";
  std::ofstream(content / "fw.bin") << "firmware image";
  const auto zipFile = folder / "made.zip";
  MinizipHelper zip;
  ASSERT_EQ(zip.zipAdd(zipFile.c_str(), (content / "PackageInfo.xml").c_str(), "PackageInfo.xml"), 0);
  ASSERT_EQ(zip.zipAdd(zipFile.c_str(), (content / "fw.bin").c_str(), "fw.bin"), 0);
  std::ifstream in(zipFile, std::ios::binary);
  // The empty braces are the end-of-stream iterator, so the whole archive is read. Binary mode
  // keeps the served bytes equal to the file that is hashed for the offer below.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  on("/pkg/", [bytes](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.status = r.target == "/pkg/Tavi_2.8.7.zip" ? 200 : 404;
    reply.body = reply.status == 200 ? bytes : "";
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  const auto fwHash = PackageValidator::sha256File((content / "fw.bin").string());
  // Only fw.bin is in the file list; PackageInfo.xml is covered by the archive's hash alone.
  const auto urls = R"({"UpdatesURL":")" + server->url() + R"(/pkg/Tavi_2.8.7.zip","Hash":")" +
                    PackageValidator::sha256File(zipFile.string()) + R"(","Files":[{"FileName":"fw.bin","Hash":")" +
                    fwHash + R"("}]})";
  // The two ids differ (31 and 131), so getters that mixed them up would fail the checks further
  // down.
  const auto offer = R"({"UpdateSchedulerId":31,"UploadID":131,"Action":"ScheduleUpdate","Type":"Firmware",)"
                     R"("IProduct":"Tavi","Version":"2.8.7","ScheduledTime":"","updateDeployedTime":"",)"
                     R"("ForceUpdate":"false","UpdateMessage":"New Tavi firmware","UpdatesURLs":)" + urls + "}";
  on("/api/ManageAgent/GetAllUpdatesAndConfigs", [offer](const HttpRequestSeen&) {
    return ScriptedReply::json(200, cloudAnswer("SRV_GET_ALL_UPDT_ACK", R"("Updates":[)" + offer +
                                                                            R"(],"ConfigurationUpdates":[])"));
  });
  on("/api/ManageAgent/DownloadAcknowledgement/", cloudAnswer("SRV_DOWNLOAD_SUCCESS_ACK"));
  store->setFWSupportedProducts({"Tavi"});
  startRegistered();
  client->SendRequest(14, "");
  // Arrival of the acknowledgement shows only that the executor reported on the download; the
  // Status read below tells whether it succeeded. The wait also guarantees that element 0 exists
  // there.
  ASSERT_TRUE(waitSeen("/api/ManageAgent/DownloadAcknowledgement/", 1));
  drain();
  ASSERT_EQ(seen("/pkg/Tavi_2.8.7.zip").size(), 1u);
  EXPECT_EQ(json(seen("/api/ManageAgent/DownloadAcknowledgement/")[0].body).at("DownloadDetails").at(0).at("Status")
                .as_string(),
            "Success");

  registerAgentView();
  // The silent source is passed ready made, the scheduled one as a factory. Both read the same
  // store, so the scheduled tag expected below shows that the offer came through the factory's
  // source.
  AgentUpdates updates(std::make_shared<CloudUpdateSource>(store, CloudUpdateSource::Kind::Silent),
                       [this] { return std::make_shared<CloudUpdateSource>(store, CloudUpdateSource::Kind::Scheduled); });
  Told told;
  ASSERT_TRUE(updates.init(&told));
  updates.getUpdateStatus();
  EXPECT_EQ(told.calls, (std::vector<std::string>{"1,Tavi,2"}));
  EXPECT_EQ(updates.getNewVersion("Tavi"), "2.8.7");
  EXPECT_EQ(updates.getSourceTag("Tavi"), kSourceTagScheduled);
  EXPECT_EQ(updates.getUpdateSchedulerId("Tavi"), 31);
  EXPECT_EQ(updates.getUploadId("Tavi"), 131);
  EXPECT_EQ(updates.getUpdateMessage("Tavi"), "New Tavi firmware");
  std::string stored;
  EXPECT_TRUE(updates.CheckUpdateAvailable("Tavi", true, stored, 1));

  const auto name = updates.getPackageName("Tavi", "2.8.7");
  ASSERT_EQ(name, "Tavi_2.8.7");
  // The service's package name matches the served archive's name without .zip, and under the
  // store's update folder it leads to what the executor unpacked.
  const auto packageFolder = (std::filesystem::path(store->GetUpdatePackageFolder()) / name).string();
  EXPECT_EQ(store->GetPackageFirmwareVersion(packageFolder), "2.8.7");
  const auto validator = ConfStoreFactory::getValidatePackage();
  std::string reason;
  EXPECT_TRUE(validator->ValidatePackage(packageFolder, updates.getUpdateDetails("Tavi"), "Tavi", reason)) << reason;
  // A package changed after its download fails the check.
  std::ofstream(std::filesystem::path(packageFolder) / "fw.bin", std::ios::app) << "tampered";
  // The appended text turns "firmware image" into "firmware imagetampered", so the file's SHA-256
  // no longer equals the one in the offer, while the offer's details are unchanged.
  EXPECT_FALSE(validator->ValidatePackage(packageFolder, updates.getUpdateDetails("Tavi"), "Tavi", reason));
}

TEST_F(UpdatesEndToEnd, CloudWhitelistIsDownloadedCachedAndReadBack) {
  // The handler holds this flag by reference, so a later store(false) changes its replies without
  // registering it again. Being atomic, it can be read on a thread other than the test's.
  std::atomic<bool> answering{true};
  on("/dci/CloudWhiteList.txt", [&answering](const HttpRequestSeen&) {
    if (!answering.load()) return ScriptedReply::json(503, "");
    // The body as a whole is not valid JSON: the array sits between "list: " and " end", within
    // outer quotes, and its own quotes are not escaped. The reader has to cut the array out before
    // parsing.
    return ScriptedReply::json(
        200, R"("list: [{"application-type":["AmbrithWindows"],"devices":[{"name":"Ulvor Tavi 20",)"
             R"("fw_list":["2.0.0"],"max_fw_allowed":"2.9.0"}],"version":"8.6.0"}] end")");
  });
  store->setDeviceInfoURL(server->url() + "/api/devices/info");
  startRegistered();
  registerAgentView();
  // The table has 1.1.0 and 2.1.0 and the cloud list has only 2.0.0, so a lookup that knows 2.0.0
  // must have used the cloud's data.
  const WhiteListTable table = {{"Ulvor Tavi 20", {"1.1.0", "2.1.0"}}};
  CDeviceWhiteList list(table, std::chrono::milliseconds(0));

  EXPECT_EQ(list.GetDeviceFWStatus("Ulvor Tavi 20", "2.0.0"), kFwStatusUpgradeNeeded);
  ASSERT_EQ(seen("/dci/CloudWhiteList.txt").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(store->GetDataFolder() + kCloudWhiteListFile));
  // The pair spans both sources: 2.0.0 comes from the cloud list, 2.1.0 from the table.
  EXPECT_TRUE(list.CompareVersionsInDeviceList("Ulvor Tavi 20", "2.0.0", "2.1.0"));

  // The cloud stops answering: the cached copy still knows the device's cloud versions.
  answering.store(false);
  // A new object has none of the first one's memory, so what it knows of 2.0.0 has to come from
  // the file on disk.
  CDeviceWhiteList later(table, std::chrono::milliseconds(0));
  EXPECT_EQ(later.GetDeviceFWStatus("Ulvor Tavi 20", "2.0.0"), kFwStatusUpgradeNeeded);
  // The second request shows that the cloud was asked again and answered 503 before the cached
  // copy served the lookup.
  EXPECT_EQ(seen("/dci/CloudWhiteList.txt").size(), 2u);
  // 1.5.0 is in neither the table nor the cloud list, so falling back to the cache does not make
  // unknown versions acceptable.
  EXPECT_EQ(later.GetDeviceFWStatus("Ulvor Tavi 20", "1.5.0"), kFwStatusUnsupported);
}

}  // namespace
}  // namespace runnertest
