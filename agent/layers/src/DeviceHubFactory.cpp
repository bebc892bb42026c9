/*
 * Lets a program name the device hub to register, and falls back to a single NoDeviceHub instance
 * when none was named by the time the loader runs.
 */
#include "AgentLayers/DeviceHubFactory.h"

#include "NamedRegistration.h"
#include "AgentDeviceHub/NoDeviceHub.h"

namespace ulvor::ulvorlink {
namespace {

NamedRegistration& namedHub() {
  static NamedRegistration registration;
  return registration;
}

}  // namespace

void DeviceHubFactory::setHubRegistration(Registration registration) { namedHub().set(std::move(registration)); }

void DeviceHubFactory::ILoadIoCContainerDeviceHub() {
  namedHub().load([](ioc::ContainerBuilder& builder) {
    builder.registerType<NoDeviceHub>().as<IDeviceHubInterface>().singleInstance();
  });
}

}  // namespace ulvor::ulvorlink
