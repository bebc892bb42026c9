#include "AgentLayers/CallCtlModuleFactory.h"

#include <mutex>

#include "CoreUtil/IOCCManager.h"
#include "platform/callctl/NoCallControl.h"

namespace ulvor::ulvorlink {
namespace {

std::mutex& registrationMutex() {
  static std::mutex mutex;
  return mutex;
}

CallCtlModuleFactory::Registration& namedRegistration() {
  static CallCtlModuleFactory::Registration registration;
  return registration;
}

}  // namespace

void CallCtlModuleFactory::setModuleRegistration(Registration registration) {
  std::lock_guard lock(registrationMutex());
  namedRegistration() = std::move(registration);
}

void CallCtlModuleFactory::ILoadIoCContainerCallCtlModule() {
  Registration registration;
  {
    std::lock_guard lock(registrationMutex());
    registration = namedRegistration();
  }
  const auto builder = IOCCManager::GetIOCBuilder();
  if (registration) {
    registration(*builder);
  } else {
    builder->registerType<NoCallControl>()
        .as<ICallControlAdapter>()
        .as<ITalvClientImpl>()
        .as<ICallDurationReport>()
        .singleInstance();
  }
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<ICallControlAdapter> CallCtlModuleFactory::getCallControlAdapter() {
  return IOCCManager::Resolve<ICallControlAdapter>();
}

std::shared_ptr<ITalvClientImpl> CallCtlModuleFactory::getTalvClientImpl() {
  return IOCCManager::Resolve<ITalvClientImpl>();
}

}  // namespace ulvor::ulvorlink
