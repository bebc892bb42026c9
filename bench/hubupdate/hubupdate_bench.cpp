// A 32 MiB firmware update through the whole agent: the cloud offer's update order on the
// agent thread, the update flows' package check, the real device hub and bridge, the
// device library's update of the hub tests' headset family and its DFU download into a
// simulated DFU device; beside it, in the same run, the device library's bare DFU update
// of the same image into the same kind of device. The device is paced as a fast link
// (16 KiB blocks in 4 KiB packets, one per 0.5 ms frame: at most 6.5 MB/s), so both runs
// take seconds and what the agent adds (the package's hash check and read among it) shows
// against what the link allows; the few long pauses keep the sleeps' jitter small. Reports
// the payload rate of each, in bytes per second, and their ratio (the goal is at least
// 0.95). With HUBUPDATE_BENCH_LOG set, the agent's log is printed with each line's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IAgentUpdates.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/NoCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "TempDir.h"
#include "TestFamilyUpdate.h"
#include "bridge/CDevBridge.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/common/product_ids.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/virtual_dfu_device.h"
#include "standins/NeighbourStandins.h"
#include "dci/registry/device_registry.h"

namespace {

using namespace ulvor;
using namespace ulvor::ulvorlink;
using ulvor::platform::sim::VirtualDfuDevice;
using seconds_d = std::chrono::duration<double>;

constexpr std::size_t kImageBytes = 32u * 1024 * 1024;
constexpr const char* kSerial = "BENCH00000000001";
constexpr const char* kProduct = "E2E Headset";
constexpr const char* kPackage = "bench-pkg";
constexpr const char* kImageFile = "headset.dfu";
constexpr const char* kOffered = "2.0.0";
constexpr auto kPatience = std::chrono::seconds(120);

VirtualDfuDevice::config_t linkConfig() {
  return {.transfer_size = 16384, .packet_size = 4096, .frame = std::chrono::microseconds(500)};
}

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return data;
}

class SilentListener : public dci::UpdateListener {
 public:
  void update_started(std::shared_ptr<dci::Device>, const dci::update_status_t&) override {}
  void update_progress(std::shared_ptr<dci::Device>, const dci::update_status_t&) override {}
  void component_update_complete(std::shared_ptr<dci::Device>, const dci::update_status_t&) override {}
  void update_complete(std::shared_ptr<dci::Device>, const dci::update_status_t&) override {}
  bool can_proceed_with_update(std::shared_ptr<dci::Device>, const dci::update_status_t&) override { return true; }
};

// The update service with one downloaded offer: every product is offered kOffered by a
// scheduled update, its package kPackage with the image's hash.
class OneOffer : public IAgentUpdates {
 public:
  explicit OneOffer(web::json::value details) : details_(std::move(details)) {}
  bool registerListener(ICloudUpdateListener*) override { return true; }
  bool init(ICloudUpdateListener*) override { return true; }
  int getUpdateStatus() override { return 0; }
  std::string getNewVersion(const utility::string_t&) override { return kOffered; }
  std::string getTextByNumber(int) override { return {}; }
  int getUpdateSchedulerId(const utility::string_t&) override { return 9; }
  web::json::value getUpdateDetails(const utility::string_t&) override { return details_; }
  int getUploadId(const utility::string_t&) override { return 7; }
  std::string getUpdateMessage(const utility::string_t&) override { return {}; }
  bool reservedCheck() override { return false; }
  std::string getTextByKey(const utility::string_t&) override { return {}; }
  void notifyProduct(const std::string&) override {}
  bool checkProduct(const utility::string_t&) override { return true; }
  bool CheckUpdateAvailable(const utility::string_t&, bool, std::string&, int) override { return true; }
  bool checkComponent(const utility::string_t&) override { return false; }
  bool checkSecondary(const utility::string_t&, std::string&, std::string&) override { return false; }
  std::string getNewAgentVersion() override { return {}; }
  bool validateAgentSWUpdateFiles() override { return false; }
  std::string getAgentReleaseNotesPath() override { return {}; }
  std::string getAgentInstallerPath() override { return {}; }
  utility::string_t getRecoveryFirmwareVersion(const utility::string_t&) override { return kOffered; }
  std::string getSourceTag(const std::string&) override { return kSourceTagScheduled; }
  void releaseSecondary() override {}
  bool getDesktopShortcutFlag() override { return false; }
  std::string getVoicePromptText(const std::string&, const std::string&) override { return {}; }
  std::string getVoicePromptVersion(const std::string&, const std::string&, const std::string&, bool) override {
    return {};
  }
  std::string getPackageName(const std::string&, const std::string&) override { return kPackage; }

 private:
  web::json::value details_;
};

// The agent's log lines with the time each came, for a run that went wrong.
class TimedLogHub : public ILogHub {
 public:
  struct Line {
    std::chrono::steady_clock::time_point at;
    int level;
    std::string context;
    std::string text;
  };
  void log(int level, const std::string& context, const std::string& text) override {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    lines_.push_back({now, level, context, text});
  }
  void configure() override {}
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// The agent on the real hub, bridge and enumerator, the headset plugged through the
// scripted discovery source; its update service has the one offer.
class AgentOnHub {
 public:
  explicit AgentOnHub(std::shared_ptr<VirtualDfuDevice> dfu, const web::json::value& details) : dfu_(std::move(dfu)) {
    testing::TempDir::write(root_.path() / "Ulvor" / "Ulvorlink" / "appsettings.json",
                            R"({"products":[{"productName":"E2E Headset","productKey":"E2E Headset","productId":)" +
                                std::to_string(dci::qtil_product_ids[1]) + "}]}");
    dciDeviceDetails::getInstance()->clear();
    const CDevBridge::EnumeratorFactory makeEnumerator = [this](const auto& configuration) {
      auto scripted = std::make_unique<dci::ScriptedInterfaceEnumerator>();
      source_ = scripted.get();
      std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
      sources.push_back(std::move(scripted));
      std::map<dci::device_class_e, dci::DeviceFactoryForEnumeratorImpl::constructor_t> classes{
          {dci::device_class_e::QtilDevice, [this](const auto& e, const auto& id, auto) {
             return std::make_shared<testing::TestFamilyUpdatableHeadset>(e, id, dfu_);
           }}};
      auto made = std::make_shared<dci::CDeviceEnumerator>(
          configuration, std::move(sources), dci::make_device_factory(classes));
      enumerator_ = made;
      return made;
    };
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubImpl::useAsDeviceHub();
    CallCtlModuleFactory::useModule<NoCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    // The bridge makes its enumerator over the scripted discovery source.
    builder
        ->registerInstanceFactory<CDevBridge>(
            [makeEnumerator](ioc::Container&) { return std::make_shared<CDevBridge>(makeEnumerator); })
        .as<IDevBridge>()
        .singleInstance();
    builder->registerInstance<ILogHub>(logs_);
    builder->registerInstance<IAgentUpdates>(std::make_shared<OneOffer>(details));
    // The bench's headset is no product of the built-in whitelist: the stand-in answers
    // it supported.
    builder->registerType<standins::StandinDeviceWhiteList>().as<IDeviceWhiteList>().singleInstance();
    IOCCManager::SetIOCContainer(builder->build());
    core_ = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
    hub_ = IOCCManager::Resolve<IDeviceHubInterface>();
    core_->setUICallBack([this](int id, int, int, const std::string& data) {
      std::lock_guard lock(mutex_);
      ui_.emplace_back(id, data);
      cv_.notify_all();
    });
    IStartAgentThread([](char*) {});
  }

  ~AgentOnHub() {
    if (hub_) hub_->release();
    std::promise<void> exited;
    IOnExitAgentAsync([&] { exited.set_value(); });
    exited.get_future().wait_for(std::chrono::seconds(10));
    IWaitForAgentThreadEnd(std::chrono::seconds(10));
    core_.reset();
    hub_.reset();
    enumerator_.reset();
    IOCCManager::SetIOCContainer(nullptr);
    dciDeviceDetails::getInstance()->clear();
  }

  std::filesystem::path packageFolder() const {
    return std::filesystem::path(ConfStoreFactory::getConfStore()->GetUpdatePackageFolder()) / kPackage;
  }

  // Plugs the headset; its agent record once listed with the offer, or null.
  std::shared_ptr<CHeadsetInfo> plugAndWaitForOffer() {
    hub_->startDeviceHandling();
    if (!source_) return nullptr;
    dci::scripted_interface_t r;
    r.kind = dci::scripted_interface_t::kind_e::hid;
    r.id = "hid-bench";
    r.device_group = "bench";
    r.hardware_id.vendor_id = dci::ulvor_vendor_id;
    r.hardware_id.product_id = dci::qtil_product_ids[1];
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = std::string("Ulvor ") + kProduct;
    r.hardware_id.serial_number = kSerial;
    r.usages = {{0x000B, 0x0005}};
    source_->plug(r);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto h = listed(); h && !h->deviceNewFwVersion.empty()) return h;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
  }

  std::shared_ptr<CHeadsetInfo> listed() {
    for (const auto& h : core_->getHeadsetList())
      if (h->device && h->device->serialNo == kSerial) return h;
    return nullptr;
  }

  // Waits for the UI callback of the id with the data; false when it never comes.
  bool waitUi(int id, const std::string& data) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] {
      for (const auto& [i, d] : ui_)
        if (i == id && d == data) return true;
      return false;
    });
  }

  void dumpLog() const {
    const auto lines = logs_->lines();
    for (const auto& l : lines)
      std::fprintf(stderr, "%10.3f %d %s: %s\n", seconds_d(l.at - lines.front().at).count() * 1e3, l.level,
                   l.context.c_str(), l.text.c_str());
  }

 private:
  testing::TempDir root_{true};
  std::shared_ptr<VirtualDfuDevice> dfu_;
  std::shared_ptr<TimedLogHub> logs_ = std::make_shared<TimedLogHub>();
  dci::ScriptedInterfaceEnumerator* source_ = nullptr;
  std::shared_ptr<dci::CDeviceEnumerator> enumerator_;
  std::shared_ptr<AgentCore> core_;
  std::shared_ptr<IDeviceHubInterface> hub_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<int, std::string>> ui_;
};

// The whole flow: from the update order to the run's end on the agent thread.
double throughTheAgent(benchmark::State& state, const std::vector<std::uint8_t>& payload,
                       const std::vector<std::uint8_t>& image) {
  auto dfu = VirtualDfuDevice::create(linkConfig());
  // The package as the executor leaves it: its description and the image, the offer
  // carrying the image's hash.
  testing::TempDir scratch;
  const auto imagePath = scratch.path() / kImageFile;
  testing::TempDir::write(imagePath, std::string(image.begin(), image.end()));
  auto file = web::json::value::object();
  file["FileName"] = web::json::value::string(kImageFile);
  file["Hash"] = web::json::value::string(PackageValidator::sha256File(imagePath.string()));
  auto details = web::json::value::object();
  details["Files"] = web::json::value::array({file});

  AgentOnHub agent(dfu, details);
  const auto folder = agent.packageFolder();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(imagePath, folder / kImageFile);
  testing::TempDir::write(folder / "PackageInfo.xml",
                          std::string("<Package><FWFiles><FWFile>") + kImageFile +
                              "</FWFile></FWFiles><FWVersion><Version>" + kOffered + "</Version></FWVersion></Package>");
  const auto headset = agent.plugAndWaitForOffer();
  if (!headset) {
    agent.dumpLog();
    state.SkipWithError("the agent never listed the headset with its offer");
    return 0;
  }
  const auto deviceId = headset->device->deviceId;
  const auto t0 = std::chrono::steady_clock::now();
  IDeviceUpdateAsync("[{\"deviceId\":\"" + deviceId + "\"}]", kModeCloud, false);
  if (!agent.waitUi(FWUEVT_RUN_FINISHED, deviceId)) {
    agent.dumpLog();
    state.SkipWithError("the update never succeeded");
    return 0;
  }
  const double elapsed = seconds_d(std::chrono::steady_clock::now() - t0).count();
  if (std::getenv("HUBUPDATE_BENCH_LOG")) agent.dumpLog();
  if (!dfu->manifested() || dfu->image() != payload) {
    state.SkipWithError("the device did not take the image");
    return 0;
  }
  return static_cast<double>(payload.size()) / elapsed;
}

// The device library's DFU update of the image in memory.
double bare(benchmark::State& state, const std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& image) {
  auto dfu = VirtualDfuDevice::create(linkConfig());
  dci::retry_counters_t counters{dci::fwu_state_e::InProgress};
  dci::UpdateProgress progress(nullptr, std::make_shared<SilentListener>());
  const auto t0 = std::chrono::steady_clock::now();
  dci::DfuUpdater updater(counters, progress, image, dci::dfu_device_ids_t{dci::ulvor_vendor_id, dci::qtil_product_ids[1]},
                          dci::dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
  updater.set_transport(std::make_unique<dci::testing::UsbDfuTransport>(
      std::make_unique<dci::PUSBIO>(dfu->open(), dci::kDfuInterfaceClass, dci::kDfuInterfaceSubclass)));
  while (updater.run() != dci::DfuUpdater::kFinished) {
  }
  const double elapsed = seconds_d(std::chrono::steady_clock::now() - t0).count();
  if (counters.state != dci::fwu_state_e::Succeeded || !dfu->manifested() || dfu->image() != payload) {
    state.SkipWithError("the bare update failed");
    return 0;
  }
  return static_cast<double>(payload.size()) / elapsed;
}

void FirmwareUpdateThroughTheAgentBesideBareDfu(benchmark::State& state) {
  const auto payload = pattern(kImageBytes);
  const auto image = dci::testing::make_dfu_image(payload, dci::ulvor_vendor_id, dci::qtil_product_ids[1]);
  double agentSum = 0, bareSum = 0;
  int runs = 0;
  for (auto _ : state) {
    const double viaAgent = throughTheAgent(state, payload, image);
    if (viaAgent == 0) return;
    const double direct = bare(state, payload, image);
    if (direct == 0) return;
    agentSum += viaAgent;
    bareSum += direct;
    ++runs;
  }
  state.counters["agent_Bps"] = agentSum / runs;
  state.counters["bare_Bps"] = bareSum / runs;
  state.counters["ratio"] = agentSum / bareSum;
}
BENCHMARK(FirmwareUpdateThroughTheAgentBesideBareDfu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
