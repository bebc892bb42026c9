// The configuration pipeline for a headset with 150 settings on a scripted device hub
// that answers at once: a tenant configuration that changes every setting (each pass
// writes all 150), and one that changes none (each pass compares and writes nothing).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/confstore/FileConfigStore.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/ScriptedCallControl.h"
#include "AgentDeviceHub/ScriptedDeviceHub.h"

using namespace ulvor::ulvorlink;

namespace {

// Pipeline sets up one data folder, one container and one listed headset whose features all hold
// "A", and both benchmarks share it. Each benchmark stores a tenant configuration for the product
// and then runs applyToListed for that headset, checking the returned status so that a pass that
// took the other path ends the run with an error. The writing benchmark changes the stored value
// before each pass, while the other stores one value, applies it once untimed and then repeats the
// same call. The value last stored is kept in Pipeline, because it has to survive from one run of
// a body to the next.
constexpr int kFeatures = 150;
constexpr const char* kProduct = "Bench Headset";

class SilentLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

// The product table, the device's settings and the tenant configuration all take their names from
// here, so they agree feature by feature.
std::string featureName(int i) { return "Feature_" + std::to_string(i); }

// Gives one entry per feature, all with the same value and preference; the other fields keep their
// defaults.
std::vector<DeviceConfiguration> settings(const std::string& value, Preference preference) {
  std::vector<DeviceConfiguration> out;
  for (int i = 0; i < kFeatures; ++i) {
    DeviceConfiguration c;
    c.FeatureName = featureName(i);
    c.FeatureValue = value;
    c.preference = preference;
    out.push_back(std::move(c));
  }
  return out;
}

struct Pipeline {
  Pipeline() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pipelinebench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    setenv("ALLUSERSPROFILE", root.c_str(), 1);
    auto products = web::json::value::array();
    auto features = web::json::value::array();
    // The array starts empty and grows as each index is assigned in order.
    for (int i = 0; i < kFeatures; ++i) features[i] = web::json::value::string(featureName(i));
    auto product = web::json::value::object();
    product["productName"] = web::json::value::string(kProduct);
    product["productKey"] = web::json::value::string(kProduct);
    product["productId"] = web::json::value::number(7);
    product["features"] = features;
    products[0] = product;
    auto table = web::json::value::object();
    table["products"] = products;
    std::filesystem::create_directories(root / "Ulvor" / "Ulvorlink");
    // The temporary stream closes at the end of this statement, so the whole table is on disk
    // before the settings services are loaded.
    std::ofstream(root / "Ulvor" / "Ulvorlink" / "appsettings.json") << table.serialize();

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
    // These casts give a null pointer if the container holds another implementation, so they
    // depend on the loaders and on the scripted hub chosen above.
    flows = std::dynamic_pointer_cast<AgentConfigFlows>(IOCCManager::Resolve<IAgentConfigFlows>());
    hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(IOCCManager::Resolve<IDeviceHubInterface>());
    store = std::dynamic_pointer_cast<FileConfigStore>(IOCCManager::Resolve<IConfigurationManager>());

    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = "bench-1";
    // The name and the product id 7 repeat those of the table entry written above.
    device->deviceName = kProduct;
    device->productId = 7;
    device->serialNo = "SN-bench-1";
    device->m_deviceState = 1;
    headset = std::make_shared<CHeadsetInfo>(device, 0, 0);
    auto current = settings("A", Preference::Hardware);
    // Filled in before the hub's answers are made, because both answers are taken from this
    // headset: the device then reports the same "A" settings that the agent's own record holds.
    headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(current);
    ScriptedDeviceHub::Answers answers;
    answers.deviceFeatures = headset->configs;
    answers.headsetText = CHeadsetInfo::ConvertHeadsetInfoToString(headset);
    hub->setAnswers(answers);
    core->addOrReplaceHeadset(headset);
  }
  ~Pipeline() {
    // With an error code the removal does not throw, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Stores a configuration that gives all 150 features this value with tenant preference. It only
  // changes the store; the headset sees nothing of it until applyToListed runs.
  void tenantSets(const std::string& value) {
    auto config = web::json::value::object();
    config["Features"] = web::json::value::array(DeviceConfiguration::toJSON(settings(value, Preference::Tenant)));
    store->setTenantConfig(kProduct, config);
  }

  std::filesystem::path root;
  std::shared_ptr<AgentCore> core;
  std::shared_ptr<AgentConfigFlows> flows;
  std::shared_ptr<ScriptedDeviceHub> hub;
  std::shared_ptr<FileConfigStore> store;
  std::shared_ptr<CHeadsetInfo> headset;
  // The value last given to tenantSets, starting with the one the headset is set up with.
  std::string deviceValue = "A";
};

Pipeline& pipeline() {
  static Pipeline p;
  return p;
}

void BM_PipelineWritesEverySetting(benchmark::State& state) {
  auto& p = pipeline();
  for (auto _ : state) {
    // Storing the configuration, copying the headset and clearing the hub are preparation and stay
    // out of the measured time.
    state.PauseTiming();
    // The value the device does not hold now (the benchmark runs this body more than once).
    p.deviceValue = p.deviceValue == "A" ? "B" : "A";
    // Starting from "A", the first pass stores "B" for all features, the second "A" again, so no
    // pass repeats the value of the one before it. After "C" from the other benchmark the next
    // value is "A".
    p.tenantSets(p.deviceValue);
    auto copy = p.core->FindDeviceFromDeviceID("bench-1")->clone();
    p.hub->clear();
    state.ResumeTiming();
    const int status = p.flows->applyToListed(copy, TenantConfig);
    if (status != ConfigWritten) {
      // SkipWithError does not leave the loop by itself, so the break has to follow.
      state.SkipWithError(("the pipeline answered " + std::to_string(status)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_PipelineWritesEverySetting)->Unit(benchmark::kMillisecond);

void BM_PipelineFindsNothingToWrite(benchmark::State& state) {
  auto& p = pipeline();
  // The writing benchmark never stores "C", so this value is new to the device whichever benchmark
  // ran first.
  p.deviceValue = "C";
  p.tenantSets(p.deviceValue);
  // This untimed call may write the settings. The timed passes then start from a headset that
  // already matches the tenant configuration, and the status check in the loop confirms it.
  p.flows->applyToListed(p.core->FindDeviceFromDeviceID("bench-1"), TenantConfig);
  for (auto _ : state) {
    // The lookup by device id is part of the measured time here, unlike in the writing benchmark.
    const int status = p.flows->applyToListed(p.core->FindDeviceFromDeviceID("bench-1"), TenantConfig);
    if (status != ConfigNotWritten) {
      state.SkipWithError("the pipeline wrote again");
      break;
    }
  }
}
BENCHMARK(BM_PipelineFindsNothingToWrite)->Unit(benchmark::kMillisecond);

}  // namespace
