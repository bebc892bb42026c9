// Fifty headsets connecting through the agent's device-event handlers on a scripted hub
// that answers at once: the time until the UI has the last list refresh (2002), while a
// UI reader thread keeps reading the headset list; the reader's waits for the list
// (the headset list's lock) are counted alongside.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/NoCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "AgentDeviceHub/ScriptedDeviceHub.h"

using namespace ulvor::ulvorlink;

namespace {

// The device records are turned into message texts once, at setup, and each pass hands them
// straight to the core on the benchmark's own thread. A pass first disconnects all devices with
// the clock stopped, then connects them with it running, while a second thread keeps fetching the
// headset list and timing each fetch. The refresh count taken just before the connects, and the
// list size afterwards, show whether the pass did its full work.
constexpr int kDevices = 50;
constexpr const char* kProduct = "Bench Headset";

class SilentLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

struct Devices {
  Devices() {
    std::string pattern = (std::filesystem::temp_directory_path() / "connectbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    setenv("ALLUSERSPROFILE", root.c_str(), 1);
    std::filesystem::create_directories(root / "Ulvor" / "Ulvorlink");
    // The table is written before the settings services load. Its name and id must stay equal to
    // kProduct and to the productId given to the devices below.
    std::ofstream(root / "Ulvor" / "Ulvorlink" / "appsettings.json")
        << R"({"products":[{"productName":"Bench Headset","productKey":"Bench Headset","productId":7}]})";
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubFactory::useHub<ScriptedDeviceHub>();
    CallCtlModuleFactory::useModule<NoCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(std::make_shared<SilentLogHub>()).as<ILogHub>();
    IOCCManager::SetIOCContainer(builder->build());
    core = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
    core->setUICallBack([this](int id, int, int, const std::string&) {
      // The counter is atomic, so it needs no lock whichever thread raises the callback.
      if (id == UIMessageID::MSG_IPC_UI_CB_REFRESH_UI) refreshes.fetch_add(1);
    });
    for (int i = 0; i < kDevices; ++i) {
      auto d = std::make_shared<DeviceAdapter::AppDeviceInfo>();
      d->deviceId = "bench-" + std::to_string(i);
      d->deviceName = kProduct;
      d->productId = 7;
      d->VendorId = 5013;
      d->serialNo = "SN" + d->deviceId;
      d->m_deviceState = 1;
      d->iIsUsb = true;
      // Converted here so that building the texts costs the timed part nothing. Device 7 has the
      // id "bench-7" and the serial number "SNbench-7".
      texts.push_back(DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(d));
    }
  }
  ~Devices() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Calls the core's dispatch directly without queueing the message, so the handler's work falls
  // within the caller's timing.
  void dispatch(int type, const std::string& data) {
    auto msg = Message::create();
    msg->type = type;
    msg->Data = data;
    core->dispatchMessage(msg);
  }

  std::filesystem::path root;
  std::shared_ptr<AgentCore> core;
  std::vector<std::string> texts;
  std::atomic<long> refreshes{0};
};

Devices& devices() {
  static Devices d;
  return d;
}

void BM_FiftyDevicesConnect(benchmark::State& state) {
  auto& d = devices();
  long reads = 0;
  double waitNs = 0;
  double maxWaitNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Undoes the connects of the pass before; on the very first pass no device has been connected
    // yet.
    for (const auto& text : d.texts) d.dispatch(MSG_IPC_DeviceDisconnected, text);
    // Joined before the refresh count is read, so that reports left over from the disconnects do
    // not run on into the timed connects.
    d.core->joinDisconnectReports();
    // If 100 refreshes were counted by now, the connects must bring the count to at least 150.
    const long before = d.refreshes.load();
    std::atomic<bool> done{false};
    // The three totals are plain variables: only this thread changes them while it runs, and they
    // are read after it has been joined.
    std::jthread reader([&] {
      while (!done.load()) {
        const auto start = std::chrono::steady_clock::now();
        const auto list = d.core->getHeadsetList();
        // Covers the whole getHeadsetList call, so the time to build the returned list is included
        // along with any wait for the lock.
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(list.size());
        ++reads;
        waitNs += ns;
        maxWaitNs = std::max(maxWaitNs, ns);
      }
    });
    state.ResumeTiming();
    for (const auto& text : d.texts) d.dispatch(MSG_IPC_DeviceConnected, text);
    // Each connect ends with its own refresh: the last one is the fiftieth.
    if (d.refreshes.load() - before < kDevices) {
      state.SkipWithError("a connect did not refresh the UI");
    }
    state.PauseTiming();
    // The reader finishes the fetch it is in and then stops. It must be joined before this pass
    // ends, because it refers to the pass's own flag.
    done.store(true);
    reader.join();
    if (d.core->getHeadsetList().size() != static_cast<std::size_t>(kDevices)) {
      state.SkipWithError("not every device was listed");
    }
    // The library stops the clock itself when the loop ends, so it has to be running again here.
    state.ResumeTiming();
  }
  // Divided by the number of passes: 1000 reads over 10 passes show as 100. The average wait below
  // is per read, with 0 if there was none.
  state.counters["list_reads"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
  state.counters["avg_list_wait_ns"] = reads ? waitNs / static_cast<double>(reads) : 0;
  state.counters["max_list_wait_ns"] = maxWaitNs;
}
BENCHMARK(BM_FiftyDevicesConnect)->Unit(benchmark::kMillisecond);

}  // namespace
