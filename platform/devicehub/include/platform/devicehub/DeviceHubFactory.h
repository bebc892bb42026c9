#pragma once
// The device hub's loader: registers the hub (DeviceHubImpl, one object) as
// IDeviceHubInterface on the shared builder. Called by the agent core's loader on the
// main thread at start-up; the hub is reached through the container afterwards.
#include "platform/devicehub/ScriptedDeviceHub.h"

namespace ulvor::ulvorlink {

// The one class to change when the hub over the real device library arrives.
using DeviceHubImpl = ScriptedDeviceHub;

class DeviceHubFactory {
 public:
  DeviceHubFactory() = delete;

  static void ILoadIoCContainerDeviceHub();
};

}  // namespace ulvor::ulvorlink
