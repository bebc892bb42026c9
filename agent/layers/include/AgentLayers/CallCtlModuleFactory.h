#pragma once
// The call-control module's loader and getters. The program names the module it runs on
// (agent/callctl's CallCtlModule, over the SDK host's UI channel) before the agent core's
// loader runs, a test its scripted or never-connected module; with none named the loader
// registers none. The module is one object behind
// the adapter, the client and the call-duration report, registered on the shared
// builder at start-up on the main thread; the getters resolve at every call, from any
// thread, and raise ioc::ResolutionException when nothing is registered.
#include <functional>
#include <memory>

#include "CoreUtil/IocContainer.h"
#include "AgentCallControl/ICallControlAdapter.h"

namespace ulvor::ulvorlink {

class CallCtlModuleFactory {
 public:
  CallCtlModuleFactory() = delete;

  using Registration = std::function<void(ioc::ContainerBuilder&)>;
  static void setModuleRegistration(Registration registration);
  template <class Module>
  static void useModule() {
    setModuleRegistration([](ioc::ContainerBuilder& builder) {
      builder.registerType<Module>()
          .template as<ICallControlAdapter>()
          .template as<ITalvClientImpl>()
          .template as<ICallDurationReport>()
          .singleInstance();
    });
  }

  static void ILoadIoCContainerCallCtlModule();
  static std::shared_ptr<ICallControlAdapter> getCallControlAdapter();
  static std::shared_ptr<ITalvClientImpl> getTalvClientImpl();
};

}  // namespace ulvor::ulvorlink
