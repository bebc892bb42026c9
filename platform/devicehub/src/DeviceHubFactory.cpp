/*
 * Registers DeviceHubImpl with the IoC builder as the single shared IDeviceHubInterface, then
 * installs the container built from it.
 */
#include "platform/devicehub/DeviceHubFactory.h"

#include "CoreUtil/IOCCManager.h"

namespace ulvor::ulvorlink {

void DeviceHubFactory::ILoadIoCContainerDeviceHub() {
  const auto builder = IOCCManager::GetIOCBuilder();
  builder->registerType<DeviceHubImpl>().as<IDeviceHubInterface>().singleInstance();
  IOCCManager::SetIOCContainer(builder->build());
}

}  // namespace ulvor::ulvorlink
