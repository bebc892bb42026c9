// Messages through the agent queue and thread to the UI callback (three producers and
// one at a time), and the UI's headset list for 20 headsets with 150 settings each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/NoCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"

using namespace ulvor::ulvorlink;

namespace {

// The two queue benchmarks push progress messages into one shared Agent and block until its UI
// callback has counted them, so a measured pass covers the queue, the agent thread and the
// callback. The count never goes back, so each pass works out its target from the current count
// before it posts anything. The third benchmark leaves the queue alone: it puts headsets into the
// same core's list and times the export that returns them as text.
class SilentLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

// One agent core for the whole program, its thread running, with a UI callback that
// counts the progress callbacks (id 2) the agent thread raises.
struct Agent {
  Agent() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "agentbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    // Set before the services are loaded, so that the variable already names the bench folder when
    // they start.
    setenv("ALLUSERSPROFILE", root.c_str(), 1);
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    CallCtlModuleFactory::useModule<NoCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(std::make_shared<SilentLogHub>()).as<ILogHub>();
    IOCCManager::SetIOCContainer(builder->build());
    core = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
    core->setUICallBack([this](int id, int, int, const std::string&) {
      if (id != 2) return;
      // The count changes under the same mutex that waitFor holds while testing it, so a wake-up
      // cannot slip in between the test and the sleep.
      std::lock_guard lock(mutex);
      ++handled;
      cv.notify_all();
    });
    IStartAgentThread([](char*) {});
    core->ChangeState(AgentState_Upgrade);  // message 9 raises its progress callback here
  }
  ~Agent() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void post() {
    auto msg = Message::create();
    msg->type = MSG_AA_FW_UPDATE_PROGRESS;
    msg->mEventId = 2;
    core->pushMessage(msg);
  }
  // Returns at once when the target is already reached. There is no time limit, so ask only for
  // callbacks that messages already posted, or sure to be posted, will raise.
  void waitFor(long target) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return handled >= target; });
  }
  long handledCount() {
    std::lock_guard lock(mutex);
    return handled;
  }

  std::filesystem::path root;
  std::shared_ptr<AgentCore> core;
  std::mutex mutex;
  std::condition_variable cv;
  long handled = 0;
};

// Built on the first call and kept until the program ends, so repeated runs of a benchmark body
// reuse one core and one thread.
Agent& agent() {
  static Agent instance;
  return instance;
}

void BM_PostToHandlerLatency(benchmark::State& state) {
  auto& a = agent();
  for (auto _ : state) {
    // With 41 callbacks handled the target is 42. The pass before waited for its own message, so
    // none of these posts is still on its way when the count is read.
    const long target = a.handledCount() + 1;
    a.post();
    a.waitFor(target);
  }
  state.SetItemsProcessed(state.iterations());
}
// The benchmark thread sleeps while the agent thread works, so wall time is measured; its own CPU
// time would leave out most of the trip.
BENCHMARK(BM_PostToHandlerLatency)->UseRealTime();

void BM_ThreeProducersThroughput(benchmark::State& state) {
  auto& a = agent();
  const int perProducer = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // With 1000 messages per producer and 5000 handled so far, the target is 8000. It must be read
    // before the producers start, or callbacks already raised would be counted twice.
    const long target = a.handledCount() + 3L * perProducer;
    std::vector<std::jthread> producers;
    for (int p = 0; p < 3; ++p) {
      producers.emplace_back([&] {
        for (int i = 0; i < perProducer; ++i) a.post();
      });
    }
    // Destroying the jthreads joins them, so all three producers have finished posting before the
    // wait starts.
    producers.clear();
    a.waitFor(target);
  }
  state.SetItemsProcessed(state.iterations() * 3 * perProducer);
}
BENCHMARK(BM_ThreeProducersThroughput)->Arg(1000)->UseRealTime();

// Builds a JSON array with one object per setting. The comma goes in front of each object but the
// first, so a count of 0 gives "[]".
std::string settingsText(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    text += R"({"FeatureValue":"On","FeatureName":"Feature)" + std::to_string(i) +
            R"(","LockState":"Unlocked","MMIlockState":"NotLockable","Preference":"User","ControlType":"Toggle",)"
            R"("FeatureDescription":"A setting","FeatureGroupName":"Audio","FeatureGroupOrder":"1","FeatureOrder":")" +
            std::to_string(i) +
            R"(","MenuType":"Main","IsWarningRequired":"false","IsRebootRequired":"false","SubFeatureGroupName":"",)"
            R"("SubFeatureOrder":"","SubFeatureControlType":"","SubFeatureDescription":"","Options":["On","Off"]})";
  }
  return text + "]";
}

void BM_HeadsetListForUi(benchmark::State& state) {
  auto& a = agent();
  const auto configs = settingsText(150);
  for (int i = 0; i < 20; ++i) {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    // The ids bench-0 to bench-19 are the same each time the library runs this body, so a rerun
    // offers the same 20 headsets again and not 20 new ones.
    device->deviceId = "bench-" + std::to_string(i);
    auto headset = std::make_shared<CHeadsetInfo>(device, 1, 0);
    headset->configs = configs;
    a.core->addOrReplaceHeadset(headset);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto text = IExposeDatatoUI();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_HeadsetListForUi)->Unit(benchmark::kMillisecond);

}  // namespace
