#pragma once
// The device hub's loader. The program names the hub it runs on (the hub over the device
// library, devices/hub) before the agent core's loader runs; a test names its scripted
// hub the same way. The loader registers the named hub, one object, as
// IDeviceHubInterface on the shared builder; with none named it registers a hub that
// finds no device. Called on the main thread at start-up.
#include <functional>
#include <memory>

#include "CoreUtil/IocContainer.h"
#include "AgentDeviceHub/IDeviceHubInterface.h"

namespace ulvor::ulvorlink {

class DeviceHubFactory {
 public:
  DeviceHubFactory() = delete;

  using Registration = std::function<void(ioc::ContainerBuilder&)>;
  static void setHubRegistration(Registration registration);
  template <class Hub>
  static void useHub() {
    setHubRegistration(
        [](ioc::ContainerBuilder& builder) { builder.registerType<Hub>().template as<IDeviceHubInterface>().singleInstance(); });
  }

  static void ILoadIoCContainerDeviceHub();
};

}  // namespace ulvor::ulvorlink
