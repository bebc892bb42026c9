/*
 * Registers one call-control object under its three interfaces and resolves two of them for
 * callers; the loader must run before either getter.
 */
#include "platform/callctl/CallCtlModuleFactory.h"

#include "CoreUtil/IOCCManager.h"

namespace ulvor::ulvorlink {

void CallCtlModuleFactory::ILoadIoCContainerCallCtlModule() {
  const auto builder = IOCCManager::GetIOCBuilder();
  builder->registerType<CallCtlModuleImpl>()
      .as<ICallControlAdapter>()
      .as<ITalvClientImpl>()
      .as<ICallDurationReport>()
      .singleInstance();
  // Comes after the registration, so that the container being set already knows the module.
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<ICallControlAdapter> CallCtlModuleFactory::getCallControlAdapter() {
  return IOCCManager::Resolve<ICallControlAdapter>();
}

std::shared_ptr<ITalvClientImpl> CallCtlModuleFactory::getTalvClientImpl() {
  return IOCCManager::Resolve<ITalvClientImpl>();
}

}  // namespace ulvor::ulvorlink
