#include "AgentLayers/CallCtlModuleFactory.h"

#include "CoreUtil/IOCCManager.h"
#include "NamedRegistration.h"
#include "platform/callctl/NoCallControl.h"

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
  namedModule().load([](ioc::ContainerBuilder& builder) {
    builder.registerType<NoCallControl>()
        .as<ICallControlAdapter>()
        .as<ITalvClientImpl>()
        .as<ICallDurationReport>()
        .singleInstance();
  });
}

std::shared_ptr<ICallControlAdapter> CallCtlModuleFactory::getCallControlAdapter() {
  return IOCCManager::Resolve<ICallControlAdapter>();
}

std::shared_ptr<ITalvClientImpl> CallCtlModuleFactory::getTalvClientImpl() {
  return IOCCManager::Resolve<ITalvClientImpl>();
}

}  // namespace ulvor::ulvorlink
