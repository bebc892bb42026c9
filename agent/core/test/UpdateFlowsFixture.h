#pragma once
// The update-flow tests' frame: the real update flows on the agent thread, an update
// service the test scripts, the scripted hub answering from its own event thread, and the
// UI and the cloud as recorders.
// The test frame first: gtest comes before cpprest.
#include "AgentTestSupport.h"

#include <openssl/evp.h>

#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include "AgentCore/AgentExports.h"
#include "AgentCore/AgentUpdateFlows.h"

namespace agenttest {


inline constexpr const char* kProduct = "Zephyr 70";
inline constexpr int kProductId = 0x4A10;
inline constexpr const char* kCurrent = "1.0.0";
inline constexpr const char* kOffered = "1.2.0";
inline constexpr const char* kImage = "firmware image bytes";

inline std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  std::ostringstream out;
  for (unsigned int i = 0; i < size; ++i) out << std::hex << std::setw(2) << std::setfill('0') << int(digest[i]);
  return out.str();
}

// The update service as a test scripts it: offers by product, each from a source.
class ScriptedUpdates : public IAgentUpdates {
 public:
  struct Offer {
    std::string version;
    std::string source = kSourceTagScheduled;
    bool forced = false;
    std::string package;           // getPackageName
    web::json::value details;      // getUpdateDetails
    bool downloaded = true;        // the package passed its download's checks
  };
  void offer(const std::string& product, Offer o) {
    std::lock_guard lock(mutex_);
    offers_[product] = std::move(o);
  }
  void withdraw(const std::string& product) {
    std::lock_guard lock(mutex_);
    offers_.erase(product);
  }
  // The release notes of the product's package at the version.
  void releaseNotes(const std::string& product, const std::string& version, const std::string& path) {
    std::lock_guard lock(mutex_);
    notes_[product + "@" + version] = path;
  }
  // The packages whose offer the agent said it handled, oldest first.
  std::vector<std::string> handled() {
    std::lock_guard lock(mutex_);
    return handled_;
  }

  bool registerListener(ICloudUpdateListener*) override { return true; }
  bool init(ICloudUpdateListener*) override { return true; }
  int getUpdateStatus() override { return 0; }
  std::string getNewVersion(const utility::string_t& p) override { return find(p).version; }
  std::string getTextByNumber(int) override { return {}; }
  int getUpdateSchedulerId(const utility::string_t&) override { return 9; }
  web::json::value getUpdateDetails(const utility::string_t& p) override { return find(p).details; }
  int getUploadId(const utility::string_t&) override { return 7; }
  std::string getUpdateMessage(const utility::string_t&) override { return {}; }
  bool reservedCheck() override { return false; }
  std::string getTextByKey(const utility::string_t&) override { return {}; }
  void notifyProduct(const std::string& p) override {
    std::lock_guard lock(mutex_);
    handled_.push_back(p);
  }
  bool checkProduct(const utility::string_t& p) override { return !find(p).version.empty(); }
  bool CheckUpdateAvailable(const utility::string_t& p, bool secondaryOnly, std::string&, int downloadedOnly) override {
    const auto o = find(p);
    return !o.version.empty() && (!secondaryOnly || o.source == kSourceTagScheduled) &&
           (downloadedOnly == 0 || o.downloaded);
  }
  bool checkComponent(const utility::string_t& p) override { return find(p).source == kSourceTagSilent; }
  bool checkSecondary(const utility::string_t& p, std::string&, std::string&) override { return find(p).forced; }
  std::string getNewAgentVersion() override { return {}; }
  bool validateAgentSWUpdateFiles() override { return false; }
  std::string getAgentReleaseNotesPath() override { return {}; }
  std::string getAgentInstallerPath() override { return {}; }
  utility::string_t getRecoveryFirmwareVersion(const utility::string_t& p) override { return find(p).version; }
  std::string getSourceTag(const std::string& p) override { return find(p).source; }
  void releaseSecondary() override {}
  bool getDesktopShortcutFlag() override { return true; }
  std::string getVoicePromptText(const std::string& p, const std::string& version) override {
    std::lock_guard lock(mutex_);
    const auto it = notes_.find(p + "@" + version);
    return it == notes_.end() ? std::string() : it->second;
  }
  std::string getVoicePromptVersion(const std::string&, const std::string&, const std::string&, bool) override {
    return {};
  }
  std::string getPackageName(const std::string& p, const std::string&) override { return find(p).package; }

 private:
  Offer find(const std::string& p) {
    std::lock_guard lock(mutex_);
    const auto it = offers_.find(p);
    if (it != offers_.end()) return it->second;
    Offer none;
    none.source.clear();
    return none;
  }
  std::mutex mutex_;
  std::map<std::string, Offer> offers_;
  std::map<std::string, std::string> notes_;
  std::vector<std::string> handled_;
};

struct Device {
  std::string id;
  bool usb = true;
  bool ota = false;
  int state = 1;
  int vendor = 0;
};

class UpdateFlowsTest : public AgentFixture {
 protected:
  UpdateFlowsTest() { realUpdateFlows = true; }

  void SetUp() override {
    AgentFixture::SetUp();
    const auto folder = root / "Ulvor" / "Ulvorlink";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "appsettings.json") << R"({"products": [
        {"productName": "Zephyr 70", "productKey": "Zephyr 70", "productId": 18960, "displayName": "Zephyr 70"}]})";
    offers = std::make_shared<ScriptedUpdates>();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(offers).as<IAgentUpdates>();
    IOCCManager::SetIOCContainer(builder->build());
    const auto container = IOCCManager::GetIOCContainer();
    hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(container->resolve<IDeviceHubInterface>());
    callControl = std::dynamic_pointer_cast<ScriptedCallControl>(container->resolve<ICallControlAdapter>());
    cloud = std::dynamic_pointer_cast<standins::StandinAmbrClient>(container->resolve<IAmbrClient>());
    store = std::dynamic_pointer_cast<FileConfigStore>(container->resolve<IConfigurationManager>());
    flows = std::dynamic_pointer_cast<AgentUpdateFlows>(container->resolve<IAgentUpdateFlows>());
    ASSERT_TRUE(hub && callControl && cloud && store && flows);
    IOCCManager::Resolve<IDataHelper>()->reloadSettingsData();
    auto details = web::json::value::object();
    details["UserName"] = web::json::value::string("alice");
    agent()->UpdateUserAndProxyDetails(details);
    ASSERT_TRUE(agent()->cloudClient());
    IStartAgentThread([](char*) {});
    drain();
    cloud->clear();
    ui.clear();
  }

  void TearDown() override {
    IOnExitAgentAsync({});
    EXPECT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_SHUTDOWN_DONE));
    EXPECT_TRUE(IWaitForAgentThreadEnd(std::chrono::seconds(10)));
    flows.reset();
    AgentFixture::TearDown();
  }

  // Waits until the hub's events are delivered and the agent thread has handled
  // everything posted so far.
  void drain() {
    ASSERT_TRUE(hub->waitForEventsSent());
    const int before = ui.count(UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL);
    agent()->pushMessage(message(MSG_AA_VP_CONFIG_FAIL));
    ASSERT_TRUE(ui.wait(UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL, before + 1));
  }

  void list(const Device& d) {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = d.id;
    device->serialNo = d.id;
    device->deviceName = kProduct;
    device->productId = kProductId;
    device->firmwareVersion = kCurrent;
    device->iIsUsb = d.usb;
    device->isOTAUpgradeSupported = d.ota;
    device->m_deviceState = d.state;
    device->VendorId = d.vendor;
    auto headset = std::make_shared<CHeadsetInfo>(device, 0, 0);
    headset->UpdateStatus = 1;
    headset->displayName = kProduct;
    agent()->addOrReplaceHeadset(headset);
  }

  // An offer of kOffered for the product with its package downloaded; the package's
  // hash matches unless told otherwise.
  void offerPackage(const std::string& source = kSourceTagScheduled, const std::string& package = "pkg-zephyr",
                    bool goodHash = true, const std::string& product = kProduct) {
    const auto folder = std::filesystem::path(store->GetUpdatePackageFolder()) / "pkg-zephyr";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "fw.bin", std::ios::binary) << kImage;
    auto file = web::json::value::object();
    file["FileName"] = web::json::value::string("fw.bin");
    file["Hash"] = web::json::value::string(goodHash ? sha256(kImage) : sha256("other"));
    auto details = web::json::value::object();
    details["Files"] = web::json::value::array({file});
    offers->offer(product, {kOffered, source, false, package, details});
  }

  // The cloud's offer notice refreshes every device's offer on the agent thread.
  void refreshOffers() {
    agent()->onCloudUpdate(1, kProduct, 0);
    // The notice posts the update check behind the first drain.
    drain();
    drain();
  }

  void order(const std::string& mode, const std::string& id = "hs1") {
    IDeviceUpdateAsync("[{\"deviceId\":\"" + id + "\"}]", mode, false);
  }

  std::vector<std::string> cloudReports() {
    std::vector<std::string> out;
    for (const auto& c : cloud->calls()) {
      if (c.rfind("SendRequest:9,", 0) == 0) out.push_back(c.substr(14));
    }
    return out;
  }

  bool uiHas(int id, const std::string& data) {
    for (const auto& c : ui.calls()) {
      if (c.id == id && c.data == data) return true;
    }
    return false;
  }

  int hubCalls(const std::string& call) {
    const auto all = hub->calls();
    return static_cast<int>(std::count(all.begin(), all.end(), call));
  }

  int logged(const std::string& text) {
    const auto all = logs->lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& l) { return l.text == text; }));
  }

  // Nothing holds the registered agent for an update: the user's check goes to the cloud
  // (no 2012) and a silent notice passes the start gate's running-update check.
  void expectFreeForUpdates() {
    cloud->listener()->HandleRequestRunnerCallBack(1, "", "");  // the cloud client: registered
    const int refused = ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING);
    ICheckForUpdates();
    EXPECT_EQ(ui.count(UIMessageID::MSG_IPC_UI_CB_UPDATE_RUNNING), refused);
    EXPECT_TRUE(cloud->called("SendRequest:17,1"));
    const auto ignored = std::string("isDeviceUpdating is true, ignoring ProcessSilentUpdateStart for ") + kProduct;
    const int ignoredBefore = logged(ignored);
    const int noticesBefore = logged("MSG_AA_HANDLE_SILENTUPDATE");
    agent()->onCloudUpdate(1, kProduct, 1);
    drain();
    EXPECT_EQ(logged("MSG_AA_HANDLE_SILENTUPDATE"), noticesBefore + 1);
    EXPECT_EQ(logged(ignored), ignoredBefore);
  }

  // Moves the manual clock a second at a time until done() holds (or a bounded number of
  // steps ran out): the waiting thread computes its deadline on its own time. Events the
  // hub has queued are delivered before time moves on, as a hub answers within far less
  // than a second however slowly this machine runs its threads.
  bool pumpClockUntil(const std::function<bool()>& done, std::chrono::seconds step = std::chrono::seconds(1)) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      hub->waitForEventsSent();
      clock->advance(step);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  std::shared_ptr<ScriptedUpdates> offers;
  std::shared_ptr<AgentUpdateFlows> flows;
};

inline constexpr int kMakerVendor = 5013;

// The update flows together with the real configuration and device-event handling.
class BothFlowsTest : public UpdateFlowsTest {
 protected:
  BothFlowsTest() { realFlows = true; }

  // The hub's disconnect as the agent thread receives it.
  void unplug(const std::string& id) {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = id;
    device->serialNo = id;
    device->deviceName = kProduct;
    device->productId = kProductId;
    auto msg = message(MSG_IPC_DeviceDisconnected);
    msg->Data = DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device);
    agent()->pushMessage(msg);
    drain();
    agent()->joinDisconnectReports();
  }

  int cloudSends(int kind) {
    const auto prefix = "SendRequest:" + std::to_string(kind) + ",";
    int n = 0;
    for (const auto& c : cloud->calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

}  // namespace agenttest
