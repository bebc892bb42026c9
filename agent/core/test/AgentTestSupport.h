#pragma once
// The agent core's test frame: a scratch data root, a log hub that keeps its lines, a
// manual clock, and a freshly built container holding the agent core with the scripted
// device hub and call-control module and the recording stand-ins. Also a recorder of
// UI callbacks that a test can wait on.
// gtest comes before cpprest, whose U() macro would clash with gtest's templates.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/ScriptedCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/confstore/FileConfigStore.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "AgentDeviceHub/ScriptedDeviceHub.h"
#include "RecordingLogHub.h"
#include "standins/NeighbourStandins.h"
#include "StandinAmbrClient.h"

namespace agenttest {

using namespace ulvor::ulvorlink;

class LogLines : public ulvor::ulvorlink::testing::RecordingLogHub {
 public:
  bool has(int level, const std::string& text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line& l) { return l.level == level && l.text == text; });
  }
  bool hasText(const std::string& text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line& l) { return l.text == text; });
  }
  int countAt(int level) const {
    const auto all = lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Line& l) { return l.level == level; }));
  }
};

// Keeps every UI callback; wait() blocks until one with the id has arrived (a safety
// limit of a few seconds turns a hang into a failure).
class UiCalls {
 public:
  struct Call {
    int id;
    int value1;
    int value2;
    std::string data;
  };
  UICallback callback() {
    return [this](int id, int v1, int v2, const std::string& data) {
      std::lock_guard lock(mutex_);
      calls_.push_back({id, v1, v2, data});
      cv_.notify_all();
    };
  }
  bool wait(int id, int count = 1) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return countLocked(id) >= count; });
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& c : calls()) out.push_back(c.id);
    return out;
  }
  int count(int id) const {
    std::lock_guard lock(mutex_);
    return countLocked(id);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  int countLocked(int id) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.id == id; }));
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

class AgentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "agentcore-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    if (const char* old = getenv("ALLUSERSPROFILE")) previousRoot = old;
    setenv("ALLUSERSPROFILE", root.c_str(), 1);

    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubFactory::useHub<ScriptedDeviceHub>();
    CallCtlModuleFactory::useModule<ScriptedCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    logs = std::make_shared<LogLines>();
    clock = std::make_shared<ManualAgentClock>();
    builder->registerInstance(logs).as<ILogHub>();
    builder->registerInstance(clock).as<IAgentClock>();
    // The agent core's tests run on the recording cloud client, not on the request executor.
    builder->registerType<standins::StandinAmbrClient>().as<IAmbrClient>().singleInstance();
    // They watch the update service and the whitelist on their stand-ins.
    standins::registerServiceStandins(*builder);
    // The routing and lifecycle tests watch the configuration handlers on their stand-in;
    // the flow tests run the real ones.
    if (!realFlows) builder->registerType<standins::StandinAgentConfigFlows>().as<IAgentConfigFlows>().singleInstance();
    if (!realUpdateFlows) {
      builder->registerType<standins::StandinAgentUpdateFlows>().as<IAgentUpdateFlows>().singleInstance();
    }
    registerDoubles(*builder);
    IOCCManager::SetIOCContainer(builder->build());

    auto container = IOCCManager::GetIOCContainer();
    hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(container->resolve<IDeviceHubInterface>());
    callControl = std::dynamic_pointer_cast<ScriptedCallControl>(container->resolve<ICallControlAdapter>());
    if (!realFlows) {
      configFlows = std::dynamic_pointer_cast<standins::StandinAgentConfigFlows>(container->resolve<IAgentConfigFlows>());
      ASSERT_TRUE(configFlows);
    }
    if (!realUpdateFlows) {
      updateFlows = std::dynamic_pointer_cast<standins::StandinAgentUpdateFlows>(container->resolve<IAgentUpdateFlows>());
      ASSERT_TRUE(updateFlows);
    }
    updates = std::dynamic_pointer_cast<standins::StandinAgentUpdates>(container->resolve<IAgentUpdates>());
    cloud = std::dynamic_pointer_cast<standins::StandinAmbrClient>(container->resolve<IAmbrClient>());
    store = std::dynamic_pointer_cast<FileConfigStore>(container->resolve<IConfigurationManager>());
    ASSERT_TRUE(hub && callControl && (updates || realUpdates) && cloud && store);
  }

  void TearDown() override {
    core.reset();
    IOCCManager::SetIOCContainer(nullptr);
    if (previousRoot.empty()) unsetenv("ALLUSERSPROFILE");
    else setenv("ALLUSERSPROFILE", previousRoot.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // The container's agent core, built on first use, with the UI recorder installed.
  std::shared_ptr<AgentCore> agent() {
    if (!core) {
      core = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
      core->setUICallBack(ui.callback());
    }
    return core;
  }

  static std::shared_ptr<Message> message(int type) {
    auto msg = Message::create();
    msg->type = type;
    return msg;
  }

  // A device record's JSON text as the hub's listener would post it.
  static std::string deviceText(const std::string& id, const std::string& name = "Headset") {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = id;
    device->deviceName = name;
    return DeviceAdapter::AppDeviceInfo::ConvertAppDeviceInfoToString(device);
  }

  void addHeadset(const std::string& id) {
    auto msg = message(MSG_IPC_DeviceConnected);
    msg->Data = deviceText(id);
    agent()->dispatchMessage(msg);
  }

  // A fixture's own doubles, registered over the frame's.
  virtual void registerDoubles(ioc::ContainerBuilder&) {}

  bool realFlows = false;        // set by a fixture's constructor
  bool realUpdateFlows = false;  // likewise, for the update flows
  bool realUpdates = false;      // likewise, for the update service (then `updates` is empty)
  std::filesystem::path root;
  std::string previousRoot;
  std::shared_ptr<LogLines> logs;
  std::shared_ptr<ManualAgentClock> clock;
  std::shared_ptr<ScriptedDeviceHub> hub;
  std::shared_ptr<ScriptedCallControl> callControl;
  std::shared_ptr<standins::StandinAgentConfigFlows> configFlows;
  std::shared_ptr<standins::StandinAgentUpdateFlows> updateFlows;
  std::shared_ptr<standins::StandinAgentUpdates> updates;
  std::shared_ptr<standins::StandinAmbrClient> cloud;
  std::shared_ptr<FileConfigStore> store;
  std::shared_ptr<AgentCore> core;
  UiCalls ui;
};

}  // namespace agenttest
