#pragma once
// The router's test frame: a scratch data root with a certificate, the containers loaded
// in the service's order (with a recording log hub, a manual agent clock and the IPC
// settings of a free loopback port), a running UI server and a connected UI client.
#include <gtest/gtest.h>

#include <fstream>

#include <memory>
#include <optional>
#include <string>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/IAgentClock.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcTestSupport.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "platform/folders/known_folders.h"
#include "AgentCallControl/ICallControlAdapter.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/ScriptedCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentDeviceHub/IDeviceHubInterface.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "AgentDeviceHub/ScriptedDeviceHub.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"

namespace ulvor::ulvorlink::testing {

// The frames a UI client received, searchable by MessageID and MessageType.
inline std::optional<std::string> findFrame(RecordingListener& listener, int id, int type) {
  for (const auto& text : listener.messages()) {
    std::error_code ec;
    const auto v = web::json::value::parse(text, ec);
    if (ec || !v.is_object() || !v.has_field("MessageID") || !v.has_field("MessageType")) continue;
    if (v.at("MessageID").as_integer() == id && v.at("MessageType").as_integer() == type) return text;
  }
  return std::nullopt;
}

inline std::optional<std::string> waitFrame(RecordingListener& listener, int id, int type) {
  std::optional<std::string> found;
  eventually([&] { return (found = findFrame(listener, id, type)).has_value(); });
  return found;
}

class RouterEnvironment {
 public:
  explicit RouterEnvironment(bool loadRouter = true) : root(true), logHub(std::make_shared<RecordingLogHub>()) {
    ipc::writeSelfSignedCertificate(root.path() / "Secure");
    port = freePort();
    settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"},
                                           {kSettingServerPort, port},
                                           {kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, port},
                                           {kSettingClientCaFile, (root.path() / "Secure" / kCertificateFileName).string()}},
        (root.path() / "Ulvorlink").string());
    // The product table knows the tests' headset, so the agent lists it when it connects.
    std::filesystem::create_directories(platform::folders::agentDataFolder());
    std::ofstream(platform::folders::agentDataFolder() / "appsettings.json")
        << R"({"products":[{"productName":"Headset"}]})";
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubFactory::useHub<ScriptedDeviceHub>();
    CallCtlModuleFactory::useModule<ScriptedCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    if (loadRouter) AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<ILogHub>(logHub);
    builder->registerInstance<IAgentClock>(std::make_shared<ManualAgentClock>());
    builder->registerInstance<IIpcSettings>(settings);
    IOCCManager::SetIOCContainer(builder->build());
    auto container = IOCCManager::GetIOCContainer();
    hub = std::dynamic_pointer_cast<ScriptedDeviceHub>(container->resolve<IDeviceHubInterface>());
    callControl = std::dynamic_pointer_cast<ScriptedCallControl>(container->resolve<ICallControlAdapter>());

    server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
  }

  ~RouterEnvironment() {
    client.reset();
    server.reset();
    IOCCManager::SetIOCContainer(nullptr);
    if (::testing::Test::HasFailure())
      for (const auto& line : logHub->lines())
        if (line.level >= kLogInfo) std::cerr << line.level << " " << line.context << ": " << line.text << "\n";
  }

  // Starts the server with the handler and connects the UI client.
  void serve(std::shared_ptr<IIPCMessageHandler> handler) {
    server->start(std::move(handler));
    ASSERT_TRUE(server->waitListening(std::chrono::seconds(20)));
    client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui);
    client->start();
    ASSERT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
    // The client can see the opening handshake done before the server has recorded it.
    ASSERT_TRUE(eventually([&] { return countLines(*logHub, "Did entry") == 1; }));
  }

  TempDir root;
  std::shared_ptr<RecordingLogHub> logHub;
  std::string port;
  std::shared_ptr<MapIpcSettings> settings;
  std::shared_ptr<ScriptedDeviceHub> hub;
  std::shared_ptr<ScriptedCallControl> callControl;
  std::shared_ptr<IIPCServerInterface> server;
  RecordingListener ui;
  std::unique_ptr<IIPCClientInterface> client;
};

}  // namespace ulvor::ulvorlink::testing
