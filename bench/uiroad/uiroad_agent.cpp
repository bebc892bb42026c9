// The agent side of the UI-road benchmark, built as C++20 (the agent core's headers need
// it, websocketpp's the bench's C++17): the containers loaded in the service's order on the
// scripted device hub and call control, the UI server on a free loopback port, and one
// connected headset.
#include "uiroad_agent.h"

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentCore/IAgentClock.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/MapIpcSettings.h"
#include "IpcHub/SelfSignedCertificate.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"
#include "UiMsgRouter/CAppMessageHandler.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/ScriptedCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "AgentDeviceHub/ScriptedDeviceHub.h"

namespace ulvor::bench {
namespace {

using namespace ulvor::ulvorlink;

// Drops whatever is logged and answers isLogged with false, so a caller that asks first can skip
// building its text and logging adds little to the measured road.
class QuietLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
  bool isLogged(int) const override { return false; }
};

// Links startUiRoadAgent and waitForUiRoadAgentExit, which pass each other nothing. agentDone is
// written and read under mutex; cv wakes the waiting side.
struct Running {
  std::shared_ptr<IIPCServerInterface> server;
  std::shared_ptr<IIPCMessageHandler> handler;
  std::mutex mutex;
  std::condition_variable cv;
  bool agentDone = false;
};

// A function-local static, so the reference captured by the shutdown handler stays valid after
// startUiRoadAgent has returned.
Running& running() {
  static Running r;
  return r;
}

}  // namespace

// Hands on the agent's own constant, so the benchmark's gap between changes (this window plus 10
// ms) follows if it changes.
std::chrono::milliseconds uiRoadRefreshWindow() { return CAppMessageHandler::kDeviceListRefreshWindow; }

void startUiRoadAgent(const std::filesystem::path& root, unsigned short port) {
  // Set before the containers load, so that code reading the variable while loading finds this
  // root. The 1 overwrites a value already set.
  setenv("ALLUSERSPROFILE", root.c_str(), 1);
  const auto data = root / "Ulvor" / "Ulvorlink";
  std::filesystem::create_directories(data);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // settings container loads.
  std::ofstream(data / "appsettings.json") << R"({"products":[{"productName":"Bench Headset"}]})";
  // uiroad_bench.cpp takes local.crt and local.key for its bare server from this same folder; the
  // two paths must stay in step.
  ipc::writeSelfSignedCertificate(root / "Secure");
  auto settings = std::make_shared<MapIpcSettings>(
      std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"}, {kSettingServerPort, std::to_string(port)}},
      (root / "Ulvorlink").string());

  ICoreUtils::ILoadCoreUtils();
  ConfStoreFactory::ILoadIoCContainerConfStore();
  AppSettingsFactory::ILoadIoCContainerAppSettings();
  DeviceHubFactory::useHub<ScriptedDeviceHub>();
  CallCtlModuleFactory::useModule<ScriptedCallControl>();
  AgentCoreFactory::ILoadIoCContainerAgentCore();
  AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
  auto builder = IOCCManager::GetIOCBuilder();
  builder->registerInstance<ILogHub>(std::make_shared<QuietLogHub>());
  builder->registerInstance<IAgentClock>(std::make_shared<ManualAgentClock>());
  builder->registerInstance<IIpcSettings>(settings);
  IOCCManager::SetIOCContainer(builder->build());
  // The cast relies on useHub having chosen ScriptedDeviceHub above; deviceListener() is called
  // through that concrete type.
  const auto hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(IOCCManager::Resolve<IDeviceHubInterface>());

  auto& r = running();
  // Installed before the server starts, so a shutdown that follows an early request cannot be
  // missed.
  CAppMessageHandler::setShutdownDoneHandler([&r] {
    std::lock_guard lock(r.mutex);
    r.agentDone = true;
    r.cv.notify_all();
  });
  r.server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  r.handler = AppMessageHandlerFactory::getAppMessageHandler();
  // The handler gets its way back to the client before start(), so a request that arrives as soon
  // as the port listens can be answered.
  r.handler->setCallbackInterface(r.server->getCommInterface());
  r.server->start(r.handler);
  if (!r.server->waitListening(std::chrono::seconds(20))) std::abort();

  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = kUiRoadHeadsetId;
  device->deviceName = "Bench Headset";
  device->VendorId = 0x1395;  // the maker's vendor id
  hub->deviceListener()->handleHsEventsCallback(kHubDeviceConnected, device);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls the UI's view every 5 ms until it contains the headset's id. The steady clock keeps the
  // 20 s limit independent of changes to the system time.
  while (IExposeDatatoUI().find(kUiRoadHeadsetId) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void waitForUiRoadAgentExit() {
  auto& r = running();
  {
    std::unique_lock lock(r.mutex);
    // The predicate is tested before sleeping, so a shutdown that finished before this call
    // returns at once, and a spurious wake-up goes back to waiting.
    r.cv.wait_for(lock, std::chrono::seconds(20), [&r] { return r.agentDone; });
  }
  CAppMessageHandler::setShutdownDoneHandler(nullptr);
  // The server goes before the handler it was started with, and the container both were set up
  // from goes last.
  r.server.reset();
  r.handler.reset();
  IOCCManager::SetIOCContainer(nullptr);
}

}  // namespace ulvor::bench
