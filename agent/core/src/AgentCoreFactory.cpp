#include "AgentCore/AgentCoreFactory.h"

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/AgentUpdates.h"
#include "AgentCore/AppListeners.h"
#include "AgentCore/DeviceWhiteList.h"
#include "AgentCore/FileUserConfig.h"
#include "AgentCore/MsgQueue.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentLayers/DeviceHubFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "HttpGate/HttpGateFactory.h"
#include "RequestRunner/CAmbrClientImplFactory.h"

namespace ulvor::ulvorlink {
namespace {

template <class I>
bool currentHas() {
  const auto container = IOCCManager::GetIOCContainer();
  return container && container->isRegistered<I>();
}

// The flows' services from the container they are built in.
FlowServices flowServices(ioc::Container& c) {
  FlowServices services;
  services.core = c.resolve<FlowCoreLink>();
  services.updates = c.resolve<UpdateTracker>();
  services.dataHelper = c.resolve<IDataHelper>();
  services.agentConfig = c.resolve<IManageAgentConfig>();
  services.tenantConfig = c.resolve<ITenantConfig>();
  services.userConfig = c.resolve<IUserConfig>();
  services.whiteList = c.resolve<IDeviceWhiteList>();
  services.deviceHub = c.resolve<IDeviceHubInterface>();
  services.clock = c.resolve<IAgentClock>();
  services.logHub = ICoreUtils::getLogHub();
  return services;
}

template <class I>
std::shared_ptr<I> resolveOrLoad() {
  if (!currentHas<I>()) AgentCoreFactory::ILoadIoCContainerAgentCore();
  if (!currentHas<I>()) return nullptr;
  return IOCCManager::Resolve<I>();
}

}  // namespace

void AgentCoreFactory::ILoadIoCContainerAgentCore() {
  auto builder = IOCCManager::GetIOCBuilder();
  if (!builder) {
    ICoreUtils::ILoadCoreUtils();
    builder = IOCCManager::GetIOCBuilder();
    if (!builder) return;
  }
  // A getter called before the service program loaded anything: the libraries the
  // agent core is built from come first.
  if (!currentHas<ILogHub>()) ICoreUtils::ILoadCoreUtils();
  if (!currentHas<IConfigurationManager>()) ConfStoreFactory::ILoadIoCContainerConfStore();
  if (!currentHas<IDataHelper>()) AppSettingsFactory::ILoadIoCContainerAppSettings();

  CAmbrClientImplFactory::ILoadIoCContainerAmbrClient();
  CHttpGateFactory::ILoadIoCContainerHttpGate();
  DeviceHubFactory::ILoadIoCContainerDeviceHub();
  CallCtlModuleFactory::ILoadIoCContainerCallCtlModule();

  // One object behind the three interfaces, built with its eleven services (resolved last
  // to first), then handed to its flows through their link.
  builder
      ->registerInstanceFactory<AgentCore>([](ioc::Container& c) {
        auto updates = c.resolve<UpdateTracker>();
        auto deviceHub = c.resolve<IDeviceHubInterface>();
        auto callDurationReport = c.resolve<ICallDurationReport>();
        auto callControl = c.resolve<ICallControlAdapter>();
        auto userConfig = c.resolve<IUserConfig>();
        auto tenantConfig = c.resolve<ITenantConfig>();
        auto dataHelper = c.resolve<IDataHelper>();
        auto agentConfig = c.resolve<IManageAgentConfig>();
        auto confStore = c.resolve<IConfigurationManager>();
        auto whiteList = c.resolve<IDeviceWhiteList>();
        auto cloudClient = c.resolve<IAmbrClient>();
        auto core =
            std::make_shared<AgentCore>(cloudClient, whiteList, confStore, agentConfig, dataHelper, tenantConfig,
                                        userConfig, callControl, callDurationReport, deviceHub, updates);
        c.resolve<FlowCoreLink>()->bind(core);
        return core;
      })
      .as<IAgentCore>()
      .as<ICloudUpdateListener>()
      .as<IAmbrClientListener>()
      .singleInstance();
  builder
      ->registerInstanceFactory<AgentUpdates>(
          [](ioc::Container& c) { return std::make_shared<AgentUpdates>(c.resolve<ICloudUpdateInterface>()); })
      .as<IAgentUpdates>()
      .singleInstance();
  builder
      ->registerInstanceFactory<CDeviceWhiteList>([](ioc::Container&) { return std::make_shared<CDeviceWhiteList>(); })
      .as<IDeviceWhiteList>()
      .singleInstance();
  builder->registerType<FlowCoreLink>().singleInstance();
  builder->registerType<UpdateTracker>().singleInstance();
  builder
      ->registerInstanceFactory<AgentConfigFlows>(
          [](ioc::Container& c) { return std::make_shared<AgentConfigFlows>(flowServices(c)); })
      .as<IAgentConfigFlows>()
      .singleInstance();
  builder
      ->registerInstanceFactory<AgentUpdateFlows>(
          [](ioc::Container& c) { return std::make_shared<AgentUpdateFlows>(flowServices(c)); })
      .as<IAgentUpdateFlows>()
      .singleInstance();
  builder->registerType<AppDeviceListener>().as<IAppDeviceListener>().singleInstance();
  builder->registerType<AppUpdateListener>().as<IAppUpdateListener>().singleInstance();
  builder->registerType<MsgQueue>().as<IMsgQueue>();
  builder
      ->registerInstanceFactory<FileUserConfig>([](ioc::Container& c) {
        // A reset brings a feature back to the default the application settings ship.
        auto settings = c.resolve<IDataHelper>();
        return std::make_shared<FileUserConfig>([settings](const std::string& feature) {
          return settings ? settings->GetFeatureDefaultValue(feature) : std::string();
        });
      })
      .as<IUserConfig>()
      .singleInstance();
  builder->registerType<SteadyAgentClock>().as<IAgentClock>().singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IMsgQueue> AgentCoreFactory::getMsgQueue() {
  if (!currentHas<IMsgQueue>()) return nullptr;
  return IOCCManager::Resolve<IMsgQueue>();
}

std::shared_ptr<IAgentCore> AgentCoreInstanceFactory::getAgentCore() { return resolveOrLoad<IAgentCore>(); }
std::shared_ptr<IAgentUpdates> AgentCoreInstanceFactory::getAgentUpdates() { return resolveOrLoad<IAgentUpdates>(); }
std::shared_ptr<IAppDeviceListener> AgentCoreInstanceFactory::getAppDeviceListener() {
  return resolveOrLoad<IAppDeviceListener>();
}
std::shared_ptr<IAppUpdateListener> AgentCoreInstanceFactory::getAppUpdateListener() {
  return resolveOrLoad<IAppUpdateListener>();
}
std::shared_ptr<IDeviceWhiteList> AgentCoreInstanceFactory::getDeviceWhiteList() {
  return resolveOrLoad<IDeviceWhiteList>();
}

}  // namespace ulvor::ulvorlink
