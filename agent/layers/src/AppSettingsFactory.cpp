/*
 * Registers one file-backed settings object in the shared container under two interfaces and hands
 * that same object out through either of them; the getters resolve from the container, so the
 * loader has to run before they are called.
 */
#include "AgentLayers/AppSettingsFactory.h"

#include "CoreUtil/IOCCManager.h"
#include "platform/appsettings/FileAppSettings.h"

namespace ulvor::ulvorlink {

void AppSettingsFactory::ILoadIoCContainerAppSettings() {
  const auto builder = IOCCManager::GetIOCBuilder();
  builder->registerInstanceFactory<FileAppSettings>([](ioc::Container&) { return std::make_shared<FileAppSettings>(); })
      .as<IDataHelper>()
      .as<IManageAgentConfig>()
      .singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IDataHelper> AppSettingsFactory::getDataHelper() { return IOCCManager::Resolve<IDataHelper>(); }

std::shared_ptr<IManageAgentConfig> AppSettingsFactory::getAgentConfig() {
  return IOCCManager::Resolve<IManageAgentConfig>();
}

}  // namespace ulvor::ulvorlink
