// Ten thousand progress events of a running firmware update, sent by the scripted hub
// from its own event thread through the update listener to the agent's update flows and
// on through the agent thread to the UI callback. Reports the hub thread's cost per
// event (the time the listener holds the hub's thread) and the agent thread's lag (from
// the hub's last event to the UI's last progress callback).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/ScriptedCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "AgentDeviceHub/ScriptedDeviceHub.h"

using namespace ulvor::ulvorlink;

namespace {

constexpr int kEvents = 10000;

class SilentLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

struct Agent {
  Agent() {
    std::string pattern = (std::filesystem::temp_directory_path() / "updatebench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    setenv("ALLUSERSPROFILE", root.c_str(), 1);
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubFactory::useHub<ScriptedDeviceHub>();
    CallCtlModuleFactory::useModule<ScriptedCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(std::make_shared<SilentLogHub>()).as<ILogHub>();
    IOCCManager::SetIOCContainer(builder->build());
    core = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
    hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(IOCCManager::Resolve<IDeviceHubInterface>());
    if (!core || !hub) std::abort();
    core->setUICallBack([this](int id, int, int, const std::string&) {
      if (id != 2) return;
      std::lock_guard lock(mutex);
      ++handled;
      last = std::chrono::steady_clock::now();
      cv.notify_all();
    });
    IStartAgentThread([](char*) {});
    core->ChangeState(AgentState_Upgrade);  // progress reaches the UI while an update runs
  }
  ~Agent() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::chrono::steady_clock::time_point waitFor(long target) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return handled >= target; });
    return last;
  }

  std::filesystem::path root;
  std::shared_ptr<AgentCore> core;
  std::shared_ptr<ScriptedDeviceHub> hub;
  std::mutex mutex;
  std::condition_variable cv;
  long handled = 0;
  std::chrono::steady_clock::time_point last;
};

Agent& agent() {
  static Agent a;
  return a;
}

void ProgressEventsFromTheHubThread(benchmark::State& state) {
  auto& a = agent();
  std::vector<ScriptedDeviceHub::FwEvent> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) events.push_back({2, "Updating", i % 100, "hs1"});
  long target = 0;
  double hubSeconds = 0;
  double lagSeconds = 0;
  for (auto _ : state) {
    target += kEvents;
    const auto t0 = std::chrono::steady_clock::now();
    a.hub->sendEvents(events);
    if (!a.hub->waitForEventsSent()) state.SkipWithError("the hub's events were not delivered");
    const auto sent = std::chrono::steady_clock::now();
    const auto shown = a.waitFor(target);
    hubSeconds += std::chrono::duration<double>(sent - t0).count();
    lagSeconds += std::max(0.0, std::chrono::duration<double>(shown - sent).count());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["hub_us_per_event"] = hubSeconds / runs / kEvents * 1e6;
  state.counters["agent_lag_ms"] = lagSeconds / runs * 1e3;
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(ProgressEventsFromTheHubThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
