// The device bridge under load: a configuration set of 30 settings on a device whose
// every call takes 5 ms (device calls per setting), 10 000 device events through the
// bridge's listener (p50 and p99 per event), and a 32 MiB image read through a package
// folder's bundle against a plain read of the same file in the same run (their ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "bridge/CDCIListener.h"
#include "bridge/CDevBridge.h"
#include "bridge/FirmwareBundles.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/device/device_settings.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "stub_device.h"

namespace {

using namespace ulvor;
using namespace ulvor::ulvorlink;
namespace fs = std::filesystem;

class SilentLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

// A folder of the benchmark's own, the agent's data root for the run.
struct Environment {
  Environment() {
    std::string pattern = (fs::temp_directory_path() / "bridgebench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    // Has to come before the services are loaded, so that they start with the variable naming the
    // bench folder.
    setenv("ALLUSERSPROFILE", root.c_str(), 1);
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<ILogHub>(std::make_shared<SilentLogHub>());
    // The container becomes current only here, after the loaders and the log hub have been added
    // to the builder.
    IOCCManager::SetIOCContainer(builder->build());
  }
  ~Environment() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// Built on the first call and kept until the program ends. Two of the benchmarks call it only for
// this setup and ignore the result.
Environment& environment() {
  static Environment e;
  return e;
}

constexpr auto kDeviceCall = std::chrono::milliseconds(5);

// Settings of a device that answers each call after 5 ms; counts the calls.
class SlowSettings : public dci::DeviceSettings {
 public:
  // The counter belongs to the device and is only pointed to, so the calls of all settings objects
  // made by one device add up in one number. The device must outlive them.
  explicit SlowSettings(std::atomic<long>* calls) : calls_(calls) {}
  dci::result_e is_feature_supported(dci::device_feature_e) override { return call(); }
  dci::result_e get_feature_properties(dci::device_feature_e, dci::feature_description_t&) override { return call(); }
  dci::result_e get_list_of_features(std::vector<dci::device_feature_e>&) override { return call(); }
  dci::result_e get_list_of_values(dci::device_feature_e, std::vector<dci::feature_value_e>&) override { return call(); }
  dci::result_e lock_feature(dci::device_feature_e) override { return call(); }
  dci::result_e unlock_feature(dci::device_feature_e) override { return call(); }
  dci::result_e is_feature_locked(dci::device_feature_e, bool&) override { return call(); }
  dci::result_e set_setting(const dci::device_setting_t&) override { return call(); }
  dci::result_e get_setting(dci::device_setting_t& s) override {
    // Reports the same value whatever was set before. It has another key than the value the
    // benchmark requests, so reading the setting back never shows the request as already
    // fulfilled.
    s.value = static_cast<dci::feature_value_e>(value_code_of_key("Audio_Limiter_OFF_Lomvast"));
    return call();
  }
  dci::result_e set_feature_locks(const std::list<feature_lock_t>&) override { return call(); }
  dci::result_e get_feature_locks(std::list<feature_lock_t>&) override { return call(); }
  dci::result_e set_configuration(const std::list<dci::device_setting_t>&) override { return call(); }
  dci::result_e get_configuration(std::list<dci::device_setting_t>&) override { return call(); }

 private:
  // Each override ends here, which adds one to the count and sleeps: 200 calls made one after
  // another take at least a second. Apart from get_setting, the overrides leave their output
  // arguments as they were passed, though the answer is Success.
  dci::result_e call() {
    ++*calls_;
    std::this_thread::sleep_for(kDeviceCall);
    return dci::result_e::Success;
  }
  std::atomic<long>* calls_;
};

class SlowDevice : public dci::test::StubDevice {
 public:
  std::string get_product_name() override { return "Ulvor Bench Headset"; }
  bool supports_settings() override { return true; }
  std::unique_ptr<dci::DeviceSettings> create_settings_interface() override {
    // Opening the settings interface counts as a device call too, though it does not sleep.
    ++calls;
    return std::make_unique<SlowSettings>(&calls);
  }
  // Atomic, so that calls from several threads are all counted.
  std::atomic<long> calls{0};
};

void BM_SetDeviceConfiguration30Settings(benchmark::State& state) {
  environment();
  auto bridge = std::make_shared<CDevBridge>();
  bridge->SetCallbacks(nullptr, nullptr);
  auto device = std::make_shared<SlowDevice>();
  auto info = std::make_shared<DCIDeviceInfo>();
  info->device = device;
  // The serial number is the link between the two sides: the headset record made below carries the
  // same one and nothing else of this device.
  dciDeviceDetails::getInstance()->AddDeviceEvents(device, info, "BENCH0000000001");
  auto app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  app->serialNo = "BENCH0000000001";
  auto headset = std::make_shared<CHeadsetInfo>(app, 1, 0);
  // All 30 requests name the same feature and value, so the result describes repeated work on one
  // setting and not a mix of features.
  std::vector<DeviceConfiguration> requests(30);
  for (auto& r : requests) {
    r.FeatureName = "Audio_Limiter_Lomvast";
    r.FeatureValue = "EU_US_Limiter_Lomvast";
  }
  long settings = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bridge->SetDeviceConfiguration(headset, requests, 2));
    // Has to match the size of the request list, or calls_per_setting comes out wrong.
    settings += 30;
  }
  // 90 device calls for 30 settings would give 3. The device is new in each run of this body, so
  // its count starts at zero.
  state.counters["calls_per_setting"] = static_cast<double>(device->calls.load()) / static_cast<double>(settings);
  // The singleton outlives this function, so the device is taken out again before another
  // benchmark uses it.
  dciDeviceDetails::getInstance()->clear();
}
BENCHMARK(BM_SetDeviceConfiguration30Settings)->Unit(benchmark::kMillisecond)->Iterations(1);

// Stands in for the agent behind the listener. Its callbacks only count and report success, so the
// measured time is almost wholly the listener's own.
class CountingAgent : public IAppDeviceListener {
 public:
  bool handleHsEventsCallback(unsigned int, std::shared_ptr<DeviceAdapter::AppDeviceInfo>) override { return tick(); }
  bool applySettingsCallback(std::shared_ptr<DeviceAdapter::AppDeviceInfo>) override { return tick(); }
  bool batteryInfoCallback(const std::string&, const std::string&) override { return tick(); }
  bool hardwareConfigChangeCallback(const std::string&, const AppDeviceConfig&) override { return tick(); }
  bool handleDeviceStatusChange(const std::string&, const std::string&) override { return tick(); }
  bool handleDeviceNotification(const std::string&, const std::string&) override { return tick(); }
  bool enumerationCompletedCallback() override { return tick(); }
  bool handleConnectionDetails(const std::string&) override { return tick(); }
  long events = 0;

 private:
  bool tick() {
    ++events;
    return true;
  }
};

void BM_ListenerEvents(benchmark::State& state) {
  environment();
  auto agent = std::make_shared<CountingAgent>();
  auto listener = std::make_shared<CDCIListener>(agent, nullptr);
  auto device = std::make_shared<dci::test::StubDevice>();
  auto info = std::make_shared<DCIDeviceInfo>();
  info->device = device;
  dciDeviceDetails::getInstance()->AddDeviceEvents(device, info, "BENCH0000000002");
  constexpr int kEvents = 10000;
  std::vector<double> micros;
  micros.reserve(kEvents);
  for (auto _ : state) {
    // Keeps only the latest pass's samples. The reserved space stays, so adding up to 10000
    // samples never has to allocate.
    micros.clear();
    for (int i = 0; i < kEvents; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // Takes the three kinds of event in turn: of 10000 events, 3334 are status changes, 3333
      // notifications and 3333 connection changes.
      switch (i % 3) {
        case 0: listener->device_status_changed(device, dci::device_status_e::InACall); break;
        case 1: listener->device_notification(device, dci::DeviceListener::device_notification_e::TalkWhileMuted); break;
        default: listener->device_connections_changed(device); break;
      }
      // The clock is read before the sample is stored, so storing it is not part of the event's
      // time.
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  // The samples must be sorted first, because the percentiles are picked by position: with 10000
  // of them, p50 is at index 5000 and p99 at index 9900, with 99 samples after it.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["events"] = static_cast<double>(agent->events);
  dciDeviceDetails::getInstance()->clear();
}
BENCHMARK(BM_ListenerEvents)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FolderBundleReadAgainstPlainRead(benchmark::State& state) {
  auto& env = environment();
  const auto folder = env.root / "Ulvor" / "Ulvorlink" / "LocalFirmwareServer" / "bench-pkg";
  fs::create_directories(folder);
  const auto image = folder / "headset.bin";
  {
    // The inner block closes this stream before the timing starts, so the whole image has been
    // written out by the time it is read.
    std::ofstream out(image, std::ios::binary);
    std::vector<char> chunk(1 << 20, 'x');
    // 32 chunks of 1 MiB make 33554432 bytes, the size checked after each bundle read.
    for (int i = 0; i < 32; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::ofstream(folder / "PackageInfo.xml")
        << "<Package><FWFiles><HeadsetFWFile>headset.bin</HeadsetFWFile></FWFiles></Package>";
  }
  FirmwareUpdateDetails request;
  // Maps the product name to the package folder, so the second string must equal the last part of
  // the folder path above.
  request.packageNames = {{"Bench Headset", "bench-pkg"}};
  request.packageSource = "Download";
  FirmwareBundleFromFolder bundle("Bench Headset", 0x0100, request, "Ulvor", "");
  dci::component_t component;
  component.type = dci::component_type_e::HeadsetFirmware;
  component.name = "Bench Headset";
  component.vendor_id = 0x1395;
  component.product_id = 0x0100;
  // Summed over all passes, so the ratio compares totals: 20 ms in the bundle against 10 ms in the
  // plain read gives 0.5.
  double bundleSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const auto bytes = bundle.get_component(component);
    bundleSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The result is tested before its size is read, because it may hold no bytes at all.
    if (!bytes || bytes->size() != 32u << 20) state.SkipWithError("the bundle did not read the image");
    // The plain side includes opening the file, asking for its size and allocating the buffer, so
    // that both sides start from nothing and end with the image in memory.
    start = std::chrono::steady_clock::now();
    std::ifstream in(image, std::ios::binary);
    std::vector<char> plain(fs::file_size(image));
    in.read(plain.data(), static_cast<std::streamsize>(plain.size()));
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(plain.data());
  }
  // Plain read time over bundle read time: 1 means the bundle costs nothing over the read.
  state.counters["plain_over_bundle"] = bundleSeconds > 0 ? plainSeconds / bundleSeconds : 0;
}
BENCHMARK(BM_FolderBundleReadAgainstPlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
