// A voice-prompt language change on what the real request executor stored: the fake
// cloud (the scripted loopback HTTPS server) offers a firmware with German prompts, the
// executor downloads, checks and unpacks both packages, and the agent core, on the
// scripted device hub and the real update service over the executor's store, finds the
// prompts' file, checks it and asks the user to confirm the update.
#include "RunnerTestSupport.h"

#include <fstream>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentUpdates.h"
#include "AgentTestSupport.h"
#include "platform/appsettings/FileAppSettings.h"
#include "platform/confstore/CloudUpdateSource.h"

namespace vpe2e {
namespace {

namespace fs = std::filesystem;
using namespace ulvor::ulvorlink;
using ulvor::ulvorlink::testing::HttpRequestSeen;
using ulvor::ulvorlink::testing::ScriptedReply;

constexpr const char* kProduct = "Zephyr 70";
constexpr const char* kProductKey = "Zephyr70";
constexpr int kProductId = 0x4A10;
constexpr const char* kFeature = "Voice_Prompt_Language_Lomvast";
constexpr const char* kGerman = "Voice_Prompt_German_Lomvast";
constexpr const char* kPromptsFile = "Zephyr70_VP_DE_1.3.0.bin";

// The agent core's frame over the executor's store: the real configuration flows, and the
// update service wired as the agent wires it, on the sources over that store.
class AgentFrame : public agenttest::AgentFixture {
 public:
  explicit AgentFrame(std::shared_ptr<FileConfigStore> executorStore) : executorStore_(std::move(executorStore)) {
    realFlows = true;
    realUpdates = true;
  }
  void TestBody() override {}
  void start() { SetUp(); }
  void stop() { TearDown(); }
  using AgentFixture::agent;
  using AgentFixture::hub;
  using AgentFixture::root;
  using AgentFixture::updateFlows;

 protected:
  void registerDoubles(ioc::ContainerBuilder& builder) override {
    builder.registerInstance(executorStore_).as<IConfigurationManager>().as<IUserDetails>().as<ITenantConfig>();
    builder
        .registerInstanceFactory<CloudUpdateSource>([](ioc::Container& c) {
          return std::make_shared<CloudUpdateSource>(c.resolve<IConfigurationManager>(), CloudUpdateSource::Kind::Silent);
        })
        .as<ICloudUpdateInterface>()
        .singleInstance();
    builder
        .registerInstanceFactory<AgentUpdates>(
            [](ioc::Container& c) { return std::make_shared<AgentUpdates>(c.resolve<ICloudUpdateInterface>()); })
        .as<IAgentUpdates>()
        .singleInstance();
  }

 private:
  std::shared_ptr<FileConfigStore> executorStore_;
};

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class VoicePromptEndToEnd : public runnertest::RunnerFixture {
 protected:
  void TearDown() override {
    if (frame) frame->stop();
    frame.reset();
    RunnerFixture::TearDown();
  }

  // Zips the files (name -> content) laid out under a folder of the scratch area.
  fs::path zipOf(const std::string& name, const std::map<std::string, std::string>& files) {
    const auto content = folder / ("made-" + name);
    fs::create_directories(content);
    const auto archive = folder / (name + ".zip");
    MinizipHelper zip;
    for (const auto& [file, text] : files) {
      std::ofstream(content / file, std::ios::binary) << text;
      EXPECT_EQ(zip.zipAdd(archive.c_str(), (content / file).c_str(), file.c_str()), 0) << file;
    }
    return content;
  }
  web::json::value fileList(const fs::path& content, const std::map<std::string, std::string>& files) {
    auto list = web::json::value::array();
    for (const auto& [file, text] : files) {
      auto f = web::json::value::object();
      f["FileName"] = web::json::value::string(file);
      f["Hash"] = web::json::value::string(PackageValidator::sha256File((content / file).string()));
      list[list.size()] = f;
    }
    return list;
  }

  // The offer of firmware 2.1.0 with German prompts 1.3.0, both downloaded by the
  // executor from the fake cloud.
  void executorDownloadsTheOffer() {
    const std::map<std::string, std::string> firmware = {
        {"PackageInfo.xml", "<Package><FirmwareVersion>2.1.0</FirmwareVersion></Package>"}, {"fw.bin", "firmware"}};
    const std::map<std::string, std::string> prompts = {
        {"Zephyr70_VP_DE.xml",
         std::string("<VP><VoicePrompts><DE>") + kPromptsFile + "</DE></VoicePrompts><VPVersion>1.3.0</VPVersion></VP>"},
        {kPromptsFile, "German prompts"}};
    const auto fwContent = zipOf("Zephyr70_2.1.0", firmware);
    const auto vpContent = zipOf("Zephyr70_VP_DE_1.3.0", prompts);
    std::map<std::string, std::string> served = {{"/pkg/Zephyr70_2.1.0.zip", readAll(folder / "Zephyr70_2.1.0.zip")},
                                                 {"/pkg/Zephyr70_VP_DE_1.3.0.zip",
                                                  readAll(folder / "Zephyr70_VP_DE_1.3.0.zip")}};
    on("/pkg/", [served](const HttpRequestSeen& r) {
      ScriptedReply reply;
      const auto it = served.find(r.target);
      reply.status = it == served.end() ? 404 : 200;
      reply.body = it == served.end() ? "" : it->second;
      reply.headers.emplace_back("Content-Type", "application/zip");
      return reply;
    });
    auto vp = web::json::value::object();
    vp["UpdatesURL"] = web::json::value::string(server->url() + "/pkg/Zephyr70_VP_DE_1.3.0.zip");
    vp["Language"] = web::json::value::string("DE");
    vp["Version"] = web::json::value::string("1.3.0");
    vp["Hash"] = web::json::value::string(PackageValidator::sha256File((folder / "Zephyr70_VP_DE_1.3.0.zip").string()));
    vp["Files"] = fileList(vpContent, prompts);
    auto urls = web::json::value::object();
    urls["UpdatesURL"] = web::json::value::string(server->url() + "/pkg/Zephyr70_2.1.0.zip");
    urls["Hash"] = web::json::value::string(PackageValidator::sha256File((folder / "Zephyr70_2.1.0.zip").string()));
    urls["Files"] = fileList(fwContent, firmware);
    urls["VoicePrompts"] = web::json::value::array({vp});
    auto offer = web::json::value::parse(
        R"({"UpdateSchedulerId":41,"UploadID":141,"Action":"ScheduleUpdate","Type":"Firmware","IProduct":"Zephyr70",)"
        R"("Version":"2.1.0","ScheduledTime":"","updateDeployedTime":"","ForceUpdate":"false"})");
    offer["UpdatesURLs"] = urls;
    const auto answer =
        runnertest::cloudAnswer("SRV_GET_ALL_UPDT_ACK", R"("Updates":[)" + offer.serialize() + R"(],"ConfigurationUpdates":[])");
    on("/api/ManageAgent/GetAllUpdatesAndConfigs", [answer](const HttpRequestSeen&) { return ScriptedReply::json(200, answer); });
    on("/api/ManageAgent/DownloadAcknowledgement/", runnertest::cloudAnswer("SRV_DOWNLOAD_SUCCESS_ACK"));
    store->setFWSupportedProducts({kProductKey});
    startRegistered();
    client->SendRequest(14, "");
    // One acknowledgement for the firmware, one for its prompts.
    ASSERT_TRUE(waitSeen("/api/ManageAgent/DownloadAcknowledgement/", 2));
    drain();
    ASSERT_EQ(seen("/pkg/Zephyr70_VP_DE_1.3.0.zip").size(), 1u);
    for (const auto& ack : seen("/api/ManageAgent/DownloadAcknowledgement/"))
      EXPECT_EQ(web::json::value::parse(ack.body).at("DownloadDetails").at(0).at("Status").as_string(), "Success");
    // The executor is done; the agent's side takes over the process's container.
    client->releaseInstance();
    client.reset();
    runner.reset();
    response.reset();
    downloads.reset();
  }

  // The agent core on the executor's store, with a German-capable headset whose prompts
  // on the device are older than the downloaded ones.
  std::shared_ptr<CHeadsetInfo> agentWithHeadset() {
    frame = std::make_unique<AgentFrame>(store);
    frame->start();
    if (::testing::Test::HasFatalFailure()) return nullptr;
    const auto settings = frame->root / "Ulvor" / "Ulvorlink";
    fs::create_directories(settings);
    std::ofstream(settings / "appsettings.json")
        << R"({"products":[{"productName":"Zephyr 70","productKey":"Zephyr70","productId":18960,)"
           R"("features":["Voice_Prompt_Language_Lomvast"]}]})";
    IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = "vp-1";
    device->deviceName = kProduct;
    device->productId = kProductId;
    device->serialNo = "SNvp-1";
    device->firmwareVersion = "2.1.0";
    device->m_deviceState = 1;
    device->isVoicePromptSupported = true;
    auto headset = std::make_shared<CHeadsetInfo>(device, 0, 0);
    ScriptedDeviceHub::Answers answers;
    answers.voicePromptVersion = "1.2.0";
    frame->hub->setAnswers(answers);
    frame->agent()->addOrReplaceHeadset(headset);
    // The agent's session takes the scheduled offers; its update check has seen the product.
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    frame->agent()->UpdateUserAndProxyDetails(details);
    const auto updates = AgentCoreInstanceFactory::getAgentUpdates();
    EXPECT_EQ(updates->getNewVersion(kProductKey), "2.1.0");
    EXPECT_EQ(updates->getSourceTag(kProductKey), kSourceTagScheduled);
    return headset;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    const std::string prefix = "handleFwEventsCallback:";
    for (const auto& c : frame->updateFlows->calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
    return out;
  }

  std::unique_ptr<AgentFrame> frame;
};

TEST_F(VoicePromptEndToEnd, LanguageChangeGetsTheDownloadedPromptsFile) {
  ASSERT_NO_FATAL_FAILURE(executorDownloadsTheOffer());
  const auto promptsFile = fs::path(store->GetUpdatePackageFolder()) / "Zephyr70_VP_DE_1.3.0" / kPromptsFile;
  ASSERT_TRUE(fs::is_regular_file(promptsFile));
  const auto headset = agentWithHeadset();
  ASSERT_TRUE(headset);
  const auto flows = std::dynamic_pointer_cast<AgentConfigFlows>(IOCCManager::Resolve<IAgentConfigFlows>());
  ASSERT_TRUE(flows);

  DeviceConfiguration record;
  record.FeatureName = kFeature;
  record.FeatureValue = kGerman;
  record.preference = Preference::User;
  std::string reasons;
  flows->ChangeVoicePromptLanguage(record, headset, UserChange, reasons);

  EXPECT_EQ(reasons, "");
  EXPECT_EQ(record.FeatureValue, kGerman);
  EXPECT_EQ(flows->VPChangeVariables.compatibleVPVersionForFw, "1.3.0");
  EXPECT_EQ(flows->VPChangeVariables.componentFilePath, promptsFile.string());
  EXPECT_TRUE(frame->hub->called("getVoicePromptVersion:SNvp-1,DE"));
  // Checked against the prompts' own file list, then offered to the user.
  EXPECT_EQ(events(), std::vector<std::string>{"8,,1,SNvp-1"});

  // Prompts changed on disk after their download fail the change.
  std::ofstream(promptsFile, std::ios::app) << "!";
  frame->updateFlows->clear();
  DeviceConfiguration again = record;
  flows->ChangeVoicePromptLanguage(again, headset, UserChange, reasons);
  EXPECT_EQ(events(), std::vector<std::string>{"21,,0,SNvp-1"});
  EXPECT_EQ(reasons, std::string("Unable_To_Set : ") + kFeature);
  EXPECT_TRUE(again.FeatureValue.empty());
}

}  // namespace
}  // namespace vpe2e
