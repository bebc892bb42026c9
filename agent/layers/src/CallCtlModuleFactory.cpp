#include "AgentLayers/CallCtlModuleFactory.h"

#include "CoreUtil/IOCCManager.h"
#include "NamedRegistration.h"

namespace ulvor::ulvorlink {
namespace {

NamedRegistration& namedModule() {
  static NamedRegistration registration;
  return registration;
}

}  // namespace

void CallCtlModuleFactory::setModuleRegistration(Registration registration) {
  namedModule().set(std::move(registration));
}

void CallCtlModuleFactory::ILoadIoCContainerCallCtlModule() {
  // Without a named module nothing is registered: the agent core then cannot be built, so
  // a program that forgot to name its module fails at start, not silently without calls.
  namedModule().load([](ioc::ContainerBuilder&) {});
}

std::shared_ptr<ICallControlAdapter> CallCtlModuleFactory::getCallControlAdapter() {
  return IOCCManager::Resolve<ICallControlAdapter>();
}

std::shared_ptr<ITalvClientImpl> CallCtlModuleFactory::getTalvClientImpl() {
  return IOCCManager::Resolve<ITalvClientImpl>();
}

}  // namespace ulvor::ulvorlink
