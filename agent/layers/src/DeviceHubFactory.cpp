#include "AgentLayers/DeviceHubFactory.h"

#include <mutex>

#include "CoreUtil/IOCCManager.h"
#include "platform/devicehub/NoDeviceHub.h"

namespace ulvor::ulvorlink {
namespace {

std::mutex& registrationMutex() {
  static std::mutex mutex;
  return mutex;
}

DeviceHubFactory::Registration& namedRegistration() {
  static DeviceHubFactory::Registration registration;
  return registration;
}

}  // namespace

void DeviceHubFactory::setHubRegistration(Registration registration) {
  std::lock_guard lock(registrationMutex());
  namedRegistration() = std::move(registration);
}

void DeviceHubFactory::ILoadIoCContainerDeviceHub() {
  Registration registration;
  {
    std::lock_guard lock(registrationMutex());
    registration = namedRegistration();
  }
  const auto builder = IOCCManager::GetIOCBuilder();
  if (registration) {
    registration(*builder);
  } else {
    builder->registerType<NoDeviceHub>().as<IDeviceHubInterface>().singleInstance();
  }
  IOCCManager::SetIOCContainer(builder->build());
}

}  // namespace ulvor::ulvorlink
